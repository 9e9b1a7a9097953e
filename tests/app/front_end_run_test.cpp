// A whole window run, in process, of the coin probe (a MIPS program that
// reads its system port in a loop and books a credit once player 1's COIN is
// down) under native boot, driven by keys pushed into SDL's queue as a
// player would press them: the pause page's Add Health makes live input
// press a coin in, which the guest reads from its port word, and Exit to
// Menu drops the press and restarts the board through the session's exit
// flag; closing the window then ends the run as a user exit.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <thread>

#include "runtime/app/start/command_line.h"
#include "runtime/app/run/game_run.h"
#include "runtime/app/saves/run_files.h"
#include "runtime/host/input/tolvank_inputs.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/pc_settings.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/test_process_watchdog.h"
#include "tests/app/watched_output.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/eventually.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Set before SDL starts and before any thread exists.
[[maybe_unused]] const bool g_drivers = [] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}();

using test::WatchedOutput;

void push_key(std::uint32_t window, SDL_Scancode sc) {
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window;
        e.key.keysym.scancode = sc;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
}

void push_quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

using testing::read_text;

// The (port, value) changes of the live input audit.
std::vector<std::pair<std::uint32_t, std::uint32_t>> audit_changes(const std::string& json) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    const std::regex entry(R"(\{"cycle":\d+,"port":(\d+),"value":(\d+)\})");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), entry); it != std::sregex_iterator(); ++it)
        out.emplace_back(std::stoul((*it)[1].str()), std::stoul((*it)[2].str()));
    return out;
}

TEST(FrontEndRun, PausePageAddHealthPressesACoinInAndExitToMenuRestartsTheBoard) {
    test::ScratchDir scratch;
    const fs::path disk = scratch.path() / "tolvank.img";
    const std::vector<std::uint8_t> program = testing::read_bytes(QEL_TEST_PROGRAM_ELF);
    ASSERT_FALSE(program.empty());
    testing::write_game_disk(disk, program);
    const fs::path audit = scratch.path() / "live.json";
    ::setenv("XDG_CACHE_HOME", (scratch.path() / "cache").c_str(), 1);

    CommandLineOptions options = default_options(false, false, disk.string());
    PcSettings settings;
    ASSERT_EQ(parse_command_line({"qel_port", "--elf", QEL_TEST_COIN_PROBE_ELF, "--interpreter-costs",
                                  "--native-boot", "--steps", "4000000000", "--live-input-audit", audit.string(),
                                  "--window", "--headless"},
                                 options, settings, ""),
              ParseOutcome::run);
    settings.skip_boot = false;  // no fast boot: the probe never reaches the game's screens
    check_board_options(options);
    OutputPathGuard guard = make_output_path_guard();
    register_run_files(guard, options, "");

    WatchedOutput output;
    std::streambuf* const cout_buffer = std::cout.rdbuf(&output);
    std::thread keys;
    std::string failure, key_failure;  // the main thread's, the key thread's
    GameRunStart start;
    start.options = &options;
    start.settings = &settings;
    start.guard = &guard;
    start.environment = &process_environment();
    start.program_start = Clock::now();
    // The window is open: health is on offer (a free purchase), so the pause
    // page lists Add Health; then a player presses keys, each step once the
    // run shows the effect of the last.
    start.window_opened = [&](Platform& platform) {
        platform.set_health_offer(0, {0, 0, 0, 0});
        const std::uint32_t window = SDL_GetWindowID(platform.native_window());
        Platform* const shown = &platform;
        keys = std::thread([&output, &key_failure, window, shown] {
            test::WorkBound bound;
            auto step = [&](const std::string& wait_text, std::size_t from = 0) {
                if (!key_failure.empty()) return false;
                if (output.wait_for(wait_text, bound, from)) return true;
                key_failure = "the run never showed \"" + wait_text + "\": " + bound.why();
                return false;
            };
            // The guest books a credit once it read the COIN (the status
            // word is an atomic the run thread publishes).
            auto credit_booked = [&] {
                while (((shown->game_status() >> 16) & 0xFFu) == 0) {
                    if (!bound.within()) {
                        key_failure = "the guest never booked a credit: " + bound.why();
                        return false;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                return true;
            };
            // Escape opens the pause page; Resume, Achievements, Options, Add Health.
            for (SDL_Scancode sc : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN,
                                    SDL_SCANCODE_RETURN})
                push_key(window, sc);
            if (step("Front end: Add Health for player 1\n") && step("Start Game: coin 1 for player 1 (credits 0)\n") &&
                credit_booked()) {
                // Exit to Menu, after Add Health; the confirmation's leave
                // button is to the left of "Keep Playing".
                const std::size_t before = output.size();
                for (SDL_Scancode sc : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN,
                                        SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN})
                    push_key(window, sc);
                if (step("Front end: Exit to Menu confirmed; the board restarts\n", before))
                    step("Board reset 1 (Exit to Menu) at game time ", before);
            }
            push_quit();
        });
    };
    int code = -1;
    start.watchdog = test::test_process_watchdog();
    try {
        code = run_game_to_its_end(start);
    } catch (const std::exception& e) {
        failure = std::string("the run failed: ") + e.what();
        push_quit();
    }
    lift_exit_deadline();
    if (keys.joinable()) keys.join();
    std::cout.rdbuf(cout_buffer);
    const std::string out = output.text();
    ASSERT_TRUE(failure.empty()) << failure << "\n---\n" << out;
    ASSERT_TRUE(key_failure.empty()) << key_failure << "\n---\n" << out;
    EXPECT_EQ(code, 0) << "closing the window is a user exit\n" << out;

    // Add Health pressed a coin in and stopped when Exit to Menu dropped it:
    // the request never ended, and nothing was pressed in after the restart.
    EXPECT_NE(out.find("Start Game: coin 1 for player 1 (credits 0)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Add health: "), std::string::npos) << "the request was dropped, not ended\n" << out;
    const std::size_t restart = out.find("Board reset 1 (Exit to Menu)");
    ASSERT_NE(restart, std::string::npos) << out;
    EXPECT_EQ(out.find("Start Game: coin", restart), std::string::npos) << out;

    // The guest read player 1's COIN in its port words.
    Pads coin{};
    coin[0].buttons = pad_bits::kCoin;
    const CabinetInputs rest = map_pad_inputs(Pads{}, false), pressed = map_pad_inputs(coin, false);
    std::uint32_t port = 0;
    for (std::uint32_t p = 1; p <= 3 && port == 0; ++p)
        if (rest.port(p) != pressed.port(p)) port = p;
    ASSERT_NE(port, 0u);
    const auto changes = audit_changes(read_text(audit));
    const std::pair<std::uint32_t, std::uint32_t> coin_word{port, pressed.port(port)};
    EXPECT_NE(std::find(changes.begin(), changes.end(), coin_word), changes.end()) << read_text(audit);
}

}  // namespace
}  // namespace qel
