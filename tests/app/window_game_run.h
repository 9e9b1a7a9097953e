// Test helper: a whole window run, in process, under a private X server, of
// a probe program (a stand-in game) over a synthetic game disk, started as
// the program's start starts a run. The test adjusts the options and
// settings, then runs the game with a pass of its own on every main pass;
// the pass closes the window when it has seen what it waits for, and the
// run is closed as stuck at the eventual bound. Standard output is watched
// while it runs and kept afterwards. Including this header sets the SDL
// drivers the runs use before any thread exists.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/profile/profile_play.h"
#include "runtime/app/start/command_line.h"
#include "runtime/app/run/game_run.h"
#include "runtime/app/saves/hero_files.h"
#include "runtime/app/saves/play_saves.h"
#include "runtime/app/saves/run_files.h"
#include "runtime/app/saves/save_folder.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/pc_settings.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/test_process_watchdog.h"
#include "tests/app/watched_output.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_dir.h"

namespace qel::test {

[[maybe_unused]] inline const auto* const g_window_run_xvfb = register_xvfb();
// Set before SDL starts and before any thread exists.
[[maybe_unused]] inline const bool g_window_run_drivers = [] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QEL_PRESENTER", "sdl", 1);
    return true;
}();

class WindowGameRun {
public:
    using Clock = std::chrono::steady_clock;
    // The CPU seconds of the whole in-process run, all threads together.
    static constexpr double kRunCpuSeconds = 20 * 60;

    // The probe at `probe_elf` as the game program, run by the interpreter
    // from a native boot in a 1280 x 720 window without vsync, with `extra`
    // arguments after the usual ones ("--title-screen" for the title flow).
    // `files` go on the disk beside the program.
    explicit WindowGameRun(const char* probe_elf, const std::vector<std::string>& extra = {},
                           const std::vector<testing::GameDiskFile>& files = {}) {
        disk = scratch.path() / "tolvank.img";
        const std::vector<std::uint8_t> program = testing::read_bytes(QEL_TEST_PROGRAM_ELF);
        EXPECT_FALSE(program.empty());
        testing::write_game_disk(disk, program, files);
        ::setenv("XDG_CACHE_HOME", (scratch.path() / "cache").c_str(), 1);
        options = default_options(false, false, disk.string());
        // The instruction budget is only a net, far past any run's end: a guest
        // that waits in the board's fast-forwarded loops runs at real speed,
        // about 200 million instructions a second. The run's bound is its CPU
        // time.
        std::vector<std::string> args = {"qel_port", "--elf", probe_elf, "--interpreter-costs", "--native-boot",
                                         "--steps", "400000000000", "--window"};
        args.insert(args.end(), extra.begin(), extra.end());
        parsed = parse_command_line(args, options, settings, "") == ParseOutcome::run;
        settings.skip_boot = false;
        settings.width = 1280;
        settings.height = 720;
        settings.vsync = false;
    }

    // The save folder the run uses, set up as the program's start sets it up.
    void use_save_folder(const std::filesystem::path& folder) {
        save_folder = folder;
        set_up_save_folder(folder, options, play_saves, {}, hero_files(), std::cout, std::cerr);
    }

    // Runs the game to its end; `pass` runs on every main pass until the
    // window is closed.
    void run(const std::function<void(Platform&)>& pass) {
        check_board_options(options);
        OutputPathGuard guard = make_output_path_guard();
        register_run_files(guard, options, "");
        std::streambuf* const cout_buffer = std::cout.rdbuf(&output);
        // The run's bound counts its work (all its threads' CPU time), so a
        // loaded machine only stretches it.
        WorkBound bound(cpu_bound);
        GameRunStart start;
        start.options = &options;
        start.settings = &settings;
        start.guard = &guard;
        start.environment = &process_environment();
        if (!save_folder.empty()) {
            start.play_saves = &play_saves;
            start.save_folder = save_folder;
            start.host_facts.save_folder = save_folder;  // as the program's start fills the host facts
        }
        start.host_facts.disk = options.disk_image;  // as the program's start fills the host facts
        start.settings_file = settings_file;
        start.host_facts.settings_file = settings_file;
        start.program_start = Clock::now();
        start.main_pass = [&](Platform& platform) {
            if (closed_) return;
            if (!bound.within()) {
                stuck = "stuck at " + where + " (" + bound.why() + ")";
                close();
                return;
            }
            pass(platform);
        };
        start.watchdog = test_process_watchdog();
        try {
            code = run_game_to_its_end(start);
        } catch (const std::exception& e) {
            failure = std::string("the run failed: ") + e.what();
        }
        lift_exit_deadline();
        std::cout.rdbuf(cout_buffer);
        out = output.text();
    }

    // Closes the window, as a user does.
    void close() {
        closed_ = true;
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }

    // The run ended by its close, in time and with exit code 0.
    void expect_clean_end() const {
        ASSERT_TRUE(failure.empty()) << failure << "\n---\n" << out;
        ASSERT_TRUE(stuck.empty()) << stuck << "\n---\n" << out;
        EXPECT_EQ(code, 0) << out;
    }

    ScratchDir scratch;
    std::filesystem::path disk, save_folder;
    std::filesystem::path settings_file;  // the menu's settings file; none when empty
    CommandLineOptions options;
    PcSettings settings;
    PlaySaves play_saves;
    bool parsed = false;
    WatchedOutput output;
    std::string where = "the start";  // what the pass waits for, named when stuck
    // The run is closed as stuck once it used this many CPU seconds; a
    // child run whose parent bounds it by its progress sets a longer net.
    double cpu_bound = kRunCpuSeconds;
    std::string failure, stuck, out;
    int code = -1;

private:
    bool closed_ = false;
};

// The title's way into a new hero: once the title is revealed over the
// ready game and its entries have been shown a second and 20 passes, Return
// takes New Profile (`on_title` runs first, with the title still shown);
// once the name keyboard has been up half a second, the name is typed and
// Return makes the hero. True on the pass after the name was sent.
class NewProfileOnTitle {
public:
    using Clock = std::chrono::steady_clock;

    explicit NewProfileOnTitle(std::string name) : name_(std::move(name)) {}

    bool operator()(Platform& platform, const std::function<void(Platform&)>& on_title = {}) {
        front_end::Model& m = platform.front_end();
        switch (step_) {
        case 0:
            if (platform.front_end_screen() != 1 || !m.title_menu_revealed() || m.menu_alpha() < 1.0f) return false;
            if (revealed_at_ == Clock::time_point{}) revealed_at_ = Clock::now();
            // The fades advance by each frame's time, which a loaded machine
            // caps: a second and a number of frames, whichever is later.
            if (++passes_shown_ < 20 || Clock::now() - revealed_at_ < std::chrono::seconds(1)) return false;
            if (on_title) on_title(platform);
            push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);  // New Profile
            step_ = 1;
            return false;
        case 1:
            if (!platform.screen_active()) return false;
            if (keyboard_at_ == Clock::time_point{}) keyboard_at_ = Clock::now();
            keyboard_shown = true;
            if (Clock::now() - keyboard_at_ < std::chrono::milliseconds(500)) return false;
            for (char c : name_) {
                const char lower = char(c - 'A' + 'a');
                push_key(platform, SDL_Scancode(SDL_SCANCODE_A + (c - 'A')), SDL_Keycode(lower));
            }
            push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);
            step_ = 2;
            return false;
        default:
            return true;
        }
    }

    // Where it waits, for a stuck run's message.
    std::string where() const {
        return step_ == 0 ? "the revealed title" : step_ == 1 ? "the name keyboard" : "the hero made";
    }

    bool keyboard_shown = false;

private:
    std::string name_;  // capitals only
    int step_ = 0, passes_shown_ = 0;
    Clock::time_point revealed_at_, keyboard_at_;
};

// The profile hero ADA 417 seated for player slot 1, as the front end seats
// one, with a valid passport block of 0x5A bytes (returned); the game's
// entry takes it to the character-select screen of the hero save probe.
inline std::vector<std::uint8_t> seat_profile_hero_ada() {
    std::vector<std::uint8_t> block(512, 0x5A);
    block[0] = 0x20;
    block[1] = 0x01;
    profile_play::Seat seat;
    seat.name = "ADA";
    seat.initials = "ADA";
    seat.code = "417";
    seat.block = block;
    profile_play::set_seat(0, seat);
    return block;
}

}  // namespace qel::test
