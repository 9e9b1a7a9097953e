// A synthetic scene on the Vulkan device (lavapipe here) with a slime
// creature and a goo mound in guest RAM and a prop pack loaded: four grey
// walls in a row, the first beside the slime, the last beside the mound and
// one textured with the prop's picture. Read back at the walls' centres: the
// slime's glow and the mound's floor glow turn their walls green, the wall
// between them keeps its grey, and the prop's picture shows on its wall.
#include <gtest/gtest.h>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/props/prop_model.h"
#include "runtime/renderer/slime/living_slime.h"
#include "runtime/renderer/slime/spawners.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/renderer/rules/ram_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kGrey = 0x00030001u;
constexpr std::uint32_t kTable = 0x80300000, kClass = 0x80310000;

int channel(std::uint32_t pixel, int c) { return int((pixel >> (8 * c)) & 255u); }
int greenness(std::uint32_t pixel) { return channel(pixel, 1) - (channel(pixel, 0) + channel(pixel, 2)) / 2; }

void creatures(rules::TestRam& t) {
    const std::uint32_t a = slime::creature_table::kBase;
    t.u32(slime::creature_table::kCount, 1);
    t.u32(a, slime::creature_table::kSlimeKind);
    t.u32(a + 0x04, 0x80400000);
    t.f32(a + 0x2C, -11.0f);
    t.f32(a + 0x30, -1.0f);
    t.f32(a + 0x34, 18.0f);
    t.u32(a + 0x9C, 1);
    t.f32(a + 0x1E4, 10.0f);
    t.u32(kClass, 3);
    t.u32(slime::object_table::kCount, 1);
    t.u32(slime::object_table::kBase, kTable);
    t.u32(kTable, kClass);
    t.u32(kTable + 4, 0x80500000);
    t.f32(kTable + 0x2C, 9.0f);  // just in front of the last wall: a wall takes a third of a floor's light
    t.f32(kTable + 0x34, 19.5f);
    t.u16(kTable + 0xC4, 12);
    t.u8(kTable + 0xCA, 3);
    t.u16(kTable + 0xCC, 10);
}

TEST(SlimePropsVulkan, SlimeAndMoundGlowOnTheirWallsAndThePropsPictureShows) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    qel::test::ScratchDir dir{"qel-slime-props-vulkan"};
    props::test::PackModel model = props::test::pyramid("gem");
    model.pixels.assign(2 * 2 * 4, 0);
    for (std::size_t i = 0; i < model.pixels.size(); i += 4) {
        model.pixels[i] = 0x30;
        model.pixels[i + 1] = 0xA0;
        model.pixels[i + 2] = 0xE0;
        model.pixels[i + 3] = 0xFF;
    }
    const std::string pack = dir.file("pickups.qelprop");
    props::test::write_bytes(pack, props::test::pack_bytes(1, {model}));
    test::FakeEnvironment env;
    env.values["QEL_SCENE_PROPS"] = "1";
    env.values["QEL_SCENE_PROPS_PACK"] = pack;

    test::CallerTargets caller(*device, 64, 48);
    SceneRenderer::Impl renderer(test::small_options(), DeviceBinding{device.get()}, env.lookup());
    ASSERT_TRUE(renderer.props_on) << renderer.prop_status;
    SceneResources& r = *renderer.resources;
    const auto grey = test::solid(4, 4, 0x808080FFu);
    r.adopt_texture(kGrey, r.prepare_texture(grey.data(), 4, 4, 0, true, "grey"), 0, -1, 0);
    r.adopt_mesh(0x80100000u, test::square_mesh(2.0f, kGrey));
    r.adopt_mesh(0x80100100u, test::square_mesh(2.0f, props::kPropTextureBase));
    scene::SceneFrame frame;
    const float xs[4] = {-9, -3, 3, 9};
    for (std::uint32_t k = 0; k < 4; ++k)
        frame.objects.push_back(test::object_at(0x80200000u + 0x100 * k, k == 2 ? 0x80100100u : 0x80100000u, xs[k], 0, 20));
    frame.draw_order = {0, 1, 2, 3};
    rules::TestRam ram;
    creatures(ram);
    float time = 3.0f;
    for (int i = 0; i < 3; ++i) {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = ram.ram;
        req.values.time = time += 1.0f / 60;
        renderer.render(req, caller.views, nullptr);
    }
    renderer.wait();
    EXPECT_EQ(renderer.frame_cb.sspawn_n[0], 1.0f) << "one floor glow";
    const std::vector<std::uint32_t> px = test::read_colour(*device, caller);
    const auto centre = [&](float x) { return px[std::size_t(24) * 64 + std::size_t(32.0f + 32.0f * x / 20.0f + 0.5f)]; };
    const std::uint32_t slime_wall = centre(-9), plain_wall = centre(-3), prop_wall = centre(3), mound_wall = centre(9);
    EXPECT_NEAR(channel(plain_wall, 0), 0x80, 4) << std::hex << plain_wall;
    EXPECT_NEAR(greenness(plain_wall), 0, 3);
    EXPECT_GT(greenness(slime_wall), greenness(plain_wall) + 10) << "the slime's glow, " << std::hex << slime_wall;
    EXPECT_GT(greenness(mound_wall), greenness(plain_wall) + 6) << "the mound's floor glow, " << std::hex << mound_wall;
    EXPECT_NEAR(channel(prop_wall, 0), 0x30, 6) << std::hex << prop_wall;
    EXPECT_NEAR(channel(prop_wall, 1), 0xA0, 6);
    EXPECT_NEAR(channel(prop_wall, 2), 0xE0, 6);
}

}  // namespace
}  // namespace qel::scene_render
