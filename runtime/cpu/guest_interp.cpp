// Guest interpreter entry points. Until the interpreter lands, no pc is
// eligible: code without a translation ends the run with missing_translation.
#include "runtime/cpu/guest_interp.h"

#include "runtime/board/machine.h"

namespace qel {

bool guest_interp_eligible(const Machine&, uint32_t) { return false; }

void guest_interpret(uint8_t*, recomp_context* ctx, uint32_t pc) {
    qel_fail(ctx, "the guest interpreter is not available", pc, pc);
}

}  // namespace qel
