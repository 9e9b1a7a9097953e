// Accepted arithmetic and matrix spans: two single-precision routines of the
// game program may run a stretch of their instructions natively as one unit
// when no interrupt, trap, device event, timer, budget, breakpoint or trace can
// fall inside it; afterwards the context is made to look as if every
// instruction had been stepped.
#pragma once

#include <cstdint>

#include "runtime/cpu/context.h"

namespace qel {

constexpr uint32_t kArithmeticPrefixStart = 0x80116A7C;
constexpr unsigned kArithmeticPrefixLength = 33;
constexpr uint32_t kMatrixSpanBases[4] = {0x800C69C4, 0x800C6A00, 0x800C6A3C, 0x800C6A78};
constexpr unsigned kMatrixSpanLengths[4] = {7, 7, 7, 6};

// The instruction words the spans must find in guest RAM: copies of the game
// program's words, supplied by the translation built from that program. Until
// they are supplied, no span is accepted, and later only the spans present.
struct AcceptedSpanWords {
    uint32_t arithmetic_prefix[kArithmeticPrefixLength];
    uint32_t matrix_row0[7];   // span 0
    uint32_t matrix_row1[7];   // spans 1 and 2
    uint32_t matrix_tail[6];   // span 3
    unsigned present = 0x1F;   // bit 0 the prefix, bit 1 + s matrix span s
};
void set_accepted_span_words(const AcceptedSpanWords& words);
void clear_accepted_span_words();

}  // namespace qel

extern "C" {
int qel_begin_accepted_arithmetic_prefix(recomp_context* ctx, unsigned pc);
int qel_begin_accepted_arithmetic_fp_batch(recomp_context* ctx);
void qel_flush_accepted_arithmetic_fp_batch(recomp_context* ctx);
void qel_fp_end_accepted_arithmetic_prefix(recomp_context* ctx, unsigned pc);
void qel_commit_accepted_arithmetic_prefix(recomp_context* ctx, unsigned start);
// state: {FCR31, MXCSR} at the begin, read back by a rollback.
int qel_begin_accepted_matrix_fp_span(recomp_context* ctx, unsigned pc, unsigned span, uint32_t state[2]);
int qel_finish_accepted_matrix_fp_span(recomp_context* ctx, unsigned pc, unsigned span, const uint32_t state[2]);
}
