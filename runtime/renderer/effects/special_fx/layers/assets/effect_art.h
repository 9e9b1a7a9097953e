// The program's own effect pictures, drawn from rules: the 4 x 4 grid of
// ground marks ("decals.png") and the particle sprites ("particles.png").
// The build writes both beside the program (its "fx" folder), where the
// layers look for them; a folder named by QEL_SPFX_ASSETS still wins.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/special_fx/layers/assets/images.h"

namespace qel::spfx {

// The ground marks, `cell` pixels a side per cell (4 x 4 cells). Per pixel:
// red the grey level the mark multiplies the ground by, green its glow mask,
// blue its tint share, alpha its coverage; the outer 1/16 of every cell is
// left empty so that no mark bleeds into its neighbour in the smaller levels.
[[nodiscard]] Image decal_art(std::uint32_t cell = 256);

// The particle sprites, `size` pixels a side: each kind's sprites at its
// rectangles of the atlas table, luminance in red (green and blue equal to
// it), coverage in alpha; the last rectangle of a kind that keeps its
// painted colour holds that colour. Rectangles no kind uses stay empty, and
// so does the outer 1/16 of every used one.
[[nodiscard]] Image particle_art(std::uint32_t size = 1024);

}  // namespace qel::spfx
