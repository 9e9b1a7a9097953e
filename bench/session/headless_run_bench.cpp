// Headless run speed of the whole board: emulated seconds per host second
// ("the whole board at N x real time") of Machine::run over a board with
// the fixture game disk behind the IDE controller, a sound ROM and a guest
// program that sets a 640x480 60 Hz video mode, downloads a texture and
// draws Gouraud and textured triangles through the Voodoo2's setup unit
// without end, swapping at vertical retrace while it polls the status word.
// The sound ROM is the second argument: a DSP program whose timer
// interrupts write frames that SPORT1 autobuffers out (0), none (1), a
// blank ROM, whose DSP runs off its boot page into unmapped program memory
// (2), the boot-loader stand-in spinning on the mailbox status (3), and the
// same sent its start word before the run, mixing into SPORT1's output (4).
//
// headless_run_bench runs the guest through the interpreter (it refuses a
// build whose translated table holds the game); headless_run_translated_bench is the
// same source linked with the guest's own translation, so the guest runs as
// translated code. Each runs without a host hook and with the run hook
// installed but unpaced (its own cost every 65,536 instructions). Counters:
// x_real_time (emulated seconds per host second), frames_per_s (scan-out
// frames per host second), guest instructions per host second, the sound
// board's PCM frames per host second, and the run thread's share:
// run_thread_busy (its CPU time over the elapsed time) and run_thread_of_cpu
// (its CPU time over the CPU time of every thread of the process).
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/hardware.h"
#include "runtime/cpu/runtime.h"
#include "runtime/import/release_facts.h"
#include "runtime/machine/machine.h"
#include "runtime/session/host_pause.h"
#include "runtime/session/run_hook.h"
#include "runtime/session/session_flags.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/sound/qsn2_fixture.h"

namespace {

namespace fs = std::filesystem;

// Reads a whole file; an empty result means it could not be read.
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// The fixture game disk: a sparse raw image of the release's size whose
// /CODE/vmunix is the guest program, written once per process.
class FixtureDisk {
public:
    FixtureDisk() : dir_(fs::temp_directory_path() / ("qel_headless_run_bench_" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
        path_ = (dir_ / "disk.img").string();
        qel::test::FsysImageBuilder b;
        const uint32_t code = b.add_dir(qel::test::FsysImageBuilder::kRoot, "CODE");
        const uint32_t vmunix = b.add_file(code, "vmunix", read_file(QEL_HEADLESS_GUEST_ELF));
        qel::test::BuiltImage img = b.build();
        for (unsigned c = 0; c < 3; ++c) img.put32(512 + 0x50 + 4 * c, img.header_sector.at(vmunix)[c]);
        img.write(path_, qel::release_facts().raw_disk_size);
    }
    ~FixtureDisk() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    fs::path dir_;
    std::string path_;
};

const FixtureDisk& fixture_disk() {
    static const FixtureDisk disk;
    return disk;
}

struct Counts {
    uint64_t frames = 0, pcm_frames = 0;
};

void count_frame(const uint32_t*, uint32_t, uint32_t, uint64_t, uint64_t, uint64_t, void* user) {
    ++static_cast<Counts*>(user)->frames;
}

void count_pcm(const int16_t*, uint64_t frames, uint32_t, uint32_t, void* user) {
    static_cast<Counts*>(user)->pcm_frames += frames;
}

enum Hook { kNoHook = 0, kHookUnpaced = 1 };
enum Rom { kTimerProgram = 0, kNoRom = 1, kBlankRom = 2, kBootLoaderWaiting = 3, kBootLoaderMixing = 4 };

const char* rom_label(Rom rom) {
    switch (rom) {
    case kTimerProgram: return "timer program";
    case kNoRom: return "no sound ROM";
    case kBlankRom: return "blank sound ROM";
    case kBootLoaderWaiting: return "boot loader waiting";
    case kBootLoaderMixing: return "boot loader mixing";
    }
    return "";
}

// What one run of the board retired and produced.
struct RunTotals {
    uint64_t instructions = 0, cycles = 0;
    Counts counts;
    // Host seconds of the timed runs: elapsed, on the CPU in the run thread
    // (the thread that calls Machine::run) and on the CPU in the whole process.
    double wall = 0, run_thread_cpu = 0, process_cpu = 0;
    std::string error;
};

double clock_seconds(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A fresh board with the disk, the sound program and the guest, run from the
// guest's entry for `budget` instructions. Only the run itself is timed, not
// the board's set-up and tear-down; every timed run starts from the same
// fresh state, so the runs are alike.
void run_board(benchmark::State& state, Hook hook_kind, Rom rom, const std::vector<uint8_t>& guest, uint64_t budget,
               RunTotals& totals) {
    qel_hardware_reset();
    {
        auto m = std::make_unique<qel::Machine>(8u << 20);
        m->attach_disk(fixture_disk().path());
        if (rom == kTimerProgram) qel::attach_qsn_rom_bytes(*m, qel::qsn_test::synthetic_rom(), "sound program");
        if (rom == kBlankRom) qel::attach_qsn_rom_bytes(*m, std::vector<uint8_t>(32768, 0), "blank sound ROM");
        if (rom == kBootLoaderWaiting || rom == kBootLoaderMixing)
            qel::attach_qsn_rom_bytes(*m, qel::qsn_test::boot_loader_rom(), "boot loader");
        qel_hardware_set_frame_callback(&count_frame, &totals.counts);
        qel_hardware_set_qsn_pcm_callback(&count_pcm, &totals.counts);
        if (rom == kBootLoaderMixing && !qel::board::the_board().qsn->data_write(0x002A))
            totals.error = "the start word was refused";
        const uint32_t entry = qel::load_elf_image(*m, guest, QEL_HEADLESS_GUEST_ELF);

        qel::g_fast_boot.store(0);
        qel::g_unpaced = true;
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
        o.instruction_budget = budget;
        const uint64_t start_cycles = m->time_cycles();
        state.ResumeTiming();
        const double wall0 = clock_seconds(CLOCK_MONOTONIC), thread0 = clock_seconds(CLOCK_THREAD_CPUTIME_ID),
                     process0 = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
        qel::RunResult r = m->run(entry, o);
        totals.wall += clock_seconds(CLOCK_MONOTONIC) - wall0;
        totals.run_thread_cpu += clock_seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
        totals.process_cpu += clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
        state.PauseTiming();
        if (r.kind != "instruction_budget" && totals.error.empty()) totals.error = r.kind + ": " + r.message;
        totals.instructions += m->ctx.instructions;
        totals.cycles += m->time_cycles() - start_cycles;
        m->host_poll = nullptr;
        qel::g_unpaced = false;
        qel_hardware_set_frame_callback(nullptr, nullptr);
        qel_hardware_set_qsn_pcm_callback(nullptr, nullptr);
    }
    qel_hardware_shutdown();
}

void BM_WholeBoard(benchmark::State& state) {
    const auto hook_kind = static_cast<Hook>(state.range(0));
    const auto rom = static_cast<Rom>(state.range(1));
    const std::vector<uint8_t> guest = read_file(QEL_HEADLESS_GUEST_ELF);
    if (guest.empty()) {
        state.SkipWithError("the guest program is missing");
        return;
    }
#ifndef QEL_HEADLESS_TRANSLATED
    if (qel_function_count != 0) {
        state.SkipWithError("this build translates the game: the interpreted figure needs an empty table");
        return;
    }
#endif
    // About two emulated seconds a run (120 frames).
    constexpr uint64_t kBudget = 4000000;
    RunTotals totals;
    for (auto _ : state) {
        state.PauseTiming();
        run_board(state, hook_kind, rom, guest, kBudget, totals);
        state.ResumeTiming();
    }
    if (!totals.error.empty()) state.SkipWithError(totals.error.c_str());
    const double emulated_seconds = static_cast<double>(totals.cycles) * qel::kPacingNsPerCycle / 1e9;
    state.counters["x_real_time"] = benchmark::Counter(emulated_seconds, benchmark::Counter::kIsRate);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(totals.counts.frames), benchmark::Counter::kIsRate);
    state.counters["instructions_per_s"] =
        benchmark::Counter(static_cast<double>(totals.instructions), benchmark::Counter::kIsRate);
    state.counters["pcm_frames_per_s"] =
        benchmark::Counter(static_cast<double>(totals.counts.pcm_frames), benchmark::Counter::kIsRate);
    // The run thread's share: of the elapsed time (near 1, the run thread
    // sets the pace) and of all the CPU time the board's threads used.
    if (totals.wall > 0) state.counters["run_thread_busy"] = totals.run_thread_cpu / totals.wall;
    if (totals.process_cpu > 0) state.counters["run_thread_of_cpu"] = totals.run_thread_cpu / totals.process_cpu;
#ifdef QEL_HEADLESS_TRANSLATED
    const char* form = "translated";
#else
    const char* form = "interpreted";
#endif
    state.SetLabel(std::string(form) + (hook_kind == kNoHook ? ", no hook, " : ", run hook, unpaced, ") +
                   rom_label(rom));
}
BENCHMARK(BM_WholeBoard)
    ->ArgNames({"hook", "rom"})
    ->Args({kNoHook, kTimerProgram})
    ->Args({kHookUnpaced, kTimerProgram})
    ->Args({kNoHook, kNoRom})
    ->Args({kNoHook, kBlankRom})
    ->Args({kNoHook, kBootLoaderWaiting})
    ->Args({kNoHook, kBootLoaderMixing})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
