// Machine checkpoint QELNET1: magic, CPU execution profile, RAM size, the
// guest CPU context, guest RAM, the board sections and the four code-character
// selections, saved and restored at an instruction boundary between slices.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

#include "runtime/board/board.h"
#include "runtime/board/board_checkpoint.h"
#include "runtime/machine/kept_checkpoint.h"
#include "runtime/machine/machine.h"
#include "runtime/state/state_archive.h"
#include "runtime/cpu/hooks/code_characters.h"

namespace qel {
namespace {

constexpr char kMagic[8] = {'Q', 'E', 'L', 'N', 'E', 'T', '1', 0};

uint32_t execution_profile(const RunOptions& o) {
    return (o.diagnostic_clock ? 1u : 0u) | (o.interpreter_costs ? 2u : 0u) | (o.drc_hotspots ? 4u : 0u) |
           (o.dispatch_exceptions ? 8u : 0u);
}

// Each context field as one raw block, in the checkpoint's order; the
// context's pointers are never written.
template <class T>
void raw(StateArchive& ar, T& field) {
    ar.bytes(&field, sizeof field);
}

void describe_context(StateArchive& ar, recomp_context& c) {
    raw(ar, c.gpr);
    raw(ar, c.fpr);
    raw(ar, c.hi);
    raw(ar, c.lo);
    raw(ar, c.status_shadow);
    raw(ar, c.fr);
    raw(ar, c.fp_cc);
    raw(ar, c.fcr31);
    raw(ar, c.fcr0);
    raw(ar, c.cp0);
    raw(ar, c.tlb);
    raw(ar, c.pc);
    raw(ar, c.last_pc);
    raw(ar, c.last_word);
    raw(ar, c.branch_pc);
    raw(ar, c.pc_bias);
    raw(ar, c.in_delay_slot);
    raw(ar, c.branch_pending);
    raw(ar, c.ll_bit);
    raw(ar, c.timer_pending);
    raw(ar, c.timer_armed);
    raw(ar, c.ll_address);
    raw(ar, c.ll_size);
    raw(ar, c.instructions);
    raw(ar, c.cycles);
    raw(ar, c.pending_cycles);
    raw(ar, c.timer_deadline);
    raw(ar, c.count_phase);
    raw(ar, c.bus_tick_remainder);
}

// A branch has been stepped and its delay slot is still to run (or running):
// the branch's target is not part of the context, so no checkpoint can hold
// this point.
bool inside_branch(const recomp_context& c) { return c.in_delay_slot || (c.branch_pending && c.pc == c.last_pc + 4); }

// The most a stepped instruction leaves to be charged: its cost byte plus
// the hotspot polling charge.
constexpr uint64_t kMaxPendingCycles = 255 + 250;

bool context_consistent(const Machine& m, const recomp_context& c) {
    auto is_flag = [](uint8_t v) { return v <= 1; };
    return !inside_branch(c) && c.status_shadow == static_cast<uint32_t>(c.cp0[kCp0Status]) &&
           c.fr == ((c.status_shadow >> 26) & 1) && (c.pc_bias & ~0x20000000u) == 0 && is_flag(c.branch_pending) &&
           is_flag(c.ll_bit) && is_flag(c.timer_pending) && is_flag(c.timer_armed) &&
           (c.ll_size == 0 || c.ll_size == 4 || c.ll_size == 8) && c.count_phase <= 1 &&
           c.bus_tick_remainder < m.cpu_clock_divisor && c.pending_cycles <= kMaxPendingCycles &&
           c.cp0[kCp0Random] <= 47;
}

void machine_network_state(Machine& m, StateArchive& ar) {
    char magic[8];
    std::memcpy(magic, kMagic, sizeof magic);
    ar.bytes(magic, sizeof magic);
    if (std::memcmp(magic, kMagic, sizeof magic) != 0) throw std::runtime_error("unsupported network checkpoint");
    ar.compared(execution_profile(m.options), "checkpoint CPU execution profile mismatch");
    ar.compared(uint64_t{m.ram_size()}, "checkpoint RAM profile mismatch");

    describe_context(ar, m.ctx);
    ar.memory(m.ram.data(), m.ram.size());
    hardware_network_state(ar);

    std::array<int32_t, 4>& selections = code_characters::state();
    for (int seat = 0; seat < 4; ++seat) {
        int32_t v = selections[seat];
        ar.value(v);
        if (v < -1 || v > 25) throw std::runtime_error("checkpoint code character out of range");
        selections[seat] = v;
    }
    if (!ar.is_loading()) return;

    recomp_context& c = m.ctx;
    if (!context_consistent(m, c)) throw std::runtime_error("checkpoint CPU state is inconsistent");
    c.machine = &m;
    c.quiet = &m.quiet;
    qel_refresh_status_caches(&c);
    m.program_loaded = true;
    m.quiet.budget = 0;
    m.quiet.counted = 0;
    m.quiet.armed = 0;
    m.count_sync_cycles = c.cycles;
    m.next_host_poll = c.instructions;
    m.pending_hotspot_cycles = 0;
    m.fault.deadline = 0;
}

// Reads a whole checkpoint: everything but the memories in place, checked as
// it goes; the memories (guest RAM, graphics memories) are copied in once,
// after everything has been read and accepted. A backup, saved without the
// memories, is loaded the same way.
// With a kept checkpoint, the memories copy only what it names.
void load_from(Machine& m, const std::vector<uint8_t>& bytes, bool backup, KeptCheckpoint* kept = nullptr) {
    if (bytes.size() > StateArchive::kLimit) throw std::runtime_error("checkpoint exceeds limit");
    StateArchive ar = StateArchive::loading(bytes);
    ar.defer_memories = !backup;
    ar.skip_memories = backup;
    machine_network_state(m, ar);
    if (!backup) ar.finish();
    if (!kept) {
        ar.apply_deferred();
        return;
    }
    kept->copy_memories(ar);
}

// The size of the last checkpoint saved: the next one reserves it at once.
// process-wide: a hint kept across the checkpoints of the process's one board
std::atomic<uint64_t> checkpoint_size_hint{0};

std::vector<uint8_t> save_state(Machine& m, bool memories) {
    std::vector<uint8_t> out;
    if (memories) out.reserve(std::max<uint64_t>(checkpoint_size_hint.load(), m.ram.size() + (1u << 20)));
    StateArchive ar = StateArchive::saving(out);
    ar.skip_memories = !memories;
    machine_network_state(m, ar);
    if (memories) checkpoint_size_hint = out.size();
    return out;
}

// A save over an earlier checkpoint's storage (with a kept checkpoint, its
// own, copying the memories' pages it names).
void save_state_over(Machine& m, std::vector<uint8_t>& buffer, KeptCheckpoint* kept = nullptr) {
    StateArchive ar = StateArchive::overwriting(buffer);
    ar.defer_memories = true;
    machine_network_state(m, ar);
    if (kept)
        kept->copy_memories(ar);
    else
        ar.apply_deferred();
    ar.finish();
}

// What a restore rebuilds rather than reads; kept across a refused load so
// that the machine is left exactly as it was.
struct RebuiltFields {
    bool program_loaded;
    QuietCycles quiet;
    uint64_t count_sync_cycles, next_host_poll, fault_deadline;
    uint32_t pending_hotspot_cycles;
    std::deque<uint8_t> uart_output;

    explicit RebuiltFields(const Machine& m)
        : program_loaded(m.program_loaded), quiet(m.quiet), count_sync_cycles(m.count_sync_cycles),
          next_host_poll(m.next_host_poll), fault_deadline(m.fault.deadline),
          pending_hotspot_cycles(m.pending_hotspot_cycles), uart_output(board::the_board().output) {}

    void restore(Machine& m) {
        m.program_loaded = program_loaded;
        m.quiet = quiet;
        m.count_sync_cycles = count_sync_cycles;
        m.next_host_poll = next_host_poll;
        m.fault.deadline = fault_deadline;
        m.pending_hotspot_cycles = pending_hotspot_cycles;
        board::the_board().output = std::move(uart_output);
    }
};

}  // namespace

std::vector<uint8_t> Machine::save_network_state() {
    if (executing || inside_branch(ctx))
        throw std::runtime_error("checkpoint requires an unwound instruction boundary");
    materialize_cpu_clock();
    hardware_checkpoint_barrier();
    return save_state(*this, true);
}

void Machine::save_network_state(std::vector<uint8_t>& into) {
    // A save that fails empties the buffer, so that no half-written
    // checkpoint is ever loaded.
    try {
        if (executing || inside_branch(ctx))
            throw std::runtime_error("checkpoint requires an unwound instruction boundary");
        materialize_cpu_clock();
        hardware_checkpoint_barrier();
        save_state_over(*this, into);
    } catch (...) {
        into.clear();
        throw;
    }
}

void Machine::save_network_state(KeptCheckpoint& into) {
    try {
        if (executing || inside_branch(ctx))
            throw std::runtime_error("checkpoint requires an unwound instruction boundary");
        materialize_cpu_clock();
        hardware_checkpoint_barrier();
        save_state_over(*this, into.bytes_, &into);
        into.held_ = true;
    } catch (...) {
        into.drop();
        throw;
    }
}

void Machine::load_network_state(const std::vector<uint8_t>& checkpoint, bool transactional) {
    load_checkpoint(checkpoint, transactional, nullptr);
}

void Machine::load_network_state(KeptCheckpoint& checkpoint, bool transactional) {
    load_checkpoint(checkpoint.bytes(), transactional, &checkpoint);
}

void Machine::load_checkpoint(const std::vector<uint8_t>& checkpoint, bool transactional, KeptCheckpoint* kept) {
    if (executing) throw std::runtime_error("checkpoint restore during execution");
    if (!transactional) {
        load_from(*this, checkpoint, false, kept);
        return;
    }
    if (checkpoint.size() > StateArchive::kLimit) throw std::runtime_error("checkpoint exceeds limit");
    // A refused load leaves the memories untouched, so the backup of
    // everything else is all that undoing it needs.
    if (inside_branch(ctx)) throw std::runtime_error("checkpoint requires an unwound instruction boundary");
    materialize_cpu_clock();
    hardware_checkpoint_barrier();
    const std::vector<uint8_t> backup = save_state(*this, false);
    RebuiltFields kept_fields(*this);
    try {
        load_from(*this, checkpoint, false, kept);
    } catch (...) {
        load_from(*this, backup, true);
        kept_fields.restore(*this);
        throw;
    }
}

}  // namespace qel
