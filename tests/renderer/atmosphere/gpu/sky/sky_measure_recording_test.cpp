// The sky's measurement on the recording back end: one group per measured
// frame with the reset constant set only on the first after a scene
// change, the table copied with its two timestamps at the frame end, the
// read-back of a slot only once and only when no scene change came between,
// and a device without compute refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_measure.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

// Checks the sky measurement through the log a recording device keeps of executed calls. The
// fixture owns the device, the descriptor heap and the buffers and textures a measurement reads,
// and must outlive the SkyMeasure built on it. Each frame() call records, closes and executes a
// list of its own, and the tests then count calls in the log or ask read_back for a slot's result.
// The log grows over a whole test, so its counts cover all frames run so far.
struct MeasureFixture {
    qel::test::ScratchDir dir{"qel-sky-measure"};
    gpu::RecordingDevice device;
    gpu::DescriptorHeap heap;
    gpu::Resource constants, host_table, colour, depth;

    MeasureFixture() {
        // Offered before any SkyMeasure is made, because its constructor throws on a device
        // without compute.
        device.offer_ray_tracing({});
        heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 8);
        constants = device.create_buffer({1024, gpu::HeapType::upload, gpu::state::generic_read, "sky constants"});
        // 304 bytes hold the 19 rows of the table at 16 bytes each.
        host_table = device.create_buffer({304, gpu::HeapType::upload, gpu::state::generic_read, "host table"});
        colour = device.create_texture(
            {64, 48, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "colour copy"});
        depth = device.create_texture({64, 48, gpu::Format::r32_float, false,
                                       gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource,
                                       "depth"});
        // Slots 1 and 2 must agree with the last two arguments frame() gives to record().
        device.write_descriptor(heap, 1, colour);
        device.write_descriptor(heap, 2, depth);
    }
    // One frame of slot `slot`: measured when asked, then the frame end.
    void frame(SkyMeasure& m, std::uint32_t slot, bool measure = true) {
        auto list = device.create_command_list();
        if (measure) m.record(*list, slot, constants, host_table, 1, 2);
        // Runs for unmeasured frames too, and after record() in the same list, so that the table
        // copy follows the dispatch that writes the table.
        m.end_frame(*list, slot);
        list->close();
        device.execute(*list);
    }
    std::vector<std::uint64_t> resets() const {
        std::vector<std::uint64_t> out;
        // Collects the first byte of each constant set, enough to tell a reset flag of 1 from 0;
        // the size check keeps the index valid.
        for (const gpu::RecordedCall& c : device.executed())
            if (c.op == "set_compute_constants" && c.bytes.size() >= 4) out.push_back(c.bytes[0]);
        return out;
    }
};

TEST(SkyMeasureRecording, OneGroupPerFrameResetOnlyAfterASceneChange) {
    MeasureFixture f;
    SkyMeasure m(f.device, gpu::ShaderCache(f.dir.path()), f.heap, 4, false);
    f.frame(m, 0);
    // A first use of slot 1, yet its reset flag is expected to be 0: the flag follows the scene,
    // not the slot. The three frames therefore give 1, 0, 1.
    f.frame(m, 1);
    m.scene_changed();
    f.frame(m, 0);
    EXPECT_EQ(m.measured(), 3u);
    std::size_t dispatches = 0;
    for (const gpu::RecordedCall& c : f.device.executed())
        if (c.op == "dispatch") {
            ++dispatches;
            // Stops the test here if arguments are lacking, since begin() + 3 would run past the
            // end of a shorter vector.
            ASSERT_GE(c.args.size(), 3u);
            EXPECT_EQ(std::vector<std::uint64_t>(c.args.begin(), c.args.begin() + 3), (std::vector<std::uint64_t>{1, 1, 1}))
                << "one group";
        }
    EXPECT_EQ(dispatches, 3u);
    EXPECT_EQ(f.resets(), (std::vector<std::uint64_t>{1, 0, 1})) << "overwrite first, then blend";
    std::size_t copies = 0, resolves = 0;
    for (const gpu::RecordedCall& c : f.device.executed()) {
        if (c.op == "copy_buffer") ++copies;
        if (c.op == "resolve_timestamps") ++resolves;
    }
    EXPECT_EQ(copies, 3u) << "the table of each measured frame";
    EXPECT_EQ(resolves, 3u);
}

TEST(SkyMeasureRecording, ReadBackOncePerMeasuredSlotAndNotAcrossASceneChange) {
    MeasureFixture f;
    SkyMeasure m(f.device, gpu::ShaderCache(f.dir.path()), f.heap, 4, false);
    // Starts at -1 so that the check for 0.0 proves the refused read-back wrote the time itself.
    std::array<F4, 19> table{};
    double ms = -1;
    EXPECT_FALSE(m.read_back(0, table, ms)) << "nothing measured yet";
    EXPECT_EQ(ms, 0.0);
    f.frame(m, 0);
    EXPECT_TRUE(m.read_back(0, table, ms));
    EXPECT_FALSE(m.read_back(0, table, ms)) << "a read-back is taken once";
    f.frame(m, 1, false);
    EXPECT_FALSE(m.read_back(1, table, ms)) << "a frame that did not measure";
    // Slot 0 was already read, so it is measured again; a fresh result is then pending, and the
    // scene change is what makes the next read-back fail.
    f.frame(m, 0);
    m.scene_changed();
    EXPECT_FALSE(m.read_back(0, table, ms)) << "measured before the scene changed";
    // No frame here used slot 5; the answer must still be a plain false.
    EXPECT_FALSE(m.read_back(5, table, ms));
}

TEST(SkyMeasureRecording, ADeviceWithoutComputeIsRefused) {
    qel::test::ScratchDir dir{"qel-sky-measure"};
    gpu::RecordingDevice device;
    const gpu::DescriptorHeap heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 8);
    try {
        SkyMeasure m(device, gpu::ShaderCache(dir.path()), heap, 4, false);
        // Reached when the constructor returns normally. An exception not derived from
        // runtime_error would pass the handler and fail the test as well.
        FAIL() << "made without compute";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no compute"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qel::atmosphere
