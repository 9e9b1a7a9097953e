// qel::Machine: the host's one object for the emulated board's CPU side. It
// owns the guest CPU context (first member), guest RAM, the options and
// bookkeeping of the current run, the trace file and the output guard.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "runtime/cpu/context.h"
#include "runtime/cpu/run_options.h"
#include "runtime/cpu/runtime.h"
#include "runtime/gpu/output_path_guard.h"
#include "runtime/platform/guest_ram.h"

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

class Machine {
public:
    explicit Machine(uint64_t ram_size);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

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

    // Puts the game disk behind the board's IDE controller and connects this
    // machine to the board (clock, DMA, CPU wait and reset lines).
    void attach_disk(const std::string& path);

    // Attaches the sound board's 32 KiB boot ROM (which creates the board),
    // after the disk and before the first run.
    void attach_qsn_rom(const std::string& path);

    // Places a MIPS ELF file into RAM and points the CPU at its entry.
    uint32_t load_elf(const std::string& path);

    // Machine checkpoint (QELNET1): the whole machine at an instruction
    // boundary between run slices. A transactional load that fails leaves the
    // machine as it was.
    std::vector<uint8_t> save_network_state();
    void load_network_state(const std::vector<uint8_t>& checkpoint, bool transactional);

    // State files of a run (user saves and reference states).
    void save_snapshot(const std::string& path);
    void load_ram_image(const std::string& path);
    unsigned load_cpu_state(const std::string& path);
    void load_nile_state(const std::string& path);
    void load_nvram_image(const std::string& path);
    void save_nvram_image(const std::string& path);
    void load_rtc_state(const std::string& path);
    void set_rtc(const std::string& text);
    void load_uart_state(const std::string& path);
    void load_disk_overlay(const std::string& path);
    void save_disk_overlay(const std::string& path);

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
    std::function<bool(Machine&, uint32_t&)> hle_hook;
    bool hle_allows_fast_paths = false;
    void (*mmio_observer)(Machine&, uint64_t physical, uint32_t width, bool write) = nullptr;
    std::function<bool()> host_poll;
    uint64_t cpu_clock_divisor = 5;
    uint64_t time_base_cycles = 0;
    uint64_t time_epoch_cycles = 0;
    std::FILE* trace_file = nullptr;
    bool external_cycles_seen = false;
    bool program_loaded = false;
    bool executing = false;
    bool disk_attached = false;
    bool qsn_attached = false;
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

    uint32_t program_entry = 0;
    std::string program_path;
    std::string disk_path;
    // The CMOS file this machine last loaded or saved, with its contents: a
    // save only overwrites that file, and only while it is unchanged.
    std::string cmos_record_path;
    std::vector<uint8_t> cmos_record_bytes;

private:
    void open_trace();
};

// Places an ELF image (bytes) into the machine's RAM; `path` is only remembered.
uint32_t load_elf_image(Machine& machine, const std::vector<uint8_t>& image, const std::string& path);

// Attaches the sound board's boot ROM from bytes under the rules of
// Machine::attach_qsn_rom; `name` names the ROM in messages.
void attach_qsn_rom_bytes(Machine& machine, const std::vector<uint8_t>& rom, const std::string& name);

}  // namespace qel
