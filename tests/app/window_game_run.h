// Test helper: a whole window run, in process, under a private X server, of
// a probe program (a stand-in game) as the game program of a game disk of
// the release's size beside a ROM set, started with a player's command line
// (`qel_port --disk D --rom-zip Z`: play mode with its defaults, the program
// read from the disk and verified as the start verifies it) and empty cache
// and data folders. The test adjusts the settings as the player's settings
// file would hold them, then runs the game with a pass of its own on every main pass;
// the pass closes the window when it has seen what it waits for, and the
// run is closed as stuck at the eventual bound. Standard output is watched
// while it runs and kept afterwards, standard error kept beside the test's
// own. The window is the one a player with a graphics card gets: the Vulkan
// presenter, on the machine's CPU device here, and the run's clean end says
// it ran there. Including this header sets the drivers and the presenter's
// switches the runs use before any thread exists.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/profile/profile_play.h"
#include "runtime/app/start/command_line.h"
#include "runtime/app/start/data_folder.h"
#include "runtime/import/game_files.h"
#include "runtime/import/release_facts.h"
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
#include "tests/app/player_window_environment.h"
#include "tests/app/test_process_watchdog.h"
#include "tests/app/watched_output.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/qsn2_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::test {

[[maybe_unused]] inline const auto* const g_window_run_xvfb = register_xvfb();
// Set before SDL starts and before any thread exists: no sound device, and
// the Vulkan presenter on the CPU device with its attached line.
[[maybe_unused]] inline const bool g_window_run_drivers = [] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("QEL_PRESENTER");
    ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", "1", 1);
    ::setenv("QEL_PRESENT_LOG", "1", 1);
    return true;
}();

class WindowGameRun {
public:
    using Clock = std::chrono::steady_clock;
    // The CPU seconds of the whole in-process run, all threads together.
    static constexpr double kRunCpuSeconds = 20 * 60;

    // The probe at `probe_elf` as the game program of the disk, in a 1280 x
    // 720 window without vsync, with `extra` words after the player's (a
    // test of a diagnostic option names it there). `files` go on the disk
    // beside the program.
    explicit WindowGameRun(const char* probe_elf, const std::vector<std::string>& extra = {},
                           const std::vector<testing::GameDiskFile>& files = {}) {
        disk = scratch.path() / "roms" / "tolvank.img";
        rom_set = scratch.path() / "roms" / "tolvank.zip";
        std::filesystem::create_directories(disk.parent_path());
        std::vector<std::uint8_t> program = testing::read_bytes(probe_elf);
        EXPECT_FALSE(program.empty()) << probe_elf;
        EXPECT_LE(program.size(), release_facts().game_program_size) << probe_elf;
        program.resize(std::max<std::size_t>(program.size(), release_facts().game_program_size), 0);
        testing::write_game_disk(disk, program, files);
        import_test::write_bytes(
            rom_set.string(),
            import_test::build_zip({import_test::ZipEntry("marlosio.bin", qsn_test::boot_loader_rom())}).bytes);
        // The player's own folders, empty at the start.
        ::setenv("XDG_CACHE_HOME", (scratch.path() / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch.path() / "data").c_str(), 1);
        // The command line as the program's start reads it: play mode and
        // its defaults unless a diagnostic word is among `extra`.
        std::vector<std::string> args = {"qel_port", "--disk", disk.string(), "--rom-zip", rom_set.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const bool play = prescan_play_mode(args, false);
        options = default_options(play, prescan_pure_play(args, play, false), "");
        parsed = parse_command_line(args, options, settings, "") == ParseOutcome::run;
        if (options.play_mode) apply_play_defaults(options, "");
        // The game files are verified and read as a play run's start does.
        try {
            board_inputs.program_bytes = verify_and_read_game_executable(options.disk_image);
            verify_and_read_rom_set(options.rom_zip, board_inputs.sound_rom_bytes, board_inputs.boot_eprom_bytes,
                                    board_inputs.boot_eprom_error);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the game files were refused: " << e.what();
            parsed = false;
        }
        // The player's settings file: the window's size and no vsync.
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
        errors.forward_to(std::cerr.rdbuf());
        std::streambuf* const cerr_buffer = std::cerr.rdbuf(&errors);
        // The run's bound counts its work (all its threads' CPU time), so a
        // loaded machine only stretches it.
        WorkBound bound(cpu_bound);
        GameRunStart start;
        start.options = &options;
        start.settings = &settings;
        start.guard = &guard;
        start.environment = &process_environment();
        start.board_inputs = board_inputs;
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
        start.parts.hero_renderer = hero_renderer;
        try {
            code = run_game_to_its_end(start);
        } catch (const std::exception& e) {
            failure = std::string("the run failed: ") + e.what();
        }
        lift_exit_deadline();
        std::cout.rdbuf(cout_buffer);
        std::cerr.rdbuf(cerr_buffer);
        out = output.text();
        err = errors.text();
    }

    // The frames the window's interface has drawn (ImGui's frame count on
    // the main thread, where the passes run): what a test paces its keys by
    // and waits in for what the screen shows. Passes come more often than
    // frames, as the Vulkan presenter takes a frame without holding the
    // main thread.
    static int frames() { return ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : 0; }
    // The pictures the window has shown (the presenter's drawn
    // presentations, a page over nothing among them): what a wait for the
    // game's frames or a page's fades counts, since a main pass presents
    // only when a presentation is due.
    static std::uint64_t pictures(Platform& platform) { return platform.presentation_diagnostics().frames_drawn; }

    // A player's start shows the title page over the game; a probe that
    // never reaches the game's title screen gets its own picture once the
    // front end stops waiting for that screen. True from then on (call it on
    // every pass until then).
    bool game_picture_shown(Platform& platform) {
        const int screen = platform.front_end_screen();
        if (screen == 1) title_seen_ = true;
        else if (title_seen_ && screen == 0) game_shown_ = true;
        return game_shown_;
    }

    // Closes the window, as a user does.
    void close() {
        closed_ = true;
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }

    // The run ended by its close, in time and with exit code 0, on the
    // Vulkan presenter.
    void expect_clean_end() const {
        ASSERT_TRUE(failure.empty()) << failure << "\n---\n" << out;
        ASSERT_TRUE(stuck.empty()) << stuck << "\n---\n" << out;
        EXPECT_EQ(code, 0) << out;
        testing::expect_presenter_line(err, testing::WindowPresenter::vulkan);
    }

    ScratchDir scratch;
    std::filesystem::path disk, rom_set, save_folder;
    BoardInputs board_inputs;  // the verified game files
    std::filesystem::path settings_file;  // the menu's settings file; none when empty
    CommandLineOptions options;
    PcSettings settings;
    PlaySaves play_saves;
    bool parsed = false;
    WatchedOutput output;
    WatchedOutput errors;
    std::string where = "the start";  // what the pass waits for, named when stuck
    // The run is closed as stuck once it used this many CPU seconds; a
    // child run whose parent bounds it by its progress sets a longer net.
    double cpu_bound = kRunCpuSeconds;
    // The program's 3D hero renderer, when the test's program has one.
    select3d::HeroRendererLink* hero_renderer = &select3d::no_hero_renderer();
    std::string failure, stuck, out, err;
    int code = -1;

private:
    bool closed_ = false;
    bool title_seen_ = false, game_shown_ = false;
};

// The pictures the window showed from a moment on: the first call after a
// reset marks the moment (and returns 0).
class PicturesSince {
public:
    std::uint64_t operator()(Platform& platform) {
        const std::uint64_t now = WindowGameRun::pictures(platform);
        if (!started_) from_ = now;
        started_ = true;
        return now - from_;
    }
    void reset() { started_ = false; }

private:
    bool started_ = false;
    std::uint64_t from_ = 0;
};

// The title's way into a new hero: once the title is revealed over the
// ready game and its entries have been shown a second and 20 frames, Return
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
            if (revealed_at_ == Clock::time_point{}) {
                revealed_at_ = Clock::now();
                revealed_frame_ = WindowGameRun::frames();
            }
            // The fades advance by each frame's time, which a loaded machine
            // caps: a second and a number of frames, whichever is later.
            if (WindowGameRun::frames() - revealed_frame_ < 20 || Clock::now() - revealed_at_ < std::chrono::seconds(1))
                return false;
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
    int step_ = 0, revealed_frame_ = 0;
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
