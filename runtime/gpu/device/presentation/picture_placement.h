// Where the game picture lies in an output: the one rule the presenter (for
// the frame-generation rectangle) and the post chain (for its final draw)
// share, so both name the same pixels.
#pragma once

#include <array>
#include <cstdint>

namespace qel::gpu {

struct PicturePlacement {
    float display_aspect = 4.0f / 3.0f;  // below 0.1 counts as 0.1
    std::uint32_t content_height = 0;    // the step of integer scaling
    bool integer_scale = false;
    bool stretch = false;  // over the whole output
};

// The rectangle (x0, y0, x1, y1) for an output of width by height: the
// whole output when stretched, else fitted at the display aspect and
// centred, in whole multiples of the content height with integer scaling
// (where one fits). Single-precision floats.
std::array<float, 4> place_picture(const PicturePlacement& p, std::uint32_t width, std::uint32_t height);

}  // namespace qel::gpu
