// The fluid frame's boxes reach the frame constants: a level lava surface
// (a lava-named texture) and a level water surface (a water-named one) give
// world boxes of their cells with their top heights; a steep water surface
// gives none; a texture that is neither gives none. The frame's lava and
// water tests and the object pass's draw rule keep their kinds in one cache,
// which the renderer's flush and a jump back of the game time empty.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/surfaces/fluid_frame.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kWall = 0x00030000u, kRiver = 0x00030001u, kLava = 0x00030002u;

struct NamedDisk final : test::NamedTextureSet {
    NamedDisk() : NamedTextureSet({"WALL", "RIVERBED", "LAVAPOOL"}) {}
};

// A square lying level at height y, centred on (x, z) of the world.
scene::SceneObject level_square(std::uint32_t node, std::uint32_t mesh, float x, float y, float z) {
    scene::SceneObject o = test::object_at(node, mesh, x, y, z);
    o.view = {1, 0, 0, 0, 0, 1, 0, -1, 0, x, y, z};  // local y along world z
    o.world = o.view;
    return o;
}

TEST(RendererFluidFrame, LevelLavaAndWaterBecomeBoxesOfTheFrameConstants) {
    NamedDisk disk;
    gpu::RecordingDevice device;
    test::CallerTargets caller(device, 64, 48);
    RenderOptions o = test::small_options();
    o.water_quality = 2;
    SceneRenderer::Impl impl(o, DeviceBinding{&device}, test::FakeEnvironment{}.lookup(), &disk);
    const auto grey = test::solid(4, 4, 0x808080FFu);
    for (std::uint32_t id : {kWall, kRiver, kLava})
        impl.resources->adopt_texture(id, impl.resources->prepare_texture(grey.data(), 4, 4, 0, true, "t"), 0, -1, 0);
    impl.resources->meshes().adopt_mesh(0x80100000u, test::square_mesh(1.0f, kLava, 255));
    impl.resources->meshes().adopt_mesh(0x80100100u, test::square_mesh(1.0f, kRiver, 255));
    impl.resources->meshes().adopt_mesh(0x80100200u, test::square_mesh(1.0f, kWall, 255));
    scene::SceneFrame frame;
    frame.objects.push_back(level_square(0x80200000u, 0x80100000u, 0, -2, 10));     // lava
    frame.objects.push_back(level_square(0x80200100u, 0x80100100u, 30, -3, 40));    // level water
    frame.objects.push_back(test::object_at(0x80200200u, 0x80100100u, -30, 0, 40));  // steep water
    frame.objects.push_back(level_square(0x80200300u, 0x80100200u, 0, -4, 20));     // a wall's texture
    frame.draw_order = {0, 1, 2, 3};
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    const std::uint32_t level = 0x0305;
    std::memcpy(ram.data() + 0x0021CBE8u, &level, 4);
    FrameRequest req = test::request_for(frame, test::plain_view());
    req.ram = scene::GuestRam{ram.data()};
    const std::uint32_t revision = surfaces::surface_hints::water().revision;
    impl.render(req, caller.views, nullptr);

    // The sound engine's water hints: the same boxes, the game's level
    // number, a new revision.
    const surfaces::WaterHints hints = surfaces::surface_hints::water();
    EXPECT_EQ(hints.revision, revision + 1);
    EXPECT_EQ(hints.level, 0x0305);
    ASSERT_EQ(hints.count, 2u);
    EXPECT_FLOAT_EQ(hints.boxes[0][0], 29.0f);

    const FrameCB& cb = impl.frame_cb;
    // Each square's two triangles fall into two cells (their centres lie on
    // either side of x = 0 or of the 10-unit water cells' edge at x = 30).
    ASSERT_EQ(cb.lava_n[0], 2.0f);
    EXPECT_EQ(cb.lava_n[1], 1.0f) << "enhanced water quality lets the lava glow";
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(cb.lava_box[i][0], -1.0f);
        EXPECT_FLOAT_EQ(cb.lava_box[i][1], 9.0f);
        EXPECT_FLOAT_EQ(cb.lava_box[i][2], 1.0f);
        EXPECT_FLOAT_EQ(cb.lava_box[i][3], 11.0f);
        EXPECT_FLOAT_EQ(cb.lava_top[0][i], -2.0f);
    }
    ASSERT_EQ(cb.water_n[0], 2.0f) << "only the level water";
    EXPECT_FLOAT_EQ(cb.water_n[1], 0.72f);
    EXPECT_FLOAT_EQ(cb.water_box[0][0], 29.0f);
    EXPECT_FLOAT_EQ(cb.water_box[0][3], 41.0f);
    EXPECT_FLOAT_EQ(cb.water_top[0][0], -3.0f);
}

// Three objects: level lava, level water, and a wall.
struct FluidScene {
    NamedDisk disk;
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);

    FluidScene() {
        RenderOptions o = test::small_options();
        o.water_quality = 2;
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, test::FakeEnvironment{}.lookup(), &disk);
        const auto grey = test::solid(4, 4, 0x808080FFu);
        for (std::uint32_t id : {kWall, kRiver, kLava})
            impl->resources->adopt_texture(id, impl->resources->prepare_texture(grey.data(), 4, 4, 0, true, "t"), 0,
                                           -1, 0);
        impl->resources->meshes().adopt_mesh(0x80100000u, test::square_mesh(1.0f, kLava, 255));
        impl->resources->meshes().adopt_mesh(0x80100100u, test::square_mesh(1.0f, kRiver, 255));
        impl->resources->meshes().adopt_mesh(0x80100200u, test::square_mesh(1.0f, kWall, 255));
        frame.objects.push_back(level_square(0x80200000u, 0x80100000u, 0, -2, 10));
        frame.objects.push_back(level_square(0x80200100u, 0x80100100u, 30, -3, 40));
        frame.objects.push_back(level_square(0x80200300u, 0x80100200u, 0, -4, 20));
        frame.draw_order = {0, 1, 2};
    }
    void render(double time, bool with_objects = true) {
        scene::SceneFrame shown = frame;
        if (!with_objects) shown.draw_order.clear();
        FrameRequest req = test::request_for(shown, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        req.values.time = time;
        impl->render(req, caller.views, nullptr);
    }
};

TEST(RendererFluidFrame, TheFrameAndTheDrawRuleShareOneKindCache) {
    FluidScene s;
    SceneRenderer::Impl& impl = *s.impl;
    ASSERT_EQ(&impl.object_pass->fluid_kinds().caches(), &impl.fluid_caches) << "one fluid-kind cache";
    s.render(10.0);
    EXPECT_EQ(impl.fluid_caches.cached(kLava), surfaces::FluidKind::lava);
    EXPECT_EQ(impl.fluid_caches.cached(kRiver), surfaces::FluidKind::water);
    EXPECT_EQ(impl.fluid_caches.cached(kWall), surfaces::FluidKind::none);
    EXPECT_EQ(impl.fluid_caches.kinds(), 2u);
    EXPECT_EQ(impl.fluid_frame->cached_meshes(), 3u);
    EXPECT_EQ(impl.fluid_frame->frame_number(), 1u);

    // Time back by 0.9 s keeps the kinds; by 1.5 s it empties them (a frame
    // without objects, so nothing is found again).
    s.render(9.1, false);
    EXPECT_EQ(impl.fluid_caches.kinds(), 2u);
    s.render(7.6, false);
    EXPECT_EQ(impl.fluid_caches.kinds(), 0u);
    EXPECT_EQ(impl.fluid_frame->cached_meshes(), 0u);
    EXPECT_EQ(impl.fluid_frame->frame_number(), 3u);

    // The renderer's flush empties the kinds and the frame's mesh lists.
    s.render(8.0);
    ASSERT_EQ(impl.fluid_caches.kinds(), 2u);
    impl.flush_caches();
    EXPECT_EQ(impl.fluid_caches.kinds(), 0u);
    EXPECT_EQ(impl.fluid_frame->cached_meshes(), 0u);
}

TEST(RendererFluidFrame, WithWaterAndLivingFogOffNothingIsCountedOrGathered) {
    NamedDisk disk;
    gpu::RecordingDevice device;
    test::CallerTargets caller(device, 64, 48);
    RenderOptions o = test::small_options();
    o.water_quality = 0;
    o.living_fog = 0;
    SceneRenderer::Impl impl(o, DeviceBinding{&device}, test::FakeEnvironment{}.lookup(), &disk);
    const auto grey = test::solid(4, 4, 0x808080FFu);
    impl.resources->adopt_texture(kLava, impl.resources->prepare_texture(grey.data(), 4, 4, 0, true, "t"), 0, -1, 0);
    impl.resources->meshes().adopt_mesh(0x80100000u, test::square_mesh(1.0f, kLava, 255));
    scene::SceneFrame frame;
    frame.objects.push_back(level_square(0x80200000u, 0x80100000u, 0, -2, 10));
    frame.draw_order = {0};
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    FrameRequest req = test::request_for(frame, test::plain_view());
    req.ram = scene::GuestRam{ram.data()};
    const std::uint32_t revision = surfaces::surface_hints::water().revision;
    impl.render(req, caller.views, nullptr);
    EXPECT_EQ(impl.fluid_frame->frame_number(), 0u);
    EXPECT_EQ(impl.fluid_caches.kinds(), 0u);
    EXPECT_EQ(impl.frame_cb.lava_n[0], 0.0f);
    EXPECT_EQ(surfaces::surface_hints::water().revision, revision) << "no water hints published";
}

}  // namespace
}  // namespace qel::scene_render
