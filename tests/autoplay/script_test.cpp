// The auto-player's script: tokenising plain lines and one-level JSON, the
// readings of its keys, the test-assist option list, and what happens when
// the script or the record cannot be opened.
#include <gtest/gtest.h>

#include <bit>
#include <sstream>

#include "runtime/autoplay/bot.h"
#include "tests/autoplay/bot_fixture.h"

namespace qel::autoplay {
namespace {

using testing::BotRig;

// Config holds one value per key and the whole result is compared, so an extra pair fails a case
// as surely as a missing one. When a key comes twice the later value wins, as "players 2 players
// 3" shows.
TEST(AutoplayScript, TokenisesPlainLinesAndFlatJson) {
    struct Case {
        const char* text;
        Config want;
    };
    // Keys and values simply alternate. In the unquoted levels case the tokens are levels, 0x101
    // and 0x102, so 0x102 stands where a key belongs, has no value after it and is dropped.
    const Case cases[] = {
        {"players 2\nmode observe\n", {{"players", "2"}, {"mode", "observe"}}},
        {"{\"players\": 2, \"mode\": \"observe\"}", {{"players", "2"}, {"mode", "observe"}}},
        {"players 2 players 3", {{"players", "3"}}},
        {"players 2\nrealm", {{"players", "2"}}},                       // a key without value is dropped
        {"goal \"ex plore", {{"goal", "ex plore"}}},                    // a missing quote runs to the end
        {"levels 0x101,0x102", {{"levels", "0x101"}}},  // a comma separates, so lists need quotes
        {"name \"a:b,c\" seed 5", {{"name", "a:b,c"}, {"seed", "5"}}},  // quotes keep separators
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_script(c.text), c.want);
    }
}

// Players are held to 0 to 4 and cell to 0.25 to 8. Fractions are cut towards zero, so 2.9 gives 2
// and -2.5 gives -2. The seed keeps its low 32 bits: 4294967297 is 2^32 + 1 and gives 1, while -1
// gives 0xFFFFFFFF. A players value that is no number gives 0 rather than the default 1, but a
// cell of nan falls back to 1.
TEST(AutoplayScript, KeysAreClampedTruncatedAndDefaulted) {
    struct Case {
        const char* script;
        std::int32_t players;
        float cell;
        std::uint32_t seed;
        std::int32_t realm;
    };
    const Case cases[] = {
        {"", 1, 1.0f, 1, -1},
        {"players 7 cell 0.1", 4, 0.25f, 1, -1},
        {"players -2 cell 20", 0, 8.0f, 1, -1},
        {"players 2.9 seed 4294967297 realm 3.7", 2, 1.0f, 1, 3},
        {"seed -1 realm -2.5", 1, 1.0f, 0xFFFFFFFFu, -2},
        {"players nonsense cell nan", 0, 1.0f, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        BotRig rig(c.script);
        EXPECT_EQ(rig.bot->players, c.players);
        EXPECT_EQ(rig.bot->cell, c.cell);
        EXPECT_EQ(rig.bot->seed, c.seed);
        EXPECT_EQ(rig.bot->realm, c.realm);
        // The driven seats are the first ones without gaps, so the upper clamp of 4 also keeps the
        // count within the four seats.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.bot->active[i], i < c.players) << i;
    }
}

// Each bad value adds one warning, in the order players, then mode; coin_health is a proper number
// and adds none.
TEST(AutoplayScript, AValueThatIsNoNumberReadsAsZeroAndNamesItsKey) {
    BotRig rig("players two\ncoin_health 300\nmode plaay\n");
    EXPECT_EQ(rig.bot->players, 0);
    EXPECT_EQ(rig.bot->coin_health, 300.0f);
    ASSERT_EQ(rig.bot->warnings.size(), 2u);
    EXPECT_NE(rig.bot->warnings[0].find("players"), std::string::npos) << rig.bot->warnings[0];
    EXPECT_NE(rig.bot->warnings[1].find("mode"), std::string::npos) << rig.bot->warnings[1];
}

TEST(AutoplayScript, AssistKeysAreReadOnlyInAssistMode) {
    // The three keys are given without the assist switch, so the defaults 15 and 600 stay and the
    // level list is left empty.
    BotRig off("play_seconds 3 hp_floor 10 levels 0x101");
    EXPECT_FALSE(off.bot->assist);
    EXPECT_EQ(off.bot->play_seconds, 15.0f);
    EXPECT_EQ(off.bot->hp_floor, 600.0f);
    EXPECT_TRUE(off.bot->level_list.empty());

    // The quotes keep the list in one value. Its empty middle entry is skipped, and each number's
    // prefix sets its base, so 012 is octal and equals 10, just as the C++ literal below does.
    BotRig on("diagnostic_assist_writes_guest_ram 1 play_seconds 3 levels \"0x101,,0x20A,012\" end next xp 5");
    EXPECT_TRUE(on.bot->assist);
    EXPECT_EQ(on.bot->play_seconds, 3.0f);
    EXPECT_EQ(on.bot->level_list, (std::vector<std::uint32_t>{0x101, 0x20A, 012}));
    EXPECT_EQ(on.bot->end, "next");
    EXPECT_EQ(on.bot->xp, 5);
    EXPECT_NE(on.log_text().find("ASSIST MODE: the bot writes guest RAM"), std::string::npos);

    // NaN is a reading other than 0; observe never assists.
    EXPECT_TRUE(BotRig("diagnostic_assist_writes_guest_ram nan").bot->assist);
    // Observe mode wins over the assist switch, and the assist banner must not reach the log
    // either.
    BotRig observe("mode observe diagnostic_assist_writes_guest_ram 1");
    EXPECT_FALSE(observe.bot->assist);
    EXPECT_EQ(observe.log_text(), "");
}

TEST(AutoplayScript, TestAssistListJoinsTheEnvironmentsOptions) {
    EXPECT_EQ(join_option_lists("", "keys=3"), "keys=3");
    EXPECT_EQ(join_option_lists("stand", "keys=3"), "stand,keys=3");
    EXPECT_EQ(join_option_lists("stand", ""), "stand");
    // A bare name gets the value 1, empty entries vanish and a repeated key keeps its last value.
    // Only the first equals sign splits an entry, so poke keeps "0x80=1" whole.
    EXPECT_EQ(parse_option_list("stand,,keys=3,keys=4,poke=0x80=1"),
              (Config{{"stand", "1"}, {"keys", "4"}, {"poke", "0x80=1"}}));

    Environment env;
    env.assist = "magic=12,start_at=2.5,bosscam=2";
    // Pokes are address:value pairs joined by plus signs, because commas already part the options.
    // The item "bad" has no colon and is left out without spoiling the two before it.
    BotRig rig("test_assist \"keys=3,poke=0x80001000:7+0xA0001004:0x10+bad\"", env);
    EXPECT_TRUE(rig.bot->test_assist_on);
    // The script's options come first and the environment's are appended.
    EXPECT_EQ(rig.bot->test_list, "keys=3,poke=0x80001000:7+0xA0001004:0x10+bad,magic=12,start_at=2.5,bosscam=2");
    EXPECT_EQ(rig.bot->magic, 12);
    EXPECT_EQ(rig.bot->start_at, 2.5);
    EXPECT_TRUE(rig.bot->bosscam_always);
    EXPECT_EQ(rig.bot->pokes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x80001000, 7}, {0xA0001004, 0x10}}));
    EXPECT_NE(rig.log_text().find("TASSIST MODE: keys=3,"), std::string::npos);

    // The environment alone can supply the list; the script need not name test_assist.
    Environment only_env;
    only_env.assist = "stand";
    EXPECT_EQ(BotRig("", only_env).bot->test_list, "stand");
    EXPECT_FALSE(BotRig("mode observe test_assist stand").bot->test_assist_on);
}

// Items are parted by plus signs and fields by colons, but the words are not in field order:
// fields 1 to 4 go to words 1, 3, 0 and 2. Words 0 and 2 hold the bits of floats, hence the
// bit_cast; words 1 and 3 hold integers. A fifth field is ignored.
TEST(AutoplayScript, PowerItemsFillFourWords) {
    const std::vector<TPower> p = parse_powers("-2:0x10:30:2.5+7+3:1:x:9:extra");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].words[0], std::bit_cast<std::uint32_t>(30.0f));
    EXPECT_EQ(p[0].words[1], static_cast<std::uint32_t>(-2));
    EXPECT_EQ(p[0].words[2], std::bit_cast<std::uint32_t>(2.5f));
    EXPECT_EQ(p[0].words[3], 0x10u);
    // Missing fields: 60 seconds, strength 1, integers 0.
    EXPECT_EQ(p[1].words[0], std::bit_cast<std::uint32_t>(60.0f));
    EXPECT_EQ(p[1].words[1], 7u);
    EXPECT_EQ(p[1].words[2], std::bit_cast<std::uint32_t>(1.0f));
    EXPECT_EQ(p[1].words[3], 0u);
    EXPECT_EQ(p[2].words[0], 0u);  // a field that is no number reads as 0
    EXPECT_EQ(p[2].words[2], std::bit_cast<std::uint32_t>(9.0f));
}

TEST(AutoplayScript, AnUnreadableScriptLeavesTheRunWithoutABot) {
    qel::test::ScratchDir dir;
    Environment env;
    env.script = dir.file("missing.txt");
    std::ostringstream errors;
    // make_bot turns the failure into a null result and a message, whereas the constructor called
    // directly throws.
    EXPECT_EQ(make_bot(env, {}, errors), nullptr);
    EXPECT_EQ(errors.str(), "cannot open QEL_AUTOPLAY script: " + dir.file("missing.txt") + "\n");
    EXPECT_THROW(Bot(dir.file("missing.txt"), env, {}), std::runtime_error);

    env.script = "";
    EXPECT_EQ(make_bot(env, {}, errors), nullptr);
    env.script.reset();
    EXPECT_EQ(make_bot(env, {}, errors), nullptr);
}

// Unlike a missing script, this error leaves make_bot as an exception. The script must exist here,
// or the call would return null before the record mattered.
TEST(AutoplayScript, AnUnwritableRecordFailsTheLoad) {
    qel::test::ScratchDir dir;
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // make_bot reads it.
    std::ofstream(dir.file("s.txt")) << "players 1";
    Environment env;
    env.script = dir.file("s.txt");
    env.record = dir.file("no/such/folder/record.inputs");
    std::ostringstream errors;
    try {
        make_bot(env, {}, errors);
        // Reached only if make_bot returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open QEL_AUTOPLAY_RECORD: " + *env.record);
    }
    // An empty record path records nothing; a dump folder is made with its parents.
    env.record = "";
    env.dump = dir.file("dumps/deep");
    EXPECT_NE(make_bot(env, {}, errors), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(*env.dump));
}

}  // namespace
}  // namespace qel::autoplay
