// Guest interpreter: runs guest code that has no usable translation, one
// instruction (or a branch with its delay slot) per call, through the same
// step as translated slow code.
#pragma once

#include <cstdint>
#include <set>

#include "runtime/cpu/context.h"

namespace qel {
class GuestCpu;

// Whether the interpreter may take over at pc.
bool guest_interp_eligible(const GuestCpu& m, uint32_t pc);
// Interprets one unit at pc and leaves the next pc in the context. Returns
// the instructions it retired (0 when the first step stopped or raised).
uint64_t guest_interpret(uint8_t* ram, recomp_context* ctx, uint32_t pc);
// What the dispatcher calls: guest_interpret at pc, then again at each next
// pc for as long as the dispatcher would only charge the last instruction and
// come straight back (kseg0/kseg1 RAM, no translated function, nothing for
// the board, hooks or stops to do). Statistics and state are the same as for
// one dispatcher pass per unit.
void guest_interpret_units(uint8_t* ram, recomp_context* ctx, uint32_t pc);

// Process-wide interpreter statistics, printed at exit when any entry happened.
struct GuestInterpStats {
    uint64_t instructions = 0;   // retired inside interpreter calls
    uint64_t units = 0;          // calls of guest_interpret
    uint64_t stretch_units = 0;  // of them, units taken inside stretches
    uint64_t entries = 0;        // calls not continuing the previous one
    std::set<uint32_t> entry_pcs;
    uint64_t distinct = 0;
    uint32_t continuation = 0;   // where the last call left the guest, 0 after a transfer
    bool more_notice_printed = false;
};
GuestInterpStats& guest_interp_stats();
// Set at start-up from QEL_STOP_ON_UNTRANSLATED; tests may change it.
// process-wide: the interpreter's switches, read by the guest CPU's loops, which take no run
extern bool guest_interp_stop_on_untranslated;
// Lets guest_interpret_units run more than one unit per call (default on);
// tests turn it off to compare with one dispatcher pass per unit.
extern bool guest_interp_unit_runs;
// Lets such runs take admitted plain units back to back with their step
// record held in registers (default on); tests turn it off to compare.
extern bool guest_interp_stretches;
// Lets stretches take straight runs of words decoded once (default on).
extern bool guest_interp_stretch_blocks;

namespace interp {
// Executes one non-branch instruction after its step; true when it set the
// pc itself (ERET). Floating-point words go to exec_cop1/exec_cop1x.
bool exec(uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word);
void exec_cop1(uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word);
void exec_cop1x(uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word);
// Runs a word after its step; false, having done nothing, when it needs the
// full path instead.
using StepEntry = bool (*)(GuestCpu& m, uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word);
// The entry that runs an S or D word's arithmetic or compare as exec_cop1
// does, with the decoding done once; null for other words.
StepEntry format_entry(uint32_t word);

// A word of a straight block run by threaded dispatch: each op's entry runs
// its word and goes straight on to the entry of the op after it, so that no
// loop test sits between ops. An entry returns the op it stopped at, not
// having run it (the block's end, a memory access that is not quick RAM, a
// floating-point word that may raise now), or the op after a store that hit
// the block's own words.
struct ThreadedOp;
// What every op of a threaded run shares: the machine, and where the block
// starts so that an op finds its own pc.
struct ThreadedRun {
    GuestCpu* m;
    uint8_t* ram;   // the machine's RAM (m->ram.data())
    recomp_context* ctx;
    const ThreadedOp* first;
    uint32_t first_pc;
    const uint64_t* quick_limits;   // quick_ram_limit for widths 1, 2, 4 and 8
    uint32_t pc(const ThreadedOp* op) const;
};
using ThreadedEntry = const ThreadedOp* (*)(const ThreadedOp* op, const ThreadedRun& run);
struct ThreadedOp {
    ThreadedEntry run;
    uint32_t word;
    uint8_t rs, rt, rd, sa;   // the word's register and shift fields
};
inline uint32_t ThreadedRun::pc(const ThreadedOp* op) const {
    return first_pc + 4 * static_cast<uint32_t>(op - first);
}
// Whether a floating-point word that can raise nothing under FR with no
// exception enabled may run now without its step published first.
inline bool quiet_float_now(const recomp_context* ctx) { return (ctx->fcr31 & 0xF80u) == 0 && ctx->fr; }
// The threaded entry of an S or D word that format_entry has an entry for,
// which it runs only while quiet_float_now holds; null for other words.
ThreadedEntry format_thread_entry(uint32_t word);
// On while a plain run of units goes on: its FP instructions may then skip
// clearing host flags that the previous one left clear. Off again (and for
// every other caller) whenever anything else may have run in between.
void fp_flags_tracking(bool on);
// While a tracked plain run takes S and D arithmetic words by threaded
// dispatch, each one leaves its host flags standing instead of reading and
// clearing them: FCR31 is brought up to date once, before any other FP word
// and when the stretch or the run ends (Flags gain every flag raised since,
// Cause becomes the last word's flags, by running that word again). The
// context owed an update, or null.
// process-wide: the guest FPU's deferred flags, for the thread that runs the guest
extern recomp_context* fp_deferred_ctx;
void fp_settle_deferred();
// Brings FCR31 up to date; cheap when nothing is owed.
inline void fp_settle() {
    if (fp_deferred_ctx) fp_settle_deferred();
}
}  // namespace interp

}  // namespace qel
