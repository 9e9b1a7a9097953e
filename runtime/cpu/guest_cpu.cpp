// qel::GuestCpu construction, reset state and the statistics printed at its end.
#include "runtime/cpu/guest_cpu.h"

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/cpu/cpu_switches.h"

namespace qel {
namespace {

std::vector<uint8_t, GuestRamAllocator<uint8_t>> make_ram(uint64_t size) {
    std::vector<uint8_t, GuestRamAllocator<uint8_t>> ram;
    ram.resize(size);   // the mapping is zero already
    return ram;
}

void check_ram_size(uint64_t size) {
    if (size < 4194304 || size > 134217728) throw std::invalid_argument("RAM must be between 4 and 128 MiB");
}

}  // namespace

GuestCpu::GuestCpu(uint64_t ram_size) : ctx{}, ram((check_ram_size(ram_size), make_ram(ram_size))) {
    ctx.machine = this;
    ctx.quiet = &quiet;
    const CpuSwitches switches = read_cpu_switches();
    clock_stats_enabled = switches.clock_stats;
    stop_on_guest_fault = switches.stop_on_guest_fault;
    if (!switches.coverage_out.empty()) {
        coverage_path = switches.coverage_out;
        coverage.assign(ram.size() / 32 + 1, 0);
    }
    // The run's guard as published so far; the board assembly hands over
    // the run's own once it knows the run's files.
    output_guard = *run_guard();

    set_power_on_cpu_state(ctx);
    std::fesetround(FE_TONEAREST);
}

void set_power_on_cpu_state(recomp_context& c) {
    // BEV and ERL set, as the CPU leaves its reset.
    c.cp0[kCp0Status] = 0x00400004;
    c.cp0[kCp0Compare] = 0xFFFFFFFF;
    c.cp0[kCp0PrId] = 0x00002300;
    c.cp0[kCp0Config] = 0xB00264B0;
    c.cp0[kCp0Random] = 47;
    c.fcr0 = 0x00002300;
    for (recomp_tlb_entry& e : c.tlb) e = {0, 0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF8u};
    qel_refresh_status_caches(&c);
    qel_refresh_fcr31_caches(&c);
}

GuestCpu::~GuestCpu() {
    if (stop_on_guest_fault) {
        std::fprintf(stderr, "SOAK guest faults recovered=%llu by code:", static_cast<unsigned long long>(fault.recovered));
        for (unsigned code = 1; code < 32; ++code)
            if (fault.counts[code]) std::fprintf(stderr, " %u=%llu", code, static_cast<unsigned long long>(fault.counts[code]));
        std::fputc('\n', stderr);
    }
    if (!coverage_path.empty() && diagnostic_output_allowed(coverage_path, "coverage", &output_guard)) {
        // The coverage bitmap is a diagnostic; it never overwrites an input,
        // and a refusal says why.
        try {
            DurableFileOptions options;
            options.mode = 0666;
            write_file_durably(coverage_path, coverage.data(), coverage.size(), options);
        } catch (...) {
        }
    }
    if (clock_stats_enabled) {
        std::fprintf(stderr, "HOST THROWS transfer=%llu modified_word=%llu guest exceptions by code:",
                     static_cast<unsigned long long>(throw_counts[kThrowTransfer]),
                     static_cast<unsigned long long>(throw_counts[kThrowModifiedWord]));
        for (unsigned code = 0; code < 32; ++code)
            if (throw_counts[code]) std::fprintf(stderr, " %u=%llu", code, static_cast<unsigned long long>(throw_counts[code]));
        std::fprintf(stderr, "; fast transfers %llu, thrown after a handler-bearing frame %llu",
                     static_cast<unsigned long long>(fast_transfer_counts[0]),
                     static_cast<unsigned long long>(fast_transfer_counts[1]));
        for (const TransferBlocker& b : qel_transfer_blockers)
            if (b.count)
                std::fprintf(stderr, " [rva 0x%x depth %u: %llu]", b.function_offset, b.depth,
                             static_cast<unsigned long long>(b.count));
        std::fputc('\n', stderr);
        std::fprintf(stderr,
                     "BLOCK refusals not_armed=%llu credit=%llu code_changed=%llu after_branch=%llu llbit=%llu "
                     "not_kernel=%llu irq_pending=%llu\n",
                     static_cast<unsigned long long>(refusal_counts[0]), static_cast<unsigned long long>(refusal_counts[1]),
                     static_cast<unsigned long long>(refusal_counts[2]), static_cast<unsigned long long>(refusal_counts[3]),
                     static_cast<unsigned long long>(refusal_counts[4]), static_cast<unsigned long long>(refusal_counts[5]),
                     static_cast<unsigned long long>(refusal_counts[6]));
    }
    if (trace_file) std::fclose(trace_file);
}

// The link of a CPU without a board.
namespace {
bool no_read(uint64_t, uint32_t, uint64_t*) { return false; }
bool no_write(uint64_t, uint32_t, uint64_t) { return false; }
const char* no_error() { return "no board is attached"; }
bool all_unmapped() { return true; }
uint64_t never() { return ~uint64_t{0}; }
bool advance_freely(uint64_t) { return true; }
}  // namespace

const BoardLink kNoBoard{no_read, no_write, no_error, all_unmapped, never, advance_freely};

}  // namespace qel

// process-wide: read by the generated code, which takes no run
const uint8_t* qel_cpu_interrupt_source = nullptr;

// Read on every charge and chain test: one load once the board exists; no
// board means no interrupt lines.
uint32_t qel_cpu_interrupt_lines(void) {
    const uint8_t* lines = qel_cpu_interrupt_source;
    return lines ? *lines : 0;
}
