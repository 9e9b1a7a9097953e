// Character texture classes: a per-texel map of how much of a character
// texture is painted skin, metal, hair and leather, from the texture's own
// texels, its clamp modes and the character's identity prior. The character
// shader takes the map's weights in place of its per-pixel colour rules.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::scene_render::surfaces::charclass {

struct Params {
    std::uint8_t clamp_s = 0;  // neighbours beyond the left/right border are clamped, not wrapped
    std::uint8_t clamp_t = 0;  // the same for the top/bottom border
    std::int32_t prior = 0;    // identity prior 0..7 of the character
};

// Fills `out` with width x height x 4 bytes: R skin, G metal, B hair,
// A leather (0..255 each, summing to at most about 255); texels with alpha
// below 128 are all zero. A texture narrower or lower than 2 texels gives
// all zeros.
void classify(const std::uint8_t* rgba, unsigned width, unsigned height, const Params& params,
              std::vector<std::uint8_t>& out);

// The class-map cache key of a texture's content key drawn with these
// clamp modes and prior.
std::uint64_t cache_key(std::uint64_t content_key, bool clamp_s, bool clamp_t, unsigned prior);

}  // namespace qel::scene_render::surfaces::charclass
