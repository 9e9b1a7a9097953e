// Analog input of a pad: the smooth movement record of its left stick and the
// radial dead zone a party's sending PC applies before the stick travels.
#pragma once

#include <cstdint>

#include "runtime/host/input/pad_state.h"
#include "runtime/platform/input/analog_movement.h"

namespace qel {

// The smooth movement of a pad's left stick: inactive unless `smooth`, the
// pad has a controller and holds no digital direction; active with speed 0
// inside the radial dead zone (0..30000 of 32767).
AnalogMovement analog_movement(const PadState& pad, bool smooth, std::int32_t deadzone);

// The stick rescaled radially past the dead zone, so that a peer applying no
// dead zone of its own sees the same speed (the pad's stick is changed).
void rescale_stick(PadState& pad, std::int32_t deadzone);

}  // namespace qel
