// The road of one hero save in a whole window run, in process, under a
// private X server, as a player takes it: on the title probe's title, New
// Profile makes the hero ADA and starts its game; the front end seats ADA
// for player slot 1, and once the credit is booked the stand-in game (the
// title probe linked with hero_play.S) asks player 1 for the initials and
// the code at the game's own entry, then lets player 1 play. The seat's
// initials and code are typed in; the player opens the pause page, and the
// hero save asked for there runs the game's commit routine, which writes the player's hero block and a saved-hero
// record into the timekeeper's memory; the changed block is kept in ADA's
// profile in profile.txt, the hero roster notes the save, and the hero
// overlay writes ADA's values and the portrait cut from the capture that the
// level asked for (a working file of the cache folder, removed once read).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "runtime/heroes/hero_roster.h"
#include "runtime/heroes/portrait_pictures.h"
#include "runtime/profile/profile_store.h"
#include "runtime/session/console_play.h"
#include "tests/app/window_game_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

TEST(HeroRoadRun, ANewHeroIsTypedIntoTheGameSavedByItsCommitAndKeptInTheProfile) {
    QEL_REQUIRE_DISPLAY();
    profile::open({});
    profile::wipe();
    test::WindowGameRun run(QEL_TEST_TITLE_HERO_PROBE_ELF);
    ASSERT_TRUE(run.parsed);
    run.options.play_mode = true;  // the console-style play between slices
    run.settings.console_saves = true;
    const fs::path saves = run.scratch.path() / "saves";
    const fs::path dumps = run.scratch.path() / "dumps";
    fs::create_directories(saves);
    ::setenv("QEL_HERO_RAM_DUMP", dumps.c_str(), 1);
    run.use_save_folder(saves);

    test::NewProfileOnTitle new_profile("ADA");
    int step = 0;
    test::WindowGameRun::Clock::time_point joined_at;
    run.run([&](Platform& platform) {
        if (!new_profile(platform)) {
            run.where = new_profile.where();
            return;
        }
        switch (step) {
        case 0:  // player 1 in the game a moment: through the entry and playing
            run.where = "player 1 in the game";
            if ((g_players_joined.load() & 1u) == 0) return;
            if (joined_at == test::WindowGameRun::Clock::time_point{}) joined_at = test::WindowGameRun::Clock::now();
            if (test::WindowGameRun::Clock::now() - joined_at < std::chrono::seconds(1)) return;
            test::push_key(platform, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);  // the pause page asks for a save
            step = 1;
            return;
        case 1:
            run.where = "the hero save";
            if (!run.output.contains("Play saves: the game saved the heroes in play (1 commit)\n")) return;
            test::push_key(platform, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);  // back to the game
            step = 2;
            return;
        default:
            run.where = "the block kept and the roster's dumps";
            if (run.output.contains("Save: ADA (player 1) progress kept\n") && fs::exists(dumps / "save.nvram") &&
                run.output.contains("Hero roster: picture of ADA_WAR saved\n"))
                run.close();
            return;
        }
    });
    ::unsetenv("QEL_HERO_RAM_DUMP");
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    const std::string& out = run.out;
    EXPECT_NE(out.find("Front end: Start Game as ADA\n"), std::string::npos) << out;

    // The hero's block, as the game's commit wrote it, is in profile.txt.
    const std::optional<profile::Hero> made = profile::find("ADA");
    ASSERT_TRUE(made);
    ASSERT_EQ(made->code.size(), 3u);
    profile::open(saves);
    const std::optional<profile::Hero> ada = profile::find("ADA");
    ASSERT_TRUE(ada) << "read back from profile.txt";
    ASSERT_EQ(ada->block.size(), 512u);
    EXPECT_EQ(ada->block[0], 0x20);
    EXPECT_EQ(ada->block[1], 0x01);
    EXPECT_EQ(std::vector<std::uint8_t>(ada->block.begin() + 4, ada->block.begin() + 8),
              (std::vector<std::uint8_t>{0, 0, 1, 0x2C}))
        << "gold 300";
    EXPECT_GE(ada->block[32], 1) << "written by a commit";
    EXPECT_FALSE(ada->pending) << "the game's own block, not one brought in";

    // The roster's dump at the save: ADA's initials and code typed into
    // player 1's record, and the record the commit wrote.
    const std::vector<std::uint8_t> ram = testing::read_bytes((dumps / "save.ram").string());
    ASSERT_EQ(ram.size(), 8u << 20);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram.data() + 0x21E3F0 + 0x208)), "ADA");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram.data() + 0x21E3F0 + 0x220)), ada->code);
    const std::vector<std::uint8_t> nvram = testing::read_bytes((dumps / "save.nvram").string());
    ASSERT_EQ(nvram.size(), 32768u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(nvram.data() + 0x914 + 102), 6), "ADA" + ada->code);

    // The roster noted the save, and the hero overlay's pass wrote ADA's
    // values and portrait into the heroes folder: the level asked for a
    // capture when its players went into action, the window wrote it while
    // the pause page showed, and the save took that picture.
    EXPECT_NE(out.find("Hero roster: ADA_WAR saved by the game (player 1)\n"), std::string::npos) << out;
    const std::vector<std::uint8_t> note = testing::read_bytes((saves / "heroes" / "ADA_WAR.txt").string());
    EXPECT_EQ(std::string(note.begin(), note.end()),
              "# Tolvane Ashkeep PC port: values the host read from the game's saved hero (display only)\n"
              "gold=300\nplayer=0\n");
    // The capture is a working file of the cache folder, not of the saves.
    const fs::path capture = run.scratch.path() / "cache" / "TolvaneAK" / "hero_captures" /
                             ("hero_capture_" + std::to_string(::getpid()) + "_1.ppm");
    EXPECT_NE(out.find("UI capture " + capture.string() + ": saved\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Hero roster: picture of ADA_WAR saved\n"), std::string::npos) << out;
    hero_roster::Image portrait;
    ASSERT_TRUE(hero_roster::read_png((saves / "heroes" / "ADA_WAR.png").string(), portrait));
    EXPECT_EQ(portrait.width, 320);
    EXPECT_EQ(portrait.height, 180);
    EXPECT_FALSE(fs::exists(capture)) << "the loader removed the capture";
    for (const fs::directory_entry& e : fs::directory_iterator(saves / "heroes"))
        EXPECT_EQ(e.path().filename().string().find("capture"), std::string::npos) << e.path();
    profile::open({});
    profile::wipe();
}

}  // namespace
}  // namespace qel
