// Input replay files: the reader's rules and errors, sampling into cabinet
// words, the bot, and the writer's round trip.
#include "runtime/host/input/input_replay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "runtime/platform/files/output_path_guard.h"

namespace qel {
namespace {

// Exercises the replay path from text to cabinet words: parse or load builds an InputReplay, and
// sample applies the events that are due to the pads and converts these to port, axis and way8
// values. The parse tests pin accepted number forms, exact error messages and size limits. The
// sample tests rely on cycles that never decrease from call to call. The file tests write with
// save_input_replay into a temporary directory and read back, so that writer and reader keep the
// same rules.
InputReplay parse_text(const std::string& text, bool fortynine = false) {
    std::istringstream in(text);
    return InputReplay::parse(in, fortynine);
}

// Returns the message of the exception, or "(parsed)" when the text was accepted, so a case that
// wrongly parses fails with a readable difference.
std::string parse_error(const std::string& text) {
    try {
        parse_text(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(parsed)";
}

TEST(InputReplayParse, HeaderAndCommentsOnlyGiveIdlePads) {
    InputReplay r = parse_text("\n# leading comment\n  QEL_INPUT_REPLAY_V1   # header\n\n# option preview capture\n");
    EXPECT_TRUE(r.events().empty());
    const CabinetInputs& w = r.sample(0);
    // The port word is active low: idle is all ones, and a press clears its bit.
    EXPECT_EQ(w.port1_word, 0xffff);
    for (unsigned p = 0; p < 4; ++p) {
        // 56 is the centre of an axis; the sample tests below reach its ends, 0 and 111.
        EXPECT_EQ(w.axis_x[p], 56);
        EXPECT_EQ(w.axis_y[p], 56);
        EXPECT_EQ(w.way8[p], 0);
    }
    // The forty-nine-way flag alone alters port0_word, even with no events.
    EXPECT_EQ(parse_text("QEL_INPUT_REPLAY_V1", true).words().port0_word, 0x5fff);
}

TEST(InputReplayParse, NumberFormsAndCrLfLines) {
    // Numbers follow C prefixes, so 010 is octal 8 and 0x10 is 16. Players count from 1 in the
    // file and from 0 in ReplayEvent. Two events may share cycle 16 because their players differ.
    InputReplay r = parse_text("QEL_INPUT_REPLAY_V1\r\n010 2 0 -0x8000 +32767\r\n0x10 1 0x80 0 0\r\n16 3 511 -1 07\n");
    ASSERT_EQ(r.events().size(), 3u);
    EXPECT_EQ(r.events()[0], (ReplayEvent{8, 1, 0, -32768, 32767}));
    EXPECT_EQ(r.events()[1], (ReplayEvent{16, 0, 0x80, 0, 0}));
    EXPECT_EQ(r.events()[2], (ReplayEvent{16, 2, 511, -1, 7}));
}

TEST(InputReplayParse, ErrorsNameTheirLine) {
    const std::string h = "QEL_INPUT_REPLAY_V1\n";
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {"", "missing input replay header"},
        {"# only a comment\n\n", "missing input replay header"},
        {"QEL_INPUT_REPLAY_V1 extra\n", "input replay line 1: missing QEL_INPUT_REPLAY_V1 header"},
        {"\n# c\n1 1 0 0 0\n", "input replay line 3: missing QEL_INPUT_REPLAY_V1 header"},
        {"QEL_INPUT_REPLAY_V2\n", "input replay line 1: missing QEL_INPUT_REPLAY_V1 header"},
        {h + "1 1 0 0\n", "input replay line 2: expected cycle player buttons x y"},
        {h + "1 1 0 0 0 0\n", "input replay line 2: expected cycle player buttons x y"},
        {h + "-1 1 0 0 0\n", "input replay line 2: expected unsigned number"},
        {h + "1 +1 0 0 0\n", "input replay line 2: expected unsigned number"},
        {h + "12a 1 0 0 0\n", "input replay line 2: trailing characters in number"},
        {h + "0x 1 0 0 0\n", "input replay line 2: trailing characters in number"},
        {h + "abc 1 0 0 0\n", "input replay line 2: the cycle is no unsigned 64-bit number"},
        {h + "99999999999999999999 1 0 0 0\n", "input replay line 2: the cycle is no unsigned 64-bit number"},
        {h + "1 x 0 0 0\n", "input replay line 2: the player is no unsigned 64-bit number"},
        {h + "1 0 0 0 0\n", "input replay line 2: player must be 1..4 and button mask 0..511"},
        {h + "1 5 0 0 0\n", "input replay line 2: player must be 1..4 and button mask 0..511"},
        {h + "1 1 512 0 0\n", "input replay line 2: player must be 1..4 and button mask 0..511"},
        {h + "1 1 0 32768 0\n", "input replay line 2: axis must be -32768..32767"},
        {h + "1 1 0 0 -32769\n", "input replay line 2: axis must be -32768..32767"},
        {h + "1 1 0 5x 0\n", "input replay line 2: axis must be -32768..32767"},
        {h + "1 1 0 99999999999999999999 0\n", "input replay line 2: axis must be -32768..32767"},
        {h + "5 1 0 0 0\n4 2 0 0 0\n", "input replay line 3: cycles must be nondecreasing"},
        {h + "1000 2 0 0 0\n\n# c\n1000 1 0 0 0\n1000 2 1 0 0\n", "input replay line 6: duplicate player at same cycle"},
        {h + "1 1 0 0 0\n" + std::string(513, 'x') + "\n", "input replay size limit exceeded"},
    };
    // The text is cut to 80 characters in the failure output because one case holds a line of 513.
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text.substr(0, 80);
    // The same player at the next cycle, and a line of exactly 512 characters.
    EXPECT_EQ(parse_text(h + "1000 2 0 0 0\n1001 2 0 0 0\n").events().size(), 2u);
    // The # and 511 characters make exactly 512; the table above refuses 513.
    EXPECT_NO_THROW(parse_text(h + "#" + std::string(511, 'x') + "\n"));
}

TEST(InputReplayParse, EventLimit) {
    std::string text = "QEL_INPUT_REPLAY_V1\n";
    for (unsigned i = 0; i < kInputReplayMaxEvents; ++i) text += std::to_string(i) + " 1 0 0 0\n";
    EXPECT_EQ(parse_text(text).events().size(), kInputReplayMaxEvents);
    EXPECT_EQ(parse_error(text + "100000 1 0 0 0\n"), "input replay line 100002: input replay exceeds 100000 events");
}

TEST(InputReplaySample, AppliesDueEventsToTheirOwnPads) {
    InputReplay r = parse_text(
        "QEL_INPUT_REPLAY_V1\n"
        "5 1 0x90 0 0\n"         // before the first sample: applied at it
        "100 2 0x8 32767 0\n"
        "100 1 0 0 0\n"
        "200 2 0x100 0 0\n");
    // The event of cycle 5 is overdue at the first sample and takes effect there. Its mask 0x90
    // splits: 0x80 clears bit 0x0004 of port1_word and 0x10 goes to way8.
    const CabinetInputs& first = r.sample(50);
    EXPECT_EQ(first.port1_word, 0xffff & ~0x0004);   // player 1 START
    EXPECT_EQ(r.pads()[0].buttons, 0x90u);
    EXPECT_EQ(r.pads()[0].digital, 0x90u);
    EXPECT_EQ(r.pads()[0].has_controller, 1);
    EXPECT_EQ(r.pads()[0].options, 0);
    EXPECT_EQ(first.way8[0], 0x10);
    // A pad counts as connected only once an event for it has been applied; player 2's first one
    // is due at cycle 100.
    EXPECT_EQ(r.pads()[1].has_controller, 0);
    EXPECT_EQ(r.sample(50).port1_word, 0xfffb) << "the same cycle may be sampled twice";
    EXPECT_EQ(r.sample(99).way8[1], 0);
    // Both events of cycle 100 are applied in one call, although player 2 stands before player 1
    // in the file. Player 1's mask of 0 releases START, so the port word is idle again.
    const CabinetInputs& at100 = r.sample(100);
    EXPECT_EQ(at100.port1_word, 0xffff);
    EXPECT_EQ(at100.way8[1], 0x8);
    EXPECT_EQ(at100.axis_x[1], 111);
    const CabinetInputs& at300 = r.sample(300);
    EXPECT_EQ(at300.port1_word, 0xffff & ~0x0002);
    // An event carries the whole state of its pad, not a change: the one of cycle 200 has x = 0
    // and so replaces the earlier 32767.
    EXPECT_EQ(r.pads()[1].stick_x, 0);
    ASSERT_EQ(r.applied().size(), 4u);
    EXPECT_EQ(r.applied()[0].event, 0u);
    // The log holds the cycle of the sample that applied an event, not the cycle written in the
    // file: 50 for the event of 5, and 300 for the event of 200.
    EXPECT_EQ(r.applied()[0].cycle, 50u);
    EXPECT_EQ(r.applied()[2].cycle, 100u);
    EXPECT_EQ(r.applied()[3].cycle, 300u);
    EXPECT_EQ(r.next_event(), 4u);
    try {
        // One cycle less than the last sample is enough to throw, while an equal cycle was
        // accepted above.
        r.sample(299);
        FAIL() << "clock went back";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "input replay clock moved backwards");
    }
}

TEST(InputReplaySample, StickOfAnEventDrivesFortyNineWayCodes) {
    InputReplay r = parse_text("QEL_INPUT_REPLAY_V1\n0 3 0 -32768 32767\n", true);
    const CabinetInputs& w = r.sample(0);
    // Player 3 is index 2. Full left gives 0 on x, and the largest positive y also gives 0, so the
    // y axis runs the opposite way to the stick value.
    EXPECT_EQ(w.axis_x[2], 0);
    EXPECT_EQ(w.axis_y[2], 0);
    EXPECT_FALSE(w.analog[2].active) << "replays never use smooth analog";
}

// A bot whose effect depends on the cycle alone: on even cycles it returns false and leaves the
// pads as they are, on odd ones it presses attack on the last pad and returns true. It counts
// calls before the check, so even cycles count too.
class PressAttackOnOddCycles : public ReplayBot {
public:
    bool sample(std::uint64_t cycle, Pads& pads) override {
        ++calls;
        if (cycle % 2 == 0) return false;
        // Sets buttons and digital together, as an applied replay event does.
        pads[3].buttons = pads[3].digital = pad_bits::kAttack;
        return true;
    }
    int calls = 0;
};

TEST(InputReplaySample, BotChangesThePadsAtEverySample) {
    InputReplay r = parse_text("QEL_INPUT_REPLAY_V1\n");
    auto bot = std::make_unique<PressAttackOnOddCycles>();
    // Ownership moves into the replay, so this plain pointer is valid only as long as r lives.
    PressAttackOnOddCycles* seen = bot.get();
    r.set_bot(std::move(bot));
    EXPECT_EQ(r.sample(2).way8[3], 0);
    EXPECT_EQ(r.sample(3).way8[3], pad_bits::kAttack);
    EXPECT_EQ(seen->calls, 2);
}

class ReplayFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // directories.
        dir = std::filesystem::temp_directory_path() /
              ("qel_replay_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(ReplayFiles, WrittenFileReadsBackAndSamplesTheSameWords) {
    // The last two events share a cycle with the players in descending order, which is valid; only
    // a repeated player is refused. The axis values include both ends of the range.
    const std::vector<ReplayEvent> events{
        {0, 0, 0x80, 0, 0}, {0, 3, 0x10, -20000, 12000}, {250000000, 1, 0x3, 32767, -32768}, {250000000, 0, 0, 0, 0}};
    const std::string path = (dir / "run.inputs").string();
    // The line break inside the comment must come out as a space; otherwise "b)" would start a
    // line of its own and be read as an event.
    save_input_replay(path, events, {"Recorded by the auto-player (QEL_AUTOPLAY_RECORD, script a\nb)"},
                      OutputPathGuard{});
    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "QEL_INPUT_REPLAY_V1");
    EXPECT_EQ(second, "# Recorded by the auto-player (QEL_AUTOPLAY_RECORD, script a b)");

    for (bool fortynine : {false, true}) {
        InputReplay back = InputReplay::load(path, fortynine);
        EXPECT_EQ(back.events(), events);
        InputReplay direct = parse_text(format_input_replay(events, {}), fortynine);
        // The cycles cover the first events, the gap after them, the second pair exactly when due,
        // and one cycle later.
        for (std::uint64_t cycle : {0ull, 1ull, 250000000ull, 250000001ull}) {
            const CabinetInputs a = back.sample(cycle);
            const CabinetInputs b = direct.sample(cycle);
            EXPECT_EQ(a.port1_word, b.port1_word);
            EXPECT_EQ(a.way8, b.way8);
            EXPECT_EQ(a.axis_x, b.axis_x);
            EXPECT_EQ(a.axis_y, b.axis_y);
        }
    }
}

TEST_F(ReplayFiles, WriterRefusesEventsTheReaderWouldRefuse) {
    const std::string path = (dir / "bad.inputs").string();
    std::ofstream(path) << "kept\n";
    // One broken rule each: cycles going back, a player repeated in a cycle, player index 4 where
    // 3 is the last, and mask 512 where 511 is the largest.
    const std::vector<std::vector<ReplayEvent>> bad{
        {{5, 0, 0, 0, 0}, {4, 1, 0, 0, 0}},
        {{5, 0, 0, 0, 0}, {5, 0, 1, 0, 0}},
        {{5, 4, 0, 0, 0}},
        {{5, 0, 512, 0, 0}},
    };
    for (const auto& events : bad) EXPECT_THROW(save_input_replay(path, events, {}, OutputPathGuard{}), std::invalid_argument);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // The old content survives, so the events must be checked before the file is opened for
    // writing.
    EXPECT_EQ(line, "kept");
}

// A plain function, because load takes the maker by address.
std::unique_ptr<ReplayBot> attack_bot() { return std::make_unique<PressAttackOnOddCycles>(); }

TEST_F(ReplayFiles, LoadAttachesTheBotOfTheGivenMaker) {
    const std::string path = (dir / "bot.inputs").string();
    // The comment mentions an auto-player, but such text doesn't attach a bot; only the maker
    // passed to load does.
    save_input_replay(path, {}, {"option preview capture: the auto-player presses the buttons"}, OutputPathGuard{});
    InputReplay with_bot = InputReplay::load(path, false, &attack_bot);
    EXPECT_EQ(with_bot.sample(1).way8[3], pad_bits::kAttack);
    // Without a maker, a replay has no bot.
    EXPECT_EQ(InputReplay::load(path, false).sample(1).way8[3], 0);
}

TEST_F(ReplayFiles, LoadRefusesMissingAndOversizedFiles) {
    const std::string missing = (dir / "none.inputs").string();
    try {
        InputReplay::load(missing, false);
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open input replay: " + missing);
    }
    const std::filesystem::path big = dir / "big.inputs";
    std::ofstream(big) << "QEL_INPUT_REPLAY_V1\n";
    // Growing the file pads it with zero bytes after the valid header, so one byte over the limit
    // is reached without writing 16 MiB.
    std::filesystem::resize_file(big, kInputReplayMaxBytes + 1);
    try {
        InputReplay::load(big.string(), false);
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "input replay " + big.string() + " exceeds 16 MiB");
    }
    // A file of exactly 16 MiB passes the size check and fails on its content,
    // named with its path.
    std::filesystem::resize_file(big, kInputReplayMaxBytes);
    try {
        InputReplay::load(big.string(), false);
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 matches only at the start, so the message must begin with the
        // path.
        EXPECT_EQ(std::string(e.what()).rfind(big.string() + ": input replay ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace qel
