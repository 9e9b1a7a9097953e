// The C boundary between translated guest code and the guest CPU runtime.
// Translated functions and the runtime call each other only through these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/cpu/context.h"

extern "C" {

// ---- Translated functions and the block registry --------------------------

// Host code of a block: runs with ctx->pc at the block (plus pc_bias) and
// returns the next host code to run, or null to return to the dispatcher.
// Chains of blocks run in a trampoline, so the host stack never grows.
typedef void* (*qel_block_fn)(uint8_t* ram, recomp_context* ctx);
typedef void (*qel_wrapper_fn)(uint8_t* ram, recomp_context* ctx);

struct qel_block_entry {
    uint32_t pc;
    uint32_t reserved;
    qel_block_fn code;
};

struct qel_function_entry {
    uint32_t start;
    uint32_t size;
    qel_wrapper_fn fn;
    const char* name;
};

// The translated program's functions, sorted by start. The table always has at
// least one element; qel_function_count may be 0 (no translated code).
extern const qel_function_entry qel_functions[];
extern const uint32_t qel_function_count;

// process-wide: the block tables of the one translated program, which the generated code reads without a run
extern qel_block_entry qel_block_cache[4096];

void qel_register_blocks(const qel_block_entry* table, uint64_t count);
qel_block_fn qel_block_lookup(qel_block_entry* slot, uint32_t pc);
int qel_block_compare(const void* a, const void* b);
[[noreturn]] void qel_invalid_entry(recomp_context* ctx, uint32_t start, uint32_t end);
// Runs a chain of host code from `first` until it returns null.
void qel_run_chain(uint8_t* ram, recomp_context* ctx, qel_block_fn first);
// Fast-path statistics: refusals by reason (in the order of the refusal table)
// and the chain lookups that missed the inline cache.
// process-wide: the fast path's counters, written by the generated code, which takes no run
extern uint64_t qel_fast_stat_refusals[7];
extern uint64_t qel_fast_stat_chain_lookups;
// The six CPU interrupt lines of the system controller (bits 0-5).
uint32_t qel_cpu_interrupt_lines(void);

// ---- Dispatch ---------------------------------------------------------------

recomp_context* qel_active_context(void);
[[noreturn]] void qel_dispatch(uint8_t* ram, recomp_context* ctx, uint32_t pc);
[[noreturn]] void qel_transfer(recomp_context* ctx, uint32_t pc);
bool qel_transfer_frames_clean(uint64_t limit);
[[noreturn]] void qel_fail(recomp_context* ctx, const char* message, uint32_t pc, uint32_t word);
void qel_cheat_turbo_reset(void);

// ---- Stepping -----------------------------------------------------------------

void qel_step_predecoded(recomp_context* ctx, uint32_t pc, uint32_t word, uint32_t flags);
void qel_step(recomp_context* ctx, uint32_t pc, uint32_t word);
void qel_step_idle_loop(recomp_context* ctx, uint32_t pc, uint32_t word, uint32_t flags);
// Runs an accepted idle loop whose head was just begun; 1 = ran to its exit.
int qel_run_accepted_idle_loop(recomp_context* ctx, uint32_t pc);
[[noreturn]] void qel_unsupported_instruction(recomp_context* ctx, uint32_t pc, uint32_t word);
// Step flags of an instruction word: cost in bits 0-7, delay slot in bit 8.
uint32_t qel_step_flags(uint32_t word);

// ---- Memory -------------------------------------------------------------------

uint64_t qel_load8(recomp_context* ctx, uint8_t* ram, uint64_t address);
uint64_t qel_load16(recomp_context* ctx, uint8_t* ram, uint64_t address);
uint64_t qel_load32(recomp_context* ctx, uint8_t* ram, uint64_t address);
uint64_t qel_load64(recomp_context* ctx, uint8_t* ram, uint64_t address);
void qel_store8(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value);
void qel_store16(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value);
void qel_store32(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value);
void qel_store64(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value);
uint64_t qel_cold_load(recomp_context* ctx, uint8_t* ram, uint32_t address, uint32_t width, uint32_t pc,
                       uint32_t word, uint32_t refund_cycles, uint32_t refund_instructions, uint32_t* synced);
void qel_cold_store(recomp_context* ctx, uint8_t* ram, uint32_t address, uint32_t width, uint64_t value,
                    uint32_t pc, uint32_t word, uint32_t refund_cycles, uint32_t refund_instructions,
                    uint32_t* synced);

// Partial-word, linked and cache operations.
void qel_swl(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value);
void qel_swr(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value);
void qel_sdl(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value);
void qel_sdr(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value);
uint64_t qel_ll32(recomp_context* ctx, uint8_t* ram, uint64_t address);
uint64_t qel_ll64(recomp_context* ctx, uint8_t* ram, uint64_t address);
uint32_t qel_sc32(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value);
uint32_t qel_sc64(recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value);
void qel_cache(recomp_context* ctx, uint32_t op, uint64_t address, uint32_t pc);
void qel_pref(void);
void qel_sync(void);

// ---- Coprocessor 0, TLB, exceptions -------------------------------------------

uint64_t qel_cp0_read(recomp_context* ctx, unsigned reg, int select);
void qel_cp0_write(recomp_context* ctx, unsigned reg, int select, uint64_t value);
void qel_tlb(recomp_context* ctx, int op, unsigned pc);
[[noreturn]] void qel_syscall(uint8_t* ram, recomp_context* ctx, unsigned pc);
[[noreturn]] void qel_break(uint8_t* ram, recomp_context* ctx, unsigned pc);
[[noreturn]] void qel_trap(recomp_context* ctx, unsigned pc);
[[noreturn]] void qel_overflow(recomp_context* ctx, unsigned pc);
void qel_eret(uint8_t* ram, recomp_context* ctx);

// ---- Floating point -----------------------------------------------------------

// Register views in the current FR mode and the control registers FCR0/FCR31.
float* qel_fpr_s(recomp_context* ctx, unsigned n);
uint32_t* qel_fpr_u32(recomp_context* ctx, unsigned n);
double* qel_fpr_d(recomp_context* ctx, unsigned n);
uint64_t* qel_fpr_u64(recomp_context* ctx, unsigned n);
uint32_t qel_fcr_read(recomp_context* ctx, unsigned reg);
void qel_fcr_write(recomp_context* ctx, unsigned reg, uint32_t v);
// Per-instruction protocol: begin, the native host operation, store, end.
void qel_fp_begin(recomp_context* ctx);
void qel_fp_end(recomp_context* ctx, unsigned pc);
bool qel_fp_end_will_trap(recomp_context* ctx);
// C.cond.S and C.cond.D; they return cc.
unsigned qel_fp_compare_s(recomp_context* ctx, float a, float b, unsigned cond, unsigned cc, unsigned pc);
unsigned qel_fp_compare_d(recomp_context* ctx, double a, double b, unsigned cond, unsigned cc, unsigned pc);
// Batches of several FP instructions between flag checks: exact Cause on
// hand-over, the lazy trap and the deferred final store.
void qel_fp_republish(recomp_context* ctx, uint32_t word, uint64_t a, uint64_t b, uint64_t c);
[[noreturn]] void qel_fp_lazy_trap(recomp_context* ctx, unsigned pc, uint32_t flags_before, uint32_t word, uint64_t a,
                                   uint64_t b, uint64_t c);
[[noreturn]] void qel_fp_fast_trap(recomp_context* ctx, unsigned pc);
void qel_fp_final_store(recomp_context* ctx, unsigned pc, uint32_t word, unsigned cycles_after,
                        unsigned instructions_after, uint32_t flags_before, uint64_t a, uint64_t b, uint64_t c,
                        void* dst, uint64_t value, unsigned size);

// One COP1 or COP1X instruction after its step, exactly as the interpreter
// runs it: the slow form of translated code calls this for FP arithmetic,
// conversions, compares, CFC1/CTC1 and the indexed accesses.
void qel_fp_instruction(uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word);

// ---- Board time -----------------------------------------------------------------

void qel_advance_cycles(recomp_context* ctx, uint64_t cycles);

}  // extern "C"
