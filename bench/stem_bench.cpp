// Music and voice stems: run-thread cost of one emulated tenth of a second of
// the sound board with no stems, with two stems on the calling thread
// (verify mode) and with two stems on shadow worker threads, for a sound
// program that mostly waits and for one that computes without pause.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "runtime/sound/qsn2.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

using namespace dspasm;

constexpr uint64_t kTenthTicks = 10000000;   // 0.1 s of 10 ns bus ticks
constexpr uint64_t kCommandEvery = 400000;   // a sound command every 4 ms
constexpr uint64_t kMinStep = 25, kMaxStep = 100000;

// The fixture's program; the busy one computes in its main loop instead of
// waiting on a jump to itself for the next timer interrupt.
std::vector<uint8_t> program(bool busy) {
    std::vector<uint32_t> prog = qsn_test::sound_program();
    if (busy) {
        prog.resize(0x100, nop());
        unsigned wait = 0x20;
        while (prog[wait] != jump(wait)) ++wait;
        const std::vector<uint32_t> start = {ldr(1, 2, 0x3900), ldr(1, 10, 64), ldr(1, 6, 1), jump(0x80)};
        const std::vector<uint32_t> loop = {dm_dag(false, AX1, 2, 2), alu(X_PLUS_Y, XAX1, YAY1, TRUE, true),
                                            move(0, AY1, 0, AX1), mac(8, 0, 0), dm_dag(true, AX1, 2, 2), jump(0x80)};
        std::copy(start.begin(), start.end(), prog.begin() + wait);
        std::copy(loop.begin(), loop.end(), prog.begin() + 0x80);
    }
    return qsn_test::synthetic_rom(prog);
}

// Arguments: stems (0 none, 1 two in verify mode, 2 two on workers) and the
// program (0 waiting, 1 busy). The board runs ahead and is advanced by its
// quiet time, as the machine's scheduler does.
void BM_StemsTenthSecond(benchmark::State& state) {
    const int stems = (int)state.range(0);
    const bool before = qsn_stem_options.verify;
    qsn_stem_options.verify = stems == 1;
    qsn_test::Host host(program(state.range(1) != 0));
    Qsn2& q = *host.board;
    uint64_t delivered = 0;
    q.set_pcm_sink([&](const int16_t*, uint64_t, uint32_t, uint32_t) { ++delivered; });
    q.set_stem_sink([&](const int16_t*, const int16_t* const*, unsigned, uint64_t, uint32_t, uint32_t) {
        ++delivered;
    });
    if (stems != 0) q.set_stem_roles({StemRole::music, StemRole::voice});
    q.advance_bus_ticks(kMinStep);
    q.data_write(0x002A);
    q.set_run_ahead(true);
    uint64_t now = 0, next_command = kCommandEvery;
    for (auto _ : state) {
        const uint64_t end = now + kTenthTicks;
        while (now < end) {
            if (now >= next_command) {
                uint16_t w = 0;
                q.control_read(w);
                if (!(w & 0x0400)) {
                    q.data_read(w);
                    q.acknowledge();
                }
                q.data_write(0x0010);
                next_command += kCommandEvery;
            }
            const uint64_t step = std::min({std::max(q.quiet_bus_ticks(), kMinStep), kMaxStep, next_command - now});
            if (!q.advance_bus_ticks(step)) state.SkipWithError("the board failed");
            now += step;
        }
    }
    state.counters["blocks"] = benchmark::Counter((double)delivered, benchmark::Counter::kAvgIterations);
    state.counters["shadows"] = q.stem_count();
    host.board.reset();
    qsn_stem_options.verify = before;
}
BENCHMARK(BM_StemsTenthSecond)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"stems", "busy"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel

BENCHMARK_MAIN();
