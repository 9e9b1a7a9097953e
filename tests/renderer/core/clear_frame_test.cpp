// A frame without scene content, cleared and delivered into the caller's
// targets: what it records on the recording device (which refuses a wrong
// state or binding), and what the caller reads back on the Vulkan device
// with one and with several samples.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/support/eventually.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;
using test::small_options;

const float kBackground[3] = {0.25f, 0.5f, 0.75f};

// Checks the frame through the text lines of the commands the device executed, once with one
// sample and once with two, because only the multisampled frame needs resolves.
TEST(RendererClearFrame, RecordsTheClearsTheDeliveryAndTheTimestamps) {
    for (const std::uint32_t samples : {1u, 2u}) {
        gpu::RecordingDevice device;
        CallerTargets caller(device, 64, 48);
        RenderOptions o = small_options();
        o.samples = samples;
        SceneRenderer renderer(o, DeviceBinding{&device});
        ASSERT_EQ(renderer.sample_count(), samples);
        FrameInfo info;
        // Zeroed beforehand so that the 1 expected below can only have been written by the frame.
        info.near = 0;
        renderer.clear_frame(caller.views, kBackground, &info);
        // The recorder prints a handle as "h" and its id, so the expected lines are put together
        // from the caller's own handles.
        const std::string rtv = "h" + std::to_string(caller.rtv.id);
        const auto clears = device.executed_lines("clear_render_target");
        // The order matters: scene colour, motion, then the 2D layer, which is cleared directly in
        // slot 2 of the caller's heap.
        ASSERT_EQ(clears.size(), 3u);
        EXPECT_NE(clears[0].find("(0.25 0.5 0.75 1)"), std::string::npos) << clears[0];
        EXPECT_NE(clears[1].find("(0 0 0 0)"), std::string::npos) << "motion";
        EXPECT_EQ(clears[2], "clear_render_target " + rtv + "[2] (0 0 0 0)") << "the 2D layer";
        EXPECT_EQ(device.executed_lines("clear_depth").size(), 1u);
        // With no scene content the delivery is the only draw, a single triangle of three
        // vertices.
        EXPECT_EQ(device.executed_lines("draw"), std::vector<std::string>{"draw 3 x1 from 0"});
        EXPECT_EQ(device.executed_lines("resolve_texture").size(), samples > 1 ? 2u : 0u);
        const auto targets = device.executed_lines("set_render_targets");
        // The first set is for the scene pass, the second for the delivery: the caller's colour in
        // slot 0 and motion in slot 1, together with the caller's depth.
        ASSERT_EQ(targets.size(), 2u);
        EXPECT_EQ(targets[1], "set_render_targets " + rtv + "[0] " + rtv + "[1] depth h" +
                                  std::to_string(caller.dsv.id) + "[0]");
        // One timestamp opens the frame in query 0 and one ends it in query 1; a single resolve
        // fetches the pair.
        const auto times = device.executed_lines("write_timestamp");
        ASSERT_EQ(times.size(), 2u);
        EXPECT_NE(times[0].find("[0]"), std::string::npos);
        EXPECT_NE(times[1].find("[1]"), std::string::npos);
        EXPECT_EQ(device.executed_lines("resolve_timestamps").size(), 1u);
        EXPECT_EQ(info.near, 1.0f);
        EXPECT_EQ(info.game_width, 512.0f);
        EXPECT_EQ(info.view_rect[2], 64u);
        EXPECT_EQ(renderer.stats().srv_capacity, 16148u);
    }
}

// The delivery reads the scene colour, motion and depth through tables 2-4
// and then gives them back to their draw states. A draw recorded after it
// (into the caller's mask, as the reactive mask and the effects draw) reads
// every table of the root signature; the recording device refuses it if a
// table still names one of those targets (the depth in "state 0x10", the
// colour with one sample in its render-target state).
TEST(RendererClearFrame, ADrawAfterTheDeliveryReadsNoTargetTheDeliveryGaveBack) {
    for (const std::uint32_t samples : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << samples << " samples");
        gpu::RecordingDevice device;
        test::FakeEnvironment env;
        CallerTargets caller(device, 64, 48);
        const gpu::Resource mask_texture =
            device.create_texture({64, 48, gpu::Format::r8_unorm, true, gpu::state::render_target, "mask"});
        const gpu::DescriptorHeap mask_heap = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        device.write_descriptor(mask_heap, 0, mask_texture);
        RenderOptions o = small_options();
        o.samples = samples;
        // Uses the implementation rather than the facade, since clear_frame runs the whole frame
        // and leaves no place to record a draw between the delivery and the end.
        SceneRenderer::Impl r(o, DeviceBinding{&device}, env.lookup());
        ASSERT_EQ(r.samples, samples);
        r.begin_frame();
        const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        r.setup_main_pass(colour);
        r.deliver(caller.views);
        // The mask is bound with the caller's depth, so this draw writes to none of the targets
        // the delivery has just read.
        const gpu::TargetView mask[1] = {{mask_heap, 0}};
        r.list->set_render_targets(mask, caller.views.depth);
        r.bind_vb(1);
        r.list->set_pipeline(r.special_pipeline(SpecialPipeline::mask));
        EXPECT_NO_THROW(r.list->draw(3, 1, 0, 0));
        // The draw alone would pass with any binding in a legal state; this also pins down that
        // the three tables were set back to 1.
        for (const std::uint32_t table : {2u, 3u, 4u}) EXPECT_EQ(r.bound_tables[table], 1u) << "table " << table;
        r.end_frame();
        // The next frame clears and draws into this depth target, so it has to end in the writable
        // state.
        EXPECT_EQ(device.state_of(r.targets.depth), gpu::state::depth_write);
        device.destroy(mask_heap);
        device.destroy(mask_texture);
    }
}

// A frame that fails (here: a caller's view in an empty slot) throws, and
// the renderer draws the next frame normally.
TEST(RendererClearFrame, AFailedFrameLeavesTheRendererUsable) {
    gpu::RecordingDevice device;
    CallerTargets caller(device, 64, 48);
    SceneRenderer renderer(small_options(), DeviceBinding{&device});
    OutputTargets wrong = caller.views;
    // Slot 2 holds the layer's view and is a valid target, which leaves the colour's slot 7 as the
    // only empty one.
    wrong.motion = {caller.rtv, 2};
    wrong.colour.slot = 7;
    EXPECT_THROW(renderer.clear_frame(wrong, kBackground, nullptr), std::logic_error);
    renderer.clear_frame(caller.views, kBackground, nullptr);
    renderer.clear_frame(caller.views, kBackground, nullptr);
    // Two good frames with one delivery draw each; the failed frame adds none to the executed
    // commands.
    EXPECT_EQ(device.executed_lines("draw").size(), 2u);
    renderer.wait_for_gpu();
    EXPECT_EQ(renderer.stats().frame_waits, 0u);
}

// Values outside 0 to 1 are pulled to the nearer end: -0.5 gives 0, 7 gives 1, and 0.25 passes
// unchanged.
TEST(RendererClearFrame, TheFacadeClampsTheTitleWeightAndHasNoRayTracing) {
    gpu::RecordingDevice device;
    SceneRenderer renderer(small_options(), DeviceBinding{&device});
    renderer.set_title_finish(-0.5f);
    EXPECT_EQ(renderer.title_finish(), 0.0f);
    renderer.set_title_finish(7.0f);
    EXPECT_EQ(renderer.title_finish(), 1.0f);
    renderer.set_title_finish(0.25f);
    EXPECT_EQ(renderer.title_finish(), 0.25f);
    // The requested levels 9 and 3 both read back as 0, because the level getters report what this
    // device can do and not what was asked for.
    renderer.set_rt_level(9);
    renderer.set_pt_level(3);
    EXPECT_FALSE(renderer.rt_available());
    EXPECT_EQ(renderer.rt_level(), 0);
    EXPECT_EQ(renderer.pt_level(), 0);
    EXPECT_EQ(renderer.rt_gi_level(), 0);
    EXPECT_EQ(renderer.special_fx_level(), 0);
    EXPECT_EQ(&renderer.device(), &device);
    // Before any frame the wait is met at once and reads no timings.
    renderer.wait_for_gpu();
    EXPECT_EQ(renderer.stats().gpu_ms, 0.0);
    EXPECT_EQ(renderer.stats().sample_scale, 1.0f);
}

// Draws on a real device and copies the caller's four targets into CPU memory. Each test calls
// draw once and then checks the members it fills: the planes, the sample count in use and the GPU
// time.
class RendererClearFrameVulkan : public qel::test::VulkanDeviceFixture {
protected:

    // Runs `frames` cleared frames and reads back the caller's colour,
    // motion and depth of the last.
    void draw(std::uint32_t samples, int frames) {
        CallerTargets caller(*device, 64, 48);
        RenderOptions o = small_options();
        o.samples = samples;
        {
            // The caller's targets start far from what a delivery leaves.
            auto first = device->create_command_list();
            // Motion, layer and depth should all end at 0, so they start at 1; a target the frame
            // failed to write would show up as ones.
            const float ones[4] = {1, 1, 1, 1};
            first->clear_render_target(caller.rtv, 1, ones);
            first->clear_render_target(caller.rtv, 2, ones);
            first->clear_depth(caller.dsv, 0, 1.0f);
            first->close();
            device->execute(*first);
        }
        SceneRenderer renderer(o, DeviceBinding{device.get()});
        used_samples = renderer.sample_count();
        for (int i = 0; i < frames; ++i) renderer.clear_frame(caller.views, kBackground, nullptr);
        // The timing is read only after the wait, when the GPU has finished the frames that
        // produce it.
        renderer.wait_for_gpu();
        gpu_ms = renderer.stats().gpu_ms;
        auto list = device->create_command_list();
        const gpu::Fence fence = device->create_fence(0);
        // A plane is 64 * 48 * 4 = 12288 bytes, so the four lie at offsets 0, 12288, 24576 and
        // 36864 of one buffer. All four formats take four bytes a pixel, and the row pitch of 256
        // has no padding, so each plane can be copied out in one piece.
        const std::uint32_t bytes = 64 * 48 * 4;
        const gpu::Resource back = device->create_buffer({bytes * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        // The states on the left are those a finished frame leaves the caller's targets in; each
        // barrier has to name them correctly before the copy.
        list->barrier(caller.colour, gpu::state::render_target, gpu::state::copy_source);
        list->barrier(caller.motion, gpu::state::render_target, gpu::state::copy_source);
        list->barrier(caller.depth, gpu::state::depth_write, gpu::state::copy_source);
        list->barrier(caller.layer, gpu::state::render_target, gpu::state::copy_source);
        list->copy_texture_to_buffer(back, 0, 64 * 4, caller.colour);
        list->copy_texture_to_buffer(back, bytes, 64 * 4, caller.motion);
        list->copy_texture_to_buffer(back, 2 * bytes, 64 * 4, caller.depth);
        list->copy_texture_to_buffer(back, 3 * bytes, 64 * 4, caller.layer);
        list->close();
        device->execute(*list);
        device->signal(fence, 1);
        // The buffer may be read only once the copies have finished. On failure the assertion
        // leaves this function with the planes still empty, and the test is already marked as
        // failed.
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, 1), gpu::WaitResult::ready);
        for (int i = 0; i < 4; ++i) {
            planes[i].resize(64 * 48);
            std::memcpy(planes[i].data(), static_cast<std::uint8_t*>(device->map(back)) + i * bytes, bytes);
        }
        device->destroy(back);
        device->destroy(fence);
    }

    std::vector<std::uint32_t> planes[4];  // colour, motion, depth, layer
    std::uint32_t used_samples = 0;
    // Starts negative so that a check for at least 0 shows that a value was stored.
    double gpu_ms = -1;
};

// Compares every pixel but stops after four wrong ones, so that a broken frame doesn't flood the
// log.
void expect_background(const std::vector<std::uint32_t>* planes) {
    int wrong = 0;
    for (std::size_t i = 0; i < planes[0].size() && wrong < 4; ++i) {
        const std::uint32_t c = planes[0][i];
        // Red is the lowest byte. Colours may be off by one step for rounding, while alpha,
        // motion, depth and layer must match exactly; a depth of 0 is the far end here.
        const bool ok = std::abs(int(c & 255) - 64) <= 1 && std::abs(int(c >> 8 & 255) - 128) <= 1 &&
                        std::abs(int(c >> 16 & 255) - 191) <= 1 && (c >> 24) == 255 && planes[1][i] == 0 &&
                        planes[2][i] == 0 && planes[3][i] == 0;
        if (!ok) {
            ++wrong;
            ADD_FAILURE() << "pixel " << i << ": colour " << std::hex << c << " motion " << planes[1][i] << " depth "
                          << planes[2][i] << " layer " << planes[3][i];
        }
    }
}

// Three frames in a row, so that the targets also have to come back in the right states from one
// frame to the next.
TEST_F(RendererClearFrameVulkan, TheCallerReadsTheBackgroundZeroMotionAndFarDepth) {
    draw(1, 3);
    EXPECT_EQ(used_samples, 1u);
    expect_background(planes);
    EXPECT_GE(gpu_ms, 0.0);
}

TEST_F(RendererClearFrameVulkan, SeveralSamplesAreResolvedIntoTheSamePicture) {
    // The scene's targets must share one sample count, so it is negotiated over all their formats
    // together; a result of 1 means there is nothing to resolve and the test is skipped.
    const gpu::Format scene[4] = {gpu::Format::r8g8b8a8_unorm, gpu::Format::r16g16_float, gpu::Format::d32_float,
                                  gpu::Format::r16g16b16a16_float};
    if (gpu::negotiate_samples(*device, 4, scene) == 1) GTEST_SKIP() << "no multisampled targets here";
    draw(4, 2);
    // Four samples are a request that the device may lower, so the test only asks for more than
    // one.
    EXPECT_GT(used_samples, 1u);
    expect_background(planes);
}

TEST_F(RendererClearFrameVulkan, ARendererMakesItsOwnDeviceWhenGivenNone) {
    // The fixture's device is dropped first, and the binding names none, so the renderer has to
    // create its own.
    device.reset();
    DeviceBinding own;
    own.flag = 1;  // a CPU device is fine here
    SceneRenderer renderer(small_options(), own);
    EXPECT_EQ(renderer.device().info().backend, "vulkan");
    EXPECT_EQ(renderer.game_width(), 512.0f);
}

}  // namespace
}  // namespace qel::scene_render
