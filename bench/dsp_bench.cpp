// ADSP-2104 speed: DSP instructions per host second for the interpreter, for
// pre-decoded handlers (the core alone, with the board's direct-access views
// or with every access through the bus, in straight stretches or one step at
// a time), for handlers with the loop body as a compiled run (what a build
// for the sound program's image runs), for planned runs ahead of board time,
// for the whole QSN2 board advancing by board time, and the board's cost per
// emulated second with run-ahead off and on.
// The board's own DSP runs 16,000,000 instructions per second; the counter
// x_board_rate is the multiple of that rate reached on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "runtime/sound/dsp/adsp2104.h"
#include "runtime/sound/dsp/adsp2104_semantics.h"
#include "runtime/sound/qsn2.h"
#include "tests/sound/dsp_asm.h"
#include "tests/sound/qsn2_fixture.h"

namespace {

using namespace qel;
using namespace qel::dspasm;

// A mixing loop of the kind a sound program spends its time in: a
// multiply-accumulate with dual reads, an ALU step with a data read, a shift
// and a store, in a counted DO loop.
constexpr uint32_t kDual = dual_read(amf_mac(8, 0, 0), 2 /*MX0*/, 0, 0, 2 /*MY0*/, 0, 0);
constexpr uint32_t kAluRead = dm_dag(false, AX0, 1, 1, amf_alu(X_PLUS_Y, XAX0, YAY0));
constexpr uint32_t kShift = shift_imm(ASH_LO, XAR, -1);
constexpr uint32_t kStore = dm_dag(true, SR0, 2, 2);

// The loop placed at program address `at`.
std::vector<uint32_t> mixing_program(uint32_t data, uint32_t at = 0) {
    return {ldr(1, 0, data), ldr(1, 8, 64), ldr(1, 4, 1),            // I0/L0/M0
            ldr(1, 1, data + 0x40), ldr(1, 9, 64), ldr(1, 5, 1),     // I1/L1/M1
            ldr(1, 2, data + 0x80), ldr(1, 10, 64), ldr(1, 6, 1),    // I2/L2/M2
            ldr(2, 0, 0x100), ldr(2, 8, 64), ldr(2, 4, 1),           // I4/L4/M4 over program memory
            ld(AY0, 3),
            ldr(3, CNTR, 1000), do_until(at + 18, NOT_CE),
            kDual, kAluRead, kShift, kStore,
            jump(at + 13)};
}
// Where the board runs the loop from external program memory (SRAM).
constexpr uint32_t kExternal = 0x0800;

const Adsp2104::FixedEntry kHandlers[] = {
    {kShift, &Adsp2104::fixed_op<kShift>},
    {jump(13), &Adsp2104::fixed_op<jump(13)>},
    {do_until(18, NOT_CE), &Adsp2104::fixed_op<do_until(18, NOT_CE)>},
    {ldr(3, CNTR, 1000), &Adsp2104::fixed_op<ldr(3, CNTR, 1000)>},
    {ld(AY0, 3), &Adsp2104::fixed_op<ld(AY0, 3)>},
    {kStore, &Adsp2104::fixed_op<kStore>},
    {kAluRead, &Adsp2104::fixed_op<kAluRead>},
    {kDual, &Adsp2104::fixed_op<kDual>},
    {jump(kExternal), &Adsp2104::fixed_op<jump(kExternal)>},
    {jump(kExternal + 13), &Adsp2104::fixed_op<jump(kExternal + 13)>},
    {do_until(kExternal + 18, NOT_CE), &Adsp2104::fixed_op<do_until(kExternal + 18, NOT_CE)>},
};

// The loop body compiled as one run, where the core and the internal board
// program place it and where the board places it in external memory.
constexpr uint32_t kLoopWords[] = {kDual, kAluRead, kShift, kStore};
constexpr Adsp2104::BlockFn kLoopRun = &Adsp2104::fixed_block<kDual, kAluRead, kShift, kStore>;
const Adsp2104::FixedBlock kBlocks[] = {
    {15, 4, kLoopWords, kLoopRun},
    {kExternal + 15, 4, kLoopWords, kLoopRun},
};

std::vector<Adsp2104::FixedEntry> sorted_handlers() {
    std::vector<Adsp2104::FixedEntry> t(std::begin(kHandlers), std::end(kHandlers));
    std::sort(t.begin(), t.end(), [](auto& a, auto& b) { return a.word < b.word; });
    return t;
}

void report(benchmark::State& state, uint64_t instructions) {
    state.SetItemsProcessed((int64_t)instructions);
    state.counters["x_board_rate"] = benchmark::Counter((double)instructions / 16e6, benchmark::Counter::kIsRate);
}

// The direct-access views a board publishes, here over the flat bus's
// memories, so the core reaches plain RAM without a call as on the board.
struct FlatViews {
    std::vector<uint16_t*> read, write;
    uint8_t journal_on = 0;
    std::vector<Adsp2104UndoWord> journal;
    Adsp2104::ProgramView program;
    Adsp2104::DataView data;
    explicit FlatViews(FlatBus& bus) : read(0x4000), write(0x4000) {
        for (unsigned a = 0; a < 0x4000; ++a) read[a] = write[a] = &bus.dm[a];
        program.internal = bus.pm.data();
        program.internal_count = (uint32_t)bus.pm.size();
        data.read = read.data();
        data.write = write.data();
        data.journal_on = &journal_on;
        data.journal = &journal;
    }
};

void core_run(benchmark::State& state, bool handlers, bool views, bool stretches = true, bool blocks = false) {
    FlatBus bus;
    bus.load(mixing_program(0x0100));
    for (unsigned i = 0; i < 64; ++i) bus.pm[0x100 + i] = 0x010000 * (i + 1);
    FlatViews flat(bus);
    Adsp2104 core(bus);
    if (views) {
        core.set_program_view(&flat.program);
        core.set_data_view(&flat.data);
    }
    static const std::vector<Adsp2104::FixedEntry> table = sorted_handlers();
    core.set_translation(handlers);
    if (handlers) core.set_handler_table(table);
    core.set_block_table(blocks ? std::span<const Adsp2104::FixedBlock>(kBlocks) : std::span<const Adsp2104::FixedBlock>());
    core.set_stretches(stretches);
    uint64_t start = core.cycle_count();
    for (auto _ : state) benchmark::DoNotOptimize(core.execute(1 << 20));
    report(state, core.cycle_count() - start);
}

// The core as the board runs it, with views.
void BM_CoreInterpreter(benchmark::State& state) { core_run(state, false, true); }
void BM_CoreHandlers(benchmark::State& state) { core_run(state, true, true); }
// Handlers with the loop body as a compiled run.
void BM_CoreCompiled(benchmark::State& state) { core_run(state, true, true, true, true); }
// Handlers one instruction at a time, without straight stretches.
void BM_CoreHandlerSteps(benchmark::State& state) { core_run(state, true, true, false); }
// Every fetch and data access through the bus's virtual calls.
void BM_CoreBusInterpreter(benchmark::State& state) { core_run(state, false, false); }
void BM_CoreBusHandlers(benchmark::State& state) { core_run(state, true, false); }

// Planned runs over the same loop with the board's kind of gate (the data
// view's own tables), the undo journal off (0) or on (1), with the loop body
// as a compiled run or one handler per instruction, or through the decode
// cache without handlers (the build's empty table), in straight runs or one
// planned step at a time.
void planned_run(benchmark::State& state, bool blocks, bool handlers = true, bool straight = true) {
    FlatBus bus;
    bus.load(mixing_program(0x0100));
    for (unsigned i = 0; i < 64; ++i) bus.pm[0x100 + i] = 0x010000 * (i + 1);
    FlatViews flat(bus);
    flat.journal_on = (uint8_t)state.range(0);
    Adsp2104 core(bus);
    core.set_program_view(&flat.program);
    core.set_data_view(&flat.data);
    static const std::vector<Adsp2104::FixedEntry> table = sorted_handlers();
    core.set_translation(true);
    core.set_handler_table(handlers ? std::span<const Adsp2104::FixedEntry>(table)
                                    : std::span<const Adsp2104::FixedEntry>());
    core.set_block_table(blocks ? std::span<const Adsp2104::FixedBlock>(kBlocks) : std::span<const Adsp2104::FixedBlock>());
    core.set_stretches(straight);
    Adsp2104::SpecGate gate;
    gate.read_ok = flat.read.data();
    gate.write_ok = flat.write.data();
    gate.program_bound = 0x200;
    uint64_t start = core.cycle_count();
    for (auto _ : state) {
        uint64_t done = 0;
        uint32_t word = 0;
        uint16_t address = 0;
        benchmark::DoNotOptimize(core.run_planned(1 << 16, gate, done, word, address));
        flat.journal.clear();
    }
    report(state, core.cycle_count() - start);
}
void BM_PlannedHandlers(benchmark::State& state) { planned_run(state, false); }
void BM_PlannedCompiled(benchmark::State& state) { planned_run(state, true); }
void BM_PlannedDecoded(benchmark::State& state) { planned_run(state, false, false); }
void BM_PlannedDecodedSteps(benchmark::State& state) { planned_run(state, false, false, false); }

// The loop in internal program memory, or in external program memory with
// the board RAM mapping enabled and the boot code jumping there.
std::unique_ptr<Qsn2> mixing_board(bool handlers, bool external = false, bool blocks = false) {
    std::vector<uint32_t> prog = external ? std::vector<uint32_t>{jump(kExternal)} : mixing_program(0x3800);
    prog.resize(0x100, nop());
    for (unsigned i = 0; i < 64; ++i) prog.push_back(0x010000 * (i + 1));
    std::vector<uint8_t> rom = qsn_test::synthetic_rom(prog);
    auto board = std::make_unique<Qsn2>(rom.data(), rom.size());
    if (external) {
        board->write_data(0x0480, 0x0800);
        std::vector<uint32_t> loop = mixing_program(0x3800, kExternal);
        for (uint32_t k = 0; k < loop.size(); ++k) board->write_program((uint16_t)(kExternal + k), loop[k]);
    }
    static const std::vector<Adsp2104::FixedEntry> table = sorted_handlers();
    if (handlers) board->dsp().set_handler_table(table);
    board->dsp().set_block_table(blocks ? std::span<const Adsp2104::FixedBlock>(kBlocks)
                                        : std::span<const Adsp2104::FixedBlock>());
    return board;
}

void board_run(benchmark::State& state, bool handlers, bool external = false, bool blocks = false) {
    std::unique_ptr<Qsn2> board = mixing_board(handlers, external, blocks);
    uint64_t start = board->dsp().cycle_count();
    for (auto _ : state) benchmark::DoNotOptimize(board->advance_dsp_cycles(16000));   // 1 ms of board time
    report(state, board->dsp().cycle_count() - start);
}

// Short advances by bus ticks, as the machine makes them between host
// accesses (25 ticks are 4 DSP cycles); measures the advance loop per call.
void BM_BoardAdvanceTicks(benchmark::State& state) {
    std::unique_ptr<Qsn2> board = mixing_board(true);
    uint64_t start = board->dsp().cycle_count();
    for (auto _ : state) benchmark::DoNotOptimize(board->advance_bus_ticks((uint64_t)state.range(0)));
    report(state, board->dsp().cycle_count() - start);
}

void BM_BoardAdvance(benchmark::State& state) { board_run(state, false); }
void BM_BoardAdvanceHandlers(benchmark::State& state) { board_run(state, true); }
void BM_BoardExternalHandlers(benchmark::State& state) { board_run(state, true, true); }
void BM_BoardCompiled(benchmark::State& state) { board_run(state, true, false, true); }
void BM_BoardExternalCompiled(benchmark::State& state) { board_run(state, true, true, true); }

void BM_BoardSoundProgram(benchmark::State& state) {
    // The synthetic sound program: mostly idle, a timer interrupt per frame,
    // one PCM block per 64 frames.
    qsn_test::Host host;
    uint64_t start = host.board->cycles();
    for (auto _ : state) {
        benchmark::DoNotOptimize(host.board->advance_dsp_cycles(16000));
        host.blocks.clear();
    }
    report(state, host.board->cycles() - start);
}

// The board's cost per emulated second as the machine drives it: the
// machine asks how long the board stays quiet and advances it by that much
// (by at least 25 bus ticks, its own step between device catch-ups, and at
// most 1 ms), and every 2 ms the host sends a sound command and reads and
// acknowledges the reply. Run-ahead off (0) or on (1), for a busy program
// (a computation loop that never waits, with a timer interrupt per frame)
// and a mostly waiting one (the polling loop, woken by a timer interrupt
// per frame that mixes for a while).
std::vector<uint32_t> costed_program(bool busy) {
    std::vector<uint32_t> prog = qsn_test::sound_program();
    prog.resize(0x100, nop());
    // The fixture's start-up ends in a jump to itself; continue from there.
    unsigned kWait = 0x20;
    while (prog[kWait] != jump(kWait)) ++kWait;
    auto put = [&](unsigned at, const std::vector<uint32_t>& words) {
        for (size_t k = 0; k < words.size(); ++k) prog[at + k] = words[k];
    };
    if (busy) {
        put(kWait, {ldr(1, 2, 0x3900), ldr(1, 10, 64), ldr(1, 6, 1), jump(0x80)});
        put(0x80, {dm_dag(false, AX1, 2, 2), alu(X_PLUS_Y, XAX1, YAY1, TRUE, true), move(0, AY1, 0, AX1),
                   mac(8, 0, 0), dm_dag(true, AX1, 2, 2), jump(0x80)});
    } else {
        put(kWait, {ldr(2, 3, 0x100), ldr(1, 2, 0x3900), ldr(1, 10, 64), ldr(1, 6, 1), jump(0xA0)});
        put(0xA0, {0x80B5DA, 0x227A0F, call(0x40, NE), ld(AY0, 0x200), 0x0D02A3, 0x26E20F, jump(0xA0, LT)});
        // The timer interrupt mixes 8 words before writing its frame.
        std::vector<uint32_t> mix;
        for (int k = 0; k < 8; ++k)
            mix.insert(mix.end(), {dm_dag(false, AX1, 2, 2), alu(X_PLUS_Y, XAX1, YAY1, TRUE, true),
                                   dm_dag(true, AX1, 2, 2), move(0, AY1, 0, AX1)});
        // It keeps AR and AY0, which the interrupted polling loop compares.
        mix.insert(mix.end(), {dm_dag(true, AX1, 1, 1), dm_dag(true, MX1, 1, 1), rti()});
        put(0x18, {jump(0xB0)});
        put(0xB0, mix);
    }
    return prog;
}

void BM_BoardCostPerEmulatedSecond(benchmark::State& state) {
    const bool busy = state.range(0) == 0;
    qsn_test::Host host(qsn_test::synthetic_rom(costed_program(busy)));
    Qsn2& board = *host.board;
    board.set_run_ahead(state.range(1) != 0);
    constexpr uint64_t kSlice = 10000000;                  // 0.1 s of bus ticks per iteration
    constexpr uint64_t kCommandEvery = 200000, kMinStep = 25, kMaxStep = 100000;
    uint64_t now = 0, next_command = kCommandEvery;
    uint16_t command = 0x100;
    for (auto _ : state) {
        const uint64_t end = now + kSlice;
        while (now < end) {
            if (now >= next_command) {
                uint16_t w = 0;
                board.control_read(w);
                if (!(w & 0x0400)) {
                    board.data_read(w);
                    board.acknowledge();
                }
                board.data_write((uint16_t)(0x100 + command++ % 0xE00));
                next_command += kCommandEvery;
            }
            const uint64_t q = board.quiet_bus_ticks();
            const uint64_t step = std::min({std::max(q, kMinStep), kMaxStep, next_command - now});
            if (!board.advance_bus_ticks(step)) state.SkipWithError("the board failed");
            now += step;
        }
        host.blocks.clear();
    }
    const Qsn2::Stats& s = board.stats();
    state.counters["host_s_per_emulated_s"] =
        benchmark::Counter(0.1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["commits"] = (double)s.commits;
    state.counters["rollbacks"] = (double)s.rollbacks;
    state.counters["pcm_blocks"] = (double)s.pcm_blocks;
}

BENCHMARK(BM_CoreInterpreter);
BENCHMARK(BM_CoreHandlers);
BENCHMARK(BM_CoreCompiled);
BENCHMARK(BM_CoreHandlerSteps);
BENCHMARK(BM_CoreBusInterpreter);
BENCHMARK(BM_CoreBusHandlers);
BENCHMARK(BM_PlannedHandlers)->Arg(0)->Arg(1);
BENCHMARK(BM_PlannedCompiled)->Arg(0)->Arg(1);
BENCHMARK(BM_PlannedDecoded)->Arg(0)->Arg(1);
BENCHMARK(BM_PlannedDecodedSteps)->Arg(0)->Arg(1);
BENCHMARK(BM_BoardAdvance);
BENCHMARK(BM_BoardAdvanceHandlers);
BENCHMARK(BM_BoardExternalHandlers);
BENCHMARK(BM_BoardCompiled);
BENCHMARK(BM_BoardExternalCompiled);
BENCHMARK(BM_BoardAdvanceTicks)->Arg(25)->Arg(250);
BENCHMARK(BM_BoardSoundProgram);
BENCHMARK(BM_BoardCostPerEmulatedSecond)->ArgNames({"waiting", "run_ahead"})->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
