// The texture choice of an object with a texture override on the recording
// device: when its override id lies in one of the game's override windows
// (a guest word w with the id at most 9 above it, 14 for the word at
// 0x21CF78), the batch's own cut-out texture is drawn even though the
// override has cut-out texels too, and the draw is marked as a death
// cut-out; outside every window the override with cut-outs is kept, and an
// override without cut-outs gives way to the own one unmarked.
#include <gtest/gtest.h>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/drawn_constants.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kOwn = 0x00030001u, kOverride = 0x00030020u, kMesh = 0x80100000u;

// A texture with one clear texel (a cut-out) when `cutout`.
std::vector<std::uint8_t> texels(std::uint32_t w, std::uint32_t h, bool cutout) {
    std::vector<std::uint8_t> t = test::solid(w, h, 0xE02010FFu);
    if (cutout) t[3] = 0;
    return t;
}

TEST(OverrideWindow, AnOverrideInAGameWindowGivesWayToTheOwnCutout) {
    struct Case {
        const char* what;
        std::uint32_t word_at, word;
        bool override_cutout;
        bool own_drawn, death_cutout;
    };
    const Case cases[] = {
        {"first window, 5 above", 0x22FE90, kOverride - 5, true, true, true},
        {"fifth window, 9 above", 0x22FEA0, kOverride - 9, true, true, true},
        {"wide window, 14 above", 0x21CF78, kOverride - 14, true, true, true},
        {"last window, 10 above: outside", 0x21CF8C, kOverride - 10, true, false, false},
        {"window word all ones", 0x22FE94, 0xFFFFFFFFu, true, false, false},
        {"no window words", 0, 0, true, false, false},
        {"override without cut-outs, no window", 0, 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu::RecordingDevice device;
        test::CallerTargets caller(device, 64, 48);
        SceneRenderer::Impl impl(test::small_options(), DeviceBinding{&device}, test::FakeEnvironment{}.lookup());
        SceneResources& r = *impl.resources;
        // Own 4 x 4, override 8 x 4: the v scale tells them apart.
        const auto own = texels(4, 4, true), over = texels(8, 4, c.override_cutout);
        r.adopt_texture(kOwn, r.prepare_texture(own.data(), 4, 4, 0, true, "own"), 0, -1, 0);
        r.adopt_texture(kOverride, r.prepare_texture(over.data(), 8, 4, 0, true, "override"), 0, -1, 0);
        r.adopt_mesh(kMesh, test::square_mesh(1.0f, kOwn, 255));
        scene::SceneFrame frame;
        scene::SceneObject o = test::object_at(0x80200000u, kMesh, 0, 0, 10);
        o.extra_texture = kOverride;
        o.node_2c = -4;
        frame.objects.push_back(o);
        frame.draw_order = {0};
        rules::TestRam ram;
        if (c.word_at != 0) ram.u32(c.word_at, c.word);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = ram.ram;
        impl.render(req, caller.views, nullptr);
        const auto draws = test::textured_draw_constants(device, impl.stats.draws);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_FLOAT_EQ(draws[0].uvs[1], c.own_drawn ? 1.0f / 256 : 1.0f / 128);
        EXPECT_EQ((draws[0].flags & draw_flag::death_cutout) != 0, c.death_cutout);
    }
}

}  // namespace
}  // namespace qel::scene_render
