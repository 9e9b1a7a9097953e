// The 60 Hz game rate: while set, the step's game-rate hooks correct the
// per-frame quantities that the game tunes for its arcade frame rate.
#pragma once

// Set by the play session between slices.
// process-wide: the game hooks' flags and state, which the generated code's hooks reach without a run
extern bool qel_game_rate_60;
