// The title page in a whole window run, in process, under a private X
// server: the title probe (a stand-in game in its attract modes that books a
// credit once player 1's COIN is down) runs with the title flow, so the
// title page shows over the game once the game is ready; its picture is read
// back. A player then takes the title's way into a game with the keyboard:
// New Profile opens the name keyboard, the typed name makes the hero, and
// the front-end pass starts that hero's game, which presses player 1's coin
// in for the guest.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "runtime/app/command_line.h"
#include "runtime/app/run/game_run.h"
#include "runtime/app/saves/run_files.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/platform/output_path_guard.h"
#include "runtime/profile/profile_store.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/pc_settings.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/watched_output.h"
#include "tests/host/window_fixture.h"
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

struct Counts {
    int gold = 0;   // the title's gold lettering
    int light = 0;  // the entries' pale text
};

// Pixels of the title's lettering in a band of the picture.
Counts lettering(const PresentedPicture& pic, int y0, int y1) {
    Counts n;
    for (int y = std::max(0, y0); y < std::min(pic.height, y1); ++y)
        for (int x = 0; x < pic.width / 2; ++x) {  // the title's column, in the left half
            const std::uint32_t c = pic.at(x, y);
            const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
            if (r > 180 && g > 120 && r > b + 70) ++n.gold;
            if (r + g + b > 400 && b > 100) ++n.light;
        }
    return n;
}

TEST(FrontEndTitleRun, TheTitleShowsAndItsNewProfileStartsTheHerosGame) {
    QEL_REQUIRE_DISPLAY();
    profile::open({});
    profile::wipe();
    test::ScratchDir scratch;
    const fs::path disk = scratch.path() / "tolvank.img";
    const std::vector<std::uint8_t> program = testing::read_bytes(QEL_TEST_PROGRAM_ELF);
    ASSERT_FALSE(program.empty());
    testing::write_game_disk(disk, program);
    ::setenv("XDG_CACHE_HOME", (scratch.path() / "cache").c_str(), 1);

    CommandLineOptions options = default_options(false, false, disk.string());
    PcSettings settings;
    ASSERT_EQ(parse_command_line({"qel_port", "--elf", QEL_TEST_TITLE_PROBE_ELF, "--interpreter-costs",
                                  "--native-boot", "--steps", "4000000000", "--window", "--title-screen"},
                                 options, settings, ""),
              ParseOutcome::run);
    settings.skip_boot = false;
    settings.width = 1280;
    settings.height = 720;
    settings.vsync = false;
    check_board_options(options);
    OutputPathGuard guard = make_output_path_guard();
    register_run_files(guard, options, "");

    test::WatchedOutput output;
    std::streambuf* const cout_buffer = std::cout.rdbuf(&output);
    std::string failure, stuck;
    PresentedPicture title;
    bool title_taken = false, keyboard_shown = false, closed = false;
    int step = 0, passes_shown = 0;
    Clock::time_point keyboard_at, revealed_at;
    const auto deadline = Clock::now() + test::kEventualBound;
    GameRunStart start;
    start.options = &options;
    start.settings = &settings;
    start.guard = &guard;
    start.environment = &process_environment();
    start.program_start = Clock::now();
    start.main_pass = [&](Platform& platform) {
        if (closed) return;
        front_end::Model& m = platform.front_end();
        auto close = [&] {
            closed = true;
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        };
        if (Clock::now() > deadline) {
            stuck = "stuck at step " + std::to_string(step);
            close();
            return;
        }
        switch (step) {
        case 0:  // the title page, revealed over the ready game, and its entries faded in
            if (platform.front_end_screen() != 1 || !m.title_menu_revealed() || m.menu_alpha() < 1.0f) return;
            if (revealed_at == Clock::time_point{}) revealed_at = Clock::now();
            // The fades advance by each frame's time, which a loaded machine
            // caps: a second and a number of frames, whichever is later.
            if (++passes_shown < 20 || Clock::now() - revealed_at < std::chrono::seconds(1)) return;
            title_taken = platform.capture_window(title);
            test::push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);  // New Profile
            step = 1;
            return;
        case 1:  // the name keyboard, which takes keys once it has been up a moment
            if (!platform.screen_active()) return;
            if (!keyboard_shown) keyboard_at = Clock::now();
            keyboard_shown = true;
            if (Clock::now() - keyboard_at < std::chrono::milliseconds(500)) return;
            test::push_key(platform, SDL_SCANCODE_A, SDLK_a);
            test::push_key(platform, SDL_SCANCODE_D, SDLK_d);
            test::push_key(platform, SDL_SCANCODE_A, SDLK_a);
            test::push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);
            step = 2;
            return;
        default:
            if (output.contains("Start Game: coin 1 for player 1")) close();
            return;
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
    ASSERT_TRUE(stuck.empty()) << stuck << "\n---\n" << out;
    EXPECT_EQ(code, 0) << out;

    // The title over the game's black picture: its gold name in the upper
    // part, its entries below, nothing down to the prompts (at 0.91 of the
    // height), the bottom corner dark.
    ASSERT_TRUE(title_taken);
    ASSERT_EQ(title.width, 1280);
    ASSERT_EQ(title.height, 720);
    const Counts name = lettering(title, title.height / 10, title.height / 5);
    const Counts entries = lettering(title, title.height * 3 / 10, title.height * 7 / 10);
    const Counts low = lettering(title, title.height * 3 / 4, title.height * 9 / 10);
    EXPECT_GT(name.gold, 200) << "the game's name";
    EXPECT_GT(entries.light, 300) << "the entries (thin strokes of the theme's faces)";
    EXPECT_EQ(low.gold + low.light, 0) << "nothing between the entries and the prompts";
    if (std::getenv("QEL_TEST_KEEP_PICTURES") != nullptr) {
        std::FILE* f = std::fopen("front_end_title_run.ppm", "wb");
        std::fprintf(f, "P6\n%d %d\n255\n", title.width, title.height);
        for (std::uint32_t c : title.pixels) {
            const unsigned char rgb[3] = {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
    const std::uint32_t corner = title.at(4, title.height - 4);
    EXPECT_LT(int(corner & 0xFF) + int(corner >> 8 & 0xFF) + int(corner >> 16 & 0xFF), 60) << "dark backdrop";

    EXPECT_TRUE(keyboard_shown);
    EXPECT_NE(out.find("Front end: ADA made for player 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Front end: Start Game as ADA\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Start Game: coin 1 for player 1"), std::string::npos) << out;
    ASSERT_TRUE(profile::find("ADA"));
    profile::wipe();
}

}  // namespace
}  // namespace qel
