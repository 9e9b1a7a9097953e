// How pads leave the auto-player: once per guest frame counter value, a row
// of the recorded replay per pad change, and a record that replays through
// the input replay to the very pads the bot gave.
#include <gtest/gtest.h>

#include <sstream>

#include "runtime/autoplay/bot.h"
#include "tests/autoplay/bot_fixture.h"

namespace qel::autoplay {
namespace {

using testing::BotRig;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AutoplaySample, TheFirstFrameWritesARowForEveryDrivenSeat) {
    BotRig rig("players 2", {}, true);
    EXPECT_TRUE(rig.frame());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rig.pads[i].has_controller, 1) << i;
        EXPECT_EQ(rig.pads[i].buttons, 0u) << i;
    }
    EXPECT_EQ(rig.pads[2].has_controller, 0);
    rig.bot.reset();
    EXPECT_EQ(read_file(rig.dir.file("record.inputs")),
              "QEL_INPUT_REPLAY_V1\n# Recorded by the auto-player (QEL_AUTOPLAY_RECORD, script " +
                  rig.dir.file("bot.txt") +
                  ").\n# Each row is a pad change at the exact input-read cycle; replaying it reproduces the run.\n"
                  "4166666 1 0 0 0\n4166666 2 0 0 0\n");
}

TEST(AutoplaySample, NoSeatsNoContextAndRepeatedReadsChangeNothing) {
    BotRig none("players 0", {}, true);
    for (int k = 0; k < 200; ++k) EXPECT_FALSE(none.frame());
    none.bot.reset();
    EXPECT_EQ(read_file(none.dir.file("record.inputs")).find("\n4"), std::string::npos);

    // Without a guest context the bot waits for one.
    BotRig rig("players 1", {}, true);
    rig.context = false;
    EXPECT_FALSE(rig.frame());
    EXPECT_EQ(rig.bot->frames, 0u);
    rig.context = true;
    EXPECT_TRUE(rig.frame());
    EXPECT_EQ(rig.bot->frames, 1u);

    // A second read in the same guest frame decides nothing, even though the
    // replay's own events changed the pad in between.
    rig.pads[0].buttons = pad::start;
    EXPECT_FALSE(rig.bot->sample(rig.cycle + 10, rig.pads));
    EXPECT_EQ(rig.pads[0].buttons, pad::start);
    EXPECT_EQ(rig.bot->frames, 1u);
}

// A run of coin-ups with several input reads a frame: replaying the record
// without the bot gives the same pads at every read.
TEST(AutoplaySample, TheRecordReplaysToIdenticalPads) {
    BotRig rig("players 2\nchar_steps 1\n", {}, true);
    std::unique_ptr<Bot> owned = std::move(rig.bot);
    Bot& bot = *owned;
    std::istringstream empty("QEL_INPUT_REPLAY_V1\n");
    InputReplay live = InputReplay::parse(empty, false);
    live.set_bot(std::move(owned));
    std::vector<std::uint64_t> cycles;
    std::vector<Pads> seen;
    std::uint64_t cycle = 1000;
    for (int f = 0; f < 400; ++f) {
        rig.ram.put32(guest::frame_counter, static_cast<std::uint32_t>(f * 3 + 1));
        // The game moves on to the character select, then a seat joins it.
        if (f == 150) rig.ram.game_state(game::character_select);
        if (f == 170) rig.ram.seat_state(1, 4);
        for (int read = 0; read < 3; ++read) {
            cycle += 1234567 + 17 * read;
            live.sample(cycle);
            cycles.push_back(cycle);
            seen.push_back(live.pads());
        }
    }
    EXPECT_GT(bot.frames, 399u);
    live.set_bot(nullptr);  // closes the record
    std::istringstream recorded(read_file(rig.dir.file("record.inputs")));
    InputReplay replay = InputReplay::parse(recorded, false);
    EXPECT_GT(replay.events().size(), 10u);
    for (std::size_t k = 0; k < cycles.size(); ++k) {
        replay.sample(cycles[k]);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(replay.pads()[i].buttons, seen[k][i].buttons) << "read " << k << " seat " << i;
            ASSERT_EQ(replay.pads()[i].has_controller, seen[k][i].has_controller) << "read " << k << " seat " << i;
        }
    }
}

}  // namespace
}  // namespace qel::autoplay
