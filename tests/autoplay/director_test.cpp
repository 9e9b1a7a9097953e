// The frame director over a synthetic guest RAM: the pad sequences of the
// coin-up, the character select and the hub journey, observe mode, the
// seats' queues across state changes, the RAM dumps, the level's items, and
// guest RAM that is too small or holds wild pointers.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/autoplay/bot.h"
#include "tests/autoplay/bot_fixture.h"

namespace qel::autoplay {
namespace {

using testing::BotRig;
using testing::frames_with;

std::vector<int> range(int from, int to) {
    std::vector<int> r;
    for (int k = from; k <= to; ++k) r.push_back(k);
    return r;
}

std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An idle seat on the attract screen coins up once 60 frames have passed in
// the game state: coin on frames 1-5 and 16-20 of the sequence, start on
// 31-35, then a rest of 60 frames before the next try.
TEST(AutoplayDirector, AnIdleSeatCoinsUpAndPressesStart) {
    BotRig rig("players 1");
    const std::vector<std::uint32_t> pads = rig.pads_of(0, 176);
    EXPECT_EQ(frames_with(pads, pad::coin), join(range(62, 66), range(77, 81)));
    EXPECT_EQ(frames_with(pads, pad::start), range(92, 96));
    // The sequence and its rest took 115 frames, to frame 176; the next
    // coin-up is queued on frame 177.
    const std::vector<std::uint32_t> more = rig.pads_of(0, 10);
    EXPECT_EQ(frames_with(more, pad::coin), range(2, 6));
    for (std::uint32_t p : pads) EXPECT_EQ(p & ~(pad::coin | pad::start), 0u);
}

TEST(AutoplayDirector, CoinUpWaitsForItsScreensAndTheTestAssistStart) {
    struct Case {
        const char* script;
        std::uint32_t game_state;
        bool coins;
    };
    const Case cases[] = {
        {"players 1", 0x8001, true},                             // bit 15
        {"players 1", game::level, true},
        {"players 1", game::hub, false},
        {"players 1 test_assist start_at=5", 0, false},           // not before 5 s
        {"players 1 test_assist start_at=1", 0, true},
        {"mode observe", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        BotRig rig(c.script);
        rig.ram.game_state(c.game_state);
        const std::vector<std::uint32_t> pads = rig.pads_of(0, 200);
        EXPECT_EQ(!frames_with(pads, pad::coin).empty(), c.coins);
    }
}

// At the character select seat i steps right char_steps + i times, once.
TEST(AutoplayDirector, CharacterSelectStepsRightOncePerSeat) {
    for (int char_steps : {0, 1}) {
        SCOPED_TRACE(char_steps);
        BotRig rig("players 3 char_steps " + std::to_string(char_steps));
        rig.ram.game_state(game::character_select);
        for (int i = 0; i < 3; ++i) rig.ram.seat_state(i, 4);
        std::vector<std::uint32_t> pads[3];
        for (int f = 0; f < 100; ++f) {
            rig.frame();
            for (int i = 0; i < 3; ++i) pads[i].push_back(rig.bot->player[i].pad);
        }
        for (int i = 0; i < 3; ++i) {
            std::vector<int> want;
            for (int n = 0; n < char_steps + i; ++n) want = join(want, range(2 + 15 * n, 6 + 15 * n));
            EXPECT_EQ(frames_with(pads[i], pad::right), want) << "seat " << i;
            EXPECT_EQ(rig.bot->player[i].select_steps, 1) << "seat " << i;
        }
        // Once the steps are done, the seat confirms every 45 frames of its state.
        EXPECT_EQ(frames_with(pads[0], pad::attack), join(range(31, 35), range(76, 80)));
    }
}

// The seat rules in level play and on the screens after it: a low-health
// coin, the idle word, the continues, and the assist's press-through.
TEST(AutoplayDirector, SeatRulesOfLevelPlayAndTheEndScreens) {
    struct Case {
        const char* what;
        const char* script;
        std::uint32_t game_state;
        std::int32_t seat_state;
        float hp;
        std::uint32_t idle;
        std::uint32_t bits;
        std::vector<int> want;  // frames holding `bits`, of 160
    };
    const Case cases[] = {
        {"low health adds a coin every 90 frames", "players 1", game::level, 1, 100, 0, pad::coin,
         join(range(91, 95), range(106, 110))},
        {"the assist never coins for health", "players 1 diagnostic_assist_writes_guest_ram 1", game::level, 1, 100, 0,
         pad::coin, {}},
        {"the idle word holds the pad at rest", "players 1", game::level, 1, 1000, 1, 0x1FF, {}},
        {"one continue is taken", "players 1 continues 1", 0x4013, 11, 0, 0, pad::coin, join(range(31, 35), range(46, 50))},
        {"no continues left", "players 1 continues 0", 0x4013, 11, 0, 0, pad::coin, {}},
        {"the assist presses through the end screens: right, then attack twice",
         "players 1 diagnostic_assist_writes_guest_ram 1", 0x4014, 7, 0, 0, pad::right,
         join(range(21, 25), range(141, 145))},
        {"the assist's attack presses", "players 1 diagnostic_assist_writes_guest_ram 1", 0x4016, 7, 0, 0, pad::attack,
         join(range(61, 65), range(101, 105))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BotRig rig(c.script);
        rig.ram.game_state(c.game_state);
        rig.ram.seat_state(0, c.seat_state);
        rig.ram.putf(guest::health, c.hp);
        rig.ram.put32(guest::idle_lock, c.idle);
        const std::vector<std::uint32_t> pads = rig.pads_of(0, 160);
        if (c.bits == 0x1FF) {
            for (std::uint32_t p : pads) EXPECT_EQ(p, 0u);
        } else {
            EXPECT_EQ(frames_with(pads, c.bits), c.want);
        }
    }
}

TEST(AutoplayDirector, ObserveModeNeverPressesButStillLogsAndDumps) {
    Environment env;
    qel::test::ScratchDir dumps;
    env.dump = dumps.path().string();
    BotRig rig("mode observe players 2", env);
    rig.ram.game_state(game::character_select);
    rig.ram.seat_state(0, 4);
    for (int f = 0; f < 300; ++f) {
        rig.frame();
        EXPECT_EQ(rig.bot->player[0].pad | rig.bot->player[1].pad, 0u) << f;
    }
    const std::string log = rig.log_text();
    EXPECT_NE(log.find(" t gs 400a | P1 s4 (0 0 0) hp 0 tgt -2 b 0 | P2 s0"), std::string::npos) << log;
    EXPECT_NE(log.find(" game state ffffffff -> 400a level 0\n"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(dumps.path() / "state_400a.bin"));
}

TEST(AutoplayDirector, AStateChangeDropsTheQueueInTheSameFrame) {
    BotRig rig("players 1");
    rig.pads_of(0, 63);  // the coin-up is under way
    ASSERT_FALSE(rig.bot->player[0].steps.empty());
    rig.ram.seat_state(0, 7);
    rig.frame();
    EXPECT_TRUE(rig.bot->player[0].steps.empty());
    EXPECT_EQ(rig.bot->player[0].state_age, 1);
    EXPECT_EQ(rig.bot->player[0].pad, 0u);
    EXPECT_NE(rig.log_text().find(" P1 state 0 -> 7 (game 0)\n"), std::string::npos);

    // Queued steps are followed through a game-state change.
    BotRig held("players 1");
    held.pads_of(0, 63);
    held.ram.game_state(game::hub);
    EXPECT_EQ(frames_with(held.pads_of(0, 3), pad::coin), range(1, 3));
}

TEST(AutoplayDirector, StatesAreDumpedOnceAndTimedDumpsInTheirOrder) {
    Environment env;
    qel::test::ScratchDir dumps;
    env.dump = dumps.path().string();
    env.dump_at = "0.5,0.2";
    BotRig rig("players 0", env);
    const auto dump_of = [&](const char* name) { return dumps.path() / name; };
    rig.frame();
    EXPECT_TRUE(std::filesystem::exists(dump_of("state_0.bin")));
    EXPECT_EQ(std::filesystem::file_size(dump_of("state_0.bin")), rig.ram.bytes.size());
    std::filesystem::remove(dump_of("state_0.bin"));
    rig.ram.game_state(game::level);
    rig.frame();
    rig.ram.game_state(0);
    rig.frame();
    EXPECT_TRUE(std::filesystem::exists(dump_of("state_400f.bin")));
    EXPECT_FALSE(std::filesystem::exists(dump_of("state_0.bin"))) << "a state seen again is not dumped again";
    // Frame 31 is the first at or after 0.5 s; the smaller entry follows in the next frame.
    while (rig.counter < 30) rig.frame();
    EXPECT_FALSE(std::filesystem::exists(dump_of("t_0.5.bin")));
    rig.frame();
    EXPECT_TRUE(std::filesystem::exists(dump_of("t_0.5.bin")));
    EXPECT_FALSE(std::filesystem::exists(dump_of("t_0.2.bin")));
    rig.frame();
    EXPECT_TRUE(std::filesystem::exists(dump_of("t_0.2.bin")));
}

// Item records: a free one, one with an unusable definition, one placed by
// its object under a node chain, one by the secondary table, and one with
// neither that is left out.
TEST(AutoplayDirector, ItemsAreReadThroughObjectsNodesAndTheSecondaryTable) {
    BotRig rig("players 0");
    testing::GuestRam& ram = rig.ram;
    const std::uint32_t table = 0x80300000, defs = 0x80310000, objects = 0x80320000, nodes = 0x80330000,
                        secondary = 0x80340000;
    ram.put32(guest::item_table, table);
    ram.put32(guest::item_count, 5);
    ram.put32(guest::secondary_table, secondary);
    ram.put32(guest::secondary_count, 4);
    for (std::uint32_t r = 0; r < 5; ++r) {
        ram.put32(table + 216 * r, defs + 64 * r);
        ram.put32(defs + 64 * r, 9);
        ram.put32(defs + 64 * r + 4, static_cast<std::uint32_t>(r));
        ram.put_text(defs + 64 * r + 40, "Item" + std::to_string(r) + "-with-a-long-name");
    }
    ram.put16(table + 216 * 0 + 172, 0xFFFF);     // free
    ram.put32(table + 216 * 1, 0x80800000);       // definition just past the segment
    ram.put32(table + 216 * 2 + 4, objects);      // an object under two nodes
    ram.putf(objects + 96, 1), ram.putf(objects + 100, 2), ram.putf(objects + 104, 3);
    ram.put32(objects + 24, nodes);
    const float swap_xz[12] = {0, 0, 1, 0, 1, 0, 1, 0, 0, 10, 20, 30};  // x and z swapped, then moved
    for (std::uint32_t k = 0; k < 12; ++k) ram.putf(nodes + 60 + 4 * k, swap_xz[k]);
    ram.put32(nodes + 24, nodes + 0x100);
    const float shift[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 100, 0, 0};
    for (std::uint32_t k = 0; k < 12; ++k) ram.putf(nodes + 0x100 + 60 + 4 * k, shift[k]);
    ram.put32(nodes + 0x100 + 24, 0x7FFFFFF0);    // no further parent
    ram.put32(table + 216 * 3 + 4, 0xC0000000);   // not a pointer: the secondary record
    ram.putf(secondary + 60 * 3 + 24, 7), ram.putf(secondary + 60 * 3 + 28, 8), ram.putf(secondary + 60 * 3 + 32, 9);
    ram.put32(table + 216 * 4 + 4, 5);            // beyond the secondary table's count: left out
    rig.frame();
    rig.bot->read_items();
    const auto& items = rig.bot->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].index, 2);
    EXPECT_EQ(items[0].subtype, 2);
    EXPECT_EQ(items[0].name, "Item2-with-a-lon");
    EXPECT_FLOAT_EQ(items[0].x, 113.0f);
    EXPECT_FLOAT_EQ(items[0].y, 22.0f);
    EXPECT_FLOAT_EQ(items[0].z, 31.0f);
    EXPECT_EQ(items[1].index, 3);
    EXPECT_FLOAT_EQ(items[1].x, 7.0f);
    EXPECT_FLOAT_EQ(items[1].z, 9.0f);
}

// In level play the enemies are rebuilt every frame from the slots in use
// that count, and the movement memory is pruned every 60 frames and cleared
// when the level's frame count modulo 9000 reaches 8999.
TEST(AutoplayDirector, LevelPlayRebuildsEnemiesAndKeepsTheMemoryFresh) {
    BotRig rig("players 0");
    testing::GuestRam& ram = rig.ram;
    ram.game_state(game::level);
    const auto slot = [](std::uint32_t k) { return guest::enemy_slots + 872 * k; };
    for (std::uint32_t k : {0u, 1u, 27u}) ram.put32(slot(k), 1);
    ram.put16(slot(0) + 0x2BA, 1);
    ram.put16(slot(27) + 0x2BA, 1);
    ram.put16(slot(5) + 0x2BA, 1);  // counts, but the slot is not in use
    ram.putf(slot(27) + 0x2C, 4), ram.putf(slot(27) + 0x30, 5), ram.putf(slot(27) + 0x34, 6);
    rig.frame();
    ASSERT_EQ(rig.bot->enemies.size(), 2u);
    EXPECT_EQ(rig.bot->enemies[1].x, 4.0f);
    EXPECT_EQ(rig.bot->enemies[1].z, 6.0f);
    EXPECT_EQ(rig.bot->enemies[1].generator, -1);

    CellMemory& m = rig.bot->memory;
    m.avoid[1] = 30;
    m.avoid[2] = 70;
    m.blocked[3] = kNeverLapses;
    while (rig.bot->frames < 59) rig.frame();
    EXPECT_TRUE(m.avoid.contains(1));
    rig.frame();  // frame 60
    EXPECT_FALSE(m.avoid.contains(1));
    EXPECT_TRUE(m.avoid.contains(2));
    EXPECT_TRUE(m.blocked.contains(3));
    while (rig.bot->state_frames < 8998) rig.frame();
    EXPECT_TRUE(m.blocked.contains(3));
    rig.frame();
    EXPECT_TRUE(m.blocked.empty());
    EXPECT_TRUE(m.avoid.empty());
}

// Hostile guest RAM: tables past the segment, counts out of range, node and
// parent chains that loop, floats that are not finite, and RAM too small
// for the game's words. The bot plays on without touching anything it may
// not.
TEST(AutoplayDirector, HostileGuestRamNeverCrashesTheBot) {
    for (const std::size_t size : {std::size_t{0x800000}, std::size_t{0x100000}, std::size_t{8}}) {
        SCOPED_TRACE(size);
        BotRig rig("players 4 diagnostic_assist_writes_guest_ram 1 levels \"0x101\" test_assist \"stage=Box:1:1,poke=0xFFFFFFFC:1+0x9FFFFFFE:2\"",
                   {}, false, size);
        const std::vector<std::uint8_t> before = rig.ram.bytes;
        if (size == 0x800000) {
            testing::GuestRam& ram = rig.ram;
            ram.game_state(game::level);
            ram.put32(guest::item_table, 0x807FFF00);  // records run off the end of RAM
            ram.put32(guest::item_count, 4096);
            ram.put32(0x807FFF00, 0x807FFFFE);         // a definition whose name wraps
            ram.put32(0x807FFF04, 0x80200000);         // an object whose node is its own parent
            ram.put32(0x80200000 + 24, 0x80200000);
            ram.put32(0x80200000 + 96, 0x7FC00000);    // NaN
            ram.put32(guest::secondary_table, 0x90000000);
            for (int i = 0; i < 4; ++i) {
                ram.seat_state(i, 1);
                ram.put32(guest::exit_record + 2404u * i, 0x80000000);
                ram.put32(guest::position + 2404u * i, 0x7F800000);  // infinity
            }
            ram.seat_state(2, 6);
            ram.put32(guest::camera_index, 0xFFFFFFFF);
            ram.put32(0x80220BB0, 1);                  // an enemy slot in use
            ram.put16(0x80220BB0 + 0x2BA, 1);
        }
        rig.context = true;
        for (int f = 0; f < 400; ++f) rig.frame();
        if (size < 0x800000) {
            EXPECT_EQ(rig.ram.bytes, before) << "no write lands outside RAM";
        }
    }
}

}  // namespace
}  // namespace qel::autoplay
