// Accepted idle loops: running the four polling loops natively, and skipping
// their iterations from the checked step, leaves exactly the state, guest RAM
// and counters that stepping every instruction leaves.
#include "tests/cpu/idle_fixture.h"

namespace qel_test {
namespace {

constexpr Accel kStepped{false, false};
constexpr Accel kFastForward{true, false};
constexpr Accel kRunner{true, true};

// One scenario: a loop, the guest state it starts from, and the limits of the
// run. Each is run stepped and accelerated, each on a fresh bench.
struct Scenario {
    const char* name;
    const IdleLoop* loop;
    uint64_t period;             // bus ticks between device events (0 = none)
    void (*setup)(IdleBench&);
    uint64_t instruction_room;   // instruction budget from the start
    uint32_t bias = 0;
};

void field_wait_three_events(IdleBench& b) {
    b.poke(0x21CC94, 100);
    b.ctx->gpr[a0] = 100;
    b.ctx->gpr[v1] = 3;   // leaves once three events have advanced the tick
    b.ctx->gpr[a1] = 0x80220000;
}
void field_wait_exits_at_once(IdleBench& b) {
    field_wait_three_events(b);
    b.ctx->gpr[v1] = 0;
}
void field_wait_negative_difference(IdleBench& b) {
    b.poke(0x21CC94, 5);
    b.ctx->gpr[a0] = 7;   // difference -2 sign-extended
    b.ctx->gpr[v1] = 0;
    b.ctx->gpr[a1] = 0x80220000;
}
void field_wait_linked(IdleBench& b) {
    field_wait_three_events(b);
    b.ctx->ll_bit = 1;
    b.ctx->ll_address = 0x21CC84;   // same 32-byte block as the stored word
}
void field_wait_linked_elsewhere(IdleBench& b) {
    field_wait_three_events(b);
    b.ctx->ll_bit = 1;
    b.ctx->ll_address = 0x21CCA0;
}
void swap_wait(IdleBench& b) {
    b.poke(0x21CC40, 7);
    b.poke(0x21CC80, 6);
    b.ctx->gpr[a2] = 0x80220000;
    b.ctx->gpr[a0] = 0x80220000;
}
void swap_wait_equal(IdleBench& b) {
    swap_wait(b);
    b.poke(0x21CC80, 7);
}
void swap_wait_kseg1_data(IdleBench& b) {
    swap_wait(b);
    b.ctx->gpr[a2] = 0xA0220000;
}
void tick_change(IdleBench& b) {
    b.poke(0x21CC94, 41);
    b.ctx->gpr[s0] = 41;
    b.ctx->gpr[v1] = 0x80220000;
}
void tick_change_already(IdleBench& b) {
    tick_change(b);
    b.ctx->gpr[s0] = 40;
}
void count_delay(IdleBench& b) {
    b.ctx->gpr[v0] = 0x1000;   // the Count read before the loop
    b.ctx->gpr[v1] = 0x1001;
    b.ctx->gpr[a0] = 5000;
}
void count_delay_odd_phase(IdleBench& b) {
    count_delay(b);
    b.ctx->count_phase = 1;
    b.ctx->gpr[a0] = 777;
}
void count_delay_zero(IdleBench& b) {
    count_delay(b);
    b.ctx->gpr[a0] = 0;
}
void count_delay_negative_bound(IdleBench& b) {
    // a0 >= 2^31: the loop continues until v1 - v0 turns negative as a 32-bit
    // value; it starts just below that point.
    b.ctx->cp0[kCp0Count] = 0x7FFF0000;
    b.ctx->gpr[v0] = 0xFFFFFFFFFFFF1000ull;   // Count - v0 = 0x7FFFF000
    b.ctx->gpr[v1] = 0xFFFFFFFFFFFF1000ull;
    b.ctx->gpr[a0] = 0x90000000;
}
void count_delay_huge_bound(IdleBench& b) {
    // a0 above 2^64 - 2^31: the loop leaves once v1 - v0 reaches its low word.
    count_delay_negative_bound(b);
    b.ctx->gpr[a0] = 0xFFFFFFFF80001000ull;
}
void count_delay_wraps(IdleBench& b) {
    b.ctx->cp0[kCp0Count] = 0xFFFFF000;
    b.ctx->gpr[v0] = 0xFFFFFFFFFFFFF000ull;
    b.ctx->gpr[v1] = 0xFFFFFFFFFFFFF000ull;
    b.ctx->gpr[a0] = 0x3000;
}
void timer_fires(IdleBench& b) {
    field_wait_three_events(b);
    b.ctx->timer_armed = 1;
    b.ctx->timer_deadline = 1234;
}
void timer_interrupt(IdleBench& b) {
    count_delay(b);
    b.ctx->timer_armed = 1;
    b.ctx->timer_deadline = 4321;
    b.ctx->cp0[kCp0Status] = 0x8001;   // IE with IM7: the timer interrupt is taken
}
void host_poll(IdleBench& b) {
    field_wait_three_events(b);
    b.m.host_poll = [] { return true; };
    b.m.next_host_poll = 1000;
}
void cycle_slice(IdleBench& b) {
    swap_wait(b);
    b.m.cycle_budget_end = 2222;
}
void eager_bus(IdleBench& b) {
    field_wait_three_events(b);
    b.m.lazy_bus_clock_active = false;
}
void eager_clock(IdleBench& b) {
    tick_change(b);
    b.m.lazy_cpu_clock_active = false;
    b.m.lazy_bus_clock_active = false;
}
void eager_count_delay(IdleBench& b) {
    count_delay(b);
    b.m.lazy_cpu_clock_active = false;
    b.m.lazy_bus_clock_active = false;
}
void breakpoint_in_loop(IdleBench& b) {
    field_wait_three_events(b);
    b.m.options.stop_pc = kLoopA.head + 12;
}
void slow_divisor(IdleBench& b) {
    swap_wait(b);
    b.m.cpu_clock_divisor = 15;
    b.ctx->bus_tick_remainder = 11;
}

const Scenario kScenarios[] = {
    {"field_wait_events", &kLoopA, 20000, field_wait_three_events, 10'000'000},
    {"field_wait_short_period", &kLoopA, 7, field_wait_three_events, 10'000'000},
    {"field_wait_exits_at_once", &kLoopA, 20000, field_wait_exits_at_once, 10'000'000},
    {"field_wait_negative", &kLoopA, 20000, field_wait_negative_difference, 10'000'000},
    {"field_wait_ll_cleared", &kLoopA, 20000, field_wait_linked, 10'000'000},
    {"field_wait_ll_stop_before_store", &kLoopA, 0, field_wait_linked, 73},
    {"field_wait_ll_kept", &kLoopA, 20000, field_wait_linked_elsewhere, 10'000'000},
    {"field_wait_kseg1", &kLoopA, 20000, field_wait_three_events, 10'000'000, 0x20000000},
    {"field_wait_budget_mid_iteration", &kLoopA, 0, field_wait_three_events, 100'003},
    {"field_wait_budget_small", &kLoopA, 0, field_wait_three_events, 12},
    {"field_wait_timer", &kLoopA, 20000, timer_fires, 10'000'000},
    {"field_wait_host_poll", &kLoopA, 20000, host_poll, 10'000'000},
    {"field_wait_eager_bus", &kLoopA, 20000, eager_bus, 10'000'000},
    {"field_wait_breakpoint", &kLoopA, 20000, breakpoint_in_loop, 10'000'000},
    {"swap_wait", &kLoopB, 30001, swap_wait, 10'000'000},
    {"swap_wait_equal", &kLoopB, 30001, swap_wait_equal, 10'000'000},
    {"swap_wait_kseg1_data", &kLoopB, 30001, swap_wait_kseg1_data, 10'000'000},
    {"swap_wait_cycle_slice", &kLoopB, 30001, cycle_slice, 10'000'000},
    {"swap_wait_divisor_15", &kLoopB, 999, slow_divisor, 10'000'000},
    {"swap_wait_kseg1", &kLoopB, 30001, swap_wait, 10'000'000, 0x20000000},
    {"tick_change", &kLoopC, 50000, tick_change, 10'000'000},
    {"tick_change_already", &kLoopC, 50000, tick_change_already, 10'000'000},
    {"tick_change_eager_clock", &kLoopC, 5000, eager_clock, 10'000'000},
    {"tick_change_budget", &kLoopC, 0, tick_change, 200'002},
    {"count_delay", &kLoopD, 3000, count_delay, 10'000'000},
    {"count_delay_no_device", &kLoopD, 0, count_delay, 10'000'000},
    {"count_delay_odd_phase", &kLoopD, 0, count_delay_odd_phase, 10'000'000},
    {"count_delay_zero", &kLoopD, 0, count_delay_zero, 10'000'000},
    {"count_delay_negative_bound", &kLoopD, 0, count_delay_negative_bound, 10'000'000},
    {"count_delay_huge_bound", &kLoopD, 0, count_delay_huge_bound, 10'000'000},
    {"count_delay_wraps", &kLoopD, 0, count_delay_wraps, 10'000'000},
    {"count_delay_timer_interrupt", &kLoopD, 0, timer_interrupt, 10'000'000},
    {"count_delay_budget", &kLoopD, 0, count_delay, 1003},
    {"count_delay_eager_clock", &kLoopD, 0, eager_count_delay, 10'000'000},
    {"count_delay_kseg1", &kLoopD, 3000, count_delay, 10'000'000, 0x20000000},
};

Outcome run_scenario(const Scenario& s, Accel accel, uint64_t* runner_entries = nullptr) {
    IdleBench b(s.period);
    s.setup(b);
    b.m.instruction_budget_end = b.ctx->instructions + s.instruction_room;
    Outcome o = b.run(*s.loop, accel, s.bias);
    if (runner_entries) *runner_entries = b.m.idle_runner_entries;
    return o;
}

class IdleLoopEquivalence : public ::testing::TestWithParam<Scenario> {};

TEST_P(IdleLoopEquivalence, SameStateWithRunnerAndFastForwardOnAndOff) {
    uint64_t entries = 0;
    Outcome stepped = run_scenario(GetParam(), kStepped, &entries);
    EXPECT_EQ(entries, 0u);
    for (Accel accel : {kFastForward, kRunner}) {
        SCOPED_TRACE(accel.runner ? "runner" : "fast-forward");
        Outcome fast = run_scenario(GetParam(), accel, &entries);
        expect_same(stepped, fast);
        if (!accel.runner) {
            EXPECT_EQ(entries, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, IdleLoopEquivalence, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The runner actually takes the loops over (the equivalence above would also
// hold if it always declined).
TEST(IdleRunner, RunsEachLoopToItsExitAndCountsIt) {
    struct Case {
        const IdleLoop* loop;
        void (*setup)(IdleBench&);
        uint64_t period;
    };
    for (const Case& c : {Case{&kLoopA, field_wait_three_events, 20000}, Case{&kLoopB, swap_wait, 30001},
                          Case{&kLoopC, tick_change, 50000}, Case{&kLoopD, count_delay, 0}}) {
        SCOPED_TRACE(c.loop->name);
        IdleBench b(c.period);
        c.setup(b);
        Outcome o = b.run(*c.loop, kRunner);
        EXPECT_EQ(o.stop, "");
        EXPECT_EQ(b.runner_exits, 1);
        EXPECT_GE(b.m.idle_runner_entries, 1u);
        EXPECT_GT(b.m.idle_runner_instructions, 0u);
        EXPECT_LE(b.m.idle_runner_instructions, o.ctx.instructions);
        // Most of the run was retired natively: by the runner, or by the idle
        // step's skip at the entry that precedes it.
        uint64_t skipped = 0;
        for (uint64_t s : b.m.idle_skipped_cycles) skipped += s;
        EXPECT_GT(b.m.idle_runner_instructions + skipped, o.ctx.instructions / 2);
    }
}

// Without the runner, the idle step alone skips whole iterations of the three
// loops it knows; the fourth is never begun by it.
TEST(IdleFastForward, SkipsIterationsOfTheThreeKnownLoops) {
    struct Case {
        const IdleLoop* loop;
        void (*setup)(IdleBench&);
        unsigned counter;
    };
    for (const Case& c : {Case{&kLoopD, count_delay, 0}, Case{&kLoopB, swap_wait, 1},
                          Case{&kLoopA, field_wait_three_events, 2}}) {
        SCOPED_TRACE(c.loop->name);
        IdleBench b(c.loop == &kLoopD ? 0 : 20000);
        c.setup(b);
        Outcome o = b.run(*c.loop, kFastForward);
        EXPECT_EQ(o.stop, "");
        EXPECT_EQ(b.m.idle_runner_entries, 0u);
        uint64_t skipped = b.m.idle_skipped_cycles[c.counter];
        EXPECT_GT(skipped, o.ctx.cycles / 2);
        for (unsigned other = 0; other < 3; ++other)
            if (other != c.counter) {
                EXPECT_EQ(b.m.idle_skipped_cycles[other], 0u);
            }
    }
}

TEST(IdleRunner, FieldWaitRunsLocallyWithoutDeviceEvents) {
    IdleBench b(0);
    field_wait_exits_at_once(b);
    Outcome o = b.run(kLoopA, kRunner);
    EXPECT_EQ(b.runner_exits, 1);
    EXPECT_EQ(b.m.idle_runner_entries, 1u);
    EXPECT_EQ(b.m.idle_runner_instructions, 6u);   // the delay slot's own cycle is still pending
    EXPECT_EQ(o.ctx.instructions, 7u);
    EXPECT_EQ(b.peek(0x21CC98), 0u);
}

TEST(IdleRunner, DeclinesWithABreakpointOnTheLoop) {
    IdleBench b(20000);
    breakpoint_in_loop(b);
    Outcome o = b.run(kLoopA, kRunner);
    EXPECT_EQ(o.stop, "breakpoint");
    EXPECT_EQ(o.stop_pc, kLoopA.head + 12);
    EXPECT_EQ(b.m.idle_runner_entries, 0u);
}

TEST(IdleRunner, DeclinesWhenTheLoopWordsDiffer) {
    IdleBench b(20000);
    field_wait_three_events(b);
    b.poke((kLoopA.head & 0x1FFFFFFF) + 24, 0x00000040);   // the delay slot is no longer a nop
    b.ctx->pc = b.ctx->last_pc = kLoopA.head;
    b.ctx->last_word = kLoopA.words[0];
    EXPECT_EQ(qel_run_accepted_idle_loop(b.ctx, kLoopA.head), 0);
    EXPECT_EQ(b.m.idle_runner_entries, 0u);
}

TEST(IdleRunner, DeclinesAtAnUnknownPcAndWithoutItsOption) {
    IdleBench b(0);
    field_wait_three_events(b);
    b.ctx->pc = b.ctx->last_pc = kLoopA.head;
    b.ctx->last_word = kLoopA.words[0];
    EXPECT_EQ(qel_run_accepted_idle_loop(b.ctx, kLoopA.head + 4), 0);
    b.m.options.idle_loop_runner = false;
    EXPECT_EQ(qel_run_accepted_idle_loop(b.ctx, kLoopA.head), 0);
    b.m.options.idle_loop_runner = true;
    b.m.options.idle_fast_forward = false;
    EXPECT_EQ(qel_run_accepted_idle_loop(b.ctx, kLoopA.head), 0);
    EXPECT_EQ(b.m.idle_runner_entries, 0u);
    EXPECT_EQ(b.ctx->instructions, 0u);
}

TEST(IdleRunner, UnboundContextIsAStop) {
    recomp_context lone{};
    EXPECT_THROW(qel_run_accepted_idle_loop(nullptr, kLoopA.head), qel::Stop);
    EXPECT_THROW(qel_run_accepted_idle_loop(&lone, kLoopA.head), qel::Stop);
}

}  // namespace
}  // namespace qel_test
