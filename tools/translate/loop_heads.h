// Placement of the loop heads of translated code: in the assembly GCC writes
// for a translated unit (x86-64, AT&T syntax), the head of each loop the
// translator marked gets padding that the assembler sizes from the loop's
// own length and place. The translator marks the label at the head of each
// loop of its blocks with loop_head_mark(): a pointer to the label kept in
// kLoopMarkSection, which in the assembly names the local label GCC gave the
// head. The mark costs the code nothing: a label whose address is taken is
// code GCC compiles as it would without it (an assembler statement in the
// loop, even one that emits nothing, is taken as reading and writing memory
// and keeps loads and stores in the loop that GCC otherwise moves out of
// it). The loop is the innermost one around the head: a label at or before
// it, and the first jump after it of the same function and section that
// goes back to that label (a later one comes from a rare path GCC placed
// after the loop). GCC may rotate a loop, so that blocks of it lie before
// the head: the loop then begins at the first of them. A name marked more
// than once takes the innermost loop of its marks.
//
// The placement is measured first: the text is assembled with the loops'
// lengths recorded in a section the linker drops, and a loop of at most
// kMostLoopBytes is then moved to the next 64-byte line and centred in the
// fewest lines that hold it, so that where it lands does not depend on the
// code before it: it never spans more lines than it needs, and its first and
// last lines carry alike shares of it. The alignments GCC put inside a
// placed loop go (their sizes would depend on the padding, which depends on
// the loop's length); a loop that holds a placed loop, a longer loop, a loop
// of a function that does not start a 64-byte line (the padding is reckoned
// from the function's start: translated units are built with
// -falign-functions=64) and a loop holding a directive whose size the
// assembler settles late are left as GCC wrote them. The placed text leaves
// the marks out. What the assembler refuses is assembled as GCC wrote it:
// the placement never fails a build.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qel::translate {

inline constexpr int kMostLoopBytes = 256;
// The section of the marks of loop heads, and the start of each mark's name
// (the loop's name follows).
inline constexpr const char* kLoopMarkSection = ".qel_loop_marks";
inline constexpr const char* kLoopMarkPrefix = "qel_loop_mark_";
// The section of the measures: the linker drops it (SHF_EXCLUDE).
inline constexpr const char* kLoopMeasureSection = ".qel_loops";

struct MarkedLoop {
    std::string name;
    bool placed = false;
    long bytes = -1;    // its length as assembled; -1 when not measured
    long offset = -1;   // where its head lies in its 64-byte line, as assembled
    std::string left;   // why it was left as GCC wrote it
};

struct LoopHeads {
    std::string text;                // the assembly to assemble
    std::vector<MarkedLoop> loops;   // every marked loop, in the order of its first mark
    std::string object;              // the object of `text`, when the placement assembled it
    std::string output;              // what the assembler said while it made `object`
    std::string refused;             // the assembler's first message on the placed text, when it refused it
    int placed() const;
};

// Assembles `text`: true with the object's bytes, or false; either way with
// what the assembler said.
using Assembler = std::function<bool(const std::string& text, std::string& object, std::string& message)>;

// The C++ statement that marks `label`, a label of the function it follows,
// as the head of a loop named after it.
std::string loop_head_mark(const std::string& label);

// Whether GCC's assembly holds marks of loop heads.
bool has_loop_marks(const std::string& assembly);

// Places the marked loops of `assembly`, assembling it (twice) to measure
// them. Without marks it assembles nothing and returns the text as it is.
LoopHeads place_loop_heads(const std::string& assembly, const Assembler& assemble);

// The measures an object holds (its kLoopMeasureSection): for each measured
// loop, its length and its head's offset from its function's start. Empty
// when the object has no such section or it is not a plain ELF64 object.
struct LoopMeasure {
    long bytes = 0, from_function = 0;
};
std::vector<LoopMeasure> loop_measures(const std::string& object);

// One line for the build: how many marked loops of `unit` were placed, and
// which were left and why. Empty when the unit has no marked loops.
std::string loop_heads_report(const std::string& unit, const LoopHeads& placed);

// The unit a text was compiled from (its .file directive), or "".
std::string assembly_unit(const std::string& assembly);

}  // namespace qel::translate
