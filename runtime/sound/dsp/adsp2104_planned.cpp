// ADSP-2104 planned runs: the core executes ahead of board time, one
// instruction per cycle with the interpreter's and the handlers' own
// semantics, and stops before the first instruction that could reach a
// device, the timer, the serial ports, internal program memory or an
// interrupt. Also the quiet-prefix rules of the idle folds.
#include <algorithm>

#include "runtime/sound/dsp/adsp2104.h"
#include "runtime/sound/dsp/adsp2104_semantics.h"

namespace qel {

namespace {
// Group-3 register codes a move or load may write without leaving the core
// (ASTAT, IMASK, ICNTL, CNTR, SB, PX, IFC, OWRCNTR, PC stack push); MSTAT (1)
// is decided by its value.
constexpr bool plain_reg3_write(unsigned r) { return (0xB0F9u >> r) & 1; }
}  // namespace

// The DAG1 and DAG2 addresses of an access, before its post-modify.
unsigned Adsp2104::dag1_address(uint32_t word) const { return dag_address((word >> 2) & 3, true); }
unsigned Adsp2104::dag2_address(uint32_t word) const { return dag_address(4 + ((word >> 2) & 3), false); }

bool Adsp2104::plannable() const {
    return !trace && a_.chip_type == 2 && a_.astat <= 0xFF && ((a_.mstat ^ a_.applied_mstat) & 0x20) == 0 &&
           irq_eligible() == 0;
}

// The MSTAT a status pop would load keeps the timer enable as it is; an empty
// stack is read at entry 0 all the same.
bool Adsp2104::status_pop_keeps_timer() const {
    const int sp = x_.sp[2];
    const uint16_t mstat = x_.status_stack[sp > 0 ? sp - 1 : 0][0];
    return ((mstat ^ a_.applied_mstat) & 0x20) == 0;
}

Adsp2104::PlanAccess Adsp2104::speculation_plan(uint32_t word, uint16_t& address) const {
    if (!plannable() || a_.pc > 0x3FFF || word > 0xFFFFFF) return PlanAccess::refuse;
    return plan_word(word, address);
}

// The plan of a word by its top byte, for a core known to be plannable.
Adsp2104::PlanAccess Adsp2104::plan_word(uint32_t word, uint16_t& address) const {
    using P = PlanAccess;
    const unsigned g = (word >> 16) & 0xFF;
    const unsigned r = word & 15;
    const bool timer_bit = (a_.applied_mstat & 0x20) != 0;
    auto data = [&](unsigned a, bool write) {
        address = (uint16_t)a;
        return write ? P::data_write : P::data_read;
    };
    switch (g) {
    case 0x01: return P::refuse;
    case 0x02: return (word & 0x8000) ? P::refuse : P::none;
    case 0x04: return (word & 3) == 3 && !status_pop_keeps_timer() ? P::refuse : P::none;
    case 0x0A: return (word & 0x10) && !status_pop_keeps_timer() ? P::refuse : P::none;
    case 0x0C: return (word & 0x8000) && (((word >> 14) & 1) != 0) != timer_bit ? P::refuse : P::none;
    case 0x0D: {
        const unsigned sg = (word >> 8) & 3, sr = word & 15, dg = (word >> 10) & 3, dr = (word >> 4) & 15;
        if (sg == 3 && sr >= 8 && sr <= 14) return P::refuse;
        if (dg == 0) return P::none;
        if (dg != 3) return dr < 12 ? P::none : P::refuse;
        if (dr != 1) return plain_reg3_write(dr) ? P::none : P::refuse;
        // A move into MSTAT: the value must be known and keep the timer bit.
        unsigned value;
        if (sg == 0) {
            value = read_reg0(sr);
        } else if (sg != 3) {
            value = read_reg12(sg, sr);
        } else {
            switch (sr) {
            case 0: value = a_.astat; break;
            case 1: value = a_.mstat; break;
            case 2: value = a_.sstat; break;
            case 3: value = x_.imask; break;
            case 4: value = x_.icntl; break;
            case 5: value = a_.cntr & 0xFFFF; break;
            case 6: value = bank_[SB]; break;
            case 7: value = x_.px; break;
            default: return P::refuse;   // 15 pops the PC stack
            }
        }
        return (((value & x_.mstat_mask) & 0x20) != 0) == timer_bit ? P::none : P::refuse;
    }
    case 0x11:
        if (!(word & 0x8000)) return P::none;
        address = (uint16_t)dag2_address(word);
        return P::program_write;
    case 0x12: return data(dag1_address(word), (word & 0x8000) != 0);
    case 0x13: return data(dag2_address(word), (word & 0x8000) != 0);
    default: break;
    }
    if (g < 0x18) return P::none;   // 0x00, 0x03, 0x05-0x09, 0x0B, 0x0E-0x10, 0x14-0x17
    if (g < 0x1C) return ((word >> 4) & 0x3FFF) == a_.pc ? P::refuse : P::none;
    if (g < 0x34) return P::none;
    if (g < 0x3C) return (word & 0x0C) == 0x0C ? P::refuse : P::none;
    if (g < 0x40) {
        if (r == 1) {
            const unsigned value = (word >> 4) & 0x3FFF;
            return (((value & x_.mstat_mask) & 0x20) != 0) == timer_bit ? P::none : P::refuse;
        }
        return plain_reg3_write(r) ? P::none : P::refuse;
    }
    if (g < 0x58) return P::none;
    if (g < 0x60) {
        address = (uint16_t)dag2_address(word);
        return P::program_write;
    }
    if (g < 0x68) return data(dag1_address(word), false);
    if (g < 0x70) return data(dag1_address(word), true);
    if (g < 0x78) return data(dag2_address(word), false);
    if (g < 0x80) return data(dag2_address(word), true);
    if (g < 0x90) {
        const unsigned group = (word >> 18) & 3;
        address = (uint16_t)((word >> 4) & 0x3FFF);
        if (group == 0) return P::data_read;
        if (group != 3) return r < 12 ? P::data_read : P::refuse;
        return r != 1 && plain_reg3_write(r) ? P::data_read : P::refuse;
    }
    if (g < 0xA0) {
        address = (uint16_t)((word >> 4) & 0x3FFF);
        return ((word >> 18) & 3) == 3 && r >= 8 && r <= 14 ? P::refuse : P::data_write;
    }
    if (g < 0xB0) return data(dag1_address(word), true);
    if (g < 0xC0) return data(dag2_address(word), true);
    return data(dag1_address(word), false);
}

// The plan from a decode-cache entry: its class says it, except for the
// control class, which needs the core's state.
Adsp2104::PlanAccess Adsp2104::plan_entry(const Decoded& e, uint32_t word, uint16_t& address) const {
    using P = PlanAccess;
    switch (e.op_class) {
    case OpClass::opaque: address = e.address; return P::refuse;
    case OpClass::quiet: return P::none;
    case OpClass::control: return plan_word(word, address);
    case OpClass::dag1_read: address = (uint16_t)dag1_address(word); return P::data_read;
    case OpClass::dag1_write: address = (uint16_t)dag1_address(word); return P::data_write;
    case OpClass::dag2_read: address = (uint16_t)dag2_address(word); return P::data_read;
    case OpClass::dag2_write: address = (uint16_t)dag2_address(word); return P::data_write;
    case OpClass::program_write: address = (uint16_t)dag2_address(word); return P::program_write;
    case OpClass::direct_read: address = e.address; return P::data_read;
    case OpClass::direct_write: address = e.address; return P::data_write;
    }
    return P::refuse;
}

unsigned Adsp2104::execute_planned(uint32_t word) {
    x_.remaining = 1;
    a_.ppc = a_.pc;
    advance_pc();
    interpret(word);
    const int32_t left = x_.remaining;
    cycles_ += 1;
    x_.remaining -= 1;
    return (unsigned)(2 - left);
}

// The plain byte of an entry: the classes whose plan needs no look at the
// core's state but for the address of their data access, which plan_entry
// gives as the I register's (DAG1 or DAG2) or the direct address. A NOP
// stays with the step loop, which may move over repeated ones at once.
uint8_t Adsp2104::plain_of(const Decoded& e) {
    const uint8_t i = (uint8_t)((e.word >> 2) & 3);
    switch (e.op_class) {
    case OpClass::quiet: return e.word == 0 ? 0 : kPlainRuns;
    case OpClass::dag1_read: return kPlainRuns | kPlainAccess | kPlainDag1 | i;
    case OpClass::dag1_write: return kPlainRuns | kPlainAccess | kPlainWrite | kPlainDag1 | i;
    case OpClass::dag2_read: return kPlainRuns | kPlainAccess | (uint8_t)(4 + i);
    case OpClass::dag2_write: return kPlainRuns | kPlainAccess | kPlainWrite | (uint8_t)(4 + i);
    case OpClass::direct_read: return kPlainRuns | kPlainAccess | kPlainDirect;
    case OpClass::direct_write: return kPlainRuns | kPlainAccess | kPlainWrite | kPlainDirect;
    default: return 0;
    }
}

// Cached instructions whose plan needs no look at the core's state, each
// access of which reaches a cell of the data view, run back to back while
// done is below end: the gate admits every such cell (the caller checked
// that its tables are the view's, without the watched word), no bus access
// is made, and none of these instructions can change what makes the core
// plannable (ASTAT beyond its flags, MSTAT, the interrupt controller) nor
// take other than its one cycle (IDLE and a jump to itself are of another
// class), so the step loop's look before and after each one would find what
// it finds here. The step loop keeps what it does otherwise: a NOP (it may
// move over repeated ones at once), a changed word (it decodes it again), a
// compiled run, and any other class or access. As in a stretch, the program
// counter and the cycle count are kept here while the run goes and the core
// holds ppc and pc of the instruction running; an instruction that faults
// leaves the core as a faulting planned step leaves it. False when an
// instruction did not take exactly its one cycle.
bool Adsp2104::run_plain(uint64_t end, uint64_t& done) {
    const Decoded* const cache = cache_.get();
    const uint32_t* const internal = pm_internal_;
    const uint32_t internal_count = pm_internal_count_;
    const uint64_t first = done;
    uint64_t n = first;
    uint32_t pc = a_.pc;
    x_.remaining = 1;
    try {
        while (n < end && pc <= 0x3FFF) {
            const uint32_t word = pc < internal_count ? internal[pc] : pm_read(pc);
            const Decoded& e = cache[pc];
            const uint8_t p = e.plain;
            if (e.word != word || !(p & kPlainRuns) || (block_at_ && block_at_[pc])) break;
            if (p & kPlainAccess) {
                unsigned where;
                if (p & kPlainDirect) {
                    where = e.address;
                } else {
                    where = x_.i[p & 7] & 0x3FFF;
                    if ((p & kPlainDag1) && (a_.mstat & 0x02)) where = bitrev_table_[where];
                }
                if (((p & kPlainWrite) ? dm_write_ : dm_read_)[where] == nullptr) break;
            }
            a_.ppc = pc;
            if (QEL_DSP_LIKELY(pc != a_.loop_end)) {
                a_.pc = pc + 1;
            } else {
                a_.pc = pc;
                advance_pc();
            }
            if (e.handler) e.handler(*this);
            else e.routine(*this, word);
            ++n;
            pc = a_.pc;
            if (QEL_DSP_UNLIKELY(x_.remaining != 1)) break;
        }
    } catch (...) {
        cycles_ += n - first;
        done = n;
        throw;
    }
    cycles_ += n - first;
    done = n;
    const bool one_cycle = x_.remaining == 1;
    x_.remaining = 0;   // as a planned step leaves it
    return one_cycle;
}

Adsp2104::PlannedStop Adsp2104::run_planned(uint64_t budget, const SpecGate& gate, uint64_t& done, uint32_t& word,
                                            uint16_t& address) {
    using S = PlannedStop;
    if (done >= budget) return S::budget;
    Decoded* const cache = cache_.get();
    // Compiled runs touch only cells of the data view, each of which such a
    // gate admits; they stop before any other access and hold no instruction
    // that changes what makes the core plannable.
    const bool compiled = cache && block_at_ && gate.read_ok == dm_read_ && gate.write_ok == dm_write_ &&
                          (gate.watch_address > 0x3FFF || dm_read_[gate.watch_address] == nullptr);
    // Plain runs (run_plain) need the gate to admit exactly the view's cells.
    const bool plain = cache && program_view_ && stretches_ && gate.read_ok == dm_read_ &&
                       gate.write_ok == dm_write_ &&
                       (gate.watch_address > 0x3FFF || dm_read_[gate.watch_address] == nullptr);
    bool ok = plannable();
    for (;;) {
        if (plain && ok && budget - done > 1) {
            if (!run_plain(budget - 1, done)) {
                word = pm_read(a_.ppc & 0x3FFF);
                address = 0;
                return S::not_one_cycle;
            }
        }
        // A program counter past the top of program memory fetches from its
        // low 14 bits, as the execute loop does; an unmapped address fetches
        // all ones, which the core runs as the word 0xFFFFFF (its bits 23 to
        // 0), so both run ahead by what that word does.
        const unsigned at = a_.pc & 0x3FFF;
        word = pm_read(at);
        address = 0;
        if (!ok) return S::unplannable;
        uint16_t where = 0;
        PlanAccess plan;
        Decoded* entry = nullptr;
        if (word == 0xFFFFFFFF) {
            plan = plan_word(0xFFFFFF, where);
            if (cache && cache[at].word != word) refill(at, word);
        } else if (cache) {
            entry = &cache[at];
            if (entry->word != word) refill(at, word);
            plan = plan_entry(*entry, word, where);
        } else {
            plan = word > 0xFFFFFF ? PlanAccess::refuse : plan_word(word, where);
        }
        if (plan != PlanAccess::none) {
            address = where;
            if (plan == PlanAccess::refuse) return S::unplannable;
            if (plan == PlanAccess::program_write) {
                if (where < gate.program_bound) return S::unplannable;
            } else {
                const bool write = plan == PlanAccess::data_write;
                if (!write && where == gate.watch_address) return S::watch_read;
                uint16_t* const* table = write ? gate.write_ok : gate.read_ok;
                if (!(table && table[where]) && !(gate.admit && gate.admit(gate.admit_context, where, write)))
                    return S::gate_refused;
            }
        }
        // The last instruction before the budget is always stepped, so that
        // word and address name it whichever way the run went.
        if (compiled && a_.pc == at && block_at_[at] && budget - done > 1) {
            if (const uint32_t ran = run_compiled(at, budget - done - 1)) {
                x_.remaining = 0;   // as one planned step after another leaves it
                done += ran;
                continue;
            }
        }
        // A NOP, or the all-ones word of unmapped program memory, that the
        // next address holds again (blank and erased memory) may leave the
        // core as it found it but for its position.
        const uint32_t from = a_.pc;
        const bool repeats = (word == 0 || word == 0xFFFFFFFF) && plan != PlanAccess::data_write &&
                             budget - done > 2 && pm_read((at + 1) & 0x3FFF) == word && from != a_.loop_end;
        Snapshot before;
        if (repeats) save(before);
        x_.remaining = 1;
        a_.ppc = a_.pc;
        advance_pc();
        if (entry && entry->handler) entry->handler(*this);
        else interpret(word);
        cycles_ += 1;
        x_.remaining -= 1;
        if (x_.remaining != 0) return S::not_one_cycle;
        done += 1;
        // The instruction may have unmasked or raised an interrupt, changed
        // MSTAT or popped the status stack, and an admitted bus access may
        // have driven an interrupt line.
        ok = plannable();
        if (repeats && ok && a_.pc == from + 1 && done + 1 < budget) {
            // Then each later copy does the same: it reads what this one
            // read and computes what this one computed. All but the last
            // before the budget move the position and the cycle count only.
            Snapshot after;
            save(after);
            if (same_but_position(before, after)) {
                uint64_t n = 0;
                const uint64_t most = budget - done - 1;
                while (n < most && a_.pc + n != a_.loop_end && pm_read((a_.pc + n) & 0x3FFF) == word) ++n;
                a_.pc += (uint32_t)n;
                if (n > 0) a_.ppc = a_.pc - 1;
                cycles_ += n;
                done += n;
            }
        }
        if (done >= budget) return S::budget;
    }
}


// ---- Quiet prefixes -------------------------------------------------------

uint32_t Adsp2104::quiet_prefix_limit(uint32_t max) const {
    if (trace || a_.chip_type != 2 || a_.pc > 0x3FFF || a_.astat >= 0x100 || irq_eligible() != 0) return 0;
    uint32_t n = std::min(max, 0x4000 - a_.pc);
    if (a_.loop_end >= a_.pc) n = std::min(n, a_.loop_end - a_.pc);
    return n;
}

bool Adsp2104::is_quiet_register_opcode(uint32_t word) {
    if (word > 0xFFFFFF) return false;
    const unsigned g = (word >> 16) & 0xFF;
    const bool ce = (word & 15) == 14;
    switch (g) {
    case 0x00: case 0x05: case 0x06: case 0x07: case 0x09: case 0x0F: case 0x10:
        return true;
    case 0x0D: {
        const unsigned sg = (word >> 8) & 3, sr = word & 15, dg = (word >> 10) & 3, dr = (word >> 4) & 15;
        if (sg == 3 || dg == 3) return false;
        return !(sg != 0 && sr >= 12) && !(dg != 0 && dr >= 12);
    }
    case 0x0E:
        return !ce;
    default:
        break;
    }
    if (g >= 0x20 && g <= 0x27) return !ce;
    if (g >= 0x28 && g <= 0x33) return true;
    if (g >= 0x34 && g <= 0x3B) return (word & 0x0C) != 0x0C;
    return g >= 0x40 && g <= 0x4F;
}

}  // namespace qel
