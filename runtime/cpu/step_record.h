// What the stepping engine records of the instruction it begins, and how a
// block that charged its instructions up front takes back the part that
// belongs to a faulting instruction and those after it.
#pragma once

#include <cstdint>

#include "runtime/cpu/context.h"

// The instruction right after a stepped branch is its delay slot.
static inline void qel_track_delay_slot(recomp_context* ctx, uint32_t pc) {
    ctx->in_delay_slot = ctx->branch_pending && pc == ctx->last_pc + 4;
    if (ctx->in_delay_slot) ctx->branch_pc = ctx->last_pc;
}

// The instruction at pc begins: it is counted, its cost is pending and a
// delay slot follows when its flags say it is a branch.
static inline void qel_record_step(recomp_context* ctx, uint32_t pc, uint32_t word, uint32_t flags) {
    ctx->pc = pc;
    ctx->gpr[0] = 0;
    ++ctx->instructions;
    ctx->pending_cycles = flags & 0xFF;
    ctx->last_pc = pc;
    ctx->last_word = word;
    ctx->branch_pending = (flags >> 8) & 1;
}

// Rewinds a block's up-front accounting to a faulting instruction that has d
// instructions and c cycles (excluding the block's last cost) after it
// charged; the instruction is then the one just stepped, with its cost pending.
static inline void qel_fault_rewind(recomp_context* ctx, uint32_t c, uint32_t d, uint32_t cost, uint32_t pc_biased,
                                    uint32_t word) {
    QuietCycles* q = ctx->quiet;
    ctx->instructions -= d;
    ctx->cycles -= c;
    if (q) {
        q->fast_instructions -= d;
        q->counted -= c;
        q->budget += c;
    }
    ctx->pending_cycles = cost;
    ctx->pc = pc_biased;
    ctx->last_pc = pc_biased;
    ctx->last_word = word;
    ctx->in_delay_slot = 0;
    ctx->branch_pending = 0;
}
