// A pickup drawn as its prop model on the Vulkan device (lavapipe here): the
// game's small red item card, whose item the prop library has a blue model
// for, stands in front of the camera. Read back where the card stands: with
// the item in the game's item table the blue model is drawn in its place;
// with the card belonging to another item the red card is drawn as the game
// drew it.
#include <gtest/gtest.h>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/props/plugs/prop_item_table.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

int channel(std::uint32_t pixel, int c) { return int((pixel >> (8 * c)) & 255u); }

TEST(PropSceneVulkan, AKnownPickupCardIsDrawnAsItsModel) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    qel::test::ScratchDir dir{"qel-prop-scene-vulkan"};
    props::test::PackModel model = props::test::pyramid("key");
    model.flags = 1;  // stands for item cards of up to 4 triangles
    model.width = model.height = 4;
    model.pixels = test::solid(4, 4, 0x30A0E0FFu);  // red 30, green A0, blue E0
    const std::string pack = dir.file("pickups.qelprop");
    props::test::write_bytes(pack, props::test::pack_bytes(1, {model}));

    constexpr std::uint32_t kNode = 0x80200000u, kCard = 0x80180000u, kRed = 0x00030001u;
    struct Case {
        const char* what;
        std::uint32_t item_root;
        bool model;
    };
    const Case cases[] = {{"the card's own item", kNode, true}, {"another item", kNode + 0x100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeEnvironment env;
        env.values["QEL_SCENE_PROPS"] = "1";
        env.values["QEL_SCENE_PROPS_PACK"] = pack;
        test::CallerTargets caller(*device, 64, 48);
        SceneRenderer::Impl renderer(test::small_options(), DeviceBinding{device.get()}, env.lookup());
        ASSERT_TRUE(renderer.props_on) << renderer.prop_status;
        SceneResources& r = *renderer.resources;
        const auto red = test::solid(4, 4, 0xE03030FFu);
        r.adopt_texture(kRed, r.prepare_texture(red.data(), 4, 4, 0, true, "card"), 0, -1, 0);
        r.adopt_mesh(kCard, test::square_mesh(1.0f, kRed, -1, 9));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(kNode, kCard, 0, 0, 10));
        frame.draw_order = {0};
        rules::TestRam ram;
        test::item_table(ram, "key", c.item_root);
        // A few frames: the model's mesh and texture are made on first use.
        float time = 3.0f;
        for (int i = 0; i < 3; ++i) {
            FrameRequest req = test::request_for(frame, test::plain_view());
            req.ram = ram.ram;
            req.values.time = time += 1.0f / 60;
            for (float& term : req.values.shadeg) term = 255.0f;  // the game's shading terms: full light
            renderer.render(req, caller.views, nullptr);
        }
        renderer.wait();
        const std::vector<std::uint32_t> px = test::read_colour(*device, caller);
        const std::uint32_t centre = px[std::size_t(24) * 64 + 32];
        if (c.model) {
            EXPECT_GT(channel(centre, 2), channel(centre, 0) + 40) << "the blue model, " << std::hex << centre;
        } else {
            EXPECT_GT(channel(centre, 0), channel(centre, 2) + 40) << "the red card, " << std::hex << centre;
        }
    }
}

}  // namespace
}  // namespace qel::scene_render
