// Guest interpreter: runs guest code that has no translation.
#pragma once

#include <cstdint>

#include "runtime/cpu/context.h"

namespace qel {
class Machine;

// Whether the interpreter may take over at pc.
bool guest_interp_eligible(const Machine& m, uint32_t pc);
// Interprets from pc until control reaches translated code or a block end.
void guest_interpret(uint8_t* ram, recomp_context* ctx, uint32_t pc);

}  // namespace qel
