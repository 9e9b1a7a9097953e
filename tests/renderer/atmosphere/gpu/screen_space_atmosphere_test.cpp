// When the renderer's finishing passes run without ray tracing: contact
// shadows and the living fog each skip the frames their rules exclude and
// record one full-screen draw otherwise.
#include "runtime/renderer/atmosphere/gpu/screen_space_atmosphere.h"

#include <gtest/gtest.h>

#include "runtime/gpu/device/recording/recording_device.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_pass_scene.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_scene_targets.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

// Checks on a recording device, without a GPU, which frames the contact shadows and the fog
// accept. The fixture holds a frame and settings that both passes accept; each test copies them,
// changes one condition and looks at the returned bool. draws() then runs the shared command list
// and counts its draws, so a refused call is also shown to have recorded none.
class ScreenSpaceAtmosphereTest : public ::testing::Test {
protected:
    void SetUp() override {
        const test::FogSceneTargets t =
            test::make_fog_scene_targets(device, targets, gpu::state::pixel_shader_resource, 8);
        colour = t.colour;
        depth = t.depth;
        atmosphere = std::make_unique<ScreenSpaceAtmosphere>(device, gpu::ShaderCache(dir.path()), test::kWidth,
                                                             test::kHeight, 0, nullptr);
        list = device.create_command_list();
        frame.view.width = test::kWidth, frame.view.height = test::kHeight;
        frame.view.fx = frame.view.fy = 256, frame.view.cx = 256, frame.view.cy = 192;
        frame.view.near_value = 1;
        frame.view.cam_up[1] = 1;
        // Entries 0, 4 and 8 are the diagonal of a 3 by 3 matrix, which makes the view unrotated.
        frame.view.view_rot[0] = frame.view.view_rot[4] = frame.view.view_rot[8] = 1;
        frame.radii = radii;
        frame.has_objects = true;
        frame.mode = 0x400B;
        settings.living_level = 1;
    }

    // The device's log of executed draws keeps growing, so seen holds the count already reported
    // and only the difference is returned. After one draw the first call gives 1 - 0 = 1, and a
    // second call with nothing new gives 1 - 1 = 0. The reset reopens the list for further
    // recording.
    std::size_t draws() {
        list->close();
        device.execute(*list);
        list->reset();
        const std::size_t n = device.executed_lines("draw").size() - seen;
        seen += n;
        return n;
    }

    qel::test::ScratchDir dir{"qel-fog-atmosphere"};
    // Declared before atmosphere and list, so it is destroyed after the objects made from it.
    gpu::RecordingDevice device;
    gpu::Resource colour, depth;
    FogPassTargets targets;
    std::unique_ptr<ScreenSpaceAtmosphere> atmosphere;
    std::unique_ptr<gpu::CommandList> list;
    std::vector<float> radii = {1, 2, 30};
    ScreenSpaceFrame frame;
    LivingFogSettings settings;
    std::size_t seen = 0;
};

TEST_F(ScreenSpaceAtmosphereTest, ContactShadowsSkipMultisampledExactAndEmptyFrames) {
    EXPECT_TRUE(atmosphere->contact(*list, targets, frame, 2, false, 1));
    EXPECT_EQ(draws(), 1u);
    ScreenSpaceFrame f = frame;
    f.samples = 4;
    EXPECT_FALSE(atmosphere->contact(*list, targets, f, 2, false, 1));
    // Starting again from the accepted frame keeps a single condition wrong at a time, so each
    // refusal has one possible cause.
    f = frame;
    f.exact = true;
    EXPECT_FALSE(atmosphere->contact(*list, targets, f, 2, false, 1));
    f = frame;
    f.has_objects = false;
    EXPECT_FALSE(atmosphere->contact(*list, targets, f, 2, false, 1));
    EXPECT_FALSE(atmosphere->contact(*list, targets, frame, 0, false, 1));
    // One count covers all four refusals above, as the accepted call's draw was already taken by
    // the first draws().
    EXPECT_EQ(draws(), 0u);
}

TEST_F(ScreenSpaceAtmosphereTest, TheFogRunsInPlayAndInTheFrontFogOnly) {
    LivingFogFrame fog_frame;
    EXPECT_TRUE(atmosphere->fog(*list, targets, frame, fog_frame, settings));
    EXPECT_EQ(draws(), 1u);
    EXPECT_EQ(atmosphere->last_fog().level, 1);
    ScreenSpaceFrame f = frame;
    f.mode = 0x400F;
    EXPECT_TRUE(atmosphere->fog(*list, targets, f, fog_frame, settings));
    f.mode = 0x1234;  // neither play nor the front fog
    EXPECT_FALSE(atmosphere->fog(*list, targets, f, fog_frame, settings));
    f = frame;
    f.enhancements = false;
    EXPECT_FALSE(atmosphere->fog(*list, targets, f, fog_frame, settings));
    f = frame;
    f.view.x1 = 40;  // a window of 5 pixels
    EXPECT_FALSE(atmosphere->fog(*list, targets, f, fog_frame, settings));
    LivingFogSettings off = settings;
    off.living_level = 0;
    EXPECT_FALSE(atmosphere->fog(*list, targets, frame, fog_frame, off));
    // The one draw belongs to the accepted 0x400F frame; the four refusals after it added nothing.
    EXPECT_EQ(draws(), 1u);
    // Comes last because it affects the shared atmosphere: the same arguments that drew at the
    // start of the test are refused from here on.
    atmosphere->living_fog().set_unavailable();
    EXPECT_FALSE(atmosphere->fog(*list, targets, frame, fog_frame, settings));
    EXPECT_EQ(draws(), 0u);
}

}  // namespace
}  // namespace qel::atmosphere
