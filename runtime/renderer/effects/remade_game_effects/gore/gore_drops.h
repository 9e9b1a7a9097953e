// Gore drops and ribbons: a drop flies on a ballistic arc, drawn as a short
// bright streak, then lies where it landed as a splat stretched along its
// travel; a ribbon is a jet whose head runs along a ballistic path while its
// tail follows after a lag, wobbling sideways. A drop's `transient` flag
// means it leaves no splat; a ribbon's `spurt` is its head's travel time,
// `fall` the tail's lag and `bright` the wobble phase.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/remade_game_effects/gore/gore_pass.h"

namespace qel::effects {

// The ballistic point tau seconds after launch, never below the floor.
void gore_ballistic(const float* p0, const float* v, float floor, float gravity, float tau, float out[3]);

// Each returns the vertices written (0 when the item is not drawn this frame).
std::uint32_t draw_drop_splat(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                              const gore::GoreDrop& drop);                                  // at most 18
std::uint32_t draw_drop_streak(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                               const gore::GoreDrop& drop);                                 // 6
std::uint32_t draw_ribbon(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                          const gore::GoreRibbon& ribbon);  // 48

}  // namespace qel::effects
