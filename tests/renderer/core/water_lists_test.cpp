// Deferred water on the recording device: translucent water (a water-named
// texture drawn without depth write, with the water pass on) is not drawn in
// place but queued; consecutive water batches are drawn together into the
// three water targets right before the next other draw, then resolved into
// the scene colour with one full-screen draw. Without the water pass the
// same water is drawn in place. A lava draw takes the flow of its scrolling
// texture into its constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "tests/renderer/core/drawn_constants.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kWall = 0x00030000u, kRiver = 0x00030001u;

struct NamedDisk final : test::NamedTextureSet {
    NamedDisk() : NamedTextureSet({"WALL", "RIVERBED", "LAVAPOOL"}) {}
};

// The frame's draws after the main pass began, in short: "wall" or "water"
// for indexed draws into the scene or the water targets, "clear" for the
// water colour target's clear, "draw" for full-screen draws (the resolve
// and the delivery).
std::vector<std::string> stream(gpu::RecordingDevice& device) {
    std::vector<std::string> out;
    bool water_targets = false, objects = false;
    for (const gpu::RecordedCall& c : device.executed()) {
        if (c.op == "set_render_targets") water_targets = c.text.find("[11]") != std::string::npos;
        if (c.op == "draw_indexed") {
            objects = true;
            out.push_back(water_targets ? "water" : "wall");
        }
        const bool water_clear = c.op.rfind("clear_render_target", 0) == 0 && c.text.find("[11]") != std::string::npos;
        if (water_clear) objects = true;
        if (!objects) continue;
        if (water_clear) out.push_back("clear");
        if (c.op == "draw") out.push_back("draw");
    }
    return out;
}

// One frame of a translucent river square (no depth write) at view depth
// 10, rendered at the given water quality and fog switch.
struct RiverFrame {
    NamedDisk disk;
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer> renderer;

    explicit RiverFrame(int quality, std::uint32_t fog_switch = 0) {
        RenderOptions o = test::small_options();
        o.water_quality = quality;
        renderer = std::make_unique<SceneRenderer>(o, static_cast<TextureSupply*>(&disk), DeviceBinding{&device});
        const auto blue = test::solid(4, 4, 0x2050C0FFu);
        renderer->adopt_texture(kRiver, renderer->prepare_texture(blue.data(), 4, 4, 0, true, "river"), 0, -1, 0);
        renderer->adopt_mesh(0x80100000u, test::square_mesh(1.0f, kRiver, 255));
        scene::SceneFrame frame;
        scene::SceneObject water = test::object_at(0x80200000u, 0x80100000u, 0, 0, 10);
        water.flags = 0x80;
        water.node_02 = 0x60;
        frame.objects.push_back(water);
        frame.draw_order = {0};
        std::vector<std::uint8_t> ram(scene::kGuestRamSize);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        req.values.fog_switch = fog_switch;
        renderer->render(req, caller.views, nullptr);
    }
};

TEST(RendererWaterLists, TranslucentWaterIsDrawnTogetherBeforeTheNextDrawAndResolved) {
    for (const int quality : {2, 0}) {
        NamedDisk disk;
        gpu::RecordingDevice device;
        test::CallerTargets caller(device, 64, 48);
        RenderOptions o = test::small_options();
        o.water_quality = quality;
        SceneRenderer renderer(o, static_cast<TextureSupply*>(&disk), DeviceBinding{&device});
        const auto blue = test::solid(4, 4, 0x2050C0FFu), grey = test::solid(4, 4, 0x808080FFu);
        renderer.adopt_texture(kRiver, renderer.prepare_texture(blue.data(), 4, 4, 0, true, "river"), 0, -1, 0);
        renderer.adopt_texture(kWall, renderer.prepare_texture(grey.data(), 4, 4, 0, true, "wall"), 0, -1, 0);
        renderer.adopt_mesh(0x80100000u, test::square_mesh(1.0f, kRiver, 255));
        renderer.adopt_mesh(0x80100100u, test::square_mesh(1.0f, kWall, 255));
        scene::SceneFrame frame;
        for (int k = 0; k < 2; ++k) {
            scene::SceneObject water = test::object_at(0x80200000u + 0x40u * std::uint32_t(k), 0x80100000u,
                                                       float(k) - 0.5f, 0, 10);
            water.flags = 0x80;     // no depth write
            water.node_02 = 0x60;   // translucent
            frame.objects.push_back(water);
        }
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, 0, 1, 12));
        frame.draw_order = {0, 1, 2};
        std::vector<std::uint8_t> ram(scene::kGuestRamSize);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        renderer.render(req, caller.views, nullptr);
        const std::vector<std::string> deferred = {"clear", "water", "water", "draw", "wall", "draw"};
        const std::vector<std::string> in_place = {"wall", "wall", "wall", "draw"};
        EXPECT_EQ(stream(device), quality > 0 ? deferred : in_place) << "water quality " << quality;
        EXPECT_EQ(renderer.stats().water_deferred, quality > 0 ? 2u : 0u) << "water quality " << quality;
        EXPECT_EQ(renderer.stats().ocean_batches, 0u) << "water quality " << quality;
    }
}

// The particle vectors of the first textured draw of each frame context.
std::vector<std::array<float, 4>> first_flows(gpu::RecordingDevice& device) {
    std::vector<std::array<float, 4>> out;
    for (std::uint32_t id = 1; id < 4096; ++id) {
        gpu::Resource r{id};
        try {
            if (device.buffer_desc(r).name != "draw constants") continue;
        } catch (const std::exception&) {
            continue;
        }
        const auto* cb = static_cast<const DrawConstants*>(device.map(r));
        if (cb->flags & draw_flag::tex0)
            out.push_back({cb->particle[0], cb->particle[1], cb->particle[2], cb->particle[3]});
    }
    return out;
}

// Slot 0 scrolls by 1/16 of the texture per 0.1 s: 0.625 texture widths per
// second, 160 of the game's texture units. The square spans 2 world units
// across 256 of them, and its texture's scale is 1/256 of them per texel
// unit: the flow is -320 world units per second along world x, none along z.
TEST(RendererWaterLists, ALavaDrawTakesTheFlowOfItsScrollingTexture) {
    constexpr std::uint32_t kLava = 0x00030002u;
    NamedDisk disk;
    gpu::RecordingDevice device;
    test::CallerTargets caller(device, 64, 48);
    RenderOptions o = test::small_options();
    o.water_quality = 1;
    SceneRenderer renderer(o, static_cast<TextureSupply*>(&disk), DeviceBinding{&device});
    const auto red = test::solid(4, 4, 0xE04010FFu);
    renderer.adopt_texture(kLava, renderer.prepare_texture(red.data(), 4, 4, 0, true, "lava"), 0, 0, 0);
    renderer.adopt_mesh(0x80100000u, test::square_mesh(1.0f, kLava, 255));
    scene::SceneFrame frame;
    frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 10));
    frame.draw_order = {0};
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    std::vector<FlowEntry> flows(20);
    FrameRequest req = test::request_for(frame, test::plain_view());
    req.ram = scene::GuestRam{ram.data()};
    const float steps[3][2] = {{10.0f, 0.0f}, {10.1f, 0.0625f}, {10.2f, 0.125f}};
    for (const auto& step : steps) {
        req.values.time = step[0];
        flows[0].u_offset = step[1];
        req.flows = flows;
        renderer.render(req, caller.views, nullptr);
        EXPECT_EQ(renderer.stats().lava_draws, 1u) << "counted in every frame";
        EXPECT_EQ(renderer.stats().fluid_draws, 0u);
    }
    renderer.wait_for_gpu();
    // The two frame contexts hold the second frame (no speed known yet: only
    // the distance) and the third.
    const auto found = first_flows(device);
    ASSERT_EQ(found.size(), 2u);
    const std::array<float, 4>& last = found[0][0] != 0.0f ? found[0] : found[1];
    const std::array<float, 4>& before = found[0][0] != 0.0f ? found[1] : found[0];
    EXPECT_NEAR(last[0], -320.0f, 0.5f);
    EXPECT_NEAR(last[1], 0.0f, 1e-3f);
    EXPECT_LT(last[2], before[2]) << "the distance travelled grows";
    EXPECT_EQ(before[0], 0.0f);
}

// The resolve reads the water's depth copy, traced reflection and
// refraction and geometry as t3-t6 of the one table at shader slot 22
// (slots 22-25 in that order), its colour and surface as t0 and t1. A
// resolve that left the material table on the neutral maps read a flat
// normal map as the scene depth and white as the water's geometry.
TEST(RendererWaterLists, TheResolveReadsTheWaterTargetsThroughItsTables) {
    RiverFrame river(2);
    gpu::RecordingDevice& device = river.device;

    // The tables bound at the first full-screen draw after the water draws.
    std::uint64_t heap = 0;
    std::uint32_t tables[7] = {};
    bool water_drawn = false, resolved = false;
    for (const gpu::RecordedCall& c : device.executed()) {
        if (c.op == "set_descriptor_heap") heap = c.args[0];
        if (c.op == "set_table") tables[c.args[0]] = std::uint32_t(c.args[1]);
        if (c.op == "set_render_targets" && c.text.find("[11]") != std::string::npos) water_drawn = true;
        if (c.op == "draw" && water_drawn) {
            resolved = true;
            break;
        }
    }
    ASSERT_TRUE(resolved) << "the water was resolved";
    EXPECT_EQ(tables[2], 20u);
    EXPECT_EQ(tables[3], 21u);
    EXPECT_EQ(tables[5], 22u) << "the resolve's t3-t6 table";
    const gpu::DescriptorHeap srv{std::uint32_t(heap)};
    const auto name_at = [&](std::uint32_t slot) {
        const gpu::Resource r = device.descriptor(srv, slot);
        return r ? device.texture_desc(r).name : std::string("(empty)");
    };
    EXPECT_EQ(name_at(20), "water colour");
    EXPECT_EQ(name_at(21), "water surface");
    EXPECT_EQ(name_at(22), "water depth copy");
    EXPECT_EQ(name_at(25), "water geometry");
}

// A water draw's screen rectangle comes from its mesh's box through its
// model-view and the view: a square of side 2 at view depth 10 covers game
// x 230.4..281.6 and y 166.4..217.6, pixels 28.8..35.2 across and
// 20.8..27.2 down on a 64 x 48 target: the pixel centres 29..34 and 21..26,
// widened by two. A box reaching
// behind the near value, or none, gives no rectangle (the whole scissor).
TEST(RendererWaterLists, AWaterDrawsRectangleIsItsProjectedBox) {
    const ViewState view = test::plain_view();
    WaterDraw d;
    d.has_bounds = true;
    const float lo[3] = {-1, -1, 0}, hi[3] = {1, 1, 0};
    std::copy(lo, lo + 3, d.bounds_min);
    std::copy(hi, hi + 3, d.bounds_max);
    const float mv[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 10}};
    std::memcpy(d.constants.mv, mv, sizeof mv);
    const gpu::Rect r = water_draw_rect(d, view, 64, 48, 512.0f);
    EXPECT_EQ(r.left, 27);
    EXPECT_EQ(r.right, 37);
    EXPECT_EQ(r.top, 19);
    EXPECT_EQ(r.bottom, 29);

    struct Case {
        const char* what;
        float z;
        bool bounds;
    };
    for (const Case& c : {Case{"behind the camera", -5.0f, true}, Case{"across the near value", 0.5f, true},
                          Case{"without a box", 10.0f, false}}) {
        WaterDraw e = d;
        e.constants.mv[2][3] = c.z;
        e.has_bounds = c.bounds;
        const gpu::Rect none = water_draw_rect(e, view, 64, 48, 512.0f);
        EXPECT_TRUE(none.left >= none.right) << c.what;
    }
}

// In the frame the water pass draws within that rectangle.
TEST(RendererWaterLists, TheWaterPassDrawsWithinItsBatchesRectangle) {
    RiverFrame river(2);
    gpu::RecordingDevice& device = river.device;
    std::string scissor;
    bool water_targets = false;
    for (const gpu::RecordedCall& c : device.executed()) {
        if (c.op == "set_scissor") scissor = c.text;
        if (c.op == "set_render_targets") water_targets = c.text.find("[11]") != std::string::npos;
        if (c.op == "draw_indexed" && water_targets) break;
    }
    EXPECT_EQ(scissor, "set_scissor 27 19 37 29");
}

// The resolve is submitted with the frame's fog switch (its mirrors take
// the table fog at the water's depth): its draw constants, zero but for the
// water quality in relief.x, carry F_FOG_ON exactly when the frame's fog is on.
TEST(RendererWaterLists, TheResolveTakesTheFramesFogSwitch) {
    for (const std::uint32_t fog_switch : {1u, 0u}) {
        RiverFrame river(3, fog_switch);
        gpu::RecordingDevice& device = river.device;
        const std::vector<DrawConstants> drawn = test::draw_constants(device, 64);
        const DrawConstants* resolve = nullptr;
        for (const DrawConstants& cb : drawn)
            if (resolve == nullptr && cb.relief[0] == 3.0f && cb.mv[0][0] == 0.0f && cb.mv[1][1] == 0.0f) resolve = &cb;
        ASSERT_NE(resolve, nullptr) << "the resolve's constants, fog switch " << fog_switch;
        EXPECT_EQ((resolve->flags & draw_flag::fog_on) != 0, fog_switch != 0) << "fog switch " << fog_switch;
    }
}

}  // namespace
}  // namespace qel::scene_render
