// The translator: turns the functions of a MIPS guest program into translated
// C++ of the fixed form (wrappers, entry switches, blocks, resume blocks, slow
// forms, block tables, registration, the function table), in units cut by size.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/translate/elf_image.h"

namespace qel::translate {

struct FunctionRange {
    uint32_t start = 0;
    uint32_t size = 0;   // bytes, a multiple of 4
    bool gap = false;    // code between named routines
    std::string name;    // func_XXXXXXXX or qel_gap_XXXXXXXX
};

// The program's function symbols (typed functions with a size, in kseg0) and
// the gaps between them inside executable sections, sorted by start, without
// overlaps.
std::vector<FunctionRange> collect_functions(const ElfImage& elf);

struct Options {
    std::set<uint32_t> forced_stubs;   // pcs whose blocks stay slow (hooks, events, idle heads, patches)
    std::set<uint32_t> block_starts;   // pcs that must begin a block
    // pcs after whose instruction the slow form raises a pc event;
    // their blocks stay slow like forced stubs.
    std::set<uint32_t> pc_events;
    // Code words the host patches into guest RAM before the code runs: they are
    // translated in place of the program's words, so the word checks agree.
    std::map<uint32_t, uint32_t> patched_words;
    // Heads of accepted idle loops: the slow form begins the head with the idle
    // step (the ordinary step for `plain_idle_heads`) and hands the loop to the
    // idle-loop runner, which may run it to the instruction after the loop's
    // branch back. Their blocks stay slow like forced stubs.
    std::set<uint32_t> idle_heads;
    std::set<uint32_t> plain_idle_heads;
    // Treat code addresses found in allocated data sections as block starts.
    bool data_targets = true;
    // Units are cut by size: consecutive functions (and the parts of long
    // ones) in address order, about unit_instructions guest instructions a
    // unit. With `units` (the unit files the build has room for; 0: no
    // limit) the program is spread evenly over at most that many.
    unsigned unit_instructions = 2048;
    unsigned units = 0;
    // A function of more guest instructions gets the light form, which the
    // host compiler builds in about linear time and memory: its blocks are
    // not entered from their middle (the slow form runs to a block's end
    // there) and carry no words from a loop's store to its load.
    unsigned long_function_instructions = 2048;
    // The light form's blocks are cut into parts of consecutive blocks of at
    // most this many instructions (a longer block alone), each a host
    // function with the slow form of its instructions beside it, which the
    // units may hold apart.
    unsigned part_instructions = 1024;
    // Bytes of no-ops at the head of every translated function (0: none). The
    // speed benchmarks build translations that differ only in it, so that
    // where the function's loops fall in the fetched lines can be shifted
    // without changing what the code does.
    unsigned head_pad = 0;
    // Mark the head of each loop of the blocks for the placement of loop
    // heads in the assembly (loop_heads.h). The benchmarks build a
    // translation without the marks nor the placement beside the placed one.
    bool loop_marks = true;
};

// An accepted span whose slow form the translation runs natively.
struct EmittedSpan {
    std::string name;       // "arithmetic_prefix", "matrix_span_0" .. "matrix_span_3"
    uint32_t pc = 0;
    std::string function;   // the translated function holding it
};

// A long function, translated in the light form.
struct LightFunction {
    std::string name;
    uint32_t instructions = 0;
    unsigned parts = 0;   // the host functions its blocks are cut into, each with its piece of the slow form
    unsigned units = 0;   // the units its parts lie in
    bool operator==(const LightFunction&) const = default;
};

struct Translation {
    std::vector<FunctionRange> functions;
    std::vector<EmittedSpan> spans;
    // Span sites where the program holds code that is not run natively, each
    // with the reason ("matrix_span_1 at 0x800c6a00: ...").
    std::vector<std::string> refused_spans;
    std::vector<std::string> units;   // one C++ source per unit
    std::vector<LightFunction> light_functions;   // the functions in the light form
    std::string function_table;       // qel_functions and qel_function_count
    unsigned blocks = 0;
    unsigned stub_blocks = 0;
};

Translation translate(const ElfImage& elf, const Options& options);

// Reads a list of guest pcs, one per line (hex, with or without 0x; '#'
// starts a comment). Throws std::runtime_error naming the file and line.
std::set<uint32_t> read_pc_list(const std::string& path);
std::set<uint32_t> parse_pc_list(const std::string& text, const std::string& origin);
// Reads "pc word" pairs, one per line, in hex, with the same comment rules.
std::map<uint32_t, uint32_t> read_word_list(const std::string& path);
std::map<uint32_t, uint32_t> parse_word_list(const std::string& text, const std::string& origin);

}  // namespace qel::translate
