// A whole window run, in process, under a private X server, of the hero
// save probe (a stand-in game on its character-select screen with a game in
// progress: player 2 plays and may be saved, player 1 goes through the
// game's initials and code entry, then chooses a character). A profile hero
// is seated for player slot 1 before the run, as the front end seats one.
// The run thread's services reach the game's program in turn: the seated
// hero is typed into the entry and its passport block written into the
// game, the minute's hero save runs the game's own commit routine, the
// changed block of the seated hero is kept for the profile, the hero
// roster watches the select screen (its RAM dump shows the guest as the
// hooks left it) and notes the hero record the game's commit wrote into the
// timekeeper's memory, the hero overlay writes the saved hero's values into
// the save folder's heroes folder, and the
// code-character art gives scene capture its alias provider.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "runtime/heroes/code_char_art.h"
#include "runtime/heroes/hero_roster.h"
#include "runtime/profile/profile_play.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "tests/app/window_game_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    const std::vector<std::uint8_t> bytes = testing::read_bytes(p.string());
    return std::string(bytes.begin(), bytes.end());
}

std::uint32_t word_at(const std::vector<std::uint8_t>& ram, std::uint32_t physical) {
    std::uint32_t v = 0;
    std::memcpy(&v, ram.data() + physical, 4);
    return v;
}

TEST(HeroServicesRun, TheSeatedHeroIsEnteredTheGamesCommitRunsAndTheRosterNotesTheSave) {
    QEL_REQUIRE_DISPLAY();
    test::WindowGameRun run(QEL_TEST_HERO_SAVE_PROBE_ELF);
    ASSERT_TRUE(run.parsed);
    run.options.play_mode = true;  // the console-style play between slices
    run.settings.free_play = true;
    run.settings.console_saves = true;
    const fs::path dumps = run.scratch.path() / "dumps";
    ::setenv("QEL_HERO_RAM_DUMP", dumps.c_str(), 1);
    run.use_save_folder(run.scratch.path() / "saves");
    const fs::path heroes = run.scratch.path() / "saves" / "heroes";

    const std::vector<std::uint8_t> block = test::seat_profile_hero_ada();

    run.run([&](Platform&) {
        run.where = "the hero save and the select screen dump";
        if (run.output.contains("Play saves: the game saved the heroes in play (1 commit)\n") &&
            run.output.contains("Save: ADA (player 1) progress kept") && fs::exists(dumps / "select.ram") &&
            fs::exists(dumps / "save.nvram") && fs::exists(heroes / "KAI_KNI.txt"))
            run.close();
    });
    ::unsetenv("QEL_HERO_RAM_DUMP");
    profile_play::clear_seats();
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    const std::string& out = run.out;
    EXPECT_NE(out.find("Save: ADA (player 1) progress kept for this PC's save, written into the game when the hero "
                       "next plays here\n"),
              std::string::npos)
        << "the block written at the code entry is still the game's: pending\n"
        << out;
    EXPECT_NE(out.find("Play saves: saving the heroes in play before closing\n"), std::string::npos)
        << "closed during a game, the run lets the game save first\n"
        << out;
    EXPECT_EQ(out.find("Game hooks:"), std::string::npos) << "every hooked word is the game's\n" << out;

    // The roster's dump of the select screen: the hooks typed ADA 417 into
    // player 1's record and wrote the seat's block as the game's, and the
    // game's commit routine had run once player 1 chose a character.
    const std::vector<std::uint8_t> ram = testing::read_bytes((dumps / "select.ram").string());
    ASSERT_EQ(ram.size(), 8u << 20);
    EXPECT_EQ(word_at(ram, 0x21CC00), 0x400Au);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram.data() + 0x21E3F0 + 0x208)), "ADA");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram.data() + 0x21E3F0 + 0x220)), "417");
    EXPECT_EQ(std::vector<std::uint8_t>(ram.begin() + 0x19E218, ram.begin() + 0x19E218 + 512), block);
    EXPECT_GE(word_at(ram, 0x300000), 1u) << "the game's commit ran";

    const hero_roster::Snapshot roster = hero_roster::snapshot();
    EXPECT_GT(roster.sequence, 0u);
    EXPECT_TRUE(roster.select.active);
    EXPECT_TRUE(roster.select.players[0].present);
    EXPECT_EQ(roster.select.players[0].initials, "ADA");
    EXPECT_FALSE(roster.select.players[1].present) << "player 2 plays";
    EXPECT_EQ(textures::hud_alias_provider.load(), &code_char_art::capture_aliases);

    // The game's commit wrote KAI's record into the timekeeper's memory: the
    // roster noted the save with the player who made it and that player's
    // gold, and the hero overlay's pass in the main loop wrote them into the
    // heroes folder of the save folder. With no picture yet the portrait
    // waits for the next capture.
    EXPECT_NE(out.find("Hero roster: KAI_KNI saved by the game (player 2)\n"), std::string::npos) << out;
    EXPECT_EQ(read_text(heroes / "KAI_KNI.txt"),
              "# Tolvane Ashkeep PC port: values the host read from the game's saved hero (display only)\n"
              "gold=300\nplayer=1\n");
    EXPECT_FALSE(fs::exists(heroes / "KAI_KNI.png"));
    EXPECT_TRUE(hero_roster::take_save_notes().empty()) << "the overlay took the notes";
    EXPECT_FALSE(hero_roster::take_capture_request().pending) << "and the request";
    const std::vector<std::uint8_t> nvram = testing::read_bytes((dumps / "save.nvram").string());
    ASSERT_EQ(nvram.size(), 32768u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(nvram.data() + 0x914 + 102), 6), "KAI123");
    EXPECT_EQ(testing::read_bytes((dumps / "save.ram").string()).size(), 8u << 20);
}

}  // namespace
}  // namespace qel
