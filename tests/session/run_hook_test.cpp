// The run hook's pacing against a fake steady clock: guest time kept to wall
// time in sleeps of at most 2 ms, lag beyond 35 ms given up and counted, the
// pause gate's time never counted as lag, re-basing, the audio speed trim,
// the free-running stretches, the diagnostic stall and the frame's order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/cpu/hooks/game_rate.h"
#include "runtime/cpu/stop.h"
#include "runtime/machine/machine.h"
#include "runtime/session/run_hook.h"
#include "runtime/session/session_flags.h"
#include "tests/session/session_fakes.h"

namespace qel {
namespace {

constexpr std::int64_t kMs = 1000000;
// At 4 ns a cycle, 250,000 cycles make 1 ms, so a step of n times this constant should cost n
// times kMs of sleep when nothing else interferes.
constexpr std::uint64_t kCyclesPerMs = 250000;

// Drives one RunHook by hand on a fake clock, without threads or real waiting. The pacing switches
// are globals shared by the whole test process, so each test starts from known values and puts the
// two saved ones back.
class RunHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_unpaced_ = g_unpaced;
        saved_until_ = g_unpaced_until;
        g_unpaced = false;
        g_unpaced_until = 0;
        g_fast_boot = 0;
        exit_to_menu = false;
    }
    void TearDown() override {
        g_unpaced = saved_unpaced_;
        g_unpaced_until = saved_until_;
        g_fast_boot = 0;
        exit_to_menu = false;
    }

    // The guest runs `cycles` of board time, then reaches a slice boundary.
    bool step(std::uint64_t cycles) {
        // The sleep list is emptied before the hook runs, so a test sees the sleeps of its latest
        // step only. The result is the hook's own: false ends the slice.
        machine.ctx.cycles += cycles;
        clock.sleeps.clear();
        return hook();
    }
    void set_state_word(std::uint32_t v) { std::memcpy(machine.ram.data() + 0x21CC00, &v, 4); }

    // The hook is built from the machine, the pause gate, the re-base flag and the clock, so these
    // must be declared before it. The fake platform is not attached here; a test that needs it
    // sets hook.platform.
    test::FakeClock clock;
    Machine machine{8 << 20};
    HostPause pause{clock};
    std::atomic<bool> rebase{false};
    RunHook hook{machine, pause, rebase, clock};
    test::FakeBackend platform;

private:
    bool saved_unpaced_ = false;
    std::uint64_t saved_until_ = 0;
};

TEST_F(RunHookTest, KeepsGuestTimeToWallTimeInShortSleeps) {
    const std::int64_t start = clock.now_ns();
    std::uint64_t total = 0;
    // The sizes run from one cycle (4 ns) to 250 ms. The first, 4 ms, already needs more than one
    // sleep, and 123457 cycles is no whole number of milliseconds. Comparing the running total
    // with the start catches a rounding error that a single step would hide.
    for (std::uint64_t cycles : {1000000u, 123457u, 62500000u, 1u, 3000000u}) {
        ASSERT_TRUE(step(cycles));
        total += cycles;
        for (std::int64_t s : clock.sleeps) {
            EXPECT_GT(s, 0);
            EXPECT_LE(s, kLongestPacingSleepNs) << "a single sleep never exceeds 2 ms";
        }
        EXPECT_EQ(clock.now_ns() - start, static_cast<std::int64_t>(total) * 4) << "4 ns of wall time per cycle";
    }
    EXPECT_EQ(hook.lag_given_up_us, 0u);
}

// Of the 50 ms behind, 35 are kept and 15 dropped, hence 15000 us. Eight steps of 4 ms make up 32
// ms and leave the guest 3 ms late; the ninth goes 1 ms past the clock and sleeps for it.
TEST_F(RunHookTest, LagBeyond35msIsGivenUpAndCounted) {
    ASSERT_TRUE(step(kCyclesPerMs));
    clock.advance(50 * kMs);   // a host hiccup: the game is 50 ms behind
    ASSERT_TRUE(step(0));
    EXPECT_EQ(hook.lag_given_up_us, 15000u);
    EXPECT_TRUE(clock.sleeps.empty());
    // The remaining 35 ms are caught up without sleeping, then pacing resumes.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(step(4 * kCyclesPerMs));
        EXPECT_TRUE(clock.sleeps.empty()) << "still behind after " << i + 1 << " steps";
    }
    ASSERT_TRUE(step(4 * kCyclesPerMs));
    EXPECT_EQ(clock.slept(), 1 * kMs);
    EXPECT_EQ(hook.lag_given_up_us, 15000u);
}

// The limit itself is still kept; only what lies beyond it is given up.
TEST_F(RunHookTest, LagOfExactly35msIsKept) {
    ASSERT_TRUE(step(kCyclesPerMs));
    clock.advance(35 * kMs);
    ASSERT_TRUE(step(0));
    EXPECT_EQ(hook.lag_given_up_us, 0u);
}

TEST_F(RunHookTest, TimeHeldAtThePauseGateIsNeverLag) {
    hook.platform = &platform;
    ASSERT_TRUE(step(kCyclesPerMs));
    // The menu stays open for 10 s; the gate's callback pauses the audio.
    platform.on_audio_paused = [&](bool paused) {
        if (!paused) return;
        clock.advance(10000 * kMs);
        pause.set_hold(false);
    };
    pause.set_hold(true);
    ASSERT_TRUE(step(4 * kCyclesPerMs));
    EXPECT_EQ(platform.audio_paused, (std::vector<bool>{true, false}));
    // Had the 10 s counted, the guest would be far behind, with no sleep here and lag given up.
    // The full 4 ms show that the origin moved along with the pause.
    EXPECT_EQ(clock.slept(), 4 * kMs) << "no catch-up burst after the pause";
    EXPECT_EQ(hook.lag_given_up_us, 0u);
}

TEST_F(RunHookTest, RebaseRestartsFromNowAndClearsTheLagCount) {
    ASSERT_TRUE(step(kCyclesPerMs));
    clock.advance(100 * kMs);
    // This leaves a lag count of 65000 us (100 ms less the 35 kept), so the zero checked after the
    // re-base means something.
    ASSERT_TRUE(step(0));
    ASSERT_GT(hook.lag_given_up_us, 0u);
    rebase = true;
    // The flag is taken at this boundary, after the 8 ms of board time were added. They fall
    // before the new origin and cost no sleep, while the 2 ms that follow are paced in full.
    ASSERT_TRUE(step(8 * kCyclesPerMs));   // e.g. a checkpoint restore ran meanwhile
    EXPECT_FALSE(rebase.load()) << "the hook takes the request";
    EXPECT_EQ(hook.lag_given_up_us, 0u);
    EXPECT_TRUE(clock.sleeps.empty());
    ASSERT_TRUE(step(2 * kCyclesPerMs));
    EXPECT_EQ(clock.slept(), 2 * kMs) << "counting starts at the re-base";
}

TEST_F(RunHookTest, BoardTimeBelowTheOriginStartsCountingAgain) {
    ASSERT_TRUE(step(10 * kCyclesPerMs));
    rebase = true;   // e.g. a fast-boot restore: the origin now lies at 10 ms of board time
    ASSERT_TRUE(step(40 * kCyclesPerMs));
    machine.ctx.cycles = 0;   // a board reset restarted the board's clock below the origin
    // A count below the origin has no meaningful distance to it. The hook starts again from the
    // present count and time, without sleeping, so the next 3 ms cost exactly 3 ms.
    ASSERT_TRUE(step(0));
    EXPECT_TRUE(clock.sleeps.empty());
    ASSERT_TRUE(step(3 * kCyclesPerMs));
    EXPECT_EQ(clock.slept(), 3 * kMs);
}

TEST_F(RunHookTest, PartyClockNudgeMovesTheOrigin) {
    hook.platform = &platform;
    platform.nudge_us = 1000;   // the guest runs 1 ms ahead
    // A positive nudge shortens the wait: 4 ms of board time less 1000 us leaves 3 ms of sleep.
    ASSERT_TRUE(step(4 * kCyclesPerMs));
    EXPECT_EQ(clock.slept(), 3 * kMs);
}

// One row of the trim table: elapsed is in cycles, and a positive result lengthens the wait, which
// slows the guest. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores.
struct TrimCase {
    const char* name;
    double queue_ms;
    int reserve_ms;
    bool held;
    std::uint64_t elapsed;
    std::int64_t expected_ns;
};

class AudioTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(AudioTrim, MovesTheOrigin) {
    const TrimCase& c = GetParam();
    EXPECT_EQ(audio_trim_ns(c.queue_ms, c.reserve_ms, c.held, c.elapsed), c.expected_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioTrim,
    ::testing::Values(TrimCase{"full_queue_slows_by_0_75_percent", 300, 160, true, 62500000, 1875000},
                      TrimCase{"inside_the_dead_band", 280, 160, true, 62500000, 0},
                      TrimCase{"short_queue_speeds_up", 170, 160, true, 62500000, -10625000},
                      TrimCase{"empty_queue_at_most_5_percent_faster", 0, 160, true, 62500000, -12500000},
                      TrimCase{"long_queue_at_most_5_percent_slower", 1000, 160, true, 62500000, 12500000},
                      TrimCase{"party_short_queue_never_speeds_up", 20, 0, false, 62500000, 0},
                      TrimCase{"party_long_queue_slows", 200, 0, false, 62500000, 9375000},
                      TrimCase{"scaled_by_elapsed_time", 300, 160, true, 1000000, 30000}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReserveCase {
    const char* name;
    std::uint32_t state;
    bool party;
    bool reserve_off;
    int reserve;
    bool queue_read;
};

// Uses WithParamInterface because RunHookTest already derives from testing::Test; TestWithParam
// would bring in that base a second time.
class AudioReserve : public RunHookTest, public ::testing::WithParamInterface<ReserveCase> {};

TEST_P(AudioReserve, RuleAndTrimOverAFullStep) {
    const ReserveCase& c = GetParam();
    hook.platform = &platform;
    hook.audio_reserve_off = c.reserve_off;
    platform.active = c.party;
    platform.queue_ms = 300;
    set_state_word(c.state);
    ASSERT_TRUE(step(62500000));
    EXPECT_EQ(platform.reserves, (std::vector<int>{c.reserve}));
    EXPECT_EQ(platform.queue_reads, c.queue_read ? 1 : 0);
    // The expected trim comes from the same function the hook's result is compared with, so this
    // checks which reserve and queue reach it; the AudioTrim table fixes the amounts. In the play
    // row the sleep is 250 ms plus 1.875 ms.
    const std::int64_t trim = c.queue_read ? audio_trim_ns(300, c.reserve, c.reserve != 0, 62500000) : 0;
    EXPECT_EQ(clock.slept(), 250 * kMs + trim);
}

// The reserve is 160 ms only in the plain play row. The three listed states and a party set it to
// 0 but still read the queue, while switching the reserve off skips the reading and so the trim.
INSTANTIATE_TEST_SUITE_P(Table, AudioReserve,
                         ::testing::Values(ReserveCase{"play", 0x4001, false, false, 160, true},
                                           ReserveCase{"state_400B", 0x400B, false, false, 0, true},
                                           ReserveCase{"state_400D", 0x400D, false, false, 0, true},
                                           ReserveCase{"state_400F", 0x400F, false, false, 0, true},
                                           ReserveCase{"party", 0x4001, true, false, 0, true},
                                           ReserveCase{"reserve_off", 0x4001, false, true, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunHookTest, SilentAudioPathGivesNoTrim) {
    hook.platform = &platform;
    // A negative queue length means there is no reading. Taken as an empty queue, it would speed
    // the guest up and shorten the 250 ms.
    platform.queue_ms = -1;
    ASSERT_TRUE(step(62500000));
    EXPECT_EQ(clock.slept(), 250 * kMs);
}

TEST_F(RunHookTest, UnpacedUntilRunsFreeThenPacesWithoutABurst) {
    // The value is a board cycle count, here five seconds at 250 million a second. Four steps stay
    // below it; the fifth lands exactly on it and is paced. Its sleep is one second rather than
    // five because the origin kept moving during the free stretch.
    g_unpaced_until = 5 * 250000000ull;
    for (int second = 1; second < 5; ++second) {
        ASSERT_TRUE(step(250000000));
        EXPECT_TRUE(clock.sleeps.empty()) << "second " << second;
    }
    ASSERT_TRUE(step(250000000));
    EXPECT_EQ(clock.slept(), 1000 * kMs) << "only the last second is paced";
    EXPECT_EQ(hook.lag_given_up_us, 0u);
}

TEST_F(RunHookTest, NoPacingWhenUnpacedRecordingOrAtTheCounterLimit) {
    g_unpaced = true;
    EXPECT_TRUE(step(250000000));
    EXPECT_TRUE(clock.sleeps.empty());
    // Each condition is switched off before the next is tried, so only one at a time can be what
    // prevents the sleep.
    g_unpaced = false;
    hook.recording_demo = true;
    EXPECT_TRUE(step(250000000));
    EXPECT_TRUE(clock.sleeps.empty());
    hook.recording_demo = false;
    // Sets the count directly to the distance from the origin at which pacing stops; the step of
    // zero cycles then leaves it there.
    machine.ctx.cycles = hook.pace_origin_cycles + kPacingSkippedFromCycles;
    EXPECT_TRUE(step(0));
    EXPECT_TRUE(clock.sleeps.empty()) << "cycles x 4 would overflow the nanosecond count";
}

TEST_F(RunHookTest, FastBootWatchRunsInsteadOfPacing) {
    std::vector<std::uint64_t> watched;
    bool end_now = false;
    // The watch receives the absolute cycle count, not the step's length. It clears g_fast_boot
    // itself when it is done, and the step in which that happens is still not paced.
    hook.services.fast_boot_watch = [&](std::uint64_t cycles) {
        watched.push_back(cycles);
        if (end_now) g_fast_boot = 0;
        return end_now;
    };
    g_fast_boot = 1;
    ASSERT_TRUE(step(250000000));
    EXPECT_TRUE(clock.sleeps.empty());
    end_now = true;
    ASSERT_TRUE(step(250000000));
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(watched, (std::vector<std::uint64_t>{250000000, 500000000}));
    // With the origin left at the start, this sleep would also cover the two seconds of fast boot.
    // Only the new 1 ms is slept.
    ASSERT_TRUE(step(kCyclesPerMs));
    EXPECT_EQ(clock.slept(), 1 * kMs) << "the origin followed the fast boot";
}

TEST_F(RunHookTest, ScenePressureHasHysteresis) {
    std::vector<bool> pressure;
    // The callback reports changes only: pressure that stays on at 3 ms adds no second entry.
    // Between the values that switch it on and off, the previous answer holds, so small swings do
    // not toggle it.
    hook.scene_pacing_pressure = [&](bool p) { pressure.push_back(p); };
    ASSERT_TRUE(step(kCyclesPerMs));
    clock.advance(9 * kMs);
    ASSERT_TRUE(step(0));                      // 9 ms behind: on
    ASSERT_TRUE(step(6 * kCyclesPerMs));      // 3 ms behind: stays on
    EXPECT_EQ(pressure, (std::vector<bool>{true}));
    ASSERT_TRUE(step(2 * kCyclesPerMs));      // 1 ms behind: off
    EXPECT_EQ(pressure, (std::vector<bool>{true, false}));
}

TEST_F(RunHookTest, QuitAndExitToMenuEndTheSlice) {
    int services = 0;
    hook.services.before_game_rate = [&](std::uint64_t) { ++services; };
    exit_to_menu = true;
    EXPECT_FALSE(step(kCyclesPerMs));
    // Cleared so that the second false can come only from the quit request. The service counter
    // staying at zero shows that both checks come before the services.
    exit_to_menu = false;
    pause.request_quit();
    EXPECT_FALSE(step(kCyclesPerMs));
    EXPECT_EQ(services, 0);
}

TEST_F(RunHookTest, PartySynchronisationStopsTheSlice) {
    hook.platform = &platform;
    platform.synchronizing_calls = 1;
    // A recognizable address, so the test can tell that the stop carries the guest's current pc.
    machine.ctx.pc = 0x80012340;
    try {
        step(0);
        FAIL() << "no stop";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, "network_checkpoint");
        EXPECT_STREQ(stop.what(), "party synchronization");
        EXPECT_EQ(stop.pc, 0x80012340u);
        EXPECT_EQ(stop.word, 0u);
    }
}

// A board restart asked before a party's synchronization (a copy that left
// one party and joins the next) runs first: the slice ends for the restart,
// and only the next one stops for the synchronization, so the restart never
// lands on the state the party loaded.
TEST_F(RunHookTest, ABoardRestartAskedBeforeASynchronizationRunsFirst) {
    hook.platform = &platform;
    platform.synchronizing_calls = 2;
    exit_to_menu = true;
    EXPECT_FALSE(step(kCyclesPerMs)) << "the restart ends the slice";
    // With the restart request withdrawn, the synchronization still pending is what ends the
    // second step, this time by an exception instead of a false return.
    exit_to_menu = false;
    try {
        step(0);
        FAIL() << "no stop";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.kind, "network_checkpoint");
    }
}

// The recorded order is the contract here: general services, then the two reports around feedback,
// then the input hand-over last. A false from the hand-over becomes the hook's own result, so the
// slice ends after the other services have run.
TEST_F(RunHookTest, ServicesRunInOrderAndTheInputHandOverCanEndTheSlice) {
    std::vector<std::string> order;
    bool keep = true;
    hook.services.before_game_rate = [&](std::uint64_t) { order.push_back("services"); };
    hook.services.before_feedback = [&](std::uint64_t) { order.push_back("state report"); };
    hook.services.after_feedback = [&](std::uint64_t) { order.push_back("players reports"); };
    hook.services.hand_over_inputs = [&](std::uint64_t) {
        order.push_back("inputs");
        return keep;
    };
    hook.platform = &platform;
    EXPECT_TRUE(step(kCyclesPerMs));
    EXPECT_EQ(order, (std::vector<std::string>{"services", "state report", "players reports", "inputs"}));
    EXPECT_EQ(platform.simulation_cycles, kCyclesPerMs);
    EXPECT_EQ(hook.guest_cycle.load(), kCyclesPerMs);
    keep = false;
    EXPECT_FALSE(step(kCyclesPerMs));
}

// A pair that cannot be read whole gives zeros for both numbers: "7,x" does not keep its period of
// 7. A stall of 0, as in "5,0", is a valid reading.
TEST(PacingStallText, BothNumbersMustBeRead) {
    struct Case {
        const char* text;
        std::uint32_t period, stall;
    };
    for (const Case& c : {Case{"1000,50", 1000, 50}, Case{"5,0", 5, 0}, Case{"1000", 0, 0}, Case{"", 0, 0},
                          Case{"a,b", 0, 0}, Case{"7,x", 0, 0}}) {
        PacingStall s = parse_pacing_stall(c.text);
        EXPECT_EQ(s.period_ms, c.period) << c.text;
        EXPECT_EQ(s.stall_ms, c.stall) << c.text;
    }
}

TEST_F(RunHookTest, StallsStartAfter20sAndRepeatEveryPeriod) {
    // With pacing off, any entry in the sleep list must come from the stall.
    g_unpaced = true;   // only the stall sleeps
    SessionEnvironment env;
    env.stall = {1000, 50};
    hook.configure(env);
    ASSERT_TRUE(step(0));
    EXPECT_TRUE(clock.sleeps.empty());
    clock.advance(20000 * kMs);
    ASSERT_TRUE(step(0));
    // The stall is one sleep of 50 ms; the 2 ms limit applies to pacing sleeps only.
    EXPECT_EQ(clock.sleeps, (std::vector<std::int64_t>{50 * kMs}));
    ASSERT_TRUE(step(0));
    EXPECT_TRUE(clock.sleeps.empty()) << "the next stall is a period later";
    clock.advance(1000 * kMs);
    ASSERT_TRUE(step(0));
    EXPECT_EQ(clock.sleeps, (std::vector<std::int64_t>{50 * kMs}));
}

// The first boundary prints at once and sets the next line one game second later, at 250250000
// cycles. The second step reaches only 500000 and prints nothing.
TEST_F(RunHookTest, PacingLineOncePerGameSecond) {
    hook.pacing_trace = true;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(step(kCyclesPerMs));
    ASSERT_TRUE(step(kCyclesPerMs));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "PACING 0.001000 250000 0x0000 0\n");
    EXPECT_EQ(hook.next_trace_cycles, 250000u + 250000000u);
}

// ---- Game rate and CPU clock multiplier ----

TEST(GameRateClockMultiplier, FastRateTakesTheEnvironmentsMultiplierFrom1To4) {
    EXPECT_EQ(game_rate_clock_multiplier(false, 3), 1u);
    // Values outside 1 to 4 (0, 7 and -1) fall back to 2, while 1 is accepted and leaves the clock
    // as it is. At the arcade rate the multiplier is 1 even with 3 asked for.
    for (auto [env, expected] : {std::pair{0, 2u}, {1, 1u}, {3, 3u}, {4, 4u}, {7, 2u}, {-1, 2u}})
        EXPECT_EQ(game_rate_clock_multiplier(true, env), expected) << env;
}

class GameRateTest : public RunHookTest {
protected:
    void SetUp() override {
        // The base must run first: it clears g_unpaced, which is set again here so that no step
        // sleeps. The four words give the hook a level in play at the arcade rate, with clock
        // values it can scale.
        RunHookTest::SetUp();
        g_unpaced = true;
        qel_game_rate_60 = false;
        demo_active = false;
        put(0x21CC00, 0x4001);   // a level is being played
        put(0x21CC34, 2);        // 30 frames a second
        put(0x21D300, 100000000);
        put(0x21D308, 3000);
    }
    void TearDown() override {
        qel_game_rate_60 = false;
        demo_active = false;
        RunHookTest::TearDown();
    }
    void put(std::uint64_t offset, std::uint32_t v) { std::memcpy(machine.ram.data() + offset, &v, 4); }
    std::uint32_t word(std::uint64_t offset) {
        std::uint32_t v;
        std::memcpy(&v, machine.ram.data() + offset, 4);
        return v;
    }
};

// The fast rate halves the minimum fields per picture from 2 to 1 and doubles the clock: the
// divisor goes from 5 to 10 and both clock words double. Leaving the level must restore the exact
// starting values, although fast_game_rate stays on.
TEST_F(GameRateTest, FastRateDuringALevelThenBackToTheArcadeRate) {
    hook.fast_game_rate = true;
    ASSERT_TRUE(step(0));
    EXPECT_EQ(word(0x21CC34), 1u);
    EXPECT_TRUE(qel_game_rate_60);
    EXPECT_EQ(machine.cpu_clock_divisor, 10u) << "clock multiplier 2";
    EXPECT_EQ(word(0x21D300), 200000000u);
    EXPECT_EQ(word(0x21D308), 6000u);
    put(0x21CC00, 0x8002);   // the level ends
    ASSERT_TRUE(step(0));
    EXPECT_EQ(word(0x21CC34), 2u);
    EXPECT_FALSE(qel_game_rate_60);
    EXPECT_EQ(machine.cpu_clock_divisor, 5u);
    EXPECT_EQ(word(0x21D300), 100000000u);
    EXPECT_EQ(word(0x21D308), 3000u);
}

TEST_F(GameRateTest, EnvironmentMultiplierIsUsed) {
    hook.fast_game_rate = true;
    hook.cpu_clock_mult = 3;
    // A multiplier of 3 replaces the default 2: the divisor is 5 x 3 = 15 and the clock word 300
    // million.
    ASSERT_TRUE(step(0));
    EXPECT_EQ(machine.cpu_clock_divisor, 15u);
    EXPECT_EQ(word(0x21D300), 300000000u);
}

struct RateCase {
    const char* name;
    bool demo, preparing, play_mode, in_replay;
    const char* replay_path;
    const char* setting;
    bool fast;
};

class GameRateWanted : public GameRateTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(GameRateWanted, Decides) {
    const RateCase& c = GetParam();
    PcSettings settings;
    settings.game_rate = c.setting;
    hook.settings = &settings;
    demo_active = c.demo;
    hook.preparing_castle = c.preparing;
    hook.play_mode = c.play_mode;
    hook.game_rate_in_replay = c.in_replay;
    hook.replay_path = c.replay_path;
    // The request for the fast rate is on in each row, so a slow result comes from the row's other
    // conditions.
    hook.fast_game_rate = true;
    ASSERT_TRUE(step(0));
    EXPECT_EQ(qel_game_rate_60, c.fast);
    EXPECT_EQ(word(0x21CC34), c.fast ? 1u : 2u);
}

// Without a replay path, the fast rate needs play mode, no demo and no castle preparation;
// live_play is fast although its setting reads arcade. With a replay path, the switch must be on
// and the setting 60 or uncapped, and the uncapped row shows that play mode is then not needed.
INSTANTIATE_TEST_SUITE_P(
    Table, GameRateWanted,
    ::testing::Values(RateCase{"live_play", false, false, true, false, "", "arcade", true},
                      RateCase{"demo_playing", true, false, true, false, "", "arcade", false},
                      RateCase{"castle_preparer", false, true, true, false, "", "arcade", false},
                      RateCase{"diagnostic_run", false, false, false, false, "", "arcade", false},
                      RateCase{"replay_without_the_switch", false, false, true, false, "r.inputs", "60", false},
                      RateCase{"replay_with_the_switch_at_60", false, false, true, true, "r.inputs", "60", true},
                      RateCase{"replay_with_the_switch_uncapped", false, false, false, true, "r.inputs", "uncapped", true},
                      RateCase{"replay_with_the_switch_arcade", false, false, true, true, "r.inputs", "arcade", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected numbers follow from the inputs: 300 fields at 60 a second are 5 s, so 150 pictures
// give 30.0 a second and 300 timer interrupts give 60. The 250000 skipped cycles are 25.0 percent
// of the 1000000 stepped.
TEST_F(GameRateTest, RateReportsEvery300Fields) {
    hook.game_rate_log = true;
    put(0x21CC94, 300);
    put(0x21CC80, 150);
    const float clock = 5.0f;
    std::memcpy(machine.ram.data() + 0x21CF58, &clock, 4);
    machine.idle_skipped_cycles[0] = 250000;
    machine.timer_interrupts = 300;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(step(1000000));
    ASSERT_TRUE(step(0));   // no new fields: no new reports
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "GAME RATE: 30.0 pictures a second (150 in 300 fields), state 0x4001, minimum fields 2, game clock "
              "5.000 s in 5.000 s of fields, cpu 100000000 Hz\n"
              "GAME TIME: count-delay 25.0% swap-wait 0.0% field-wait 0.0% idle-runner 0.0% device-wait 0.0%, CPU "
              "timer 60 a second, CPU clock x1\n");
}

}  // namespace
}  // namespace qel
