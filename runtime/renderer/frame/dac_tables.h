// The board's video DAC tables as delivery curves: the emulated board
// publishes, per 5-6-5 code, the output level of each channel; the frame
// constants carry each channel as 33 knots at the 8-bit inputs 0, 8, ..., 256.
#pragma once

#include <cstdint>

#include "runtime/renderer/frame/frame_constants.h"

namespace qel::scene_render {

// tables: 128 bytes (32 red, 64 green, 32 blue levels) or null. Null only
// clears the flag: the curves keep their last values and the frame constants
// fall back to their own gamma curve.
void set_dac_tables(DacCurves& curves, const uint8_t* tables);

}  // namespace qel::scene_render
