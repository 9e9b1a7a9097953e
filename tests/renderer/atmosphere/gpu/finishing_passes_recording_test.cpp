// The exposure and grade passes on the recording back end when an object
// cannot be made: exposure throws naming the object and gives back all it
// had made; the grade is left not ready and draws nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/atmosphere/gpu/exposure_pass.h"
#include "runtime/renderer/atmosphere/gpu/grade_pass.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

// Each case makes the device refuse one object by name, so that the constructor fails at a
// different point, with a different set of objects already made.
TEST(FinishingPassesRecording, ExposureNamesWhatFailedAndLeaksNothing) {
    qel::test::ScratchDir dir{"qel-exposure-recording"};
    struct Case {
        const char* object;
        const char* message;
    } cases[] = {{"exposure meter", "exposure: meter pipeline failed"},
                 {"tone", "exposure: tone pipeline failed"},
                 {"blur", "exposure: blur pipeline failed"},
                 {"exposure state", "exposure: exposure state failed"},
                 {"exposure tables", "exposure: exposure tables failed"},
                 {"exposure readback", "exposure: exposure readback failed"}};
    for (const Case& c : cases) {
        gpu::RecordingDevice device;
        const gpu::DescriptorHeap srv = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16);
        // Counted after the heap is made, because the heap belongs to the test and outlives the
        // pass.
        const std::size_t before = device.live_objects();
        device.refuse_named(c.object);
        try {
            ExposurePass pass(device, gpu::ShaderCache(dir.path()), srv, 8);
            // Reached only when the constructor did not throw, which means that the refused name
            // no longer matches an object the pass makes.
            ADD_FAILURE() << c.object << " was made";
        } catch (const std::runtime_error& e) {
            // rfind with position 0 tests for a prefix, so the message may go on with details from
            // the device.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        // A constructor that throws never gets its destructor run, so the count returns to its
        // start only if the members made so far release what they hold.
        EXPECT_EQ(device.live_objects(), before) << c.object;
    }
}

TEST(FinishingPassesRecording, WithComputeTheMeterIsOneGroupWritingTheNextStateView) {
    qel::test::ScratchDir dir{"qel-exposure-compute"};
    std::size_t draws[2] = {};
    // The same frame is recorded without and then with compute on offer, and the draw counts are
    // kept for the comparison after the loop.
    for (bool compute : {false, true}) {
        gpu::RecordingDevice device;
        // Offered before the pass is built, so the pass can already see it in its constructor.
        if (compute) device.offer_ray_tracing({});
        const gpu::DescriptorHeap srv = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16);
        const gpu::Resource colour = device.create_texture(
            {64, 48, gpu::Format::r8g8b8a8_unorm, true, gpu::state::pixel_shader_resource, "scene copy"});
        device.write_descriptor(srv, 0, colour);
        ExposurePass pass(device, gpu::ShaderCache(dir.path()), srv, 8);
        ExposureTargets t;
        t.rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        const gpu::Resource scene = device.create_texture(
            {64, 48, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "scene"});
        device.write_descriptor(t.rtv, 0, scene);
        t.srv = srv;
        t.viewport = {0, 0, 64, 48};
        t.scissor = {0, 0, 64, 48};
        ExposureConstants c;
        c.xp_size = {64, 48, 1.0f / 64, 1.0f / 48};
        c.xp_window = {0, 0, 64, 48};
        auto list = device.create_command_list();
        // No tables are passed, so this frame records no upload of them.
        pass.record(*list, 0, t, c, nullptr, false);
        list->close();
        device.execute(*list);
        if (compute) {
            EXPECT_EQ(device.executed_lines("dispatch"), std::vector<std::string>{"dispatch exposure meter 1x1x1"});
            const std::vector<std::string> out = device.executed_lines("set_compute_table");
            ASSERT_FALSE(out.empty());
            // The pass's own range starts at slot 8, so this view is at offset 4 in it. Recording
            // slot 0 writes the second state, not the first.
            EXPECT_EQ(out.back(), "set_compute_table 6 slot 12");  // the second state's unordered view
        } else {
            EXPECT_TRUE(device.executed_lines("dispatch").empty());
        }
        draws[compute] = device.executed_lines("draw").size();
    }
    // Everything but the meter is drawn the same way in both runs, so compute saves exactly one
    // draw.
    EXPECT_EQ(draws[0], draws[1] + 1) << "the pixel meter's draw";
}

TEST(FinishingPassesRecording, GradeWithoutItsPipelineIsNotReady) {
    qel::test::ScratchDir dir{"qel-grade-recording"};
    gpu::RecordingDevice device;
    const std::size_t before = device.live_objects();
    device.refuse_named("grade pipeline");
    GradePass grade(device);
    EXPECT_FALSE(grade.init(gpu::ShaderCache(dir.path())));
    EXPECT_FALSE(grade.ready());
    EXPECT_EQ(device.live_objects(), before);
    auto list = device.create_command_list();
    // The targets are empty here, so draw() has to return before it uses them.
    grade.draw(*list, GradeTargets{}, GradeConstants{});
    list->close();
    device.execute(*list);
    EXPECT_TRUE(device.executed_lines("draw").empty());
    device.refuse_named("");
    // A failed init can be repeated on the same object. Both attempts use the same cache
    // directory, which is how the second finds the stored shaders.
    EXPECT_TRUE(grade.init(gpu::ShaderCache(dir.path())));
    EXPECT_EQ(grade.from_cache(), 2u);  // the first attempt compiled and stored both
}

}  // namespace
}  // namespace qel::atmosphere
