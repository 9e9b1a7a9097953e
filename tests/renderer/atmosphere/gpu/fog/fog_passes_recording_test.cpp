// The fog and contact passes on the recording back end: the recorded pass
// sequence and its bindings, the constants each frame leaves in its ring
// slot, frames the options rule out record nothing, and the timings come
// back two frames late.
#include "runtime/renderer/atmosphere/gpu/fog/fog_passes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_pass_scene.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_scene_targets.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

// Drives FogPasses against a device that logs calls instead of drawing, so each expectation is a
// comparison of text, bytes or numbers. A test records one frame into the shared list, then calls
// run(), which executes that list and hands back the op names it added. What a frame left behind
// is read from the passes themselves: ring slot bytes, the builder's frame counter and the
// timings. These carry over from one record call to the next within a test, so the order and
// number of recorded frames decide which slot and which timing a check sees.
class FogPassesRecording : public ::testing::Test {
protected:
    void SetUp() override {
        const test::FogSceneTargets t =
            test::make_fog_scene_targets(device, targets, gpu::state::pixel_shader_resource, 8);
        colour = t.colour;
        depth = t.depth;
        passes = std::make_unique<FogPasses>(device, gpu::ShaderCache(dir.path()), test::kWidth, test::kHeight, 16272);
        list = device.create_command_list();
    }

    // The device's executed log keeps growing over the whole test, so `seen` marks where the
    // previous call stopped and just the ops of this list are returned. The list is reset at the
    // end and can take the next frame at once; a list with nothing recorded gives an empty vector.
    std::vector<std::string> run() {
        list->close();
        device.execute(*list);
        std::vector<std::string> ops;
        for (std::size_t i = seen; i < device.executed().size(); ++i) ops.push_back(device.executed()[i].op);
        seen = device.executed().size();
        list->reset();
        return ops;
    }

    qel::test::ScratchDir dir{"qel-fog-passes"};
    // Declared ahead of `passes` and `list` because members are destroyed in reverse order: both
    // go while the device they were made from still exists.
    gpu::RecordingDevice device;
    gpu::Resource colour, depth;
    FogPassTargets targets;
    std::unique_ptr<FogPasses> passes;
    std::unique_ptr<gpu::CommandList> list;
    std::size_t seen = 0;
};

TEST_F(FogPassesRecording, TheFogFrameRecordsItsTimedFullScreenApply) {
    const VolumeParams vp = test::scene_view();
    const FogFramePlan plan = passes->record_fog(*list, targets, vp, test::swamp_fog(1));
    ASSERT_TRUE(plan.run);
    // Four timestamps are written although one pass draws: the draw sits between the third and the
    // fourth, and the resolve follows the last.
    const std::vector<std::string> expected = {
        "write_timestamp", "write_timestamp", "write_timestamp", "set_render_target", "set_viewport", "set_scissor",
        "set_root_signature", "set_pipeline", "set_descriptor_heap", "set_table", "set_constant_buffer",
        "set_constant_buffer", "set_constants", "draw", "write_timestamp", "resolve_timestamps"};
    EXPECT_EQ(run(), expected);
    const auto draws = device.executed_lines("draw");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find("3"), std::string::npos) << draws[0];
    const auto tables = device.executed_lines("set_table");
    EXPECT_NE(tables[0].find("4"), std::string::npos) << tables[0];

    // The slot holds this frame's constants: the VolFrame, then the FogFrame.
    VolFrame vol;
    FogFrame fog;
    // The builder carries state from frame to frame, so the expected bytes come from a fresh one
    // with the same arguments, standing where the passes' own builder stood before its first
    // frame. The comparison is bitwise, with no tolerance for floats.
    FogFrameBuilder twin(16272, test::kWidth, test::kHeight);
    twin.build(vp, test::swamp_fog(1), false, true, vol, fog);
    EXPECT_EQ(std::memcmp(passes->slot_bytes(0), &vol, sizeof vol), 0);
    EXPECT_EQ(std::memcmp(passes->slot_bytes(0) + FogPasses::kVolBytes, &fog, sizeof fog), 0);
    EXPECT_EQ(passes->builder().frame_counter(), 1u);
}

// Where the device offers dual-source blending the fog multiplies the
// scene by its second output (the coloured transmittance); elsewhere it
// falls back to hiding the scene by its alpha. The contact shadows always
// darken by alpha.
TEST_F(FogPassesRecording, TheFogBlendsTheColouredTransmittanceWhereTheDeviceOffersIt) {
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "dual-source blending" : "none");
        device.offer_dual_source_blend(offered);
        // The call log still holds the pipelines made in SetUp; counting from here leaves the two
        // of this construction, the fog's first and the contact shadows' second.
        const std::size_t before = device.calls().size();
        passes = std::make_unique<FogPasses>(device, gpu::ShaderCache(dir.path()), test::kWidth, test::kHeight, 16272);
        EXPECT_EQ(passes->coloured_transmittance(), offered);
        std::vector<std::string> pipelines;
        for (std::size_t i = before; i < device.calls().size(); ++i)
            if (device.calls()[i].op == "create_pipeline") pipelines.push_back(device.calls()[i].text);
        ASSERT_EQ(pipelines.size(), 2u);
        const unsigned dst = unsigned(offered ? gpu::BlendFactor::src1_color : gpu::BlendFactor::inv_src_alpha);
        EXPECT_NE(pipelines[0].find(" factors 1," + std::to_string(dst)), std::string::npos) << pipelines[0];
        EXPECT_NE(pipelines[1].find(" factors 1," + std::to_string(unsigned(gpu::BlendFactor::inv_src_alpha))),
                  std::string::npos)
            << pipelines[1];
        EXPECT_TRUE(passes->record_fog(*list, targets, test::scene_view(), test::swamp_fog(1)).run);
        // Executes and empties the list before the next turn replaces the passes that recorded
        // into it.
        run();
    }
}

// One good frame comes first and is drained by run(), which puts the counter at 1. The refused
// calls after it must then add no op and leave the counter at 1, so a skipped frame uses up no
// frame number.
TEST_F(FogPassesRecording, FramesWithoutTierLevelOrContactRecordNothing) {
    VolumeParams vp = test::scene_view();
    EXPECT_TRUE(passes->record_fog(*list, targets, vp, test::swamp_fog(1, 0, 20)).run);
    run();
    FogParams off = test::swamp_fog(1);
    off.level = 0;
    EXPECT_FALSE(passes->record_fog(*list, targets, vp, off).run);
    vp.tier = 0;
    EXPECT_FALSE(passes->record_fog(*list, targets, vp, test::swamp_fog(1)).run);
    vp.contact = 0;
    EXPECT_FALSE(passes->record_contact(*list, targets, vp));
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(passes->builder().frame_counter(), 1u);
}

TEST_F(FogPassesRecording, ContactShadowsDrawBetweenTheirTimestamps) {
    VolumeParams vp = test::scene_view();
    vp.contact = 2;
    ASSERT_TRUE(passes->record_contact(*list, targets, vp));
    // Again four timestamps, but here the draw falls between the second and the third.
    const std::vector<std::string> expected = {
        "write_timestamp", "write_timestamp", "set_render_target", "set_viewport", "set_scissor",
        "set_root_signature", "set_pipeline", "set_descriptor_heap", "set_table", "set_constant_buffer",
        "set_constant_buffer", "set_constants", "draw", "write_timestamp", "write_timestamp", "resolve_timestamps"};
    EXPECT_EQ(run(), expected);
    VolFrame vol;
    std::memcpy(&vol, passes->slot_bytes(0), sizeof vol);
    // The view asks for tier 1, so the zero shows that the contact pass overrides the tier in the
    // constants it writes.
    EXPECT_EQ(vol.vol.x, 0.0f);  // the screen-space pass has no volume tier
    EXPECT_FLOAT_EQ(vol.contact.x, 2.0f);
}

TEST_F(FogPassesRecording, TimingsArriveTwoFramesLate) {
    device.set_timestamp_step(250000);  // 0.25 ms at 1 GHz
    VolumeParams vp = test::scene_view();
    vp.contact = 1;
    passes->record_contact(*list, targets, vp);
    run();
    passes->record_fog(*list, targets, vp, test::swamp_fog(1));
    run();
    // Two frames have been recorded and executed by now, yet the time is still zero: results are
    // picked up by a later record call, when the ring returns to their slot, and not by execution.
    EXPECT_EQ(passes->times().contact_ms, 0.0);  // nothing read yet
    passes->record_fog(*list, targets, vp, test::swamp_fog(1));  // reads the slot of frame 0
    run();
    EXPECT_NEAR(passes->times().contact_ms, 0.25, 1e-9);
    // Frame 0 drew contact shadows and no fog, but it wrote all four timestamps, so the volume
    // time also reads one 0.25 ms step.
    EXPECT_NEAR(passes->times().volume_ms, 0.25, 1e-9);
}

}  // namespace
}  // namespace qel::atmosphere
