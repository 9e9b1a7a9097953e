// Headless run speed: guest instructions per host second of Machine::run
// over a spinning integer loop, without a host hook, with the run hook
// installed but unpaced (its own cost every 65,536 instructions), and with
// the run hook pacing board time against the steady clock.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/session/host_pause.h"
#include "runtime/session/run_hook.h"
#include "runtime/session/session_flags.h"

namespace {

constexpr uint32_t kBase = 0x80010000u;

// 1: addiu v0,v0,1 ; addu v1,v1,v0 ; xor a0,a0,v1 ; lw t1,0(t0) ; sll a1,a0,3 ;
//    sw a1,4(t0) ; daddu a2,a2,a1 ; beq zero,zero,1b ; ori a3,a3,1
const std::vector<uint32_t> kSpinLoop = {0x24420001, 0x00621821, 0x00832026, 0x8D090000, 0x000428C0,
                                         0xAD050004, 0x00C5302D, 0x1000FFF8, 0x34E70001};

enum Hook { kNoHook = 0, kHookUnpaced = 1, kHookPaced = 2 };

void BM_HeadlessSpin(benchmark::State& state) {
    const auto hook_kind = static_cast<Hook>(state.range(0));
    auto m = std::make_unique<qel::Machine>(8u << 20);
    std::memcpy(m->ram.data() + (kBase & 0x1FFFFFFF), kSpinLoop.data(), 4 * kSpinLoop.size());
    m->ctx.cp0[kCp0Status] = 1u << 26;   // kernel mode, FR set
    qel_refresh_status_caches(&m->ctx);
    m->ctx.gpr[8] = 0xFFFFFFFF80100000ull;
    m->disk_attached = true;   // the game's clock profile: lazy clocks with quiet batching

    qel::g_fast_boot.store(0);
    qel::g_unpaced = hook_kind != kHookPaced;
    qel::g_unpaced_until = 0;
    qel::HostPause pause;
    std::atomic<bool> rebase{false};
    std::unique_ptr<qel::RunHook> hook;
    if (hook_kind != kNoHook) {
        hook = std::make_unique<qel::RunHook>(*m, pause, rebase);
        hook->install();
    }

    qel::RunOptions o;
    o.interpreter_costs = true;
    o.instruction_budget = 1000000;
    uint64_t total = 0;
    for (auto _ : state) {
        const uint64_t before = m->ctx.instructions;
        // Each slice starts at the loop head: a budget stop may fall in a delay slot.
        qel::RunResult r = m->run(kBase, o);
        if (r.kind != "instruction_budget") state.SkipWithError(r.message.c_str());
        total += m->ctx.instructions - before;
    }
    m->host_poll = nullptr;
    qel::g_unpaced = false;
    state.counters["instructions_per_second"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.SetLabel(hook_kind == kNoHook ? "no hook" : hook_kind == kHookUnpaced ? "run hook, unpaced" : "run hook, paced");
}
BENCHMARK(BM_HeadlessSpin)->Arg(kNoHook)->Arg(kHookUnpaced)->Arg(kHookPaced)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
