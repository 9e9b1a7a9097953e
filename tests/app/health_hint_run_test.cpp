// The buy-health hint in a whole window run, in process, under a private X
// server: the health probe (a stand-in game in gameplay whose player 1 buys
// health through the game's own buy decision) runs in play mode, so the
// console play service holds free play on, charges the first purchase in
// gold and refuses the second, the run thread hands the price, the gold,
// the health and the refusal to the platform, and player 1's badge shows in
// their HUD plate of the centred 4:3 picture, read back from the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "runtime/app/command_line.h"
#include "runtime/app/run/game_run.h"
#include "runtime/app/saves/run_files.h"
#include "runtime/host/platform.h"
#include "runtime/platform/output_path_guard.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/pc_settings.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/watched_output.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();
// Set before SDL starts and before any thread exists.
[[maybe_unused]] const bool g_drivers = [] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QEL_PRESENTER", "sdl", 1);
    return true;
}();

// Pixels of the badge's warm lettering in player 1's plate along the badge
// line of the centred 4:3 picture.
int badge_pixels(const PresentedPicture& pic) {
    const int pw = std::min(pic.width, pic.height * 4 / 3);
    const int left = (pic.width - pw) / 2;
    const int x0 = left + pw * 3 / 1000, x1 = left + pw * 219 / 1000;
    const int line = pic.height * 9725 / 10000;
    int n = 0;
    for (int y = std::max(0, line - pic.height / 40); y < pic.height; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t c = pic.at(x, y);
            const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
            if (r > 150 && g > 100 && r > b + 40) ++n;
        }
    return n;
}

TEST(HealthHintRun, TheConsoleServiceChargesRefusesAndTheLowPlayersBadgeShows) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path disk = scratch.path() / "tolvank.img";
    const std::vector<std::uint8_t> program = testing::read_bytes(QEL_TEST_PROGRAM_ELF);
    ASSERT_FALSE(program.empty());
    testing::write_game_disk(disk, program);
    ::setenv("XDG_CACHE_HOME", (scratch.path() / "cache").c_str(), 1);

    CommandLineOptions options = default_options(false, false, disk.string());
    PcSettings settings;
    ASSERT_EQ(parse_command_line({"qel_port", "--elf", QEL_TEST_HEALTH_PROBE_ELF, "--interpreter-costs",
                                  "--native-boot", "--steps", "4000000000", "--window"},
                                 options, settings, ""),
              ParseOutcome::run);
    options.play_mode = true;  // the console-style play between slices
    settings.skip_boot = false;
    settings.width = 1280;
    settings.height = 720;
    settings.vsync = false;
    settings.aspect_mode = "original";
    settings.free_play = true;
    settings.health_gold_cost = 0.5f;  // 800 health a purchase: 400 gold
    check_board_options(options);
    OutputPathGuard guard = make_output_path_guard();
    register_run_files(guard, options, "");

    test::WatchedOutput output;
    std::streambuf* const cout_buffer = std::cout.rdbuf(&output);
    std::string failure;
    int most_badge = 0;
    bool refused = false, closed = false;
    const auto deadline = Clock::now() + test::kEventualBound;
    GameRunStart start;
    start.options = &options;
    start.settings = &settings;
    start.guard = &guard;
    start.environment = &process_environment();
    start.program_start = Clock::now();
    // Once the refusal was reported, each pass reads the window back until
    // the badge shows (it fades in over the interface's frame time), then
    // closes the window.
    start.main_pass = [&](Platform& platform) {
        if (closed) return;
        if (!refused) refused = output.contains("Play style: player 1 needs 400 gold for health and has 100\n");
        PresentedPicture pic;
        if (refused && platform.capture_window(pic)) most_badge = std::max(most_badge, badge_pixels(pic));
        if (most_badge > 40 || Clock::now() > deadline) {
            closed = true;
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        }
    };
    int code = -1;
    try {
        code = run_game_to_its_end(start);
    } catch (const std::exception& e) {
        failure = std::string("the run failed: ") + e.what();
    }
    std::cout.rdbuf(cout_buffer);
    const std::string out = output.text();
    ASSERT_TRUE(failure.empty()) << failure << "\n---\n" << out;
    EXPECT_EQ(code, 0) << out;
    EXPECT_TRUE(refused) << "the second purchase, with 100 gold left of 500, is refused\n" << out;
    EXPECT_GT(most_badge, 40) << "player 1's badge: low on health with 900 gold at a price of 400\n" << out;
}

}  // namespace
}  // namespace qel
