// Console-style play: the health prompt rewrite, the countdown floor, the
// boss table, and the console service glue over a recording fake.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/cpu/hooks/game_hooks.h"
#include "runtime/machine/machine.h"
#include "runtime/session/console_play.h"
#include "runtime/session/session_flags.h"
#include "tests/session/session_fakes.h"

namespace qel {
namespace {

// Writes in the host's byte order and checks no bounds: offset + 4 must lie within the machine's
// RAM.
void put32(Machine& m, std::uint64_t offset, std::uint32_t v) { std::memcpy(m.ram.data() + offset, &v, 4); }
// Copies the bits instead of casting the pointer, which avoids alignment and aliasing trouble.
float getf(Machine& m, std::uint64_t offset) {
    float f;
    std::memcpy(&f, m.ram.data() + offset, 4);
    return f;
}

// Message 3 of two lines; its second line holds `text`.
void message_fixture(Machine& m, const std::string& text) {
    // The lookup goes by message number, here 3. The words at 0x21CE00 and up hold guest
    // addresses, so 0x80400000 means RAM offset 0x400000.
    put32(m, 0x156170, 3);
    // Any nonzero value will do: the test below expects the rewrite to bring this word to 0.
    put32(m, 0x156178, 0x100F8);
    put32(m, 0x21CE00, 0x80400000);
    put32(m, 0x21CE04, 0x80410000);
    put32(m, 0x21CE0C, 0x80420000);
    put32(m, 0x400000 + 60, 2);
    put32(m, 0x400000 + 64, 10);
    put32(m, 0x410000 + 40, 0x000);
    put32(m, 0x410000 + 44, 0x100);
    // Ten bytes: nine characters and the terminating zero.
    std::memcpy(m.ram.data() + 0x420000, "GET READY", 10);
    std::memcpy(m.ram.data() + 0x420100, text.c_str(), text.size() + 1);
}

// Both wordings take the same room ("INSERT COINS" and "PRESS Y OR H" are 12 characters each), so
// the text can be replaced in place. The case of the letters is kept, and the whole line must
// match: one added "!" leaves it alone.
TEST(HealthMessage, BecomesTheKeyPrompt) {
    struct Case {
        const char* line;
        const char* after;
    } cases[] = {
        {"INSERT COINS TO BUY HEALTH", "PRESS Y OR H TO BUY HEALTH"},
        {"Insert coins to buy health", "Press Y or H to buy health"},
        {"INSERT COINS TO BUY HEALTH!", "INSERT COINS TO BUY HEALTH!"},
    };
    for (const Case& c : cases) {
        auto m = std::make_unique<Machine>(8u << 20);
        message_fixture(*m, c.line);
        rewrite_health_message(m->ram.data(), m->ram.size());
        EXPECT_STREQ(reinterpret_cast<const char*>(m->ram.data() + 0x420100), c.after);
        EXPECT_STREQ(reinterpret_cast<const char*>(m->ram.data() + 0x420000), "GET READY");
        std::uint32_t latch;
        std::memcpy(&latch, m->ram.data() + 0x156178, 4);
        // Expected in the third row as well, where the text stays as it was.
        EXPECT_EQ(latch, 0u);
    }
}

TEST(HealthMessage, BadTablesAreLeftAlone) {
    auto m = std::make_unique<Machine>(8u << 20);
    message_fixture(*m, "INSERT COINS TO BUY HEALTH");
    put32(*m, 0x400000 + 60, 5);  // five lines
    EXPECT_FALSE(rewrite_health_message(m->ram.data(), m->ram.size()));
    // The valid line count goes back first, so that the second refusal can only come from the
    // message number.
    put32(*m, 0x400000 + 60, 2);
    put32(*m, 0x156170, 100001);
    EXPECT_FALSE(rewrite_health_message(m->ram.data(), m->ram.size()));
}

TEST(BossPace, PutsTheChosenTableBack) {
    auto m = std::make_unique<Machine>(8u << 20);
    // NaN compares unequal to everything, so the check below passes only if the word was really
    // overwritten.
    put32(*m, 0x1570BC, 0x7FC00000);  // NaN
    // Row 2 is four floats in a row from 0x1570BC. Row 3 does not exist, and asking for it must
    // leave the earlier values in place.
    apply_boss_pace(m->ram.data(), m->ram.size(), 2);
    EXPECT_EQ(getf(*m, 0x1570BC), 3.0f);
    EXPECT_EQ(getf(*m, 0x1570C0), 1.25f);
    EXPECT_EQ(getf(*m, 0x1570C4), 0.75f);
    EXPECT_EQ(getf(*m, 0x1570C8), 0.55f);
    apply_boss_pace(m->ram.data(), m->ram.size(), 3);  // no such row
    EXPECT_EQ(getf(*m, 0x1570BC), 3.0f);
}

TEST(CountdownFloor, HoldsInStateFourHundredE) {
    auto m = std::make_unique<Machine>(8u << 20);
    put32(*m, 0x21CC00, 0x400E);
    put32(*m, 0x1916CC, 3);
    put32(*m, 0x191F60, 719);
    // The countdown is read as signed: -1 counts as below the floor and is raised to 12. As an
    // unsigned number it would be far above it.
    put32(*m, 0x191F5C, 0xFFFFFFFF);  // -1
    EXPECT_TRUE(hold_countdown_floor(m->ram.data(), m->ram.size()));
    std::uint32_t v;
    std::memcpy(&v, m->ram.data() + 0x191F5C, 4);
    EXPECT_EQ(v, 12u);
    put32(*m, 0x191F5C, 5);
    // 719 in this word holds the floor and 720 does not, even though the countdown of 5 is below
    // 12.
    put32(*m, 0x191F60, 720);
    EXPECT_FALSE(hold_countdown_floor(m->ram.data(), m->ram.size()));
}

// Answers from plain fields that a test sets beforehand and logs the calls made to it. The take_
// methods hand their value out once, as a second call must not report the same event again.
class RecordingConsole : public ConsolePlayLinks {
public:
    unsigned savable_players(const std::uint8_t*, std::uint64_t) override { return savable; }
    void request_save(unsigned mask) override { requests.push_back(mask); }
    std::uint64_t saves_completed() override { return completed; }
    bool save_busy() override { return busy; }
    void note_saves_taken(std::uint64_t c) override { taken = c; }
    std::uint64_t continue_counts() override { return continues; }
    // Moving into the returned vector leaves notes empty, so each note is delivered once.
    std::vector<EntryNote> take_entry_notes() override { return std::move(notes); }
    HealthRefusal take_refusal() override {
        HealthRefusal r = refusal;
        refusal = {};
        return r;
    }
    void note_health_refusal(int player, std::uint32_t, std::uint32_t) override { refused.push_back(player); }
    void periodic_play_save(Machine&, bool forced) override { saves.push_back(forced); }
    void profile_capture(Machine&, unsigned mask) override { captures.push_back(mask); }
    // Seat 1, counted from zero; the party test expects the capture mask 1 << 1 from it.
    int multiplayer_local_player() override { return 1; }
    unsigned savable = 0;
    std::uint64_t completed = 0, continues = 0, taken = 0;
    bool busy = false;
    std::vector<EntryNote> notes;
    HealthRefusal refusal;
    std::vector<unsigned> requests, captures;
    std::vector<int> refused;
    std::vector<bool> saves;
};

// The members are built in the order they are declared. play stays last because its constructor is
// given the machine, the run context, the stream and the clock.
struct ConsoleFixture : ::testing::Test {
    ConsoleFixture() : machine(std::make_unique<Machine>(8u << 20)), run(*machine), play(*machine, run, out, clock) {
        play.links = &links;
    }
    // These are globals that outlive the fixture; left set, they would change the tests that run
    // after this one.
    void TearDown() override {
        g_console_style = ConsoleStyle{};
        g_online_saves_held.store(false);
        qel_profile_hooks = false;
    }
    std::unique_ptr<Machine> machine;
    RunContext run;
    std::ostringstream out;
    test::FakeClock clock;
    RecordingConsole links;
    ConsolePlay play;
};

// The minute counts from the last call that found nobody savable, at 59 s. The call at 118 s is 59
// s later and asks for nothing; the one at 119 s completes 60 s and asks for a save with mask 1.
// The clock advances in nanoseconds.
TEST_F(ConsoleFixture, AutosaveMinuteStartsWhenAHeroBecomesSavable) {
    g_console_style.console_saves = true;
    play.before_game_rate();
    clock.advance(59'000'000'000);
    play.before_game_rate();  // still nobody savable: the minute starts again
    links.savable = 1;
    clock.advance(1'000'000'000);
    play.before_game_rate();
    clock.advance(58'000'000'000);
    play.before_game_rate();
    EXPECT_TRUE(links.requests.empty());
    clock.advance(1'000'000'000);
    play.before_game_rate();
    EXPECT_EQ(links.requests, (std::vector<unsigned>{1}));
}

TEST_F(ConsoleFixture, ReportsCommitsContinuesAndRefusals) {
    links.completed = 2;
    links.busy = true;
    play.before_game_rate();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(links.taken, 0u) << "a commit still running is not taken";
    links.busy = false;
    // Free continues are counted in the upper 32 bits of this word.
    links.continues = std::uint64_t{1} << 32;  // one free continue
    // Players count from zero in the notes and from one in the text, so 1 prints as player 2 and
    // the refusal for 0 as player 1.
    links.notes = {{1, "ASH", true}};
    links.refusal = {0, 50, 20};
    play.with_window = true;
    play.before_game_rate();
    EXPECT_EQ(out.str(),
              "Play style: player 2 ASH: continues their saved hero\n"
              "Play style: continue free, half health\n"
              "Play style: player 1 needs 50 gold for health and has 20\n"
              "Play saves: the game saved the heroes in play (2 commits)\n");
    EXPECT_EQ(links.saves, (std::vector<bool>{true}));
    EXPECT_EQ(links.taken, 2u) << "reported and written: a hold may begin";
    EXPECT_EQ(links.refused, (std::vector<int>{0}));

    // While a party holds this PC's saves the commit writes nothing.
    g_online_saves_held.store(true);
    links.completed = 3;
    play.before_game_rate();
    // The number printed is the increase since the last report, 3 - 2 = 1, not the total. The
    // stream still holds the earlier lines, hence the search.
    EXPECT_NE(out.str().find("(1 commit)\n"), std::string::npos);
    EXPECT_EQ(links.saves.size(), 1u);
    EXPECT_EQ(links.taken, 3u) << "taken, though a party holds the write";
}

TEST_F(ConsoleFixture, PartyHoldsSavesOnceAndCapturesTheLocalSeat) {
    test::FakeBackend platform;
    play.platform = &platform;
    // 0x15 is binary 10101; the joined mask keeps the four low bits, 0101.
    put32(*machine, 0x21CC44, 0x15);
    play.after_game_rate();
    EXPECT_EQ(links.captures, (std::vector<unsigned>{15}));
    EXPECT_EQ(g_players_joined.load(), 0x5u);
    EXPECT_TRUE(qel_profile_hooks);
    platform.active = true;
    // Called twice to show that the notice is printed once, while each call still captures.
    // Together with the call before the party that makes three captures.
    play.after_game_rate();
    play.after_game_rate();
    EXPECT_EQ(out.str(), "Save: a party runs on this machine; this PC's save files wait until it is over\n");
    EXPECT_EQ(links.captures.back(), 1u << 1);

    demo_active.store(true);
    play.after_game_rate();
    // Put back at once, since TearDown does not reset this flag.
    demo_active.store(false);
    EXPECT_FALSE(qel_profile_hooks);
    EXPECT_FALSE(g_profile_no_timers.load());
    EXPECT_EQ(links.captures.size(), 3u);
    EXPECT_EQ(getf(*machine, 0x1570BC), 1.0f);  // the arcade table while a demo plays
}

}  // namespace
}  // namespace qel
