// The attract director over a small model of the arcade's attract rotation in
// guest RAM: realm sweeps, paths, pass-overs of the arcade's own and repeated
// fly-overs, the curtain's fades, demo offers and the fly-over capture.
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/session/attract/attract_director.h"
#include "tests/session/session_fakes.h"

namespace qel {
namespace {

// Drives the attract director one poll at a time against a map that stands in for guest RAM. The
// director reads and writes that map through two callbacks, the arcade model then answers the
// advance requests left in it, and a fake clock moves the curtain. Most tests run this loop until
// a fly-over fades in. Others poll the director without the model's step, so that words in RAM
// change only by the director's hand or the test's. Expectations are read from the director's
// public fields, the RAM words, the curtain's level and the log text.
constexpr std::uint32_t kState = 0x8021CC00u, kStateCopy = 0x8020170Cu, kLevel = 0x80155618u;
constexpr std::uint32_t kClock = 0x8021CCACu, kProgress = 0x8021D040u, kSequence = 0x8012F7A4u;
constexpr std::uint32_t kIndex = 0x80201708u, kMayLeave = 0x80201724u, kAdvance = 0x8021D048u;
constexpr std::uint32_t kCleared = 0x8021D024u, kRealms = 0x801543E0u;
constexpr std::int64_t kPollNs = 100000000;   // 0.1 s of wall time per poll

// The level word holds this id above its low byte and the path in the low byte: realm 6 on path 1
// is 0x26 * 256 + 1 = 0x2601.
std::uint32_t level_id(int k) { return 0x20 + static_cast<std::uint32_t>(k); }

// The arcade's attract rotation: entries 0x8000..0x8008 of the sequence, an
// advance request shows the entry at the index and moves the index on; a
// fly-over shows the realm after the one in the level word, with that
// realm's chosen path, and its clock runs while it is on screen.
struct Arcade {
    Arcade() {
        for (std::uint32_t i = 0; i < 9; ++i) ram[kSequence + 8 * i] = 0x8000 + i;
        // The negative entry ends the sequence; the director finds the last pair of entries by it,
        // so it has to follow 0x8008 directly.
        ram[kSequence + 8 * 9] = 0xFFFFFFFFu;
        for (int k = 0; k < 13; ++k) {
            ram[kRealms + 0x2C * k] = level_id(k);
            // Offset 0x14 is the realm's number of paths, 0x10 its enabled flag and 0x28 the path
            // chosen for its next fly-over.
            ram[kRealms + 0x2C * k + 0x14] = 1;
        }
        ram[kMayLeave] = 1;
        // Starting from the last realm makes the arcade's own first fly-over wrap round to realm
        // 0.
        ram[kLevel] = level_id(12) * 256;
        set_state(0x8000);
        // Entry 0 is already on screen, so the next advance has to show entry 1.
        ram[kIndex] = 1;
    }
    void enable(std::initializer_list<int> realms) {
        for (int k : realms) ram[kRealms + 0x2C * k + 0x10] = 1;
    }
    void set_state(std::uint32_t s) { ram[kState] = ram[kStateCopy] = s; }
    int realm_of_level() const {
        const std::uint32_t id = ram.at(kLevel) >> 8;
        for (int k = 0; k < 13; ++k)
            if (level_id(k) == id) return k;
        // An unknown id gives -1, which start_flyover turns into realm 0.
        return -1;
    }
    void start_flyover() {
        const int k = (realm_of_level() + 1) % 13;
        ram[kLevel] = level_id(k) * 256 + ram[kRealms + 0x2C * k + 0x28];
        ram[kClock] = 0;
        ram[kProgress] = 0;
    }
    // The game's own step after a poll.
    void step() {
        if (ram[kState] == 0x8008) {
            ram[kClock] += 60;
            // At 60 a step the clock passes the limit on the 67th step (4020), unless the director
            // leaves or holds the fly-over first.
            if (ram[kClock] > 4000) {   // the fly-over ended by itself
                set_state(0x8000);
                ram[kIndex] = 1;
            }
        }
        // Requests are handled after the clock, so a fly-over started here keeps clock 0 until the
        // next step.
        if (ram[kAdvance] == 1) {
            ram[kAdvance] = 0;
            const std::uint32_t i = ram[kIndex];
            const std::uint32_t s = ram[kSequence + 8 * i];
            ram[kIndex] = i + 1;
            set_state(s);
            if (s == 0x8008) start_flyover();
        }
    }

    std::map<std::uint32_t, std::uint32_t> ram;
    // An address never written reads as 0 and is added to the map. Both callbacks hold this
    // object's address, so a copied Arcade would still work on the RAM of the first.
    GuestRead read = [this](std::uint32_t a) { return ram[a]; };
    GuestWrite write = [this](std::uint32_t a, std::uint32_t v) { ram[a] = v; };
};

class DirectorTest : public ::testing::Test {
protected:
    void poll(bool active = true, bool fast_boot = false, const std::function<bool()>& offer = {}) {
        director.poll(active, fast_boot, arcade.read, arcade.write, offer);
        // The model answers a request in the same round, and the director sees the new state at
        // its next poll.
        arcade.step();
        clock.advance(kPollNs);
    }
    // Polls until `n` fly-overs have faded in; returns their realms.
    std::vector<int> fade_ins(int n, const std::function<bool()>& offer = {}) {
        std::vector<int> realms;
        // The bound ends a rotation that never fades in; the list is then shorter than n, which is
        // why callers check its size.
        for (int polls = 0; polls < 200000 && static_cast<int>(realms.size()) < n; ++polls) {
            const std::int32_t before = director.phase;
            poll(true, false, offer);
            // Only the step from phase 0 to 1 counts, so a fade-in lasting many polls is recorded
            // once.
            if (before == 0 && director.phase == 1) realms.push_back(director.realm);
        }
        return realms;
    }
    float curtain_now() { return curtain.level(clock.now_ns()); }

    test::FakeClock clock;
    AttractCurtain curtain;
    std::ostringstream log;
    Arcade arcade;
    // Declared last because it is built from the curtain, clock and log above, which have to exist
    // first.
    AttractDirector director{1234, curtain, clock, log};
};

TEST(AttractCurtainTest, FadesWithASmoothstepAndKeepsAFadeHeadingTheSameWay) {
    AttractCurtain c;
    c.black();
    EXPECT_EQ(c.level(0), 1.0f);
    c.fade(0.0f, 2.0, 1000);
    EXPECT_EQ(c.level(1000), 1.0f);
    EXPECT_NEAR(c.level(1000 + 500000000), 1.0f - 0.15625f, 1e-6) << "s = 0.25: 3s^2 - 2s^3";
    EXPECT_NEAR(c.level(1000 + 1000000000), 0.5f, 1e-6);
    // The same fade asked for again later does not restart it.
    c.fade(0.0f, 2.0, 1000 + 1000000000);
    EXPECT_NEAR(c.level(1000 + 1000000000), 0.5f, 1e-6);
    // This is the check that tells a kept fade from a restarted one: a new 2 s fade from 0.5 would
    // stand at 0.25 here.
    EXPECT_EQ(c.level(1000 + 2000000000), 0.0f);
    // A fade the other way starts from the level now.
    const float at = c.level(1000 + 1500000000);
    EXPECT_NEAR(at, 0.15625f, 1e-6);
    c.fade(1.0f, 1.0, 1000 + 1500000000);
    EXPECT_EQ(c.level(1000 + 1500000000), at);
    EXPECT_EQ(c.level(1000 + 2500000000), 1.0f);
}

TEST_F(DirectorTest, SevenEnabledRealmsAreEachShownOnceASweep) {
    arcade.enable({4, 5, 6, 7, 8, 9, 10});
    const std::vector<int> first = fade_ins(7);
    ASSERT_EQ(first.size(), 7u);
    // Seven fade-ins that form a set of seven realms leave no room for a repeat.
    EXPECT_EQ(std::set<int>(first.begin(), first.end()), (std::set<int>{4, 5, 6, 7, 8, 9, 10})) << log.str();

    // The sweep ends: the marks return to the first sweep's, the arcade's own
    // next fly-over is passed over, and the new sweep's first pick is another realm.
    const std::string before = log.str();
    const std::vector<int> next = fade_ins(1);
    ASSERT_EQ(next.size(), 1u);
    const std::string since = log.str().substr(before.size());
    const std::size_t own = since.find(" came from the arcade's own rotation");
    ASSERT_NE(own, std::string::npos) << since;
    // Takes the last hex number before the message as the level word: 0x2400 / 256 - 0x20 is realm
    // 4.
    const std::size_t hex = since.rfind("0x", own);
    const int arcade_realm = static_cast<int>(std::stoul(since.substr(hex + 2, own - hex - 2), nullptr, 16) / 256) - 0x20;
    EXPECT_NE(next[0], arcade_realm) << since;
    EXPECT_EQ(director.shown, AttractDirector::kFirstSweepShown | (1u << next[0]));
}

TEST_F(DirectorTest, ARealmMarkedShownAtStartIsPickedInTheNextSweep) {
    arcade.enable({2});
    const std::vector<int> realms = fade_ins(2);
    EXPECT_EQ(realms, (std::vector<int>{2, 2})) << log.str();
}

TEST_F(DirectorTest, TheSameRealmTwiceGetsAnotherPath) {
    arcade.enable({6});
    arcade.ram[kRealms + 0x2C * 6 + 0x14] = 2;
    // Many seeds keep a lucky draw from passing: choosing freely between two paths would avoid
    // path 1 forty times in a row almost never.
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        AttractDirector d(seed, curtain, clock, log);
        d.shown = 0;
        d.last_realm = 6;
        // Path 1 was shown last, so with two paths only path 0 is left.
        d.last_level = static_cast<std::int32_t>(level_id(6) * 256 + 1);
        d.leave(arcade.read, arcade.write);
        EXPECT_EQ(d.pending, 6);
        EXPECT_EQ(arcade.ram[kRealms + 0x2C * 6 + 0x28], 0u) << "seed " << seed;
        // The arcade always moves on by one realm, so realm 5 has to stand here for its next
        // fly-over to be realm 6.
        EXPECT_EQ(arcade.ram[kLevel], level_id(5) * 256) << "the level word of the realm before";
        // Entry 7 is the first of the last pair: one advance shows 0x8007 and the next 0x8008, the
        // fly-over.
        EXPECT_EQ(arcade.ram[kIndex], 7u);
        EXPECT_EQ(arcade.ram[kAdvance], 1u);
    }
}

TEST_F(DirectorTest, TheArcadesOwnFlyOversArePassedOverTwiceThenAccepted) {
    // No realm enabled: nothing is ever picked, the arcade chooses.
    arcade.ram[kCleared] = 9;
    fade_ins(1);
    EXPECT_EQ(arcade.ram[kCleared], 0u) << "cleared before the fly-over";
    std::size_t passes = 0;
    for (std::size_t at = log.str().find("came from"); at != std::string::npos; at = log.str().find("came from", at + 1))
        ++passes;
    // Two messages before the first fade-in mean that the third fly-over was accepted; the counter
    // is then back at 0.
    EXPECT_EQ(passes, 2u) << log.str();
    EXPECT_EQ(director.passes, 0);
}

TEST_F(DirectorTest, ARepeatedLevelIsPassedOverThreeTimes) {
    const auto level = static_cast<std::int32_t>(level_id(5) * 256);
    director.poll(true, false, arcade.read, arcade.write, {});
    director.last_level = level;
    int skipped = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A pick that matches the level makes this the director's own fly-over, so that only the
        // repeated level can cause a skip.
        director.pending = 5;
        arcade.set_state(0x8008);
        arcade.ram[kLevel] = static_cast<std::uint32_t>(level);
        director.poll(true, false, arcade.read, arcade.write, {});
        if (director.skip) ++skipped;
        // Going back to 0x8007 makes the next 0x8008 count as a new fly-over.
        arcade.set_state(0x8007);
        director.poll(true, false, arcade.read, arcade.write, {});
    }
    // The fourth attempt is accepted although the level is still the same, and that resets the
    // repeat count.
    EXPECT_EQ(skipped, 3);
    EXPECT_EQ(director.realm, 5);
    EXPECT_EQ(director.repeats, 0);
    EXPECT_NE(log.str().find("Attract: level 0x2500 again; choosing another"), std::string::npos);
}

TEST_F(DirectorTest, DuringAFastBootNothingFadesInAndRepeatsAreKept) {
    director.poll(true, true, arcade.read, arcade.write, {});
    EXPECT_EQ(curtain_now(), 1.0f) << "becoming active puts the curtain down";
    director.last_level = static_cast<std::int32_t>(level_id(3) * 256);
    director.pending = 3;
    arcade.set_state(0x8008);
    arcade.ram[kLevel] = level_id(3) * 256;
    // The fly-over is already well under way, so the curtain does not stay down for want of a
    // running clock.
    arcade.ram[kClock] = 500;
    for (int i = 0; i < 5; ++i) {
        director.poll(true, true, arcade.read, arcade.write, {});
        clock.advance(kPollNs);
    }
    EXPECT_FALSE(director.skip);
    EXPECT_EQ(director.realm, 3);
    EXPECT_EQ(director.phase, 0);
    EXPECT_EQ(curtain_now(), 1.0f);
}

TEST_F(DirectorTest, SwitchedOffAfterAFadeInTheCurtainClearsQuickly) {
    arcade.enable({4, 5});
    ASSERT_EQ(fade_ins(1).size(), 1u);
    // About 0.1 s into the fade, s = 0.0625 and the level is still near 0.99.
    EXPECT_GT(curtain_now(), 0.5f) << "the 1.6 s fade-in has only begun";
    director.poll(false, false, arcade.read, arcade.write, {});
    EXPECT_FALSE(director.active);
    // A quarter of a second is far less than the fade-in had left, so the level reaches 0 only if
    // switching off starts a faster fade.
    clock.advance(250000000);
    EXPECT_EQ(curtain_now(), 0.0f);
}

TEST_F(DirectorTest, AFlyOverIsHeldWhileTheCurtainCloses) {
    arcade.enable({4, 5});
    ASSERT_EQ(fade_ins(1).size(), 1u);
    while (director.phase == 1) poll();
    ASSERT_EQ(director.phase, 2);
    arcade.ram[kClock] = 3700;
    arcade.ram[kProgress] = 30;
    // Polled without the model's step, which would add 60 to the clock and blur the values the
    // director wrote.
    director.poll(true, false, arcade.read, arcade.write, {});
    // The clock is set back below the 4000 at which the model ends a fly-over, so the picture
    // lasts until the curtain is down.
    EXPECT_EQ(arcade.ram[kClock], 3589u);
    EXPECT_EQ(arcade.ram[kProgress], 20u);
    EXPECT_EQ(arcade.ram[kAdvance], 0u) << "not left before the curtain is black";
    clock.advance(1200000000);
    director.poll(true, false, arcade.read, arcade.write, {});
    EXPECT_EQ(arcade.ram[kAdvance], 1u);
}

TEST_F(DirectorTest, DemoOffersAlternateWithFlyOvers) {
    arcade.enable({4, 5, 6, 7, 8, 9, 10});
    int offers = 0;
    const auto offer = [&] {
        ++offers;
        // Answering true takes the offer, yet no demo starts in the model, so the rotation simply
        // runs on to the fly-over.
        return true;
    };
    // The first chance goes to a demo, the next one to the fly-over.
    fade_ins(1, offer);
    EXPECT_EQ(offers, 1);
    EXPECT_TRUE(director.offer_demo);
    while (director.phase != 0 || director.in_flyover) poll(true, false, offer);
    EXPECT_GE(offers, 2) << "after the fade-out the demo gets its turn again";
}

TEST_F(DirectorTest, StatesOutsideTheRotationOrCopiesThatDisagreeAreLeftAlone) {
    director.poll(true, false, arcade.read, arcade.write, {});
    // Drops any request the first poll made, so that a 1 found later can only come from the polls
    // under test.
    arcade.ram[kAdvance] = 0;
    arcade.ram[kState] = 0x8003;
    arcade.ram[kStateCopy] = 0x8004;
    director.poll(true, false, arcade.read, arcade.write, {});
    // Both copies agree here, so only the state's value keeps the director away.
    arcade.set_state(0x4000);
    director.poll(true, false, arcade.read, arcade.write, {});
    EXPECT_EQ(arcade.ram[kAdvance], 0u);
    // A sequence without the pair before a negative entry is not touched.
    arcade.set_state(0x8003);
    arcade.ram[kSequence + 8 * 3] = 0xFFFFFFFFu;
    director.poll(true, false, arcade.read, arcade.write, {});
    EXPECT_EQ(arcade.ram[kAdvance], 0u);
    // The director calls the read callback without testing it, so an empty one throws instead of
    // being passed over.
    EXPECT_THROW(director.poll(true, false, {}, arcade.write, {}), std::bad_function_call);
}

TEST_F(DirectorTest, CaptureDirectorReportsEachRealmOfThePreparationMask) {
    arcade.enable({4, 6, 9});
    FlyoverDirectorMarks marks;
    // Realm 4 is enabled but not asked for, so a capture of it would show up in the final set.
    marks.pending_realms = (1u << 6) | (1u << 9);
    FlyoverCaptureDirector capture(marks, 99, curtain, clock, log);
    const std::function<unsigned(unsigned)> read = arcade.read;
    const std::function<void(unsigned, unsigned)> write = arcade.write;
    std::vector<int> captured;
    for (int polls = 0; polls < 100000 && marks.pending_realms != 0 && !capture.gave_up(); ++polls) {
        capture.poll(read, write);
        if (marks.ready) {
            // Ready is reported only once the fly-over's own clock has run a little, never on its
            // first frame at 0.
            EXPECT_GE(arcade.ram[kClock], 24u);
            captured.push_back(capture.realm());
            // What the run thread does after the capture.
            marks.pending_realms &= ~(1u << capture.realm());
            marks.ready = false;
        }
        // The fake clock stands still in this loop; progress comes from the polls and the guest's
        // clock alone.
        arcade.step();
    }
    EXPECT_EQ(std::set<int>(captured.begin(), captured.end()), (std::set<int>{6, 9}));
    // The set would hide a realm captured twice; the count does not.
    EXPECT_EQ(captured.size(), 2u);
    EXPECT_EQ(curtain_now(), 1.0f) << "a preparation never fades in";

    // A mask of realms that are not enabled gives up.
    FlyoverDirectorMarks none;
    // Realm 7 is not among the enabled 4, 6 and 9, so no pick can ever satisfy this mask.
    none.pending_realms = 1u << 7;
    FlyoverCaptureDirector hopeless(none, 5, curtain, clock, log);
    for (int polls = 0; polls < 2000 && !hopeless.gave_up(); ++polls) {
        hopeless.poll(read, write);
        arcade.step();
    }
    EXPECT_TRUE(hopeless.gave_up());
    EXPECT_FALSE(none.ready);
}

}  // namespace
}  // namespace qel
