// A prop model's material maps from the material pack beside its prop pack,
// drawn on the Vulkan device (lavapipe here): a wall wearing the model's
// texture is drawn by a renderer with the material maps on, once without a
// companion pack and once with one whose entry for that texture tints its
// albedo red. Read back at the wall's centre: without the companion the
// model's picture shows as it is; with it the green and blue of the picture
// are gone and its red is kept (darkened by the map's cavity at most).
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/props/prop_loading.h"
#include "runtime/renderer/props/prop_model.h"
#include "runtime/renderer/surfaces/material_pack.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/renderer/surfaces/material_pack_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

namespace pf = surfaces::pack_fixture;

int channel(std::uint32_t pixel, int c) { return int((pixel >> (8 * c)) & 255u); }

TEST(PropMapsVulkan, TheCompanionPacksMapsShadeTheModelsTexture) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    qel::test::ScratchDir dir{"qel-prop-maps-vulkan"};
    props::test::PackModel model = props::test::pyramid("gem");
    model.width = model.height = 4;
    model.pixels = test::solid(4, 4, 0xC0A060FFu);  // red C0, green A0, blue 60
    const std::string pack = dir.file("pickups.qelprop");
    props::test::write_bytes(pack, props::test::pack_bytes(1, {model}));
    // The material pack lists another texture only; the companion's entry
    // (albedo tint 0.5, 0, 0 and a flat normal map) is the model's.
    const std::string main_pack = dir.file("materials.qelmat");
    const auto entry = pf::make_entry(4, 4, 1, {{1, 2}}, 0);
    props::test::write_bytes(main_pack, pf::make_pack({{0x1234u, entry}}));

    const auto draw = [&](bool companion) -> std::uint32_t {
        const std::string maps = props::companion_material_path(pack);
        std::filesystem::remove(maps);
        if (companion)
            props::test::write_bytes(
                maps, pf::make_pack({{surfaces::material_key(model.pixels.data(), 4, 4), entry}}));
        test::FakeEnvironment env;
        env.values["QEL_SCENE_PROPS"] = "1";
        env.values["QEL_SCENE_PROPS_PACK"] = pack;
        RenderOptions o = test::small_options();
        o.materials = 1;
        o.material_maps = 1;
        o.material_pack = main_pack;
        test::CallerTargets caller(*device, 64, 48);
        SceneRenderer::Impl renderer(o, DeviceBinding{device.get()}, env.lookup());
        EXPECT_TRUE(renderer.props_on) << renderer.prop_status;
        EXPECT_TRUE(renderer.material_maps_on());
        EXPECT_EQ(renderer.pickup_material_pack != nullptr, companion);
        renderer.resources->adopt_mesh(0x80100100u, test::square_mesh(2.0f, props::kPropTextureBase));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100100u, 0, 0, 20));
        frame.draw_order = {0};
        std::vector<std::uint8_t> ram(scene::kGuestRamSize);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        renderer.render(req, caller.views, nullptr);
        renderer.wait();
        const std::vector<std::uint32_t> px = test::read_colour(*device, caller);
        return px[std::size_t(24) * 64 + 32];
    };
    const std::uint32_t plain = draw(false);
    const std::uint32_t mapped = draw(true);
    EXPECT_NEAR(channel(plain, 1), 0xA0, 12) << "the model's own picture, " << std::hex << plain;
    EXPECT_NEAR(channel(plain, 2), 0x60, 12) << std::hex << plain;
    EXPECT_LE(channel(mapped, 1), 8) << "the companion's tint takes the green, " << std::hex << mapped;
    EXPECT_LE(channel(mapped, 2), 8) << "and the blue, " << std::hex << mapped;
    EXPECT_GT(channel(mapped, 0), 0x30) << "and keeps some red, " << std::hex << mapped;
    EXPECT_LT(channel(mapped, 0), channel(plain, 0)) << "at half of it";
}

}  // namespace
}  // namespace qel::scene_render
