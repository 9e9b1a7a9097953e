// Run hook benchmarks: what one slice boundary costs when no sleep is due
// (with and without a platform, on the real steady clock), and how far the
// real clock's pacing strays from guest time (counters: mean and worst error
// per paced call, and the overshoot of one precise sleep).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/session/host_pause.h"
#include "runtime/session/pacing_clock.h"
#include "runtime/session/run_hook.h"
#include "runtime/session/session_flags.h"

namespace {

using qel::Machine;
using qel::RunHook;

class QuietPlatform : public qel::SessionPlatform {
public:
    bool multiplayer_synchronizing() override { return false; }
    bool multiplayer_active() override { return false; }
    bool multiplayer_launched() override { return false; }
    std::int64_t multiplayer_take_clock_nudge_us() override { return 0; }
    void multiplayer_checkpoint_work(const std::function<std::vector<std::uint8_t>*()>&,
                                     const std::function<void(const std::vector<std::uint8_t>&)>&) override {}
    void set_simulation_cycles(std::uint64_t c) override { benchmark::DoNotOptimize(c); }
    void set_game_status(std::uint32_t) override {}
    void set_audio_reserve_ms(int) override {}
    double audio_queue_ms() override { return 270.0; }
    void set_audio_paused(bool) override {}
};

// The guest runs 65,536 instructions' worth of board time per call but the
// host is slower, so the hook never sleeps: the common path's own cost.
void BM_RunHookCallNoSleep(benchmark::State& state) {
    qel::g_unpaced = false;
    qel::g_unpaced_until = 0;
    Machine machine(8 << 20);
    qel::HostPause pause;
    std::atomic<bool> rebase{false};
    RunHook hook(machine, pause, rebase);
    QuietPlatform platform;
    if (state.range(0)) hook.platform = &platform;
    for (auto _ : state) {
        machine.ctx.cycles += 1;
        benchmark::DoNotOptimize(hook());
    }
    state.SetLabel(state.range(0) ? "with platform" : "no platform");
}
BENCHMARK(BM_RunHookCallNoSleep)->Arg(0)->Arg(1);

// Paced calls one millisecond of guest time apart on the real clock: the
// wall time each call ends at against the guest time it was due.
void BM_PacingErrorRealClock(benchmark::State& state) {
    qel::g_unpaced = false;
    qel::g_unpaced_until = 0;
    Machine machine(8 << 20);
    qel::HostPause pause;
    std::atomic<bool> rebase{false};
    qel::set_minimal_timer_slack();
    qel::PacingClock& clock = qel::steady_pacing_clock();
    RunHook hook(machine, pause, rebase);
    const std::uint64_t step = static_cast<std::uint64_t>(state.range(0)) * 250;   // microseconds of guest time
    double total_error = 0, worst = 0;
    std::int64_t calls = 0;
    for (auto _ : state) {
        machine.ctx.cycles += step;
        hook();
        const std::int64_t due = hook.pace_origin + static_cast<std::int64_t>(machine.time_cycles() - hook.pace_origin_cycles) * 4;
        const double error = static_cast<double>(clock.now_ns() - due);
        total_error += error;
        worst = std::max(worst, error);
        ++calls;
    }
    state.counters["mean_error_us"] = total_error / static_cast<double>(std::max<std::int64_t>(calls, 1)) / 1000.0;
    state.counters["worst_error_us"] = worst / 1000.0;
    state.counters["lag_given_up_us"] = static_cast<double>(hook.lag_given_up_us);
}
BENCHMARK(BM_PacingErrorRealClock)->Arg(1000)->Arg(4000)->Iterations(500)->UseRealTime();

// One precise sleep on CLOCK_MONOTONIC: how late it wakes.
void BM_PreciseSleepOvershoot(benchmark::State& state) {
    qel::set_minimal_timer_slack();
    qel::PacingClock& clock = qel::steady_pacing_clock();
    const std::int64_t ask = state.range(0) * 1000;
    double total = 0, worst = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const std::int64_t t0 = clock.now_ns();
        clock.sleep_ns(ask);
        const double late = static_cast<double>(clock.now_ns() - t0 - ask);
        total += late;
        worst = std::max(worst, late);
        ++n;
    }
    state.counters["mean_late_us"] = total / static_cast<double>(std::max<std::int64_t>(n, 1)) / 1000.0;
    state.counters["worst_late_us"] = worst / 1000.0;
}
BENCHMARK(BM_PreciseSleepOvershoot)->Arg(100)->Arg(500)->Arg(2000)->Iterations(500)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
