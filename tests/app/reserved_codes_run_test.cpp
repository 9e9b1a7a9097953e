// A whole window run, in process, under a private X server, of the title
// probe whose data holds the game's code-character table at its place in
// guest RAM. The save folder is set up as the program's start sets it up,
// with a profile.txt in which every passport key of the initials ADA is
// retired but the 26 codes of the game's code characters and one more. The
// run reads the game's table once the game runs; a player then takes New
// Profile on the title and types ADA, and the hero made gets the one code
// that is free, never a code character's, and is saved to profile.txt.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>

#include "runtime/app/command_line.h"
#include "runtime/app/run/game_run.h"
#include "runtime/app/saves/hero_files.h"
#include "runtime/app/saves/play_saves.h"
#include "runtime/app/saves/run_files.h"
#include "runtime/app/saves/save_folder.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/platform/output_path_guard.h"
#include "runtime/profile/profile_store.h"
#include "runtime/settings/pc_settings.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/watched_output.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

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

// The codes of the probe's code-character table (fixtures/code_table.S).
std::set<unsigned> game_codes() {
    std::set<unsigned> codes;
    for (unsigned i = 0; i < 26; ++i) codes.insert(100 + 29 * i);
    return codes;
}

TEST(ReservedCodesRun, ANewHeroNeverGetsACodeOfTheGamesCodeCharacters) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path disk = scratch.path() / "tolvank.img";
    const fs::path saves = scratch.path() / "saves";
    const std::vector<std::uint8_t> program = testing::read_bytes(QEL_TEST_PROGRAM_ELF);
    ASSERT_FALSE(program.empty());
    testing::write_game_disk(disk, program);
    ::setenv("XDG_CACHE_HOME", (scratch.path() / "cache").c_str(), 1);

    // The one code the player can get: none of the built-in stand-ins either.
    const unsigned free_code = 417;
    ASSERT_FALSE(profile::reserved_code("417"));
    const std::set<unsigned> reserved = game_codes();
    ASSERT_EQ(reserved.size(), 26u);
    for (unsigned c : reserved) {
        char code[8];
        std::snprintf(code, sizeof code, "%03u", c);
        ASSERT_FALSE(profile::reserved_code(code)) << code << ": held back before the game ran";
    }
    fs::create_directories(saves);
    {
        std::ofstream out(saves / "profile.txt", std::ios::binary);
        out << "qel-profile 1\n";
        char code[8];
        for (unsigned v = 0; v < 900; ++v) {
            if (v == free_code || reserved.count(v) != 0) continue;
            std::snprintf(code, sizeof code, "%03u", v);
            out << "retired\tADA " << code << "\n";
        }
    }

    CommandLineOptions options = default_options(false, false, disk.string());
    PcSettings settings;
    ASSERT_EQ(parse_command_line({"qel_port", "--elf", QEL_TEST_CODE_TABLE_PROBE_ELF, "--interpreter-costs",
                                  "--native-boot", "--steps", "4000000000", "--window", "--title-screen"},
                                 options, settings, ""),
              ParseOutcome::run);
    settings.skip_boot = false;
    settings.width = 1280;
    settings.height = 720;
    settings.vsync = false;
    PlaySaves play_saves;
    set_up_save_folder(saves, options, play_saves, {}, hero_files(), std::cout, std::cerr);
    check_board_options(options);
    OutputPathGuard guard = make_output_path_guard();
    register_run_files(guard, options, "");

    test::WatchedOutput output;
    std::streambuf* const cout_buffer = std::cout.rdbuf(&output);
    std::string failure, stuck;
    bool closed = false;
    int step = 0;
    Clock::time_point keyboard_at, revealed_at;
    const auto deadline = Clock::now() + test::kEventualBound;
    GameRunStart start;
    start.options = &options;
    start.settings = &settings;
    start.guard = &guard;
    start.environment = &process_environment();
    start.play_saves = &play_saves;
    start.save_folder = saves;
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
        case 0:  // the title, revealed over the ready game
            if (platform.front_end_screen() != 1 || !m.title_menu_revealed() || m.menu_alpha() < 1.0f) return;
            if (revealed_at == Clock::time_point{}) revealed_at = Clock::now();
            if (Clock::now() - revealed_at < std::chrono::seconds(1)) return;
            test::push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);  // New Profile
            step = 1;
            return;
        case 1:  // the name keyboard, which takes keys once it has been up a moment
            if (!platform.screen_active()) return;
            if (keyboard_at == Clock::time_point{}) keyboard_at = Clock::now();
            if (Clock::now() - keyboard_at < std::chrono::milliseconds(500)) return;
            test::push_key(platform, SDL_SCANCODE_A, SDLK_a);
            test::push_key(platform, SDL_SCANCODE_D, SDLK_d);
            test::push_key(platform, SDL_SCANCODE_A, SDLK_a);
            test::push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);
            step = 2;
            return;
        default:
            if (output.contains("Front end: ADA made for player 1\n")) close();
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

    const std::size_t read_at = out.find("Profiles: 26 passport codes are held back for the game's code characters\n");
    const std::size_t made_at = out.find("Front end: ADA made for player 1\n");
    ASSERT_NE(read_at, std::string::npos) << out;
    ASSERT_NE(made_at, std::string::npos) << out;
    EXPECT_LT(read_at, made_at) << "the game's table was read before the hero was made";
    const std::optional<profile::Hero> ada = profile::find("ADA");
    ASSERT_TRUE(ada);
    EXPECT_EQ(ada->code, "417") << "the only code that is free and no code character's";
    const std::string saved = testing::read_text(saves / "profile.txt");
    EXPECT_NE(saved.find("\nhero\tADA\tADA\t417\t"), std::string::npos) << saved.substr(0, 300);
    EXPECT_NE(saved.find("\nretired\tADA 899\n"), std::string::npos) << "the retired keys are kept";
    profile::open({});
    profile::reset_reserved_codes();
}

}  // namespace
}  // namespace qel
