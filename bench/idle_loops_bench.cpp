// Idle loops: guest instructions per second of the swap wait (two RAM words
// polled until they are equal) run by stepping every instruction, and run by
// the idle step's fast-forward and the accepted idle-loop runner.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/cpu/idle/idle_loops.h"
#include "runtime/cpu/stop.h"

namespace {

constexpr uint32_t kHead = 0x800158B8;
constexpr uint32_t kWords[4] = {0x8CC3CC40, 0x8C82CC80, 0x1462FFFD, 0x3C02A420};
constexpr uint64_t kSlice = 1'000'000;

// Runs the swap wait, whose words never become equal, for one slice of guest
// instructions as the slow form of translated code would.
void run_slice(qel::Machine& m) {
    recomp_context* ctx = &m.ctx;
    uint8_t* ram = m.ram.data();
    m.instruction_budget_end = ctx->instructions + kSlice;
    try {
        for (;;) {
            qel_step_idle_loop(ctx, kHead, kWords[0], 1);
            if (qel_run_accepted_idle_loop(ctx, kHead)) return;
            ctx->gpr[3] = static_cast<uint64_t>(static_cast<int32_t>(qel_load32(ctx, ram, ctx->gpr[6] - 0x33C0)));
            qel_step_predecoded(ctx, kHead + 4, kWords[1], 1);
            ctx->gpr[2] = static_cast<uint64_t>(static_cast<int32_t>(qel_load32(ctx, ram, ctx->gpr[4] - 0x3380)));
            qel_step_predecoded(ctx, kHead + 8, kWords[2], 0x101);
            bool taken = ctx->gpr[3] != ctx->gpr[2];
            ctx->in_delay_slot = 1;
            ctx->branch_pc = kHead + 8;
            qel_step_predecoded(ctx, kHead + 12, kWords[3], 1);
            ctx->gpr[2] = 0xFFFFFFFFA4200000ull;
            ctx->in_delay_slot = 0;
            if (!taken) return;
        }
    } catch (const qel::Stop&) {
        // the slice's instruction budget
    }
}

void swap_wait(benchmark::State& state, bool accelerated) {
    qel::Machine m(8 << 20);
    qel_hardware_advance_checked(0);   // the interrupt routing becomes current
    std::memcpy(m.ram.data() + (kHead & 0x1FFFFFFF), kWords, sizeof kWords);
    uint32_t flag = 1, other = 2;
    std::memcpy(m.ram.data() + 0x21CC40, &flag, 4);
    std::memcpy(m.ram.data() + 0x21CC80, &other, 4);
    m.program_loaded = m.executing = true;
    m.options.interpreter_costs = true;
    m.options.idle_fast_forward = m.options.idle_loop_runner = accelerated;
    m.lazy_cpu_clock_active = m.lazy_bus_clock_active = true;
    m.ctx.gpr[6] = m.ctx.gpr[4] = 0x80220000;
    m.ctx.pending_cycles = 1;
    uint64_t start = m.ctx.instructions;
    for (auto _ : state) run_slice(m);
    state.SetItemsProcessed(static_cast<int64_t>(m.ctx.instructions - start));
}

void BM_SwapWaitStepped(benchmark::State& state) { swap_wait(state, false); }
BENCHMARK(BM_SwapWaitStepped);

void BM_SwapWaitRunner(benchmark::State& state) { swap_wait(state, true); }
BENCHMARK(BM_SwapWaitRunner);

}  // namespace

BENCHMARK_MAIN();
