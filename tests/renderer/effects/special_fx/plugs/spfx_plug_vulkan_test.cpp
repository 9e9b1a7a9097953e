// The special effects through the whole frame on the Vulkan device
// (lavapipe where no GPU is present), read back from the caller's colour
// target: an explosion drawn in front of a grey wall lights the wall round
// it through the effect light pass, while the far edge of the wall keeps
// its colour; with special effects off the wall stays grey. With only the
// particle layer kept, the explosion's particles light a few pixels round
// it and nothing further out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/effects/remade_game_effects/plugs/particle_atlas.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

constexpr std::uint32_t kWall = 0x00030000u, kExplosion = 0x00030001u;
constexpr std::uint32_t kWallMesh = 0x80100000u, kBoomMesh = 0x80110000u;

class NamedSets final : public TextureSupply {
public:
    bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc&) override { return false; }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam&, std::uint32_t, scene::Image&, std::string&) override { return false; }
    bool load(const scene::GuestRam&, std::uint32_t, scene::Image&) override { return false; }
    std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t set) override {
        if (set == 3) return {"wall", "EXPLOSION"};
        return {};
    }
};

class SpfxPlugVulkan : public qel::test::VulkanDeviceFixture {
protected:

    // `frames` frames (two: both slots) of the wall and the explosion, read
    // back; `layers` (when given) is the layer mask.
    std::vector<std::uint32_t> draw(int level, std::uint32_t& lights, const char* layers = nullptr, int frames = 2) {
        CallerTargets caller(*device, 64, 48);
        RenderOptions o = test::small_options();
        o.special_fx = level;
        test::FakeEnvironment env;
        if (layers != nullptr) env.values["QEL_SPFX_LAYERS"] = layers;
        SceneRenderer::Impl impl(o, DeviceBinding{device.get()}, env.lookup(), &names);
        const auto grey = test::solid(4, 4, 0x808080FFu), white = test::solid(4, 4, 0xFFFFFFFFu);
        SceneResources& r = *impl.resources;
        r.adopt_texture(kWall, r.prepare_texture(grey.data(), 4, 4, 0, true, "wall"), 0, -1, 0);
        r.adopt_texture(kExplosion, r.prepare_texture(white.data(), 4, 4, 0, true, "boom"), 0, -1, 0);
        r.adopt_mesh(kWallMesh, test::square_mesh(30.0f, kWall, 255));
        r.adopt_mesh(kBoomMesh, test::square_mesh(0.3f, kExplosion, 255));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, kWallMesh, 0, 0, 12));
        frame.objects.push_back(test::object_at(0x80200100u, kBoomMesh, 0, 0, 10));
        frame.objects[1].model_04 = 1.0f;
        frame.draw_order = {0, 1};
        for (int i = 0; i < frames; ++i) {
            FrameRequest req = test::request_for(frame, test::plain_view());
            req.ram = guest.ram();
            req.values.time = 2.0f + 0.016f * float(i);
            impl.render(req, caller.views, nullptr);
        }
        impl.wait();
        lights = impl.stats.spfx_lights;
        kept.clear();
        if (impl.spfx)
            for (const auto& l : impl.spfx->layers.layers()) kept.push_back(l->name());
        auto px = test::read_colour(*device, caller);
        if (std::getenv("QEL_FRAME_TEST_DUMP") != nullptr)
            for (int y = 0; y < 48; y += 2) {
                for (int x = 0; x < 64; x += 2) std::printf("%06x ", px[std::size_t(y) * 64 + std::size_t(x)] & 0xFFFFFFu);
                std::printf("\n");
            }
        return px;
    }

    std::vector<std::string> kept;  // the layers of the last draw
    NamedSets names;
    effects::testing::GuestTables guest;
};

int green(std::uint32_t p) { return int((p >> 8) & 255u); }

TEST_F(SpfxPlugVulkan, AnExplosionLightsTheWallRoundIt) {
    std::uint32_t lights = 0;
    const auto off = draw(0, lights);
    EXPECT_EQ(lights, 0u);
    const auto on = draw(1, lights);
    ASSERT_GT(lights, 0u);
    const auto at = [](const std::vector<std::uint32_t>& px, int x, int y) { return px[std::size_t(y) * 64 + x]; };
    // Beside the explosion (its square covers about a pixel either side of
    // the centre) the wall is brighter with the effects on.
    int brighter = 0;
    for (const auto& [x, y] : {std::pair{28, 24}, {36, 24}, {32, 20}, {32, 28}})
        if (green(at(on, x, y)) > green(at(off, x, y)) + 8) ++brighter;
    EXPECT_GE(brighter, 2) << std::hex << at(on, 28, 24) << " / " << at(off, 28, 24);
    // With the effects off the wall is its own grey there.
    EXPECT_NEAR(green(at(off, 28, 24)), 0x80, 3);
    // The far corners of the view see the wall unchanged.
    for (const auto& [x, y] : {std::pair{1, 1}, {62, 46}})
        EXPECT_NEAR(green(at(on, x, y)), green(at(off, x, y)), 3) << x << ", " << y;
}

int red(std::uint32_t p) { return int(p & 255u); }

TEST_F(SpfxPlugVulkan, TheExplosionsParticlesAreDrawnAroundIt) {
    test::ParticleAtlas atlas;
    std::uint32_t lights = 0;
    const auto without = draw(1, lights, "0x1", 8);  // emissive only: no layer draws
    const auto with = draw(1, lights, "0x5", 8);     // and the particles
    ASSERT_EQ(kept, std::vector<std::string>{"particles"});
    const auto at = [](const std::vector<std::uint32_t>& px, int x, int y) { return px[std::size_t(y) * 64 + x]; };
    if (std::getenv("QEL_FRAME_TEST_DUMP") != nullptr)
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) std::printf("%02x", (red(at(with, x, y)) - red(at(without, x, y))) & 255);
            std::printf("\n");
        }
    // The burst spreads a few pixels round the explosion (at 32, 24): some
    // of those pixels are lit, none further out.
    int brighter = 0, outside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool near = x >= 20 && x <= 44 && y >= 12 && y <= 36;
            if (red(at(with, x, y)) > red(at(without, x, y)) + 10) ++(near ? brighter : outside);
        }
    EXPECT_GE(brighter, 3);
    EXPECT_EQ(outside, 0);
    for (const auto& [x, y] : {std::pair{1, 1}, {62, 1}, {1, 46}, {62, 46}})
        EXPECT_EQ(at(with, x, y), at(without, x, y)) << x << ", " << y;
}

}  // namespace
}  // namespace qel::scene_render
