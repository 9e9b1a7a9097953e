// The 60 Hz game rate: while set, the step's game-rate hooks correct the
// per-frame quantities that the game tunes for its arcade frame rate.
#pragma once

// Set by the play session between slices.
extern bool qel_game_rate_60;
