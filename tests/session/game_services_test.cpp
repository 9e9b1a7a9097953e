// Game services between slices: the fast-boot watch's castle and fly-over
// decisions, the movie probe's boxes, the kill cues, the stored variable, and
// the glue's calls into absent subsystems through a recording fake.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/audio/host_pcm_output.h"
#include "runtime/cpu/stop.h"
#include "runtime/machine/machine.h"
#include "runtime/session/game_services.h"
#include "runtime/session/session_flags.h"
#include "tests/session/session_fakes.h"

namespace qel {
namespace {

// Offsets count from the start of the RAM array, so a value that the program addresses as
// 0x8021CC00 is written here at 0x21CC00. Nothing checks the range: offset plus size must stay
// inside the 8 MiB that the tests give the machine. Bytes go in with the host's order.
void put32(Machine& m, std::uint64_t offset, std::uint32_t v) { std::memcpy(m.ram.data() + offset, &v, 4); }
void put16(Machine& m, std::uint64_t offset, std::uint16_t v) { std::memcpy(m.ram.data() + offset, &v, 2); }
void putf(Machine& m, std::uint64_t offset, float v) { std::memcpy(m.ram.data() + offset, &v, 4); }
void put_text(Machine& m, std::uint64_t offset, const std::string& s) {
    // The extra byte is the terminating zero, without which a reader would run on into whatever
    // RAM holds next.
    std::memcpy(m.ram.data() + offset, s.c_str(), s.size() + 1);
}
std::uint32_t get32(Machine& m, std::uint64_t offset) {
    std::uint32_t v;
    std::memcpy(&v, m.ram.data() + offset, 4);
    return v;
}

// The stop kind a call raises, "" when it returns.
template <class F>
std::string stop_of(F&& call) {
    // Only Stop is caught. Any other exception passes through and fails the test, so "" means that
    // the call really returned.
    try {
        call();
    } catch (const Stop& s) {
        return s.kind;
    }
    return "";
}

// Everything one run needs, so that a test can hold two independent runs side by side. The machine
// must stay declared before run, because members are built in declaration order and run is
// constructed from *machine.
struct Board {
    Board() : machine(std::make_unique<Machine>(8u << 20)), run(*machine) {}
    std::unique_ptr<Machine> machine;
    RunContext run;
    std::ostringstream out;
    test::FakeClock clock;
};

// g_fast_boot is global to the process: each test starts with it set, and it is cleared afterwards
// whatever the test did, so later tests don't inherit a fast boot. A test that uses a second watch
// after the first has ended the boot must set it again.
class FastBoot : public ::testing::Test {
protected:
    void SetUp() override { g_fast_boot.store(1); }
    void TearDown() override { g_fast_boot.store(0); }
    // Walks the watch through the start-up screens into castle gameplay.
    void into_castle(FastBootWatch& w) {
        Machine& m = *b.machine;
        put32(m, 0x20170C, 0x1234);  // start-up left
        w(0);
        put32(m, 0x20170C, 0x8000);  // back at the screens' start
        w(0);
        // The castle state is written but the watch isn't called, so the caller's next call is the
        // first to see it. That call's field count and cycle count are where the qualifying time
        // starts.
        put32(m, 0x20170C, 0x8008);
        put32(m, 0x21CC00, 0x8008);
    }
    // Sets both clocks the watch goes by, the field counter in RAM and the CPU cycles, before one
    // step. 250,000,000 cycles are one second of game time. The result is true when this step
    // ended the fast boot; a Stop passes through to the caller.
    bool call(FastBootWatch& w, std::uint32_t fields, std::uint64_t cpu) {
        put32(*b.machine, 0x21CC94, fields);
        b.machine->ctx.cycles = cpu;
        return w(0);
    }
    Board b;
};

TEST_F(FastBoot, CastleQualifiesAfterTwoSecondsOnce) {
    FastBootWatch w(*b.machine, b.run, b.out, b.clock);
    w.castle_checkpoint_wanted = true;
    into_castle(w);
    EXPECT_EQ(stop_of([&] { call(w, 10, 1000); }), "");
    EXPECT_EQ(stop_of([&] { call(w, 13, 1000 + 375'000'000); }), "");  // 3 fields, 1.5 s
    // A disqualifying flag for one call starts the count again.
    put16(*b.machine, 0x21CCF4, 0x0002);
    // Without the restart the next call, at 1000 + 500,000,000, would be two seconds and five
    // fields after the first and would already stop. Its "" is what shows that the flag threw the
    // earlier time away.
    EXPECT_EQ(stop_of([&] { call(w, 14, 1000 + 400'000'000); }), "");
    put16(*b.machine, 0x21CCF4, 0);
    EXPECT_EQ(stop_of([&] { call(w, 15, 1000 + 500'000'000); }), "");
    EXPECT_EQ(stop_of([&] { call(w, 17, 1000 + 999'999'999); }), "");
    // The count restarted at field 15, cycle 1000 + 500,000,000. The call before this one came two
    // fields and 499,999,999 cycles later, one cycle short of two seconds; this one comes three
    // fields and exactly 500,000,000 cycles later. The test never clears castle_checkpoint_wanted
    // itself, so the next call returning true rather than stopping again shows that the checkpoint
    // is asked for once.
    EXPECT_EQ(stop_of([&] { call(w, 18, 1000 + 1'000'000'000); }), "castle_checkpoint");
    // Without the wish the qualified castle ends the fast boot instead.
    EXPECT_TRUE(call(w, 19, 1000 + 1'000'000'001));
    EXPECT_EQ(g_fast_boot.load(), 0);
    EXPECT_NE(b.out.str().find("(first attract gameplay)"), std::string::npos) << b.out.str();
}

TEST_F(FastBoot, TimeLimitEndsTheBootOrTheCastlePreparer) {
    test::FakeBackend platform;
    FastBootWatch w(*b.machine, b.run, b.out, b.clock);
    w.platform = &platform;
    // 2.5 ms before now, so that the "2 ms" in the message also shows the fraction being cut off,
    // not rounded.
    w.program_start_ns = b.clock.now_ns() - 2'500'000;
    // The limit runs from the first call, here cycle 5. 180 s are 45,000,000,000 cycles, so cycle
    // 45,000,000,005 is exactly at the limit and still goes on; one cycle more ends the boot.
    EXPECT_FALSE(call(w, 0, 5));
    EXPECT_FALSE(call(w, 0, 45'000'000'005));
    EXPECT_TRUE(call(w, 0, 45'000'000'006));
    EXPECT_EQ(b.out.str(), "Fast boot: start-up screens skipped, real time from game time 180 s (time limit), 2 ms "
                           "after program start\n");
    EXPECT_EQ(platform.statuses.size(), 1u);

    Board preparer;
    preparer.run.preparing_castle = true;
    // The first watch cleared the flag when it ended the boot, and the second needs it set.
    g_fast_boot.store(1);
    FastBootWatch p(*preparer.machine, preparer.run, preparer.out, preparer.clock);
    preparer.machine->ctx.cycles = 0;
    p(0);
    preparer.machine->ctx.cycles = 45'000'000'001;
    // A run that prepares the castle has no use for a boot that merely ends, so the same limit
    // raises a stop that its caller can tell from success.
    EXPECT_EQ(stop_of([&] { p(0); }), "castle_timeout");
}

// A program slower than the arcade, or one that never reaches the first
// attract gameplay (a stand-in game), shows its picture once the start-up
// has been hidden for the real-time limit; a castle preparer, which nobody
// watches, keeps to the game-time limit.
TEST_F(FastBoot, AStartUpHiddenForTheRealTimeLimitEndsWhateverTheGameTime) {
    FastBootWatch w(*b.machine, b.run, b.out, b.clock);
    w.program_start_ns = b.clock.now_ns();
    EXPECT_FALSE(call(w, 0, 5));
    // One nanosecond short of the limit. Unlike the game-time limit, this one ends the boot when
    // it is reached exactly, as the next advance by 1 shows. Game time moves by only two cycles
    // throughout, so it can't be the cause.
    b.clock.advance(FastBootWatch::kHiddenStartNs - 1);
    EXPECT_FALSE(call(w, 0, 6));
    EXPECT_EQ(g_fast_boot.load(), 1);
    b.clock.advance(1);
    EXPECT_TRUE(call(w, 0, 7));
    EXPECT_EQ(g_fast_boot.load(), 0);
    EXPECT_NE(b.out.str().find("(time limit), 30000 ms after program start"), std::string::npos) << b.out.str();

    Board preparer;
    preparer.run.preparing_castle = true;
    g_fast_boot.store(1);
    FastBootWatch p(*preparer.machine, preparer.run, preparer.out, preparer.clock);
    preparer.machine->ctx.cycles = 0;
    p(0);
    // Twice the real-time limit, while the cycle count stays at 0: neither a stop nor a cleared
    // flag may follow.
    preparer.clock.advance(2 * FastBootWatch::kHiddenStartNs);
    EXPECT_EQ(stop_of([&] { p(0); }), "");
    EXPECT_EQ(g_fast_boot.load(), 1);
}

TEST_F(FastBoot, SkipsTheStartUpScreens) {
    Machine& m = *b.machine;
    // The entries not listed are zero. Index 3 also holds 0x8007 but is followed by 0x8003, so a
    // search for the first 0x8007 alone would give 3; the pair 0x8007, 0x8008 starts at index 5.
    const std::uint32_t codes[18] = {0x8000, 0x8001, 0x8002, 0x8007, 0x8003, 0x8007, 0x8008};
    // Entries are 8 bytes apart and only the first word of each is filled in.
    for (unsigned i = 0; i < 18; ++i) put32(m, 0x12F7A4 + 8 * i, codes[i]);
    put32(m, 0x201708, 1);
    put32(m, 0x20170C, 0x8000);
    FastBootWatch w(m, b.run, b.out, b.clock);
    w(0);
    EXPECT_EQ(get32(m, 0x201708), 5u);  // the first 0x8007 followed by 0x8008
}

TEST_F(FastBoot, FlyoverPhaseWithoutFlyableRealms) {
    FlyoverDirectorMarks marks;
    b.run.flyovers_wanted = true;
    b.run.flyover_director = &marks;
    FastBootWatch w(*b.machine, b.run, b.out, b.clock);
    into_castle(w);
    call(w, 1, 0);
    // Realm 0 is never flown over; without realms 4..10 there is nothing to do.
    put32(*b.machine, 0x1543F0, 1);
    // 600,000,000 cycles are 2.4 s, and four fields have passed since the call before, so the
    // castle qualifies and the fly-over phase begins. It ends in the same call because no realm is
    // pending.
    EXPECT_EQ(stop_of([&] { call(w, 5, 600'000'000); }), "flyover_done");
    EXPECT_TRUE(b.run.flyover_phase);
}

// Becomes ready on its second poll, so a test can see one call that polls and goes on, and another
// that stops. marks must be set before then, as the second poll writes through it.
class RecordingDirector : public FlyoverDirector {
public:
    void poll(const std::function<unsigned(unsigned)>& read, const std::function<void(unsigned, unsigned)>&) override {
        ++polls;
        // The reader takes full addresses, hence 0x80000000 on top of the RAM offset. Records are
        // 44 bytes apart, and this is realm 5's.
        seen = read(0x801543F0 + 44 * 5);
        if (polls == 2) marks->ready = true;
    }
    bool gave_up() const override { return false; }
    int realm() const override { return 5; }
    FlyoverDirectorMarks* marks = nullptr;
    int polls = 0;
    unsigned seen = 0;
};

TEST_F(FastBoot, FlyoverCheckpointWhenTheDirectorIsReady) {
    FlyoverDirectorMarks marks;
    RecordingDirector director;
    director.marks = &marks;
    b.run.flyovers_wanted = true;
    b.run.flyover_director = &marks;
    put32(*b.machine, 0x1543F0 + 44 * 5, 7);
    put32(*b.machine, 0x1543F0 + 44 * 11, 7);  // never flown over
    FastBootWatch w(*b.machine, b.run, b.out, b.clock);
    w.director = &director;
    into_castle(w);
    call(w, 1, 0);
    EXPECT_EQ(stop_of([&] { call(w, 5, 600'000'000); }), "");
    // Realms 5 and 11 are both marked in RAM, but only bit 5 may be set, since 11 lies outside the
    // range 4 to 10.
    EXPECT_EQ(marks.pending_realms, 1u << 5);
    EXPECT_EQ(director.seen, 7u);
    // The director's second poll sets ready, and the same call must act on it. The realm recorded
    // in the run is the one the director reports.
    EXPECT_EQ(stop_of([&] { call(w, 6, 600'000'001); }), "flyover_checkpoint");
    EXPECT_EQ(b.run.current_realm, 5);
}

// A movie player showing frame 3 of movie 2, "movies/intro.qmv".
void movie_fixture(Machine& m, const std::string& path = "movies/intro.qmv") {
    // The low half, 0xABCD, must equal the 16-bit value at 0x300002, inside the block that the
    // next word points to. A mismatch makes the probe give up at stage 2.
    put32(m, 0x192500, 0x1234ABCD);
    put32(m, 0x192504, 0x80300000);
    put32(m, 0x192508, 77);
    put32(m, 0x19250C, 3);
    put32(m, 0x21CEA0, 2);
    put16(m, 0x300002, 0xABCD);
    m.ram[0x300004] = 0;
    m.ram[0x300005] = 128;
    // Address of the path text, which is put at RAM offset 0x310000 below. The probe reports only
    // what follows the last slash.
    put32(m, 0x15463C + 80, 0x80310000);
    put32(m, 0x15463C + 84, 0);
    put32(m, 0x15463C + 88, 10);
    put_text(m, 0x310000, path);
}

// Text record i at (x, y) in a font without a valid record (512 wide, 16 high).
void text_record(Machine& m, int i, std::int32_t x, std::int32_t y) {
    const std::uint64_t rec = 0x2053C8 + 44 * i;
    put32(m, rec, static_cast<std::uint32_t>(x));
    put32(m, rec + 4, static_cast<std::uint32_t>(y));
    // Every record points at the same text, so a test changes the words of all of them by writing
    // once at 0x320000.
    put32(m, rec + 12, 0x80320000);
    put32(m, rec + 32, 25);
    m.ram[rec + 40] = 0;
}

TEST(MovieProbe, ShownMovieWithMergedAndDroppedBoxes) {
    auto m = std::make_unique<Machine>(8u << 20);
    movie_fixture(*m);
    put_text(*m, 0x320000, "Hi");
    put32(*m, 0x208758, 2);
    text_record(*m, 0, 0, 100);
    text_record(*m, 1, 0, 110);
    MovieShown s = probe_movie(m->ram.data(), m->ram.size(), 42);
    EXPECT_TRUE(s.shown);
    EXPECT_EQ(s.probe_stage, 0);
    EXPECT_EQ(s.name, "intro.qmv");
    EXPECT_EQ(s.frame, 3);
    EXPECT_EQ(s.fade, 128u);
    EXPECT_EQ(s.play_id, 77u);
    ASSERT_EQ(s.box_count, 1);
    // A box reaches one text height above and below y, plus 2. The records give 100 - 18 = 82 to
    // 118 and 92 to 110 + 18 = 128; they overlap, so one box from 82 to 128 remains. Its right
    // edge stays at 512 without the extra 2.
    EXPECT_EQ(s.boxes[0].y0, 82);
    EXPECT_EQ(s.boxes[0].y1, 128);
    EXPECT_EQ(s.boxes[0].x1, 512);

    // A font with real glyphs: two 10-wide glyphs at scale 1, height 20 at scale 0.5.
    put32(*m, 0x204330 + 4 * 3, 0x80330000);
    put32(*m, 0x330004, 0x80340000);
    put32(*m, 0x330008, 128);
    for (int c : {'H', 'i'}) {
        // Glyph entries are 40 bytes each and indexed by character code, with the width at +12 and
        // the height at +14. 'H' is 72, so its entry starts 2880 bytes in.
        put16(*m, 0x340000 + 40 * c + 12, 10);
        put16(*m, 0x340000 + 40 * c + 14, 20);
    }
    put32(*m, 0x2053C8 + 32, 3);
    putf(*m, 0x2053C8 + 24, 0.5f);
    // Record 1 still has the font without a valid record; if it were counted, its 512-wide box
    // would merge with this one and hide the measured width.
    put32(*m, 0x208758, 1);
    s = probe_movie(m->ram.data(), m->ram.size(), 42);
    ASSERT_EQ(s.box_count, 1);
    EXPECT_EQ(s.boxes[0].x1, 22);   // 0 + 10 + 10, then 2 more
    EXPECT_EQ(s.boxes[0].y0, 88);   // 100 - 10 - 2

    // 25 separate words on one line: the 25th box is dropped.
    put_text(*m, 0x320000, "H");
    for (int i = 0; i < 25; ++i) {
        // One "H" is 10 wide, so a box ends at 20 * i + 12, short of the next word at 20 * i + 20,
        // and the boxes don't merge. text_record puts font 25 back, so font 3 has to be set after
        // it.
        text_record(*m, i, 20 * i, 100);
        put32(*m, 0x2053C8 + 44 * i + 32, 3);
    }
    put32(*m, 0x208758, 0);
    put32(*m, 0x20875C, 25);  // the larger count is used
    s = probe_movie(m->ram.data(), m->ram.size(), 42);
    EXPECT_EQ(s.box_count, 24);
}

// The damage piles up without being repaired. Each new fault is caught by an earlier check than
// the last, so the stage falls from 4 (no file name after the slash) to 2 (mismatched 16-bit
// value) to 1 (frame -1), which also shows the order of the checks.
TEST(MovieProbe, StopsEarlyAtEachStage) {
    auto m = std::make_unique<Machine>(8u << 20);
    movie_fixture(*m, "movies/");
    MovieShown s = probe_movie(m->ram.data(), m->ram.size(), 1);
    EXPECT_FALSE(s.shown);
    EXPECT_EQ(s.probe_stage, 4);
    put16(*m, 0x300002, 0xABCE);
    EXPECT_EQ(probe_movie(m->ram.data(), m->ram.size(), 1).probe_stage, 2);
    put32(*m, 0x19250C, 0xFFFFFFFF);
    s = probe_movie(m->ram.data(), m->ram.size(), 1);
    EXPECT_EQ(s.probe_stage, 1);
    EXPECT_EQ(s.frame, -1);
}

TEST(KillSounds, CuesOnSmallRisesOnly) {
    auto m = std::make_unique<Machine>(8u << 20);
    KillSoundTracker t;
    const std::uint64_t rec = 0x21E3F0;
    put32(*m, 0x21CC00, 0x400F);
    put32(*m, rec + 0xC8, 1);
    put32(*m, rec + 0x1CC, 5);
    EXPECT_EQ(t.step(m->ram.data(), m->ram.size(), true), 0u);  // first sight
    put32(*m, rec + 0x1CC, 6);
    put32(*m, rec + 0x1D0, 1);
    // Both counters rose by one, from 5 to 6 and from 0 to 1. The first gives 0x400 and the second
    // 0x800, together 0xC00.
    EXPECT_EQ(t.step(m->ram.data(), m->ram.size(), true), 0xC00u);
    put32(*m, rec + 0x1CC, 31);  // a restored checkpoint's jump
    EXPECT_EQ(t.step(m->ram.data(), m->ram.size(), true), 0u);
    put32(*m, rec + 0x1CC, 32);
    EXPECT_EQ(t.step(m->ram.data(), m->ram.size(), false), 0u);
    put32(*m, 0x21CC00, 0x400E);  // leaving the level forgets the players
    // The tracker has to be stepped while the other state is in RAM, or it would never notice that
    // the level was left. After that 33 is a first sight again; had the old count been kept, it
    // would be a small rise and give a cue.
    t.step(m->ram.data(), m->ram.size(), true);
    put32(*m, 0x21CC00, 0x400F);
    put32(*m, rec + 0x1CC, 33);
    EXPECT_EQ(t.step(m->ram.data(), m->ram.size(), true), 0u);
}

TEST(StoredVariable, WrittenAsTheDescriptorSays) {
    auto m = std::make_unique<Machine>(8u << 20);
    // No byte flag, high nibble first at offset 4, three nibbles.
    put32(*m, 0x13E090, (1u << 5) | (4u << 6) | (3u << 14));
    m->ram[0x20D7C4] = 0x12;
    m->ram[0x20D7C5] = 0x34;
    m->ram[0x20D7C6] = 0x56;
    hold_stored_variable_74(m->ram.data(), m->ram.size());
    // Only the high nibble is written here: 0x12 becomes 0xF2 and the low 2 survives.
    EXPECT_EQ(m->ram[0x20D7C4], 0xF2);
    EXPECT_EQ(m->ram[0x20D7C5], 0xFF);
    EXPECT_EQ(m->ram[0x20D7C6], 0x5F);  // the last nibble of the three, high nibble kept
    // With a byte flag: that byte is set and the value shrinks to 0xFF.
    put32(*m, 0x13E090, 3u | (8u << 6) | (2u << 14));
    // The high nibble A is there to show that only the low half of this byte is written.
    m->ram[0x20D7C9] = 0xA0;
    hold_stored_variable_74(m->ram.data(), m->ram.size());
    // The low bits of the descriptor, 3 here, choose which flag byte is set.
    EXPECT_EQ(m->ram[0x20D847 + 3], 0xFF);
    EXPECT_EQ(m->ram[0x20D7C8], 0xFF);
    EXPECT_EQ(m->ram[0x20D7C9], 0xA0);  // the odd nibble takes v >> 8 = 0
}

// Keeps what the glue passes in so that tests can compare whole sequences of calls. A null CMOS is
// stored as -1, which can't be mistaken for a copied byte, and 0x5A marks a buffer that copy_nvram
// really filled.
class RecordingLinks : public GameServiceLinks {
public:
    void periodic_play_save(Machine&, bool forced) override { saves.push_back(forced); }
    void set_select_players(std::uint32_t w) override { select.push_back(w); }
    void set_movie_shown(const MovieShown& m) override { movies.push_back(m.probe_stage); }
    bool copy_nvram(std::uint8_t* dst, std::size_t) override {
        ++copies;
        dst[0] = 0x5A;
        return true;
    }
    void hero_roster_poll(const std::uint8_t*, std::uint64_t, const std::uint8_t* cmos, std::size_t, double) override {
        roster.push_back(cmos ? cmos[0] : -1);
    }
    void achievements_set_player_mask(unsigned mask) override { masks.push_back(mask); }
    void achievements_poll(const std::function<unsigned(unsigned)>& read) override { read_state = read(0x8021CC00); }
    int multiplayer_local_player() override { return 2; }
    std::vector<bool> saves;
    std::vector<std::uint32_t> select;
    std::vector<int> movies, roster;
    std::vector<unsigned> masks;
    int copies = 0;
    unsigned read_state = 0;
};

TEST(GameServices, TheAchievementPollIsSkippedWhileAnAttractDemoPlaysAndOutsidePlay) {
    const struct {
        const char* what;
        bool demo, play_mode, polled;
    } cases[] = {
        {"play", false, true, true},
        {"an attract demo", true, true, false},
        {"a run outside play mode", false, false, false},
    };
    // Each case gets its own board and links, so read_state starts at 0 and stays 0 unless the
    // achievement poll ran.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board b;
        test::FakeBackend platform;
        GameServices s(*b.machine, b.run, b.out, b.clock);
        s.platform = &platform;
        s.play_mode = c.play_mode;
        RecordingLinks links;
        s.links = &links;
        put32(*b.machine, 0x21CC00, 0x400F);
        demo_active.store(c.demo);
        s.before_game_rate(0);
        // Reset before the checks because the flag is global and the next case must not see it.
        demo_active.store(false);
        EXPECT_EQ(links.read_state, c.polled ? 0x400Fu : 0u);
        EXPECT_EQ(links.masks.size(), 1u) << "the player mask is set on every slice";
    }
}

TEST(GameServices, GlueAsksTheLinksInOrderAndWorksWithoutThem) {
    Board b;
    test::FakeBackend platform;
    GameServices s(*b.machine, b.run, b.out, b.clock);
    s.platform = &platform;
    // Absent subsystems: nothing breaks.
    s.before_game_rate(0);
    s.before_feedback(0);
    s.after_feedback(0);

    RecordingLinks links;
    s.links = &links;
    put32(*b.machine, 0x21CC00, 0x400A);
    put32(*b.machine, 0x21E3F0 + 0xC8, 20);
    put32(*b.machine, 0x21CC44, 0x3);
    s.before_game_rate(0);
    s.before_game_rate(0);   // the CMOS is copied again only after 0.5 s
    // 500,000,000 ns is exactly the interval, and that is enough for a new copy. The call in
    // between passes no CMOS, hence the -1 in the middle of the roster list.
    b.clock.advance(500'000'000);
    platform.active = true;
    s.before_game_rate(0);
    EXPECT_EQ(links.saves, (std::vector<bool>{false, false, false}));
    // The upper half is the word at 0x21CC44, 3 here.
    EXPECT_EQ(links.select[0], 15u | (3u << 16));
    EXPECT_EQ(links.roster, (std::vector<int>{0x5A, -1, 0x5A}));
    EXPECT_EQ(links.copies, 2);
    // While the platform is inactive the mask covers all four players. Once it is active, only the
    // local player's bit is set, and the links name player 2.
    EXPECT_EQ(links.masks, (std::vector<unsigned>{15, 15, 1u << 2}));
    EXPECT_EQ(links.read_state, 0x400Au);
    // One status for each before_game_rate so far, including the one made before any links were
    // set.
    EXPECT_EQ(platform.statuses.size(), 4u);

    g_online_saves_held.store(true);
    s.before_game_rate(0);
    g_online_saves_held.store(false);
    // Still three: while saves are held the periodic save isn't called at all, rather than called
    // with another argument.
    EXPECT_EQ(links.saves.size(), 3u);

    b.run.replay_checkpoints.push_back({100, "x"});
    // A checkpoint is due as soon as the cycle count equals its own, not one cycle later.
    b.machine->ctx.cycles = 100;
    EXPECT_EQ(stop_of([&] { s.before_game_rate(0); }), "replay_checkpoint");
}

TEST(GameServices, ReportsOnlyChanges) {
    Board b;
    GameServices s(*b.machine, b.run, b.out, b.clock);
    s.state_reports = true;
    s.log_streams = true;
    put_text(*b.machine, 0x22BA50, "title.mus");
    put32(*b.machine, 0x21CC00, 0x400F);
    put32(*b.machine, 0x21CC44, 0x1);
    put32(*b.machine, 0x21E3F0 + 0xC8, 1);
    b.machine->ctx.cycles = 500'000'000;
    // The second pass changes nothing in RAM, so it must add nothing to the text compared at the
    // end.
    for (int i = 0; i < 2; ++i) {
        s.before_game_rate(0);
        s.before_feedback(0);
        // The state report comes before the controller feedback, the
        // players reports after it.
        if (i == 0) {
            EXPECT_EQ(b.out.str().find("Players in game"), std::string::npos);
        }
        s.after_feedback(0);
    }
    // 500,000,000 cycles give the 2 s in every line. Players are numbered from 1 in the text, so
    // the first record is "Player 1".
    EXPECT_EQ(b.out.str(),
              "Stream title.mus on=0 busy=0 at game time 2 s\n"
              "Game state 0x400f at game time 2 s\n"
              "Players in game: mask 0x1 at game time 2 s\n"
              "Player 1 state 1 class 0 at game time 2 s\n");
}

TEST(GameServices, KillCuesReachTheAudioWord) {
    Board b;
    GameServices s(*b.machine, b.run, b.out, b.clock);
    // The word is shared by the whole process, so bits left by another test are cleared first.
    pending_combat_sounds.store(0);
    put32(*b.machine, 0x21CC00, 0x400F);
    put32(*b.machine, 0x21E3F0 + 0xC8, 1);
    // The first call only takes the counts as they stand; without it the kill below would be a
    // first sight and give no cue.
    s.before_game_rate(0);
    put32(*b.machine, 0x21E3F0 + 0x1CC, 1);
    s.before_game_rate(0);
    // exchange takes the bits and clears the word in one step, leaving nothing pending for later
    // tests.
    EXPECT_EQ(pending_combat_sounds.exchange(0), 0x400u);
}

}  // namespace
}  // namespace qel
