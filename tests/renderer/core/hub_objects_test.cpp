// The realm hub's hidden objects in the object pass on the recording device:
// hub objects whose model number QEL_HUB_HIDE names are left out while the
// hub scenery runs (the hub's game mode with its gate open), and drawn
// otherwise.
#include <gtest/gtest.h>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kTexture = 0x00030001u;

TEST(HubObjects, NamedHubObjectsAreLeftOutOnlyWhileTheHubSceneryRuns) {
    struct Case {
        const char* name;
        std::uint32_t mode;
        const char* gate;
        std::uint16_t set;
        std::size_t draws;
    };
    const Case cases[] = {
        {"hub mode, gate open", 0x400C, "1", 9, 1},
        {"hub mode, gate shut", 0x400C, "0", 9, 2},
        {"play mode", 0x400F, "1", 9, 2},
        {"another model set", 0x400C, "1", 8, 2},
    };
    for (const Case& c : cases) {
        gpu::RecordingDevice device;
        test::CallerTargets caller(device, 64, 48);
        test::FakeEnvironment env;
        env.values["QEL_HUB_HIDE"] = "0x90-0x99";
        env.values["QEL_SCENE_REALM_HUB_FX"] = c.gate;
        SceneRenderer::Impl impl(test::small_options(), DeviceBinding{&device}, env.lookup());
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        impl.resources->adopt_texture(kTexture, impl.resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"), 0,
                                      -1, 0);
        impl.resources->adopt_mesh(0x80100000u, test::square_mesh(1.0f, kTexture));
        scene::SceneFrame frame;
        for (std::uint16_t number : {std::uint16_t(0x95), std::uint16_t(0x10)}) {
            frame.objects.push_back(test::object_at(0x80200000u + number, 0x80100000u, 0, 0, 10));
            frame.objects.back().model_set = c.set;
            frame.objects.back().model_low = number;
        }
        frame.draw_order = {0, 1};
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = c.mode;
        impl.render(req, caller.views, nullptr);
        EXPECT_EQ(device.executed_lines("draw_indexed").size(), c.draws) << c.name;
    }
}

}  // namespace
}  // namespace qel::scene_render
