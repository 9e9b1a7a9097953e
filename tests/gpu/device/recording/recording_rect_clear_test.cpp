// Recording GPU device: rectangle clears of render targets and depth views
// check the target's state and view like the whole-target clears, record
// the rectangle clamped to the target, and record nothing for an empty one.
#include "runtime/gpu/device/recording/recording_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/error_text.h"

namespace qel::gpu {
namespace {

// Records rectangle clears on one command list and compares either the executed text or the error
// message. Targets holds a 16 x 8 colour texture and a depth texture of the same size, with a
// writable depth view in slot 0 and a read-only one in slot 1. Tests record on its list; clears()
// then closes and executes that list and returns the text of the clears alone. A refused clear
// throws while it is being recorded, so the test of states and views needs no execution.
struct Targets {
    RecordingDevice device;
    Resource colour, depth;
    DescriptorHeap rtv, dsv;
    std::unique_ptr<CommandList> list;

    Targets() {
        colour = device.create_texture({16, 8, Format::r8g8b8a8_unorm, true, state::render_target, "colour"});
        depth = device.create_texture({16, 8, Format::d32_float, true, state::depth_write, "depth"});
        rtv = device.create_descriptor_heap(DescriptorKind::render_target, 2);
        dsv = device.create_descriptor_heap(DescriptorKind::depth, 2);
        device.write_descriptor(rtv, 0, colour);
        device.write_descriptor(dsv, 0, depth);
        device.write_read_only_depth_view(dsv, 1, depth);
        list = device.create_command_list();
    }
    // The clears of the list, executed.
    std::vector<std::string> clears() {
        list->close();
        device.execute(*list);
        std::vector<std::string> out;
        // The prefix test lets barriers and other calls of the list drop out, so the expected text
        // names clears only.
        for (const RecordedCall& c : device.executed())
            if (c.op.rfind("clear_", 0) == 0) out.push_back(c.text);
        return out;
    }
};

TEST(GpuRecordingRectClear, RectanglesAreClampedToTheTargetAndEmptyOnesRecordNothing) {
    Targets t;
    const float green[4] = {0, 1, 0, 1};
    t.list->clear_render_target_rect(t.rtv, 0, green, {4, 2, 12, 6});
    t.list->clear_render_target_rect(t.rtv, 0, green, {-3, 5, 40, 30});  // clamped to 0..16 x 5..8
    t.list->clear_render_target_rect(t.rtv, 0, green, {6, 6, 6, 8});     // no width
    // Clamped to a width of 16, a rectangle from 20 to 30 has nothing left, so it records no line.
    t.list->clear_render_target_rect(t.rtv, 0, green, {20, 0, 30, 8});   // right of the target
    t.list->clear_depth_rect(t.dsv, 0, 0.0f, {0, 4, 16, 8});
    t.list->clear_depth_rect(t.dsv, 0, 0.0f, {0, 8, 16, 12});  // below the target
    const std::string rtv = std::to_string(t.rtv.id), dsv = std::to_string(t.dsv.id);
    EXPECT_EQ(t.clears(), (std::vector<std::string>{
                              "clear_render_target_rect h" + rtv + "[0] (4 2 12 6) (0 1 0 1)",
                              "clear_render_target_rect h" + rtv + "[0] (0 5 16 8) (0 1 0 1)",
                              "clear_depth_rect h" + dsv + "[0] (0 4 16 8) 0",
                          }));
    const RecordedCall* colour = nullptr;
    // The loop keeps the last match, which is the clamped clear. Its 16 bytes are the four floats
    // of the colour, and green is element 1.
    for (const RecordedCall& c : t.device.executed())
        if (c.op == "clear_render_target_rect") colour = &c;
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->bytes.size(), 16u);
    float value[4];
    std::memcpy(value, colour->bytes.data(), 16);
    EXPECT_EQ(value[1], 1.0f);
}

TEST(GpuRecordingRectClear, TheClearsCheckStatesAndViews) {
    Targets t;
    const float black[4] = {0, 0, 0, 1};
    t.list->barrier(t.colour, state::render_target, state::pixel_shader_resource);
    EXPECT_EQ(test::error_of([&] { t.list->clear_render_target_rect(t.rtv, 0, black, {0, 0, 4, 4}); }),
              "command list 1: clear_render_target_rect: colour is in state 0x80, not 0x4");
    // The depth texture is still in the depth-write state here, so the refusal comes from the
    // read-only view in slot 1 and not from the state. The barrier below has to stay after this
    // check.
    EXPECT_EQ(test::error_of([&] { t.list->clear_depth_rect(t.dsv, 1, 0.0f, {0, 0, 4, 4}); }),
              "command list 1: clear_depth_rect through a read-only depth view");
    t.list->barrier(t.depth, state::depth_write, state::pixel_shader_resource);
    EXPECT_EQ(test::error_of([&] { t.list->clear_depth_rect(t.dsv, 0, 0.0f, {0, 0, 4, 4}); }),
              "command list 1: clear_depth_rect: depth is in state 0x80, not 0x10");
}

}  // namespace
}  // namespace qel::gpu
