// The run thread's loop over a real machine running a tiny guest loop: the
// slice budget rules, the forced reset taken once, breakpoint arming, the
// dispatch of every stop kind (unclaimed ones end the run), the handlers of
// replay, fast-boot and party checkpoints, and the thread that runs it all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runtime/cpu/hooks/game_rate.h"
#include "runtime/cpu/runtime.h"
#include "runtime/session/run_thread.h"
#include "runtime/session/session_flags.h"
#include "tests/session/run_fixture.h"
#include "tests/session/session_fakes.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// These flags are globals that outlive a test, and the party checkpoint test changes several of
// them, so the fixture clears them both before and after each test. A new session flag that a test
// here touches belongs in this list too.
void clear_session_flags() {
    exit_to_menu = false;
    demo_active = false;
    g_new_game_wipe = 0;
    g_new_game_hero.clear();
    g_online_saves_held = false;
    g_fast_boot = 0;
    g_console_style = ConsoleStyle{};
    qel_game_rate_60 = false;
}

// A file that can't be opened gives an empty vector, not an error, so callers assert the size
// before they index or slice the result.
std::vector<std::uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a fresh loop machine, cleared session flags and its own empty directory for the
// files that checkpoints write. Tests that need neither the flags nor the directory use a bare
// LoopRun instead.
class RunThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_session_flags();
        // Process id plus test name keeps test processes running side by side out of each other's
        // files. The name of a parameterised test contains a slash, so the path can be two levels
        // deep and needs create_directories.
        dir = fs::temp_directory_path() /
              ("qel_run_thread_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        clear_session_flags();
        fs::remove_all(dir);
    }

    test::LoopRun t;
    fs::path dir;
};

// ---- Slice options ----

struct PlanCase {
    // One row for plan_slice: the counters where the slice starts, the limits set on the run, then
    // the plan expected from them.
    const char* name;
    std::uint64_t cycles, instructions;
    // These are absolute counts, not spans. Zero turns off the cycle limit, the forced reset and
    // the arming cycle, while the instruction limit is turned off by kNone.
    std::uint64_t cycle_limit, instruction_limit, forced_reset, arming;
    // What is left from the current counters. A cycle budget of 0 means unbounded, but an
    // instruction budget of 0 is not allowed.
    std::uint64_t budget, instruction_budget;
    // Tells the loop why the slice was cut short: a flag is set when its event still lies ahead
    // and no cycle limit comes at or before the reset.
    bool reset_pending, arming_pending;
};

// All ones serves twice: as an instruction limit that is never reached, and as a stop address that
// matches no instruction while the breakpoint is unarmed.
constexpr std::uint64_t kNone = ~std::uint64_t{0};

class SliceBudget : public ::testing::TestWithParam<PlanCase> {};

// Plans a single slice without running it, so the arithmetic is checked apart from the loop. With
// 100 cycles done and a limit of 1000 the budget is 900; with 10 instructions done and a limit of
// 50 it is 40.
TEST_P(SliceBudget, FollowsTheLimits) {
    const PlanCase& c = GetParam();
    test::LoopRun t;
    t.machine->ctx.cycles = c.cycles;
    t.machine->ctx.instructions = c.instructions;
    t.run.slice_options.stop_pc = 0x80010004;
    t.run.cycle_limit = c.cycle_limit;
    t.run.instruction_limit = c.instruction_limit;
    t.run.forced_reset_cycle = c.forced_reset;
    t.run.breakpoint_arming_cycle = c.arming;
    const SlicePlan plan = plan_slice(t.run);
    EXPECT_EQ(plan.options.cycle_budget, c.budget);
    EXPECT_EQ(plan.options.instruction_budget, c.instruction_budget);
    EXPECT_NE(plan.options.instruction_budget, 0u);
    EXPECT_EQ(plan.reset_pending, c.reset_pending);
    EXPECT_EQ(plan.arming_pending, c.arming_pending);
    // Until the arming cycle has passed, the stop address is withheld from the slice; otherwise
    // the breakpoint would hit on an early pass through the same code.
    EXPECT_EQ(plan.options.stop_pc, c.arming_pending ? kNone : 0x80010004u);
    EXPECT_TRUE(plan.options.diagnostic_clock) << "the rest of the template is kept";
}

// A limit already reached gives a budget of 1, since 0 would lift the limit altogether. A reset
// must lie strictly before the cycle limit: 999 against 1000 is planned with budget 899, but 1000
// against 1000 is dropped and the budget stays 900. When several events are ahead the nearest sets
// the budget: reset at 200 and arming at 300 from cycle 100 give 100, with both flags set.
INSTANTIATE_TEST_SUITE_P(
    Table, SliceBudget,
    ::testing::Values(
        PlanCase{"no_limits", 100, 10, 0, kNone, 0, 0, 0, kNone - 10, false, false},
        PlanCase{"cycle_limit_ahead", 100, 10, 1000, 50, 0, 0, 900, 40, false, false},
        PlanCase{"cycle_limit_reached_gives_1", 1000, 10, 1000, 50, 0, 0, 1, 40, false, false},
        PlanCase{"cycle_limit_passed_gives_1", 1200, 10, 1000, 50, 0, 0, 1, 40, false, false},
        PlanCase{"instruction_limit_reached_gives_1", 100, 50, 0, 50, 0, 0, 0, 1, false, false},
        PlanCase{"forced_reset_before_the_limit", 100, 0, 1000, kNone, 400, 0, 300, kNone, true, false},
        PlanCase{"forced_reset_one_before_the_limit", 100, 0, 1000, kNone, 999, 0, 899, kNone, true, false},
        PlanCase{"forced_reset_at_the_limit_never", 100, 0, 1000, kNone, 1000, 0, 900, kNone, false, false},
        PlanCase{"forced_reset_without_a_limit", 100, 0, 0, kNone, 400, 0, 300, kNone, true, false},
        PlanCase{"forced_reset_passed", 500, 0, 0, kNone, 400, 0, 0, kNone, false, false},
        PlanCase{"arming_lowers_the_budget", 100, 0, 1000, kNone, 0, 300, 200, kNone, false, true},
        PlanCase{"arming_without_a_budget", 100, 0, 0, kNone, 0, 300, 200, kNone, false, true},
        PlanCase{"arming_beyond_the_budget", 100, 0, 200, kNone, 0, 300, 100, kNone, false, true},
        PlanCase{"arming_passed_keeps_the_stop_pc", 400, 0, 0, kNone, 0, 300, 0, kNone, false, false},
        PlanCase{"reset_before_arming", 100, 0, 0, kNone, 200, 300, 100, kNone, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The watch's check ends a slice when it comes before the slice's own end;
// a forced reset it comes before is planned again by a later slice.
TEST(SliceWatch, ComesBeforeTheLaterEnds) {
    // The slice starts at cycle 100 and the watch value is a span, so it asks for a budget of
    // 1000. A cycle limit of 600 leaves 500 and wins; a limit of 1100 leaves exactly 1000, and the
    // tie goes to the limit, leaving watch_pending false.
    struct Case {
        const char* name;
        std::uint64_t cycle_limit, forced_reset, watch;
        std::uint64_t budget;
        bool watch_pending, reset_pending;
    } cases[] = {
        {"alone", 0, 0, 1000, 1000, true, false},
        {"before_the_cycle_limit", 5000, 0, 1000, 1000, true, false},
        {"the_cycle_limit_first", 600, 0, 1000, 500, false, false},
        {"at_the_cycle_limit", 1100, 0, 1000, 1000, false, false},
        {"before_a_forced_reset", 0, 3000, 1000, 1000, true, false},
        {"a_forced_reset_first", 0, 600, 1000, 500, false, true},
        {"no_watch_without_its_span", 0, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopRun t;
        t.machine->ctx.cycles = 100;
        t.run.cycle_limit = c.cycle_limit;
        t.run.forced_reset_cycle = c.forced_reset;
        t.run.watch_cycles = c.watch;
        // The callback is set in every row, so the last row shows that a span of 0 alone turns the
        // watch off. plan_slice is only asked for a plan here; the answer of the callback plays no
        // part.
        t.run.watch = [] { return false; };
        const SlicePlan plan = plan_slice(t.run);
        EXPECT_EQ(plan.options.cycle_budget, c.budget);
        EXPECT_EQ(plan.watch_pending, c.watch_pending);
        EXPECT_EQ(plan.reset_pending, c.reset_pending);
    }
}

// ---- The loop ----

TEST_F(RunThreadTest, InstructionLimitEndsTheRun) {
    t.run.instruction_limit = 5000;
    const RunResult r = run_game(t.run);
    EXPECT_EQ(r.kind, "instruction_budget");
    // A limit that ends on a branch still runs its delay slot, one more.
    const recomp_context& c = t.machine->ctx;
    ASSERT_TRUE(c.instructions == 5000u || c.instructions == 5001u) << c.instructions;
    if (c.instructions == 5001u) {
        uint32_t branch = 0;
        // When the delay slot ran as the extra instruction, last_pc points at it and the branch
        // sits 4 bytes earlier. The mask drops the segment bits of the guest address, so that
        // 0x80010004 becomes the RAM offset 0x10004.
        std::memcpy(&branch, t.machine->ram.data() + ((c.last_pc - 4) & 0x1FFFFFFCu), 4);
        EXPECT_EQ((qel_step_flags(branch) >> 8) & 1, 1u) << "the 5000th instruction is a branch";
    }
}

TEST_F(RunThreadTest, ForcedResetIsTakenOnce) {
    // A reset needs the native boot to restart the game; without it a system_reset stop would end
    // the run, as the UnclaimedStop cases show.
    t.native_boot();
    t.run.forced_reset_cycle = 1000;
    testing::internal::CaptureStdout();
    const RunResult r = run_game(t.run);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.kind, "instruction_budget");
    EXPECT_EQ(t.boot_images.size(), 1u);
    // Taking the reset zeroes its cycle, which is what keeps later slices from planning it again.
    // The run then carries on until the instruction limit ends it.
    EXPECT_EQ(t.run.forced_reset_cycle, 0u);
    EXPECT_EQ(t.run.reset.reset_count, 1u);
    EXPECT_NE(out.find("Board reset 1 (forced by a test) at game time 4e-06 s; restarting from "
                       "the boot hand-off\n"),
              std::string::npos)
        << out;
}

TEST_F(RunThreadTest, ForcedResetBeyondTheCycleLimitIsNeverTaken) {
    t.native_boot();
    t.run.cycle_limit = 500;
    // The run ends at cycle 500, so the reset at 1000 must neither fire nor stretch the run. An
    // empty boot_images shows that no restart took place.
    t.run.forced_reset_cycle = 1000;
    const RunResult r = run_game(t.run);
    EXPECT_EQ(r.kind, "cycle_slice");
    EXPECT_TRUE(t.boot_images.empty());
}

TEST_F(RunThreadTest, BreakpointIsArmedAtItsCycle) {
    // The address lies inside the guest loop, so the code passes it over and over before cycle
    // 1000. Only the arming rule puts off the stop.
    t.run.slice_options.stop_pc = test::kLoopPc + 4;
    t.run.breakpoint_arming_cycle = 1000;
    testing::internal::CaptureStdout();
    const RunResult r = run_game(t.run);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.kind, "breakpoint");
    EXPECT_EQ(r.pc, test::kLoopPc + 4);
    EXPECT_GE(r.cycles, 1000u);
    // Slices end on an instruction, possibly a little past the planned cycle. The prefix without
    // its last digit accepts 1000 to 1009; the exact arming cycle is checked in the second half of
    // the message.
    EXPECT_EQ(out.rfind("Breakpoint armed at cycle 100", 0), 0u) << out;
    EXPECT_NE(out.find(" (--stop-before-pc-after-cycle 1000)\n"), std::string::npos) << out;
}

TEST_F(RunThreadTest, TheWatchIsAskedEverySpanUntilItEndsTheRun) {
    int asked = 0;
    std::vector<std::uint64_t> at;
    t.run.watch_cycles = 1000;
    t.run.watch = [&] {
        at.push_back(t.machine->ctx.cycles);
        // The first two answers let the run go on and the third ends it, which comes back as
        // user_exit and not as a cycle slice.
        return ++asked == 3;
    };
    const RunResult r = run_game(t.run);
    EXPECT_EQ(r.kind, "user_exit");
    ASSERT_EQ(at.size(), 3u);
    // Each check starts a new span, and a slice may overshoot its budget, so the gap between two
    // checks is at least 1000 cycles but not exactly 1000.
    for (std::size_t k = 1; k < at.size(); ++k) EXPECT_GE(at[k] - at[k - 1], 1000u) << k;
}

TEST_F(RunThreadTest, TheCycleLimitEndsAWatchThatNeverEndsTheRun) {
    t.native_boot();
    int asked = 0;
    t.run.cycle_limit = 5500;
    // Falls between the second check, due around 2000, and the third, due around 3000. Slices cut
    // short for the watch must not lose the reset.
    t.run.forced_reset_cycle = 2500;
    t.run.watch_cycles = 1000;
    t.run.watch = [&] {
        ++asked;
        return false;
    };
    testing::internal::CaptureStdout();
    const RunResult r = run_game(t.run);
    testing::internal::GetCapturedStdout();
    // Slices that end for the watch or the reset also stop on their cycle budget, but the loop
    // carries on after those. Only the slice that uses up the cycle limit gives cycle_slice as the
    // result.
    EXPECT_EQ(r.kind, "cycle_slice");
    EXPECT_GE(r.cycles, 5500u);
    EXPECT_EQ(t.run.reset.reset_count, 1u) << "the forced reset between two checks is still taken";
    EXPECT_GE(asked, 3);
}

TEST_F(RunThreadTest, CycleSliceBeforeTheArmingCycleEndsTheRun) {
    t.run.slice_options.stop_pc = test::kLoopPc + 4;
    t.run.breakpoint_arming_cycle = 1000;
    // The limit comes before the arming cycle, so the loop must not take the end of this slice for
    // the moment to arm the breakpoint. The run ends with the breakpoint still off.
    t.run.cycle_limit = 500;
    const RunResult r = run_game(t.run);
    EXPECT_EQ(r.kind, "cycle_slice");
    EXPECT_LT(r.cycles, 1000u);
}

TEST(RunThreadDispatch, DispatchesEveryOrderlyStopKind) {
    std::vector<std::string_view> kinds = dispatched_stop_kinds();
    // The order of the dispatch table is not part of the contract, so both sides are compared
    // sorted. The match is exact: a stop kind added to or removed from the dispatch has to be
    // changed here as well.
    std::sort(kinds.begin(), kinds.end());
    const std::vector<std::string_view> expected = {
        "attract_demo_checkpoint", "attract_demo_enter", "attract_demo_leave", "attract_demo_prepared",
        "boot_rom_entry", "castle_checkpoint", "cycle_slice", "flyover_checkpoint", "flyover_done",
        "network_checkpoint", "replay_checkpoint", "system_reset", "user_exit"};
    EXPECT_EQ(kinds, expected);
}

// Without their collaborators (no platform, caches, demos or native boot) the
// stops end the run and are its result; other kinds always do.
class UnclaimedStop : public RunThreadTest, public ::testing::WithParamInterface<const char*> {};

// raise_once makes the guest loop raise one stop of the given kind. The same kind must come back
// as the result of the run.
TEST_P(UnclaimedStop, EndsTheRun) {
    t.raise_once(GetParam());
    const RunResult r = run_game(t.run);
    EXPECT_EQ(r.kind, GetParam());
    // So few instructions prove that the run ended at the stop itself and did not go on to its
    // instruction limit.
    EXPECT_LT(r.instructions, 10u);
    // Pacing is re-anchored only when play goes on after a pause; a run that ends here must leave
    // the flag alone.
    EXPECT_FALSE(t.run.rebase_pacing.load());
}

// The last two kinds, castle_timeout and guest_crash, are not in the dispatch at all. The others
// are dispatched but find nobody to serve them, and both ways must end alike.
INSTANTIATE_TEST_SUITE_P(Kinds, UnclaimedStop,
                         ::testing::Values("attract_demo_checkpoint", "attract_demo_enter", "attract_demo_leave",
                                           "attract_demo_prepared", "castle_checkpoint", "flyover_checkpoint",
                                           "flyover_done", "network_checkpoint", "user_exit", "boot_rom_entry",
                                           "system_reset", "castle_timeout", "guest_crash"));

// One action returned by the demo handler and what the loop must make of it. A result of
// instruction_budget means the stop was served and the guest ran on to its limit.
struct DemoCase {
    const char* name;
    StopAction action;
    const char* result;
    bool rebase;
};

class AttractDemoStop : public RunThreadTest, public ::testing::WithParamInterface<DemoCase> {};

TEST_P(AttractDemoStop, IsServedThroughItsHandler) {
    const DemoCase& c = GetParam();
    std::vector<std::string> seen;
    // The handler sees the stop before the loop acts on it, and its return value alone decides
    // whether the run goes on, re-anchors its pacing or ends.
    t.run.attract_demo_stop = [&](RunContext&, RunResult& r) {
        seen.push_back(r.kind);
        return c.action;
    };
    t.raise_once("attract_demo_enter");
    const RunResult r = run_game(t.run);
    EXPECT_EQ(seen, (std::vector<std::string>{"attract_demo_enter"}));
    EXPECT_EQ(r.kind, c.result);
    EXPECT_EQ(t.run.rebase_pacing.load(), c.rebase);
    if (c.action == StopAction::end_as_user_exit) {
        EXPECT_EQ(r.message, "test stop") << "only the kind is replaced";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, AttractDemoStop,
    ::testing::Values(DemoCase{"serve", StopAction::serve, "instruction_budget", false},
                      DemoCase{"serve_and_reanchor", StopAction::serve_and_reanchor, "instruction_budget", true},
                      DemoCase{"end_as_user_exit", StopAction::end_as_user_exit, "user_exit", false},
                      DemoCase{"end", StopAction::end, "attract_demo_enter", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Replay checkpoints ----

TEST_F(RunThreadTest, RawReplayCheckpointHoldsTheBaseCycleThenTheCheckpoint) {
    // The base cycle goes into the file only while an input replay is active; the next test leaves
    // this off and gets eight zero bytes.
    t.run.input_replay_active = true;
    // Eight different bytes make the byte order visible: the file must start with 8, 7, 6 and so
    // on down to 1, which is little-endian.
    t.run.replay_base_cycle = 0x0102030405060708ull;
    t.run.replay_checkpoint_raw = true;
    t.run.replay_checkpoints = {{100, dir / "a.ckpt"}};
    t.raise_once("replay_checkpoint");
    testing::internal::CaptureStdout();
    const RunResult r = run_game(t.run);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.kind, "instruction_budget");
    // The index moves on after a write, so the next replay checkpoint stop takes the next entry of
    // the list.
    EXPECT_EQ(t.run.replay_checkpoint_index, 1u);
    const std::vector<std::uint8_t> file = file_bytes(dir / "a.ckpt");
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 8),
              (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    Machine other(8 << 20);
    other.options = t.run.slice_options;   // the checkpoint carries the run's clock profile
    // Skips the 8-byte base cycle. Loading into a second machine proves that the remaining bytes
    // form a complete checkpoint, not just a plausible size.
    EXPECT_NO_THROW(other.load_network_state(std::vector<std::uint8_t>(file.begin() + 8, file.end()), true))
        << "the rest is the machine checkpoint itself";
    EXPECT_NE(out.find("Replay checkpoint: game time "), std::string::npos);
    EXPECT_NE(out.find(" s written (" + std::to_string(file.size()) + " bytes)\n"), std::string::npos) << out;
}

TEST_F(RunThreadTest, ReplayCheckpointIsCompressedUnlessRaw) {
    t.run.replay_checkpoints = {{100, dir / "a.ckpt"}};
    t.run.compress_checkpoint = [](const std::vector<std::uint8_t>& c) {
        std::vector<std::uint8_t> z = {'Q', 'E', 'Z', '1'};
        // Output of a known, tiny length: 4 marker bytes and this one, behind the 8 bytes of the
        // base cycle, make the 13 bytes that the message and the file size must both show.
        z.push_back(static_cast<std::uint8_t>(c.size() & 0xFF));
        return z;
    };
    t.raise_once("replay_checkpoint");
    testing::internal::CaptureStdout();
    run_game(t.run);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Replay checkpoint: game time 0 s written (13 bytes)\n");
    const std::vector<std::uint8_t> file = file_bytes(dir / "a.ckpt");
    ASSERT_EQ(file.size(), 13u);
    // The base cycle stays uncompressed in front, so the compressed data starts at offset 8.
    EXPECT_EQ(file[8], 'Q');
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 8), std::vector<std::uint8_t>(8, 0))
        << "no input replay: base cycle 0";
}

TEST_F(RunThreadTest, ReplayCheckpointFailuresEndTheRunThread) {
    // The list of checkpoints is empty, so the stop has no path to write to. That is an error
    // which leaves run_game as an exception, not a stop kind in the result.
    t.raise_once("replay_checkpoint");
    EXPECT_THROW(run_game(t.run), std::runtime_error) << "no entry left";
    // Each failure gets a new LoopRun, because the exception leaves the previous run in the middle
    // of its stop.
    test::LoopRun u;
    u.run.replay_checkpoints = {{100, dir / "b.ckpt"}};
    u.raise_once("replay_checkpoint");
    EXPECT_THROW(run_game(u.run), std::runtime_error) << "no compression";
    // Compression fails before the output is opened, so not even an empty file is left behind.
    EXPECT_FALSE(fs::exists(dir / "b.ckpt"));
    test::LoopRun v;
    // Raw mode takes the missing compressor out of play; the only thing left to throw is the
    // guard, which knows the target path as an input of the run.
    v.run.replay_checkpoint_raw = true;
    v.run.replay_checkpoints = {{100, dir / "c.ckpt"}};
    v.machine->output_guard.add_input((dir / "c.ckpt").string(), "disk image", false);
    v.raise_once("replay_checkpoint");
    EXPECT_THROW(run_game(v.run), std::runtime_error) << "an input of the run is never overwritten";
}

// ---- Fast-boot checkpoints ----

class FakeCaches : public BootCheckpointCaches {
public:
    void save_castle(const std::vector<std::uint8_t>& c) override {
        // Throws before storing, so a failed save leaves the castle bytes empty, as a full disk
        // would.
        if (fail) throw std::runtime_error("disk full");
        castle = c;
    }
    // The key the castle cache was saved under and the key this run computes. They are equal by
    // default, which lets fly-over checkpoints be saved; a test makes them differ to have the run
    // end.
    std::string castle_stored_key() override { return stored_key; }
    std::string castle_key() override { return key; }
    void save_flyover(int realm, const std::vector<std::uint8_t>& c) override {
        flyover_realms.push_back(realm);
        flyover = c;
    }
    bool fail = false;
    std::vector<std::uint8_t> castle, flyover;
    std::vector<int> flyover_realms;
    std::string stored_key = "k", key = "k";
};

// Whether the run only prepares the castle cache, whether fly-overs are wanted too, and how the
// run must then end.
struct CastleCase {
    const char* name;
    bool preparing, flyovers;
    const char* result;
    bool flyover_phase;
};

class CastleCheckpoint : public RunThreadTest, public ::testing::WithParamInterface<CastleCase> {};

TEST_P(CastleCheckpoint, SavesThenEndsOrEntersTheFlyoverPhase) {
    const CastleCase& c = GetParam();
    FakeCaches caches;
    t.run.caches = &caches;
    t.run.preparing_castle = c.preparing;
    t.run.flyovers_wanted = c.flyovers;
    t.raise_once("castle_checkpoint");
    testing::internal::CaptureStdout();
    const RunResult r = run_game(t.run);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fast boot: saved castle checkpoint\n");
    EXPECT_EQ(r.kind, c.result);
    EXPECT_EQ(t.run.flyover_phase, c.flyover_phase);
    EXPECT_TRUE(t.run.checkpoint_saved);
    EXPECT_FALSE(caches.castle.empty());
    // A run that goes on must re-anchor its pacing, because saving took real time during which the
    // guest stood still. A run that ends has nothing left to pace.
    EXPECT_EQ(t.run.rebase_pacing.load(), std::string(c.result) != "user_exit");
}

// Only a preparer that wants no fly-overs ends at the castle. With fly-overs wanted the run enters
// their phase whether it prepares or plays, and plain play just goes on.
INSTANTIATE_TEST_SUITE_P(Table, CastleCheckpoint,
                         ::testing::Values(CastleCase{"preparer_done", true, false, "user_exit", false},
                                           CastleCase{"preparer_then_flyovers", true, true, "instruction_budget", true},
                                           CastleCase{"play_with_flyovers", false, true, "instruction_budget", true},
                                           CastleCase{"play_only", false, false, "instruction_budget", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunThreadTest, CastleCacheWriteFailureIsLoggedAndPlayGoesOn) {
    FakeCaches caches;
    caches.fail = true;
    t.run.caches = &caches;
    t.raise_once("castle_checkpoint");
    testing::internal::CaptureStderr();
    const RunResult r = run_game(t.run);
    // The cache only speeds up a later boot, so a failed write costs a log line and not the
    // session. The interpreter's own notes on stderr are filtered out before the comparison.
    EXPECT_EQ(test::without_interpreter_notes(testing::internal::GetCapturedStderr()), "Castle cache write skipped: disk full\n");
    EXPECT_EQ(r.kind, "instruction_budget");
    EXPECT_FALSE(t.run.checkpoint_saved);
}

TEST_F(RunThreadTest, FlyoverCheckpointSavesCompressedAndClearsTheRealm) {
    FakeCaches caches;
    // One bit per realm still to be saved, and the ready mark. Saving realm 3 clears bit 3: 0xFF
    // without 0x08 leaves 0xF7.
    FlyoverDirectorMarks marks{0xFFu, true};
    t.run.caches = &caches;
    t.run.flyover_director = &marks;
    t.run.current_realm = 3;
    t.run.compress_checkpoint = [](const std::vector<std::uint8_t>&) { return std::vector<std::uint8_t>{'Z'}; };
    const std::uint32_t level = 0x1A2B;
    // The handler reads the level number for its message from this word of guest RAM, so it has to
    // be in place before the run starts.
    std::memcpy(t.machine->ram.data() + 0x155618, &level, 4);
    t.raise_once("flyover_checkpoint");
    testing::internal::CaptureStdout();
    const RunResult r = run_game(t.run);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fast boot: saved fly-over checkpoint of realm 3 (level 0x1a2b)\n");
    EXPECT_EQ(r.kind, "instruction_budget");
    EXPECT_EQ(caches.flyover_realms, (std::vector<int>{3}));
    EXPECT_EQ(caches.flyover, (std::vector<std::uint8_t>{'Z'}));
    EXPECT_EQ(marks.pending_realms, 0xF7u);
    EXPECT_FALSE(marks.ready);
    // -1 stands for no realm under way, which keeps the finished realm from being saved a second
    // time.
    EXPECT_EQ(t.run.current_realm, -1);
    EXPECT_TRUE(t.run.rebase_pacing.load());
}

TEST_F(RunThreadTest, FlyoverCheckpointWriteFailureStillClearsTheRealm) {
    FakeCaches caches;
    FlyoverDirectorMarks marks{0x3u, true};
    t.run.caches = &caches;
    t.run.flyover_director = &marks;
    t.run.current_realm = 1;
    // No compressor is set, so the save fails before it reaches the cache.
    t.raise_once("flyover_checkpoint");
    testing::internal::CaptureStderr();
    const RunResult r = run_game(t.run);
    EXPECT_EQ(test::without_interpreter_notes(testing::internal::GetCapturedStderr()),
              "Fly-over checkpoint write skipped: checkpoint compression is not available\n");
    EXPECT_EQ(r.kind, "instruction_budget");
    // Realm 1 is bit 1, so 0x3 becomes 0x1 even though nothing was saved. A realm that can't be
    // written must not stay pending, or the run would keep waiting for it.
    EXPECT_EQ(marks.pending_realms, 0x1u);
    EXPECT_FALSE(t.run.checkpoint_saved);
}

TEST_F(RunThreadTest, FlyoverCheckpointEndsWhenTheCastleCacheCarriesAnotherKey) {
    FakeCaches caches;
    // Fly-over checkpoints belong to the castle checkpoint of the same key. With "other" stored
    // against "k", the run must end before it saves one that matches no castle.
    caches.stored_key = "other";
    t.run.caches = &caches;
    t.run.current_realm = 2;
    t.raise_once("flyover_checkpoint");
    const RunResult r = run_game(t.run);
    EXPECT_EQ(r.kind, "user_exit");
    EXPECT_TRUE(caches.flyover_realms.empty());
}

TEST_F(RunThreadTest, FlyoverDoneWritesTheSetRecordAndEnds) {
    FakeCaches caches;
    caches.key = std::string(64, 'a');
    t.run.caches = &caches;
    t.run.flyover_set_record_path = dir / "flyover-boot.done";
    t.raise_once("flyover_done");
    testing::internal::CaptureStdout();
    const RunResult r = run_game(t.run);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fast boot: fly-over checkpoints ready\n");
    EXPECT_EQ(r.kind, "user_exit");
    const std::vector<std::uint8_t> record = file_bytes(dir / "flyover-boot.done");
    // The record is the bare castle key, all 64 characters with no line end, so a later comparison
    // with the key can be exact.
    EXPECT_EQ(std::string(record.begin(), record.end()), caches.key);
}

// ---- Party synchronisation ----

TEST_F(RunThreadTest, NetworkCheckpointExchangesStateInArcadeBehaviour) {
    test::FakeBackend platform;
    // The platform reports that it is synchronising twice, so the handler has to go through two
    // rounds before play resumes.
    platform.synchronizing_calls = 2;
    t.run.platform = &platform;
    int party_resets = 0, tracking_resets = 0;
    t.run.reset_party_clock = [&] { ++party_resets; };
    t.run.reset.services.reset_tracking = [&] { ++tracking_resets; };
    std::vector<std::string> demo_stops;
    t.run.attract_demo_stop = [&](RunContext&, RunResult& r) {
        demo_stops.push_back(r.kind);
        return StopAction::serve;
    };
    // A demo is playing when the party forms, so the handler must first leave it through the demo
    // handler, as an attract_demo_leave stop.
    demo_active = true;
    // Feeds what the producer saves straight back to the consumer, so this one machine plays host
    // and guest in each round. Two rounds with two ends each give the 4 party clock resets
    // expected below.
    platform.checkpoint_work = [](const auto& producer, const auto& consumer) { consumer(*producer()); };
    // Console settings that differ from arcade behaviour, along with the 60 Hz rate and the
    // doubled CPU clock below. Machines in a party must run alike, so all of them have to be back
    // at their arcade values afterwards.
    g_console_style.free_play = true;
    g_console_style.health_gold_cost = 2.5f;
    qel_game_rate_60 = true;
    const std::uint32_t clock_hz = 100000000, rate = 3000;
    std::memcpy(t.machine->ram.data() + 0x21D300, &clock_hz, 4);
    std::memcpy(t.machine->ram.data() + 0x21D308, &rate, 4);
    // The two guest words hold figures for the doubled clock. Going back to multiplier 1 has to
    // halve them as well, 100000000 to 50000000 and 3000 to 1500, or the game would keep time
    // against a clock that no longer runs.
    t.machine->set_cpu_clock_multiplier(2);
    t.raise_once("network_checkpoint");
    const RunResult r = run_game(t.run);
    EXPECT_EQ(r.kind, "instruction_budget");
    EXPECT_EQ(demo_stops, (std::vector<std::string>{"attract_demo_leave"}));
    EXPECT_EQ(platform.checkpoint_rounds, 2);
    EXPECT_EQ(party_resets, 4) << "producer and consumer each reset the party clock";
    EXPECT_EQ(tracking_resets, 2);
    EXPECT_FALSE(g_console_style.free_play);
    EXPECT_EQ(g_console_style.health_gold_cost, 0.0f);
    EXPECT_TRUE(g_console_style.continue_countdown);
    EXPECT_FALSE(qel_game_rate_60);
    EXPECT_EQ(t.machine->cpu_clock_divisor, 5u) << "clock multiplier 1";
    std::uint32_t v;
    std::memcpy(&v, t.machine->ram.data() + 0x21D300, 4);
    EXPECT_EQ(v, 50000000u);
    std::memcpy(&v, t.machine->ram.data() + 0x21D308, 4);
    EXPECT_EQ(v, 1500u);
    EXPECT_TRUE(t.run.rebase_pacing.load());
}

TEST_F(RunThreadTest, TheHostsNextSynchronizationSavesOnlyThePagesWrittenSince) {
    party_checkpoint_produce(t.run);
    EXPECT_GE(t.run.saves.copied_bytes(), t.machine->ram.size()) << "the first save copies everything";
    const std::size_t ram = t.machine->ram.size();
    // Three words in three different 4 KiB pages, the last at the very end of RAM. They are
    // changed directly in host memory, so the save has to notice writes that no guest instruction
    // made.
    for (const std::size_t at : {std::size_t{0x1000}, std::size_t{0x123456}, ram - 4}) t.machine->ram.data()[at] ^= 0x5A;
    const std::vector<std::uint8_t>& saved = party_checkpoint_produce(t.run);
    // Counts the latest save alone: 3 pages of 4096 bytes, 12288 in all.
    EXPECT_EQ(t.run.saves.copied_bytes(), 3u * 4096);
    // Copying less must not change the result; a page missed by the tracking would show up here as
    // stale bytes.
    EXPECT_EQ(saved, t.machine->save_network_state()) << "byte for byte a fresh save";
}

TEST_F(RunThreadTest, NetworkCheckpointWaitEndsWhenTheWindowCloses) {
    test::FakeBackend platform;
    // Far more calls than a test could sit through, so only the closing window can end the wait.
    platform.synchronizing_calls = 1000000;
    t.run.platform = &platform;
    t.run.input_quit = [] { return true; };
    t.raise_once("network_checkpoint");
    const RunResult r = run_game(t.run);
    EXPECT_EQ(platform.checkpoint_rounds, 0);
    // The closed window ends the wait but not the run: the handler returns and the guest loop goes
    // on to its instruction limit.
    EXPECT_EQ(r.kind, "instruction_budget");
}

// ---- The thread ----

TEST(RunThreadStart, RunsTheBodyOnItsOwnThreadAndHandsBackResultOrError) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran_on;
    // The result comes back through a future. get() waits for the thread, which is why ran_on can
    // be read after it without a lock.
    auto ok = run_thread_start([&] {
        ran_on = std::this_thread::get_id();
        RunResult r;
        r.kind = "user_exit";
        return r;
    });
    EXPECT_EQ(ok.get().kind, "user_exit");
    EXPECT_NE(ran_on, caller);
    // An exception on the run thread must not end the process; it is kept and thrown again from
    // get() on the caller's thread, with its type intact.
    auto failed = run_thread_start([]() -> RunResult { throw std::invalid_argument("instruction budget must be nonzero"); });
    EXPECT_THROW(failed.get(), std::invalid_argument);
}

TEST(RunThreadStart, RunsAGameToItsEnd) {
    test::LoopRun t;
    t.run.instruction_limit = 2000;
    // The body uses t by reference from the other thread, so t has to outlive the run. The get()
    // below waits for the end before t goes out of scope.
    auto result = run_thread_start([&] { return run_game(t.run); });
    EXPECT_EQ(result.get().kind, "instruction_budget");
}

}  // namespace
}  // namespace qel
