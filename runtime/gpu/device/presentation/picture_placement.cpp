/*
 * Fits the picture to the output's height first, falls back to its width when that comes out too
 * wide, and centres the result on whole pixels.
 */
#include "runtime/gpu/device/presentation/picture_placement.h"

#include <algorithm>
#include <cmath>

namespace qel::gpu {

std::array<float, 4> place_picture(const PicturePlacement& p, std::uint32_t width, std::uint32_t height) {
    const float W = float(width), H = float(height);
    if (p.stretch) return {0, 0, W, H};
    const float a = std::max(p.display_aspect, 0.1f);
    const float step = float(p.content_height);
    float h = H;
    if (p.integer_scale && p.content_height >= 1 && p.content_height <= height) h = H - std::fmod(H, step);
    float w = std::round(a * h);
    if (w > W) {
        h = std::round(W / a);
        // Width is the limit here: for 1000 by 1080 at 4:3 with content height 240, h goes from
        // 960 to 750, then down to three steps, 720, and w becomes 960.
        if (p.integer_scale && p.content_height != 0 && h >= step) {
            h = std::floor(h / step) * step;
            w = std::min(W, std::round(a * h));
        } else {
            w = W;
        }
    }
    const float x0 = std::floor((W - w) * 0.5f), y0 = std::floor((H - h) * 0.5f);
    return {x0, y0, x0 + w, y0 + h};
}

}  // namespace qel::gpu
