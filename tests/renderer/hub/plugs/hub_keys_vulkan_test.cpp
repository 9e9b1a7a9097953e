// A won boss key on its hub pedestal drawn on the Vulkan device (lavapipe
// here): the pedestal, a flat red key picture of the pedestal mesh type in
// the hub's model set, stands in front of the camera, and the guest's
// won-keys table names its node with letter A. With a prop pack written at
// test time that holds a blue "BOSSKEY@A" model, the model is drawn on the
// pedestal in place of the picture and the frame's key list holds it; with
// a pack that lacks the letter, a key record whose letter is out of range,
// or the keys switched off (QEL_HUB_KEYS from 0), the red picture is drawn as
// the game drew it. With the hub log on, each frame's key says its letter
// and whether the pack has its model.
#include <gtest/gtest.h>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/props/pack_builder.h"
#include "tests/renderer/rules/ram_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

int channel(std::uint32_t pixel, int c) { return int((pixel >> (8 * c)) & 255u); }

std::string key_pack(const qel::test::ScratchDir& dir, const std::string& name) {
    props::test::PackModel model = props::test::pyramid(name);
    model.width = model.height = 4;
    model.pixels = test::solid(4, 4, 0x3050F0FFu);  // red 30, green 50, blue F0
    const std::string pack = dir.file(name.substr(8) + ".qelprop");
    props::test::write_bytes(pack, props::test::pack_bytes(1, {model}));
    return pack;
}

TEST(HubKeysVulkan, AWonKeyStandsOnItsPedestalWhereThePackHasItsModel) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    qel::test::ScratchDir dir{"qel-hub-keys-vulkan"};
    constexpr std::uint32_t kNode = 0x80200000u, kPedestal = 0x80180000u, kRed = 0x00090001u;
    struct Case {
        const char* what;
        std::string pack;
        std::uint32_t letter;
        const char* keys;  // QEL_HUB_KEYS, null for unset
        bool model;
        const char* line;  // the frame's HUBKEY line with the hub log on, null for none
    };
    const std::string with_a = key_pack(dir, "BOSSKEY@A"), with_b = key_pack(dir, "BOSSKEY@B");
    const Case cases[] = {
        {"the pack has A", with_a, 1, nullptr, true, "HUBKEY t 3.050 obj 0150 tex 90001 letter A model yes\n"},
        {"the pack lacks A", with_b, 1, nullptr, false, "HUBKEY t 3.050 obj 0150 tex 90001 letter A model no\n"},
        {"no letter in the record", with_a, 0, nullptr, false, nullptr},
        {"a letter past Z", with_a, 27, nullptr, false, nullptr},
        {"the keys switched on", with_a, 1, "1", true, "letter A model yes"},
        {"the keys switched off", with_a, 1, "0", false, nullptr},
        {"any text from 0 switches them off", with_a, 1, "0n", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeEnvironment env;
        env.values["QEL_SCENE_WORLD_PROPS_PACK"] = c.pack;
        env.values["QEL_HUB_LOG"] = "";
        if (c.keys != nullptr) env.values["QEL_HUB_KEYS"] = c.keys;
        test::CallerTargets caller(*device, 64, 48);
        RenderOptions options = test::small_options();
        options.props = 1;  // the 3D barrels and chests: the world pack loads
        options.prewarm = 0;  // only the pipelines the frames draw with are made
        SceneRenderer::Impl renderer(options, DeviceBinding{device.get()}, env.lookup());
        ASSERT_TRUE(renderer.props_on) << renderer.prop_status;
        SceneResources& r = *renderer.resources;
        const auto red = test::solid(4, 4, 0xE03030FFu);
        r.adopt_texture(kRed, r.prepare_texture(red.data(), 4, 4, 0, true, "key picture"), 0, -1, 0);
        // The pedestal picture: 2 units tall, texture v from 1 at its foot to
        // 0 at its top, of the pedestal mesh type.
        auto pedestal = test::square_mesh(1.0f, kRed, 255, 12);
        pedestal->uvs = {0, 1, 1, 1, 1, 0, 0, 0};
        r.adopt_mesh(kPedestal, std::move(pedestal));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(kNode, kPedestal, 0, 0, 6));
        frame.objects.back().model_set = 9;
        frame.objects.back().model_low = 0x150;
        frame.draw_order = {0};
        rules::TestRam ram;
        ram.u32(0x2017F0 + 4 * 3, kNode);  // key slot 3
        ram.u32(0x155850 + 36 * 3, c.letter);
        float time = 3.0f;
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) {
            FrameRequest req = test::request_for(frame, test::plain_view());
            req.ram = ram.ram;
            req.values.game_mode = 0x400C;
            req.values.time = time += 1.0f / 60;
            for (float& term : req.values.shadeg) term = 255.0f;
            renderer.render(req, caller.views, nullptr);
        }
        renderer.wait();
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (c.line != nullptr) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("HUBKEY"), std::string::npos) << log;
        }
        EXPECT_EQ(renderer.object_substitutes->hub_keys().size(), c.model ? 1u : 0u);
        const std::vector<std::uint32_t> px = test::read_colour(*device, caller);
        const std::uint32_t centre = px[std::size_t(24) * 64 + 32];
        if (c.model) {
            EXPECT_GT(channel(centre, 2), channel(centre, 0) + 40) << "the blue key model, " << std::hex << centre;
            EXPECT_EQ(renderer.object_substitutes->hub_keys().front().letter, 'A');
        } else {
            EXPECT_GT(channel(centre, 0), channel(centre, 2) + 40) << "the red picture, " << std::hex << centre;
        }
    }
}

}  // namespace
}  // namespace qel::scene_render
