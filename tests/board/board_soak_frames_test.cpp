// Board soak monitor: frames the graphics device delivers on the board reach
// the soak monitor, which keeps every N-th picture as a sample and is the one
// count of soak frames; a soak log opened again gets a fresh monitor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/board/scheduler.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kPeriodAtto = 60 * 63'492'063'492'063ull;  // 64 x 48 in a 80 x 60 raster
constexpr uint64_t kAttoPerTick = 10'000'000'000ull;

void reg(board::Board& b, uint32_t index, uint32_t value) { b.voodoo->write(index * 4, value, 0xFFFFFFFF); }

// A 64 x 48 mode with the output on.
void bring_up_video(board::Board& b) {
    b.voodoo->set_init_enable(1, 0xFFFFFFFF);
    reg(b, 0x85, 1u << 4);                // fbiInit1: 64-pixel rows, not blanked
    reg(b, 0x88, 8 | (70u << 16));        // hSync
    reg(b, 0x89, 8 | (52u << 16));        // vSync
    reg(b, 0x82, 4 | (4u << 16));         // backPorch
    reg(b, 0x83, 64 | (48u << 16));       // videoDimensions
}

// Runs the graphics device until `frames` frame ends since time 0 have passed.
void run_to_frame(uint64_t frames, uint64_t& now) {
    const uint64_t target = frames * kPeriodAtto / kAttoPerTick + 1;
    std::string error;
    ScheduledDevice* device = board_scheduler().devices[static_cast<unsigned>(Device::voodoo)];
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->advance(target - now, error)) << error;
    now = target;
}

std::vector<std::string> samples(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".ppm") names.push_back(e.path().filename().string().substr(0, 14));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BoardSoakFrames, DeliveredFramesReachTheMonitorAndANewLogGetsAFreshOne) {
    qel_hardware_reset();
    board::Board& b = board::the_board();
    ASSERT_NE(b.voodoo, nullptr) << "the board has no graphics device";
    const fs::path root = fs::temp_directory_path() / ("qel_board_soak_" + std::to_string(::getpid()));
    const fs::path first = root / "first", second = root / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    b.soak.folder = first.string();
    b.soak.frame_every = 2;
    b.soak.log_refused = false;

    bring_up_video(b);
    uint64_t now = 0;
    run_to_frame(5, now);
    EXPECT_EQ(b.soak.frames, 5u);
    EXPECT_NE(b.soak.log, nullptr);
    EXPECT_EQ(samples(first), (std::vector<std::string>{"frame_00000000", "frame_00000002", "frame_00000004"}));

    // A second soak log: the monitor starts again, so its first frame (5) is
    // kept although it is off the interval, and the count restarts.
    std::fclose(b.soak.log);
    b.soak.log = nullptr;
    b.soak.folder = second.string();
    run_to_frame(8, now);
    EXPECT_EQ(b.soak.frames, 3u);
    EXPECT_EQ(samples(second), (std::vector<std::string>{"frame_00000005", "frame_00000006"}));
    EXPECT_EQ(samples(first).size(), 3u) << "nothing more went to the first folder";

    if (b.soak.log) std::fclose(b.soak.log);
    b.soak.log = nullptr;
    b.soak.folder.clear();
    b.soak.frames = 0;
    fs::remove_all(root);
}

}  // namespace
}  // namespace qel
