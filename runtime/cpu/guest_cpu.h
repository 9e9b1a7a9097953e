// qel::GuestCpu: the emulated board's CPU side, on which qel::Machine builds.
// It owns the guest CPU context (first member), guest RAM, the options and
// bookkeeping of the current run, the trace file and the output guard, and
// reaches the board only through the BoardLink it is given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/cpu/board_link.h"
#include "runtime/cpu/context.h"
#include "runtime/cpu/run_options.h"
#include "runtime/cpu/runtime.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/memory/guest_ram.h"

namespace qel {

struct GuestFaultRecord {
    uint64_t deadline = 0;      // cycle at which the watched fault becomes a stop
    uint64_t recovered = 0;
    uint64_t counts[32] = {};
    uint32_t crash_pc = 0;
    uint32_t fault_pc = 0;
    std::string crash_text;
};

// Block refusal reasons as the step classifies them.
enum RefusalReason : unsigned {
    kRefusalNotArmed,
    kRefusalCredit,
    kRefusalCodeChanged,
    kRefusalAfterBranch,
    kRefusalLlbit,
    kRefusalNotKernel,
    kRefusalIrqPending,
    kRefusalCount
};

class GuestCpu {
public:
    explicit GuestCpu(uint64_t ram_size);
    ~GuestCpu();
    GuestCpu(const GuestCpu&) = delete;
    GuestCpu& operator=(const GuestCpu&) = delete;

    // Runs one slice from pc until a qel::Stop ends it.
    RunResult run(uint32_t pc, const RunOptions& options);

    // The translated function containing pc, or null.
    const qel_function_entry* find_function(uint32_t pc) const;

    // Virtual to physical, as a CPU access of `width` bytes would translate.
    uint32_t translate(uint32_t vaddr, uint32_t width, bool store);
    // Host-side guest memory access with the CPU's checks and faults.
    uint64_t read(uint64_t vaddr, uint32_t width);
    void write(uint64_t vaddr, uint32_t width, uint64_t value);

    // Board time.
    void materialize_cpu_clock();
    uint64_t time_cycles() const;
    void set_cpu_clock_multiplier(unsigned multiplier);

    // Execution trace rows (no-ops without an open trace file).
    void trace_event(const char* kind, uint32_t pc, uint32_t word, uint64_t value);
    void trace_step(uint32_t pc, uint32_t word);

    uint8_t* ram_base() { return ram.data(); }
    uint64_t ram_size() const { return ram.size(); }

    // ---- State (public: the runtime's C boundary works on it directly) ----
    recomp_context ctx;
    std::vector<uint8_t, GuestRamAllocator<uint8_t>> ram;
    RunOptions options;
    OutputPathGuard output_guard;
    const BoardLink* board = &kNoBoard;
    std::function<bool(GuestCpu&, uint32_t&)> hle_hook;
    bool hle_allows_fast_paths = false;
    void (*mmio_observer)(GuestCpu&, uint64_t physical, uint32_t width, bool write) = nullptr;
    std::function<bool()> host_poll;
    uint64_t cpu_clock_divisor = 5;
    uint64_t time_base_cycles = 0;
    uint64_t time_epoch_cycles = 0;
    std::FILE* trace_file = nullptr;
    bool external_cycles_seen = false;
    bool program_loaded = false;
    bool executing = false;
    bool disk_attached = false;
    bool lazy_cpu_clock_active = false;
    bool lazy_bus_clock_active = false;
    QuietCycles quiet{};
    uint8_t* quiet_armed = &quiet.armed;
    uint64_t* quiet_counted = &quiet.counted;
    uint64_t* quiet_budget = &quiet.budget;
    bool clock_stats_enabled = false;
    std::vector<uint8_t> coverage;
    std::string coverage_path;
    bool stop_on_guest_fault = false;
    GuestFaultRecord fault;

    // Run bookkeeping.
    uint64_t count_sync_cycles = 0;
    uint64_t instruction_budget_end = 0;
    uint64_t cycle_budget_end = 0;   // 0 = none
    uint64_t next_host_poll = 0;
    uint64_t refusal_counts[kRefusalCount] = {};
    uint64_t refusals_seen = 0;
    uint64_t hotspot_matches = 0;
    uint64_t hotspot_charged_hits = 0;
    uint64_t hotspot_extra_cycles = 0;
    uint32_t pending_hotspot_cycles = 0;
    uint64_t device_wait_cycles = 0;
    uint64_t timer_interrupts = 0;
    uint64_t idle_runner_entries = 0;
    uint64_t idle_runner_instructions = 0;
    // Guest cycles the idle fast-forward skipped: count delay, swap wait, field wait.
    uint64_t idle_skipped_cycles[3] = {};
    // Accepted arithmetic prefix and matrix spans.
    uint64_t prefix_attempts = 0;
    uint64_t prefix_publishes = 0;
    uint64_t prefix_published_instructions = 0;
    uint64_t accepted_fp_batches = 0;
    uint64_t matrix_attempts = 0;
    uint64_t matrix_spans_begun = 0;
    uint64_t matrix_spans_committed = 0;
    uint64_t matrix_rollbacks = 0;
    uint64_t matrix_instructions_committed = 0;

private:
    void open_trace();
};

// The coprocessor-0, FPU and TLB values of a CPU leaving its reset, set on a
// cleared context (a new machine, and a board reset's replayed boot).
void set_power_on_cpu_state(recomp_context& ctx);

}  // namespace qel
