// The board's graphics chip and the run's renderer record: the chip is made
// with the configuration of the record the run hands the board, and a
// record handed over while it runs
// (the menu's Apply) reaches its GPU renderer at the next frame end. Its own
// program: the GPU renderer of the process is made once, with the first
// chip.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/clock_stats.h"
#include "runtime/board/hardware.h"
#include "runtime/board/hardware_access.h"
#include "runtime/board/scheduler.h"
#include "runtime/graphics/voodoo/live_renderer.h"
#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/platform/options/renderer_record.h"
#include "tests/graphics/voodoo/fake_live_renderer.h"

namespace qel {
namespace {

std::shared_ptr<gpu::testing::FakeLiveLog> g_log;
unsigned g_made = 0;

std::unique_ptr<gpu::LiveRenderer> fake_factory(unsigned scale, bool exact, bool depth16) {
    ++g_made;
    g_log->scale = scale;
    g_log->exact = exact;
    g_log->depth16 = depth16;
    return std::make_unique<gpu::testing::FakeLiveRenderer>(g_log);
}

std::shared_ptr<const RendererRecord> record_of(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    return std::make_shared<const RendererRecord>(renderer_record_with({}, {pairs.begin(), pairs.end()}));
}

// The scales the GPU renderer is asked to draw at over the next 30 ms of
// the board (at least one frame end); an access brings the devices up to
// the deferred time.
std::vector<uint32_t> rescales_over_a_frame() {
    g_log->calls.clear();
    EXPECT_TRUE(qel_hardware_advance_checked(3'000'000)) << qel_hardware_last_error();
    {
        HardwareAccess access(kAllDevices);
        EXPECT_TRUE(access.ok) << qel_hardware_last_error();
    }
    std::vector<uint32_t> asked;
    for (const auto& c : g_log->calls)
        if (c.op == "rescale") asked.push_back(c.words.at(0));
    return asked;
}

// The guest's part: a 64 x 48 video mode, so that the chip ends frames.
void program_video_timing() {
    VoodooPort* voodoo = board::the_board().voodoo;
    ASSERT_NE(voodoo, nullptr);
    voodoo->set_init_enable(1, 1);
    for (const auto& [index, value] : {std::pair<uint32_t, uint32_t>{0x88, 8 | (70u << 16)},   // hSync
                                       {0x89, 8 | (52u << 16)},                              // vSync
                                       {0x82, 4 | (4u << 16)},                               // backPorch
                                       {0x83, 64 | (48u << 16)}})                            // videoDimensions
        voodoo->write_now(index * 4, value, 0xFFFFFFFFu);
    graphics::VoodooDevice::DiagnosticState state;
    ASSERT_TRUE(qel_hardware_video_diagnostics(&state));
    ASSERT_TRUE(state.timing_valid);
}

TEST(BoardVoodooRecord, TheChipTakesTheRecordTheRunHandsTheBoard) {
    g_log = std::make_shared<gpu::testing::FakeLiveLog>();
    gpu::LiveRenderer::set_factory(&fake_factory);
    // The run's record asks for the GPU renderer at 3x with 16-bit depth.
    hand_board_renderer_record(
        record_of({{"QEL_RENDERER", "gpu"}, {"QEL_RENDER_SCALE", "3"}, {"QEL_RENDER_DEPTH", "16"}}), 0);
    qel_hardware_reset();
    ASSERT_EQ(g_made, 1u) << "the chip was made without the GPU renderer";
    program_video_timing();
    EXPECT_EQ(g_log->scale, 3u);
    EXPECT_FALSE(g_log->exact);
    EXPECT_TRUE(g_log->depth16);
    EXPECT_TRUE(rescales_over_a_frame().empty());

    // An Apply: the run hands the board the new record.
    hand_board_renderer_record(record_of({{"QEL_RENDERER", "gpu"}, {"QEL_RENDER_SCALE", "2"}}), 0);
    EXPECT_EQ(rescales_over_a_frame(), std::vector<uint32_t>{2});
    EXPECT_TRUE(rescales_over_a_frame().empty()) << "asked once";

    // A record the chip cannot read is said and changes nothing.
    ::testing::internal::CaptureStderr();
    hand_board_renderer_record(record_of({{"QEL_RENDERER", "gpu"}, {"QEL_RENDER_SCALE", "17"}}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Voodoo2 device: QEL_RENDER_SCALE must be 1..16 or match\n");
    EXPECT_TRUE(rescales_over_a_frame().empty());

    // A board reset makes the chip's state with the record handed over last;
    // the process's GPU renderer stays the one made first.
    hand_board_renderer_record(record_of({{"QEL_RENDERER", "gpu"}, {"QEL_RENDER_SCALE", "4"}}), 0);
    qel_hardware_reset();
    EXPECT_EQ(g_made, 1u);
    program_video_timing();
    EXPECT_EQ(rescales_over_a_frame(), std::vector<uint32_t>{4});

    // A scale of "match" follows the screen height handed over with the
    // record: ceil(height / 384), 1..16, and 1 for a run that knows no
    // display. Before each case a record of another scale is handed over,
    // so that the chip is asked to rescale again.
    const auto match = record_of({{"QEL_RENDERER", "gpu"}, {"QEL_RENDER_SCALE", "match"}});
    const struct {
        int height;
        uint32_t scale;
    } heights[] = {{0, 1}, {383, 1}, {384, 1}, {385, 2}, {1080, 3}, {2160, 6}, {10000, 16}, {-1, 1}};
    uint32_t current = 4;
    for (const auto& c : heights) {
        SCOPED_TRACE("height " + std::to_string(c.height));
        uint32_t other = 5;
        while (other == c.scale || other == current) ++other;
        hand_board_renderer_record(
            record_of({{"QEL_RENDERER", "gpu"}, {"QEL_RENDER_SCALE", std::to_string(other)}}), c.height);
        ASSERT_EQ(rescales_over_a_frame(), std::vector<uint32_t>{other});
        hand_board_renderer_record(match, c.height);
        EXPECT_EQ(rescales_over_a_frame(), std::vector<uint32_t>{c.scale});
        current = c.scale;
    }
    // The height stays with the record for the next board reset.
    hand_board_renderer_record(match, 1080);
    ASSERT_EQ(rescales_over_a_frame(), std::vector<uint32_t>{3});
    hand_board_renderer_record(match, 2160);
    qel_hardware_reset();
    program_video_timing();
    EXPECT_EQ(rescales_over_a_frame(), std::vector<uint32_t>{6});

    qel_hardware_shutdown();
    gpu::LiveRenderer::set_factory(nullptr);
}

}  // namespace
}  // namespace qel
