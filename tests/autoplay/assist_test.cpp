// The assist and test-assist modes: guest RAM is written only when the
// script asks, and then only at the words the modes own; the level list,
// the tour, the forced exits and the test-assist options behave as set.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "runtime/autoplay/bot.h"
#include "tests/autoplay/bot_fixture.h"

namespace qel::autoplay {
namespace {

using testing::BotRig;

// A rig over 4 MiB of guest RAM that notes every guest word the bot wrote,
// frame by frame.
struct WatchedRig : BotRig {
    // The 4 MiB must cover every guest address used here; the highest, in the level record at
    // 0x80350000, lies at offset 0x350034.
    explicit WatchedRig(const std::string& script) : BotRig(script, {}, false, 0x400000) {}
    void step(int n = 1) {
        for (int k = 0; k < n; ++k) {
            ram.put32(guest::frame_counter, ++counter);
            cycle += 4166666;
            // The snapshot comes after the rig's own write to the frame counter, so the
            // differences found below are the bot's alone.
            before = ram.bytes;
            bot->sample(cycle, pads);
            // Whole pages are compared first, and only changed ones are searched byte by byte. A
            // changed byte is noted as its word: offset 0x1006 becomes 0x80001004. Writing the
            // value a word already holds leaves no trace.
            for (std::size_t page = 0; page < before.size(); page += 4096) {
                if (std::memcmp(&before[page], &ram.bytes[page], 4096) == 0) continue;
                for (std::size_t at = page; at < page + 4096; ++at)
                    if (before[at] != ram.bytes[at])
                        written.insert(0x80000000u + static_cast<std::uint32_t>(at & ~std::size_t{3}));
            }
        }
    }
    std::vector<std::uint8_t> before;
    // Grows over all steps until a test clears it.
    std::set<std::uint32_t> written;
};

// Bases of the made-up tables: item records are 216 bytes apart, definitions 64, and scene objects
// 0x200. The object at kObject itself is the seat's, so item r uses slot r + 1.
constexpr std::uint32_t kObject = 0x80340000, kItems = 0x80300000, kDefs = 0x80310000;

// A level with ten items of type 2 and one exit (type 9) at the end, seat 1
// in it with its scene object; a realm table entry for realm 1, disabled.
void lay_out_game(testing::GuestRam& ram) {
    ram.put32(guest::item_table, kItems);
    ram.put32(guest::item_count, 11);
    for (std::uint32_t r = 0; r < 11; ++r) {
        // An item record starts with the address of its definition, followed at +4 by that of its
        // scene object. The definition's first word is the type.
        ram.put32(kItems + 216 * r, kDefs + 64 * r);
        ram.put32(kDefs + 64 * r, r == 10 ? 9 : 2);
        ram.put32(kItems + 216 * r + 4, kObject + 0x200 * (r + 1));
        // Position floats start at +96 with x, and z is at +104. Item r stands at (r, 0, 2r), so
        // the exit, item 10, is at (10 0 20) as the teleport line in the log says.
        ram.putf(kObject + 0x200 * (r + 1) + 96, static_cast<float>(r));
        ram.putf(kObject + 0x200 * (r + 1) + 104, 2.0f * static_cast<float>(r));
    }
    ram.put32(0x8021E3FC, kObject);
    // Rows are 44 bytes long. The row's word at +16 stays 0, and the assist is expected to set it.
    ram.put32(0x801543E0 + 44 * 3, 1);  // realm 1, not enabled
    ram.put32(0x80154624, 0x80350000);  // the current level's record
    ram.put_text(0x80350008, "CAVE1");
    ram.put32(0x80350034, 4);
}

// The words the assist mode may write for seat 1.
std::set<std::uint32_t> assist_words() {
    std::set<std::uint32_t> w{0x8021EB48, 0x8021EB58, 0x8021EB94, 0x8021E4B8, 0x8021CC08, 0x801524F4,
                              0x801543E0 + 44 * 3 + 16, 0x8021D064};
    // Each base stands for a vector of three words, for example kObject + 96, + 100 and + 104.
    for (std::uint32_t base : {0x8021E424u, 0x8021E4A0u, 0x8021EBFCu, 0x8021E440u, kObject + 96})
        for (std::uint32_t k = 0; k < 3; ++k) w.insert(base + 4 * k);
    return w;
}

// The map, the way into the level, and the level played by the assist.
void play_a_listed_level(WatchedRig& rig) {
    lay_out_game(rig.ram);
    rig.ram.seat_state(0, 7);
    rig.ram.game_state(game::map);
    rig.step(5);
    rig.ram.game_state(game::from_map);
    rig.step(5);
    rig.ram.put32(guest::level_id, 0x105);
    rig.ram.game_state(game::level);
    rig.ram.seat_state(0, 1);
    rig.ram.putf(guest::health, 100);
    // 1200 frames, 20 s at 60 frames a second: enough for one second of play, the two-second tour
    // and the exit attempts.
    rig.step(60 * 20);
}

TEST(AutoplayAssist, WritesOnlyTheWordsItOwnsAndOnlyWhenAsked) {
    const char* const script = "players 1 levels \"0x105\" play_seconds 1 tour_seconds 2 end next xp 7";
    WatchedRig off{script};
    play_a_listed_level(off);
    EXPECT_TRUE(off.written.empty()) << "no assist: the bot reads guest RAM only";
    EXPECT_FALSE(off.bot->assist);

    // The same script with one option added, so any difference in writes comes from that option.
    WatchedRig on(std::string(script) + " diagnostic_assist_writes_guest_ram 1");
    play_a_listed_level(on);
    const std::set<std::uint32_t> allowed = assist_words();
    // Checked both ways: nothing outside the allowed words was written, and the words named in the
    // next loop were all reached.
    for (std::uint32_t a : on.written) EXPECT_TRUE(allowed.contains(a)) << std::hex << a;
    for (std::uint32_t a : {0x8021EB48u, 0x801524F4u, 0x8021CC08u, 0x8021EB58u, 0x801543E0u + 44 * 3 + 16,
                            0x8021EB94u, 0x8021E424u, kObject + 96})
        EXPECT_TRUE(on.written.contains(a)) << std::hex << a;
    EXPECT_EQ(on.ram.get32(0x801524F4), 0x105u);
    EXPECT_EQ(on.ram.getf(guest::health), 900.0f);
    EXPECT_EQ(on.ram.get32(guest::experience), 7u);
    const std::string log = on.log_text();
    for (const char* line :
         {" ASSIST realm 1 was not enabled in the realm table; enabled\n",
          " ASSIST map screen: pending level 0 -> 105 (CROSS-REALM override)\n",
          " ASSIST exit mode 0 -> 10105 (debug level select: other realm, or a level the normal order skips)\n",
          " ASSIST entered level 105 name CAVE1 type 4 (as requested)\n",
          " ASSIST P1 experience 0 -> 7\n", " ASSIST takes over in level 105: tour of 2 items, then the exit\n",
          " ASSIST teleport to exit item 10 (10 0 20)\n", " ASSIST the exit item did not end the level\n",
          " ASSIST forced exit 1: exit mode 1, players to state 6\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "---\n" << log;
}

TEST(AutoplayAssist, TheTourKeepsEvenlySpreadItems) {
    WatchedRig rig(std::string("players 1 diagnostic_assist_writes_guest_ram 1 play_seconds 0 tour_seconds 4"));
    lay_out_game(rig.ram);
    rig.ram.game_state(game::before_level);
    rig.step();
    rig.ram.game_state(game::level);
    rig.ram.seat_state(0, 1);
    rig.step(2);
    // Four tour seconds give four stops among the ten ordinary items, at k x 10 / 4 rounded down:
    // 0, 2, 5 and 7. The exit, item 10, is not a stop.
    EXPECT_EQ(rig.bot->tour, (std::vector<std::int32_t>{0, 2, 5, 7}));
    EXPECT_NE(rig.log_text().find("(unlisted)"), std::string::npos);
}

TEST(AutoplayAssist, ALevelEnteredFromTheHubIsNotHandled) {
    WatchedRig rig(std::string("players 1 diagnostic_assist_writes_guest_ram 1"));
    lay_out_game(rig.ram);
    // Coming from the hub instead of the state before a level is the only difference that keeps
    // the bot from taking over, so the health stays as set.
    rig.ram.game_state(game::hub);
    rig.step();
    rig.ram.game_state(game::level);
    rig.ram.seat_state(0, 1);
    rig.ram.putf(guest::health, 100);
    rig.step(100);
    EXPECT_FALSE(rig.bot->in_level);
    EXPECT_EQ(rig.ram.getf(guest::health), 100.0f);
}

// Wrong levels: the first is asked for again, the second gives the entry up.
TEST(AutoplayAssist, ARequestedLevelMissedTwiceIsGivenUp) {
    WatchedRig rig(std::string("players 1 diagnostic_assist_writes_guest_ram 1 levels \"0x105,0x106\""));
    for (int visit = 0; visit < 2; ++visit) {
        // Each visit passes through the state before a level again, so it counts as a new entry.
        // The first miss keeps list index 0, the second moves on to 1.
        rig.ram.game_state(game::before_level);
        rig.step();
        rig.ram.put32(guest::level_id, 0x201);
        rig.ram.game_state(game::level);
        rig.step();
    }
    EXPECT_EQ(rig.bot->level_index, 1u);
    const std::string log = rig.log_text();
    EXPECT_NE(log.find("(NOT the requested level; will ask again)"), std::string::npos) << log;
    EXPECT_NE(log.find("(NOT the requested level; giving up on that one)"), std::string::npos) << log;
}

// A level the exit cannot lead to (a debug-range entry next): the first
// forced exit comes at once, the next ones 25 s apart, the fourth try ends
// the game by letting the seats die.
TEST(AutoplayAssist, ForcedExitsComeAtOnceThen25SecondsApartThenTheSeatsDie) {
    WatchedRig rig(std::string("players 1 diagnostic_assist_writes_guest_ram 1 levels \"0x105,0xC05\" play_seconds 0 "
                               "tour_seconds 0"));
    rig.ram.game_state(game::before_level);
    rig.step();
    rig.ram.put32(guest::level_id, 0x105);
    rig.ram.game_state(game::level);
    rig.ram.seat_state(0, 1);
    std::vector<std::uint32_t> forced_at;
    // The limit is 80 s. Exits near 0, 25 and 50 s and the giving up near 75 s fit within it, and
    // a bot that never gives up still ends the loop.
    for (std::uint32_t f = 0; f < 60 * 80 && !rig.bot->dying; ++f) {
        const std::int32_t before = rig.bot->forced_exits;
        rig.step();
        if (rig.bot->forced_exits != before) {
            forced_at.push_back(f);
            // The exit mode is derived from the next listed level: 0xC05 & 0xFF is 5, plus 3 makes
            // 8.
            EXPECT_EQ(rig.ram.get32(guest::exit_mode), 8u) << "(0xC05 & 0xFF) + 3";
            EXPECT_EQ(rig.ram.get32(guest::player_state), 6u);
            rig.ram.seat_state(0, 1);  // the game did not leave the level
        }
    }
    ASSERT_EQ(forced_at.size(), 3u);
    EXPECT_LE(forced_at[0], 3u);
    // 25 s at 60 frames a second are 1500 frames, with one frame of tolerance.
    EXPECT_NEAR(forced_at[1] - forced_at[0], 1500.0, 1.0);
    EXPECT_NEAR(forced_at[2] - forced_at[1], 1500.0, 1.0);
    EXPECT_TRUE(rig.bot->dying);
    EXPECT_NE(rig.log_text().find("ASSIST CANNOT LEAVE level 105 after 3 forced exits"), std::string::npos);
    // Health raised from outside is pulled down to 1 on the next frame while the seats are to die.
    rig.ram.putf(guest::health, 500);
    rig.step();
    EXPECT_EQ(rig.ram.getf(guest::health), 1.0f);
}

TEST(AutoplayTestAssist, PokesLevelsAndSeatWordsFollowTheOptions) {
    // Pokes are address:value pairs joined by a plus sign. 0xA0001004 and 0x80001004 share the
    // offset 0x1004, so the second poke is seen at the cached address.
    WatchedRig rig(std::string("players 1 test_assist \"poke=0x80001000:5+0xA0001004:6,level=60,keys=3,d454\""));
    rig.ram.game_state(game::hub);
    rig.step();
    EXPECT_EQ(rig.written, (std::set<std::uint32_t>{0x80001000, 0x80001004, 0x8021D454}))
        << "no seat in the game: pokes and flags only";
    EXPECT_EQ(rig.ram.get32(0x80001004), 6u) << "an uncached address reaches the same RAM";
    rig.written.clear();
    rig.ram.seat_state(0, 7);
    rig.step();
    EXPECT_EQ(rig.ram.get32(0x8021EB90), 60u);
    // A forced level brings matching experience: 165200 is where level 60 starts, and the word
    // checked next holds the start of level 61, 169800.
    EXPECT_EQ(rig.ram.get32(guest::experience), 165200u);
    EXPECT_EQ(rig.ram.get32(0x8021EB98), 169800u);
    EXPECT_EQ(rig.ram.get32(0x8021EB64), 0u) << "keys only in level play without everywhere";
    rig.ram.game_state(game::level);
    rig.ram.seat_state(0, 1);
    rig.step(3);
    EXPECT_EQ(rig.ram.get32(0x8021EB64), 3u);
    const std::string log = rig.log_text();
    EXPECT_EQ(log.find(" TASSIST keys\n"), log.rfind(" TASSIST keys\n")) << "logged once";
    EXPECT_NE(log.find(" TASSIST level 60\n"), std::string::npos);

    for (const auto& [level, experience, next] :
         {std::tuple{1u, 0, 1060}, std::tuple{60u, 165200, 169800}, std::tuple{61u, 169800, 174400}}) {
        EXPECT_EQ(level_experience(level), experience) << level;
        EXPECT_EQ(level_experience(level + 1), next) << level;
    }
}

TEST(AutoplayTestAssist, StagedItemsTakeDistinctObjectsAndArePinned) {
    // Two requests for the same name must take two different items. No item is called Ghost, so
    // that request yields nothing and two staged items remain.
    WatchedRig rig(std::string("players 1 test_assist \"stage=Crate:1:0+Crate:2:0+Ghost:1:1\""));
    lay_out_game(rig.ram);
    // The name sits at +40 in the definition. Items 3 and 6 get it, which is why their objects are
    // expected in slots 4 and 7.
    rig.ram.put_text(kDefs + 64 * 3 + 40, "Crate");
    rig.ram.put_text(kDefs + 64 * 6 + 40, "Crate");
    rig.ram.game_state(game::level);
    rig.ram.seat_state(0, 1);
    rig.ram.seat_pos(0, 10, 1, 20);
    rig.step();
    ASSERT_EQ(rig.bot->staged.size(), 2u);
    EXPECT_EQ(rig.bot->staged[0].object, kObject + 0x200 * 4);
    EXPECT_EQ(rig.bot->staged[1].object, kObject + 0x200 * 7);
    // Yaw 0: dx moves along -z.
    EXPECT_FLOAT_EQ(rig.ram.getf(kObject + 0x200 * 4 + 104), 19.0f);
    // The seat stands at z = 20, so a dx of 2 puts the second crate at 18, next to the first at
    // 19.
    EXPECT_FLOAT_EQ(rig.ram.getf(kObject + 0x200 * 7 + 104), 18.0f);
    EXPECT_FLOAT_EQ(rig.ram.getf(kObject + 0x200 * 4 + 100), 1.07f);
    // The game moves one away; the next frame puts it back.
    rig.ram.putf(kObject + 0x200 * 4 + 96, 99);
    // Staged objects are placed again on every frame, so the x of 99 returns to the seat's 10.
    rig.step();
    EXPECT_FLOAT_EQ(rig.ram.getf(kObject + 0x200 * 4 + 96), 10.0f);
}

}  // namespace
}  // namespace qel::autoplay
