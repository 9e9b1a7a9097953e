// Placement of the loop heads of translated code: in the assembly GCC writes
// for a translated unit (x86-64, AT&T syntax), the head of each loop the
// translator marked gets padding that the assembler sizes from the loop's
// own length and place. A block that loops on itself puts kLoopMark where its
// chain back to itself is refused, a path off the loop that the loop's check
// jumps to; its loop is the innermost one around a jump to the marked block:
// a label that a later jump of the same function and section goes back to,
// up to the last such jump. A loop of at most kMostLoopBytes is moved to the
// next 64-byte line and centred in the fewest lines that hold it, so that
// where it lands does not depend on the code before it: it never spans more
// lines than it needs, and its first and last lines carry alike shares of
// it. A longer loop is left where it is. Only functions that start a 64-byte
// line are treated (the translated units are built with
// -falign-functions=64), since the padding is reckoned from the function's
// start.
#pragma once

#include <string>

namespace qel::translate {

inline constexpr int kMostLoopBytes = 256;
// The assembler comment that marks the refusal of a loop's chain to itself.
inline constexpr const char* kLoopMark = "# qel loop";

struct LoopHeads {
    std::string text;   // the assembly with the padding in
    int heads = 0;      // the loop heads that got it
};

LoopHeads place_loop_heads(const std::string& assembly);

}  // namespace qel::translate
