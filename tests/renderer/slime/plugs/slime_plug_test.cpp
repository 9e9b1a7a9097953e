// The living slimes and the spawners in the renderer's frame on the
// recording device: a slime creature and a generator in a synthetic guest
// RAM image reach the frame constants (a slime glow, a spawner floor glow),
// the feature's options follow the renderer's and the environment's, and a
// frame without RAM shows none.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;
using test::small_options;

constexpr std::uint32_t kTable = 0x80300000, kClass = 0x80310000;

struct SlimeFrame {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    rules::TestRam ram;
    float time = 5.0f;

    explicit SlimeFrame(RenderOptions o = small_options(), test::FakeEnvironment env = {}) {
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup());
    }
    // A slime creature in slot 0 at (0, 0, 10); a goo mound at (2, 0, 12).
    void populate() {
        const std::uint32_t a = slime::creature_table::kBase;
        ram.u32(slime::creature_table::kCount, 1);
        ram.u32(a, slime::creature_table::kSlimeKind);
        ram.u32(a + 0x04, 0x80400000);
        ram.f32(a + 0x34, 10.0f);
        ram.u32(a + 0x9C, 1);
        ram.f32(a + 0x1E4, 10.0f);
        ram.u32(kClass, 3);
        ram.u32(slime::object_table::kCount, 1);
        ram.u32(slime::object_table::kBase, kTable);
        ram.u32(kTable, kClass);
        ram.u32(kTable + 4, 0x80500000);
        ram.f32(kTable + 0x2C, 2.0f);
        ram.f32(kTable + 0x34, 12.0f);
        ram.u16(kTable + 0xC4, 12);
        ram.u8(kTable + 0xCA, 3);
        ram.u16(kTable + 0xCC, 10);
    }
    void render(bool with_ram = true) {
        FrameRequest req = test::request_for(frame, test::plain_view());
        if (with_ram) req.ram = ram.ram;
        req.values.time = time += 1.0f / 60;
        impl->render(req, caller.views, nullptr);
    }
};

TEST(SlimePlug, ASlimeAndAGeneratorReachTheFrameConstants) {
    SlimeFrame f;
    ASSERT_NE(f.impl->living_slime, nullptr);
    ASSERT_TRUE(f.impl->living_slime->options().enabled) << "on by default";
    f.populate();
    f.render();
    f.render();
    EXPECT_EQ(f.impl->frame_cb.slime_n[0], 1.0f) << "one slime glow";
    EXPECT_FLOAT_EQ(f.impl->frame_cb.slime_foot[0][2], 10.0f);
    EXPECT_EQ(f.impl->frame_cb.slime_m[0], 1.0f) << "its trail";
    EXPECT_EQ(f.impl->frame_cb.sspawn_n[0], 1.0f) << "the generator's floor glow";
    EXPECT_FLOAT_EQ(f.impl->frame_cb.sspawn[0][3], 2.4f);
    EXPECT_FLOAT_EQ(f.impl->frame_cb.world_y[1], 1.0f) << "the goo shading gets the world rows";
    ASSERT_EQ(f.impl->spawner_records.size(), 1u);
    EXPECT_EQ(f.impl->spawner_records[0].node, 0x80500000u);

    // The generator is destroyed: its goo lands in the slimes' splat ring.
    f.ram.u32(slime::object_table::kCount, 0);
    f.render();
    EXPECT_EQ(f.impl->living_slime->splats().counter, 1u);
    EXPECT_EQ(f.impl->frame_cb.slime_m[1], 1.0f) << "the splat reaches the shader";

    f.render(false);
    EXPECT_EQ(f.impl->frame_cb.slime_n[0], 0.0f) << "no RAM: no slimes";
}

TEST(SlimePlug, OptionsTurnTheFeaturesOff) {
    RenderOptions o = small_options();
    o.slime = 0;
    test::FakeEnvironment env;
    env.values["QEL_SCENE_SLIME_SPAWNERS"] = "off";
    SlimeFrame f(o, env);
    EXPECT_FALSE(f.impl->living_slime->options().enabled);
    EXPECT_FALSE(f.impl->spawners->options().enabled);
    f.populate();
    f.render();
    EXPECT_EQ(f.impl->frame_cb.slime_n[0], 0.0f);
    EXPECT_EQ(f.impl->frame_cb.sspawn_n[0], 0.0f);

    RenderOptions exact = small_options();
    exact.exact565 = 1;
    SlimeFrame e(exact);
    EXPECT_FALSE(e.impl->living_slime->options().enabled) << "never in the exact mode";
    EXPECT_FALSE(e.impl->spawners->options().enabled);
}

}  // namespace
}  // namespace qel::scene_render
