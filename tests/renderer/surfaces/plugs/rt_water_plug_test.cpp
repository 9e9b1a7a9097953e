// The traced water in a traced frame on the recording device (which offers
// ray tracing and records, never runs, the passes): made with the lighting
// when the water pass runs at its highest quality, its targets in the
// resolve's reflection and refraction slots; the water flush after the
// lighting traces the flush's rectangle with the frame's share of the
// lighting, and the resolve is told the traced water ran.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kRiver = 0x00030001u, kWall = 0x00030000u;

gpu::RayTracingFeatures full_ray_tracing() {
    gpu::RayTracingFeatures f;
    f.acceleration_structures = f.ray_queries = f.heap_indexing = f.full_binding = f.build_commands = true;
    return f;
}

gpu::ShaderCode stand_in(std::string_view blob) {
    return gpu::ShaderCode{std::string(blob), "cs_6_6", std::vector<std::uint8_t>(blob.begin(), blob.end())};
}

struct NamedDisk final : test::NamedTextureSet {
    NamedDisk() : NamedTextureSet({"WALL", "RIVERBED"}) {}
};

// A wall far behind a translucent river square (side 2 at depth 10: the
// water pass's rectangle is 27..37 across and 19..29 down on 64 x 48).
struct WaterFrame {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    NamedDisk disk;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);
    std::string said;

    WaterFrame(int rt_level, int water_quality, DeviceBinding binding = {}) {
        device.offer_ray_tracing(full_ray_tracing());
        RenderOptions o = test::small_options();
        o.rt_level = rt_level;
        o.water_quality = water_quality;
        binding.device = &device;
        if (!binding.rt_shaders) binding.rt_shaders = stand_in;
        ::testing::internal::CaptureStderr();
        impl = std::make_unique<SceneRenderer::Impl>(o, binding, test::FakeEnvironment{}.lookup(), &disk);
        said = ::testing::internal::GetCapturedStderr();
        SceneResources& r = *impl->resources;
        const auto blue = test::solid(4, 4, 0x2050C0FFu), grey = test::solid(4, 4, 0x808080FFu);
        r.adopt_texture(kRiver, r.prepare_texture(blue.data(), 4, 4, 0, true, "river"), 0, -1, 0);
        r.adopt_texture(kWall, r.prepare_texture(grey.data(), 4, 4, 0, true, "wall"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(1.0f, kRiver, 255));
        r.adopt_mesh(0x80100100u, test::square_mesh(8.0f, kWall, 255));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, 0, 0, 30));
        scene::SceneObject water = test::object_at(0x80200000u, 0x80100000u, 0, 0, 10);
        water.flags = 0x80;    // no depth write
        water.node_02 = 0x60;  // translucent
        frame.objects.push_back(water);
        frame.draw_order = {0, 1};
    }
    ~WaterFrame() { impl.reset(); }

    std::size_t render() {
        const std::size_t before = device.executed().size();
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        impl->render(req, caller.views, nullptr);
        return before;
    }
    const std::vector<gpu::RecordedCall>& calls() const { return device.executed(); }
    std::size_t find(const std::string& op, std::size_t from, const std::string& text = {}) const {
        for (std::size_t i = from; i < calls().size(); ++i)
            if (calls()[i].op == op && calls()[i].text.find(text) != std::string::npos) return i;
        return calls().size();
    }
    std::size_t count(const std::string& op, std::size_t from, const std::string& text = {}) const {
        std::size_t n = 0;
        for (std::size_t i = from; i < calls().size(); ++i)
            n += calls()[i].op == op && calls()[i].text.find(text) != std::string::npos;
        return n;
    }
    std::string name_at(std::uint32_t slot) {
        const gpu::Resource r = device.descriptor(impl->srv, slot);
        return r ? device.texture_desc(r).name : std::string("(empty)");
    }
    // The water's constants as the last pass of this frame wrote them.
    rt::WaterCb last_constants(unsigned passes_this_frame) {
        const auto* bytes = static_cast<const std::uint8_t*>(device.map(impl->rt_water->ring(impl->frame_slot & 1)));
        rt::WaterCb cb;
        std::memcpy(&cb, bytes + (passes_this_frame - 1) * rt::RtWater::kSlotBytes, sizeof cb);
        return cb;
    }
};

TEST(RtWaterPlug, TheTracedWaterIsMadeOnlyWithTheLightingAndTheUltraWaterPass) {
    struct Case {
        int rt_level, quality;
        bool made;
    };
    for (const Case c : {Case{2, 3, true}, Case{2, 2, false}, Case{0, 3, false}, Case{2, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "rt " << c.rt_level << " water " << c.quality);
        WaterFrame f(c.rt_level, c.quality);
        EXPECT_EQ(f.impl->rt_water != nullptr, c.made) << f.said;
        EXPECT_EQ(f.said.find("ray-traced water not available"), std::string::npos) << f.said;
        if (c.made) {
            EXPECT_EQ(f.name_at(23), "rt water target");
            EXPECT_EQ(f.name_at(24), "rt water target");
            EXPECT_EQ(f.device.descriptor(f.impl->srv, 23), f.impl->rt_water->target(0));
            EXPECT_EQ(f.device.descriptor(f.impl->srv, 24), f.impl->rt_water->target(1));
        } else if (c.quality > 0) {
            EXPECT_EQ(f.name_at(23), "water colour") << "the placeholder stays";
        }
    }
}

TEST(RtWaterPlug, AWaterThatCannotBeMadeSaysWhyAndTheLightingGoesOn) {
    DeviceBinding b;
    b.rt_shaders = [](std::string_view blob) -> gpu::ShaderCode {
        if (blob == "kCSWater") throw std::runtime_error("no water code");
        return stand_in(blob);
    };
    WaterFrame f(2, 3, b);
    ASSERT_NE(f.impl->rt_lighting, nullptr) << f.said;
    EXPECT_EQ(f.impl->rt_water, nullptr);
    EXPECT_EQ(f.said, "scene renderer: ray-traced water not available: ray-traced water: rt water pipeline\n");
    EXPECT_EQ(f.name_at(23), "water colour");
    const std::size_t start = f.render();
    EXPECT_TRUE(f.impl->rt_apply_state.executed);
    EXPECT_EQ(f.count("dispatch", start, "kCSWater"), 0u);
    ASSERT_NE(f.impl->water, nullptr);
    EXPECT_FALSE(f.impl->water->traced_last_flush());
}

// The lighting is composited first, then the water's draws, then one traced
// pass over the flush's rectangle, then the resolve.
TEST(RtWaterPlug, ATracedFrameTracesTheWaterAfterTheLightingAndBeforeItsResolve) {
    WaterFrame f(2, 3);
    ASSERT_NE(f.impl->rt_water, nullptr) << f.said;
    const std::size_t start = f.render();
    ASSERT_TRUE(f.impl->rt_apply_state.executed);
    const std::size_t top = f.find("build_top", start);
    const std::size_t water_targets = f.find("set_render_targets", start, "[11]");
    const std::size_t trace = f.find("dispatch", start, "kCSWater");
    ASSERT_LT(trace, f.calls().size()) << "the water was traced";
    EXPECT_EQ(f.count("dispatch", start, "kCSWater"), 1u);
    EXPECT_LT(top, water_targets) << "the lighting before the water's draws";
    EXPECT_LT(f.find("draw_indexed", water_targets), trace) << "the water's draws before the trace";
    const std::size_t resolve = f.find("draw", trace);
    EXPECT_LT(resolve, f.calls().size()) << "the resolve follows";
    EXPECT_EQ(f.calls()[trace].text, "dispatch kCSWater 2x2x1") << "10 x 10 pixels in groups of 8";
    EXPECT_TRUE(f.impl->water->traced_last_flush());
    EXPECT_EQ(f.impl->water->traced_runs(), 1u);

    // The pass's block: the flush's rectangle inside the lighting's window,
    // the water surface's slot, both outputs, and the water's own views.
    const rt::WaterCb cb = f.last_constants(1);
    EXPECT_EQ(cb.window, (std::array<float, 4>{27, 19, 37, 29}));
    EXPECT_EQ(cb.idx0[0], 21u);
    EXPECT_EQ(cb.idx0[3], 26u);
    EXPECT_EQ(cb.idx1[0], 27u);
    EXPECT_EQ(cb.idx1[1], 1u) << "both targets for the main list";
    EXPECT_EQ(cb.rtsize, (std::array<float, 4>{64, 48, 1.0f / 64, 1.0f / 48}));
    EXPECT_GT(cb.rays[0], cb.rays[1]) << "a reflection reaches farther than a refraction";
    EXPECT_EQ(f.device.state_of(f.impl->rt_water->target(0)), gpu::state::pixel_shader_resource);
    EXPECT_EQ(f.device.state_of(f.impl->rt_water->target(1)), gpu::state::pixel_shader_resource);

    // The second frame takes the other constant ring.
    const int first_slot = f.impl->frame_slot;
    f.render();
    EXPECT_NE(f.impl->frame_slot, first_slot);
    EXPECT_EQ(f.last_constants(1).window, cb.window);
}

// Water queued before the frame's lighting (here ahead of the wall, which
// would flush it) waits until the lighting was laid over the picture, and
// is traced then.
TEST(RtWaterPlug, WaterMetBeforeTheLightingWaitsForIt) {
    WaterFrame f(2, 3);
    ASSERT_NE(f.impl->rt_water, nullptr);
    f.frame.draw_order = {1, 0};
    const std::size_t start = f.render();
    ASSERT_TRUE(f.impl->rt_apply_state.executed);
    const std::size_t top = f.find("build_top", start);
    const std::size_t water_targets = f.find("set_render_targets", start, "[11]");
    EXPECT_LT(top, water_targets) << "the water is drawn after the lighting";
    EXPECT_EQ(f.count("dispatch", start, "kCSWater"), 1u);
    EXPECT_EQ(f.impl->water->traced_runs(), 1u);
    EXPECT_EQ(f.impl->water->flushes(), 1u) << "one flush drew it";
}

// Without ray tracing in the frame (the exact arcade mode) the water pass
// runs as before and the resolve is told nothing was traced.
TEST(RtWaterPlug, AFrameThatDoesNotTraceDrawsTheWaterWithoutIt) {
    WaterFrame f(2, 3);
    ASSERT_NE(f.impl->rt_water, nullptr);
    f.impl->options.exact565 = 1;
    const std::size_t start = f.render();
    EXPECT_FALSE(f.impl->rt_apply_state.executed);
    EXPECT_EQ(f.count("dispatch", start, "kCSWater"), 0u);
}

}  // namespace
}  // namespace qel::scene_render
