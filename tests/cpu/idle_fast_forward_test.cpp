// Idle fast-forward: the idle step at a loop head skips whole iterations only
// while nothing outside the loop can act, and never when the loop would leave
// or cannot be recognised.
#include "tests/cpu/idle_fixture.h"

namespace qel_test {
namespace {

// Begins the head of `l` through the idle step, the instruction before it
// still pending, and returns the cycles the fast-forward skipped.
uint64_t idle_step_at_head(IdleBench& b, const IdleLoop& l, unsigned counter) {
    b.m.options.idle_loop_runner = false;
    b.ctx->pc_bias = 0;
    qel_step_idle_loop(b.ctx, l.head, l.words[0], 1);
    return b.m.idle_skipped_cycles[counter];
}

void count_delay(IdleBench& b) {
    b.ctx->gpr[v0] = 0x1000;
    b.ctx->gpr[v1] = 0x1001;
    b.ctx->gpr[a0] = 5000;
}
void swap_wait(IdleBench& b) {
    b.poke(0x21CC40, 7);
    b.poke(0x21CC80, 6);
    b.ctx->gpr[a2] = 0x80220000;
    b.ctx->gpr[a0] = 0x80220000;
}
void field_wait(IdleBench& b) {
    b.poke(0x21CC94, 100);
    b.ctx->gpr[a0] = 90;
    b.ctx->gpr[v1] = 20;
    b.ctx->gpr[a1] = 0x80220000;
}

TEST(IdleFastForward, NeverSkipsPastTheTimerDeadline) {
    IdleBench b;
    count_delay(b);
    b.ctx->timer_armed = 1;
    b.ctx->timer_deadline = 101;   // 100 cycles after the pending one is charged
    EXPECT_EQ(idle_step_at_head(b, kLoopD, 0), 16u * 6);
    EXPECT_EQ(b.ctx->instructions, 16u * 5 + 1);
    EXPECT_EQ(b.ctx->cycles, 1u + 96);
    EXPECT_EQ(b.ctx->timer_pending, 0);
    EXPECT_EQ(b.ctx->gpr[at], 1u);
    EXPECT_EQ(b.ctx->last_pc, kLoopD.head);
    EXPECT_EQ(b.ctx->branch_pc, kLoopD.head + 12);
}

// The count delay's 64-bit unsigned test on a sign-extended difference, in its
// 32-bit form: the skip reaches exactly as far as the test keeps passing.
TEST(IdleFastForward, CountDelayBoundsByTheThirtyTwoBitFormOfA0) {
    struct Case {
        const char* name;
        uint64_t a0;
        uint64_t iterations;
    };
    // Count - v0 starts at 0x7FFFF000 with the odd half cycle pending, so the
    // first skipped read sees 0x7FFFF003 against the bound.
    for (const Case& c : {Case{"below_2^31", 0x7FFFF000 + 304, (0x7FFFF000u + 304 - 0x7FFFF003u - 1) / 3 + 2},
                          Case{"between", 0x90000000, (0x80000000u - 0x7FFFF003u - 1) / 3 + 2},
                          Case{"negative_32_bit", 0xFFFFFFFF80001000ull, (0x80001000u - 0x7FFFF003u - 1) / 3 + 2}}) {
        SCOPED_TRACE(c.name);
        IdleBench b;
        b.ctx->cp0[kCp0Count] = 0x7FFF0000;
        b.ctx->gpr[v0] = 0xFFFFFFFFFFFF1000ull;
        b.ctx->gpr[v1] = 0xFFFFFFFFFFFF1000ull;
        b.ctx->gpr[a0] = c.a0;
        EXPECT_EQ(idle_step_at_head(b, kLoopD, 0), 6 * c.iterations);
    }
}

TEST(IdleFastForward, LeavesTheLastSkippedIterationsState) {
    struct Case {
        const IdleLoop* loop;
        void (*setup)(IdleBench&);
        unsigned counter;
        unsigned cost;
    };
    for (const Case& c : {Case{&kLoopD, count_delay, 0, 6}, Case{&kLoopB, swap_wait, 1, 4},
                          Case{&kLoopA, field_wait, 2, 7}}) {
        SCOPED_TRACE(c.loop->name);
        IdleBench b;
        c.setup(b);
        uint64_t skipped = idle_step_at_head(b, *c.loop, c.counter);
        ASSERT_GT(skipped, 0u);
        EXPECT_EQ(skipped % c.cost, 0u);
        uint64_t n = skipped / c.cost;
        EXPECT_EQ(b.ctx->instructions, n * (c.loop->words.size()) + 1);
        EXPECT_EQ(b.ctx->cycles, 1 + skipped);
        EXPECT_LE(skipped, 65536u);
        EXPECT_TRUE(b.m.external_cycles_seen);
        EXPECT_EQ(b.ctx->in_delay_slot, 0);
        EXPECT_EQ(b.ctx->pending_cycles, 1u);   // the head itself is stepped normally
        EXPECT_EQ(b.ctx->last_pc, c.loop->head);
        EXPECT_EQ(b.ctx->branch_pc, c.loop->head + 4 * (c.loop->words.size() - 2));
    }
}

TEST(IdleFastForward, FieldWaitStoresTheLastDifferenceAndDropsTheLink) {
    IdleBench b;
    field_wait(b);
    b.ctx->ll_bit = 1;
    b.ctx->ll_address = 0x21CC9C;
    ASSERT_GT(idle_step_at_head(b, kLoopA, 2), 0u);
    EXPECT_EQ(b.peek(0x21CC98), 10u);
    EXPECT_EQ(b.ctx->ll_bit, 0);
    EXPECT_EQ(b.ctx->gpr[v0], 1u);
    EXPECT_EQ(b.ctx->gpr[t4], 0xFFFFFFFF80220000ull);
}

TEST(IdleFastForward, SwapWaitLeavesTheDelaySlotsValue) {
    IdleBench b;
    swap_wait(b);
    b.poke(0x21CC40, 0x80000007);
    ASSERT_GT(idle_step_at_head(b, kLoopB, 1), 0u);
    EXPECT_EQ(b.ctx->gpr[v1], 0xFFFFFFFF80000007ull);
    EXPECT_EQ(b.ctx->gpr[v0], 0xFFFFFFFFA4200000ull);
}

TEST(IdleFastForward, StaysWithinTheQuietWindow) {
    IdleBench b(1000);   // a device event 1000 bus ticks ahead: 2500 cycles
    count_delay(b);
    uint64_t skipped = idle_step_at_head(b, kLoopD, 0);
    EXPECT_GT(skipped, 0u);
    EXPECT_LE(1 + skipped, 2500u);
    EXPECT_EQ(b.device.events, 0u);
}

// Conditions under which the idle step leaves the guest untouched.
struct Refusal {
    const char* name;
    const IdleLoop* loop;
    void (*setup)(IdleBench&);
};

const Refusal kRefusals[] = {
    {"count_delay_already_done", &kLoopD, [](IdleBench& b) { count_delay(b); b.ctx->gpr[a0] = 0; }},
    {"swap_words_equal", &kLoopB, [](IdleBench& b) { swap_wait(b); b.poke(0x21CC80, 7); }},
    {"field_difference_reached", &kLoopA, [](IdleBench& b) { field_wait(b); b.ctx->gpr[v1] = 10; }},
    {"field_store_elsewhere", &kLoopA, [](IdleBench& b) { field_wait(b); b.ctx->gpr[a1] = 0x80220010; }},
    {"swap_address_unaligned", &kLoopB, [](IdleBench& b) { swap_wait(b); b.ctx->gpr[a2] = 0x80220002; }},
    {"swap_address_user_segment", &kLoopB, [](IdleBench& b) { swap_wait(b); b.ctx->gpr[a0] = 0x00220000; }},
    {"option_off", &kLoopD, [](IdleBench& b) { count_delay(b); b.m.options.idle_fast_forward = false; }},
    {"not_executing", &kLoopB, [](IdleBench& b) { swap_wait(b); b.m.executing = false; }},
    {"no_program", &kLoopA, [](IdleBench& b) { field_wait(b); b.m.program_loaded = false; }},
    {"diagnostic_clock", &kLoopD, [](IdleBench& b) { count_delay(b); b.m.options.diagnostic_clock = true; }},
    {"no_instruction_costs", &kLoopB, [](IdleBench& b) { swap_wait(b); b.m.options.interpreter_costs = false; }},
    {"hle_hook", &kLoopA, [](IdleBench& b) { field_wait(b); b.m.hle_hook = [](qel::GuestCpu&, uint32_t&) { return false; }; }},
    {"user_mode", &kLoopD, [](IdleBench& b) { count_delay(b); b.ctx->cp0[kCp0Status] = 0x10; }},
    {"code_changed", &kLoopA, [](IdleBench& b) { field_wait(b); b.poke(0x158EC + 20, 0x1440FFF9); }},
    {"breakpoint_on_head", &kLoopD, [](IdleBench& b) { count_delay(b); b.m.options.stop_pc = kLoopD.head + 0; }},
    {"breakpoint_on_branch", &kLoopB, [](IdleBench& b) { swap_wait(b); b.m.options.stop_pc = kLoopB.head + 8; }},
    {"breakpoint_on_delay_slot", &kLoopA, [](IdleBench& b) { field_wait(b); b.m.options.stop_pc = kLoopA.head + 24; }},
    {"instruction_budget_tight", &kLoopB, [](IdleBench& b) { swap_wait(b); b.m.instruction_budget_end = 4; }},
    {"cycle_budget_tight", &kLoopA, [](IdleBench& b) { field_wait(b); b.m.cycle_budget_end = 6; }},
    {"timer_due", &kLoopD, [](IdleBench& b) { count_delay(b); b.ctx->timer_armed = 1; b.ctx->timer_deadline = 2; }},
    {"device_event_next_tick", &kLoopD, [](IdleBench& b) { count_delay(b); b.ctx->bus_tick_remainder = 4; }},
};

class IdleFastForwardRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(IdleFastForwardRefusal, LeavesTheGuestUnchanged) {
    const Refusal& r = GetParam();
    IdleBench b(std::string(r.name) == "device_event_next_tick" ? 1 : 0);
    r.setup(b);
    try {
        idle_step_at_head(b, *r.loop, 0);
    } catch (const qel::Stop&) {
        // a breakpoint on the head stops the step itself
    }
    for (uint64_t s : b.m.idle_skipped_cycles) EXPECT_EQ(s, 0u);
    EXPECT_LE(b.ctx->instructions, 1u);
    EXPECT_LE(b.ctx->cycles, 2u);   // the pending cycle, and the diagnostic clock's own
}

INSTANTIATE_TEST_SUITE_P(Conditions, IdleFastForwardRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IdleFastForward, DoesNothingWhileATraceIsOpen) {
    IdleBench b;
    count_delay(b);
    b.m.trace_file = std::tmpfile();
    ASSERT_NE(b.m.trace_file, nullptr);
    EXPECT_EQ(idle_step_at_head(b, kLoopD, 0), 0u);
    EXPECT_EQ(b.ctx->instructions, 1u);
    std::fclose(b.m.trace_file);
    b.m.trace_file = nullptr;
}

TEST(IdleFastForward, KnowsTheKseg1AliasOnlyUnderItsBias) {
    IdleBench b;
    swap_wait(b);
    b.m.options.idle_loop_runner = false;
    b.ctx->pc_bias = 0;   // running through kseg0 while the pc is the kseg1 alias
    qel_step_idle_loop(b.ctx, kLoopB.head + 0x20000000, kLoopB.words[0], 1);
    EXPECT_EQ(b.m.idle_skipped_cycles[1], 0u);
    b.ctx->pc_bias = 0x20000000;
    b.ctx->pending_cycles = 1;
    qel_step_idle_loop(b.ctx, kLoopB.head + 0x20000000, kLoopB.words[0], 1);
    EXPECT_GT(b.m.idle_skipped_cycles[1], 0u);
}

}  // namespace
}  // namespace qel_test
