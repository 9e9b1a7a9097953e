// The accepted spans of the translated program: a polynomial prefix and four
// matrix rows of single-precision code that the slow form may run natively
// as one unit. This part knows where they lie, which words it can compute
// natively and the native statement of each such word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::translate {

struct SpanSite {
    bool prefix = false;   // the arithmetic prefix; otherwise matrix span `index`
    unsigned index = 0;
    uint32_t start = 0;
    unsigned length = 0;   // instructions
    const char* name = "";
};

// The five sites: the prefix, then matrix spans 0 to 3.
const std::vector<SpanSite>& span_sites();

// Why the words of a site have no native form, or empty when they have one.
// The prefix needs MUL.S $f0,$f12,$f12 first, native words 1 to 31 and
// MUL.S $f0,$f0,$f1 last; a matrix span its row's first MUL.S, native words
// up to the last, and a last word that sets Cause as a stepped instruction.
std::string span_refusal(const SpanSite& site, const std::vector<uint32_t>& words);

// Words run natively inside a span: single-precision arithmetic and moves,
// CP1 moves, integer arithmetic that cannot fault, and word loads (LW, LWC1).
bool native_span_word(uint32_t word);
bool span_load(uint32_t word);
// The ones among them that the translator's ordinary register code performs:
// integer arithmetic and the CP1 moves.
bool plain_span_word(uint32_t word);

// A load inside a span reads guest RAM directly where the slow form would
// (the RAM window); anywhere else it runs `otherwise`, which leaves the span
// to be stepped.
std::string native_load_statement(uint32_t word, const std::string& otherwise);
// The native statement of a span word that is neither plain nor a load:
// each operation rounded on its own in the host mode, its host flags left
// standing for the span's publication.
std::string native_fp_statement(uint32_t word);
// The registers a native span word writes.
void span_word_writes(uint32_t word, std::vector<unsigned>& gprs, std::vector<unsigned>& fprs);
// The single-precision operation of a final word, as an expression of the
// context (used for the prefix's last word, which runs with its exact Cause).
std::string fp_expression(uint32_t word);

}  // namespace qel::translate
