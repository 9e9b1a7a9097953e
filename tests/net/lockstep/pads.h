// Pads for the lockstep tests: a controller-held pad with the given buttons.
#pragma once

#include <cstdint>

#include "runtime/platform/input/pad_state.h"

namespace qel::net::test {

inline PadState pad_with(std::uint32_t buttons) {
    PadState p;
    p.buttons = buttons;
    p.has_controller = 1;
    return p;
}

}  // namespace qel::net::test
