// The geometry of the game's 2D blits: how a blit record becomes a rectangle
// in game units (y up from the bottom of the 384-line screen) with its
// texture pairs, the 8 x 6 tile mask of the screen that opaque blits cover,
// the mapping of game units onto the output or the 2D layer, the whole-number
// scaling of the designated full-frame picture, the three quads of a split
// bar and the six vertices of a quad.
#pragma once

#include <cstdint>

#include "runtime/renderer/shader/scene_shader_layout.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

// Blit flag bits read by the layout.
namespace blit_flag {
constexpr std::uint16_t swap_t = 2;
constexpr std::uint16_t unscaled = 4;
constexpr std::uint16_t swap_s = 8;
constexpr std::uint16_t height_below_top = 16;
constexpr std::uint16_t no_tile_mask = 32;
}  // namespace blit_flag

// How the 2D pass maps game units onto its target.
struct LayerMapping {
    bool active = false;    // drawn into a 2D layer target
    bool own_size = false;  // the layer has a size of its own
    std::uint32_t width = 0, height = 0;  // the target's size in pixels
    float scale = 1.0f;     // horizontal scale of output units
    float margin = 0.0f;    // game units left of the 512-unit screen
};

// The layer is active with a layer target and without the exact path; it has
// its own size when both layer sizes are given and differ from the output.
LayerMapping layer_mapping(bool layer_target, bool exact565, std::uint32_t layer_width, std::uint32_t layer_height,
                           std::uint32_t output_width, std::uint32_t output_height, float game_width);

// A texture as the layout sees it.
struct BlitTexels {
    std::uint32_t width = 0, height = 0;  // described size
    bool doubled = false;                 // the record's byte 3 bit 0: texels count twice
};

// A blit's rectangle in game units and its texture pairs (0..1 across the
// texture, before the larger-side scaling of the output mapping).
struct BlitRect {
    float left = 0, right = 0, top = 0, bottom = 0;
    float s0 = 0, s1 = 0;  // horizontal pair, scaled by 256 / aspect or 256
    float t0 = 0, t1 = 0;  // vertical pair: top, bottom
    bool empty() const { return right <= left || top <= bottom; }
};

// sx, sy: the game's screen size over 512 x 384 (flag bit 2 ignores them).
BlitRect blit_rect(const scene::BlitRecord& blit, const BlitTexels& texels, float sx, float sy);

// The tiles of the 8 x 6 grid of 64-unit tiles that a rectangle in game
// units touches (bit = row * 8 + column, rows from the bottom).
std::uint64_t tile_bits(float left, float right, float bottom, float top);
// Whether a blit drawn with alpha byte `alpha` enters the tile mask at all.
bool blit_masks_tiles(const scene::BlitRecord& blit, std::uint8_t alpha);
// The coverage flag: 40 or more of the 48 tiles set.
bool tiles_covered(std::uint64_t mask);

// An output-unit rectangle of a quad with its texture coordinates.
struct Quad {
    float left = 0, right = 0, bottom = 0, top = 0;
    float u0 = 0, u1 = 0, vt = 0, vb = 0;
};

// Rescales the designated picture to a whole multiple of its texel size,
// centred where it was; (tw, th) the bound texture's size, target_width and
// target_height the target's pixels. Unchanged when no multiple fits.
Quad whole_number_scaled(const Quad& q, std::uint32_t tw, std::uint32_t th, std::uint32_t target_width,
                         std::uint32_t target_height, float game_width);

// The three quads of a split bar: caps of c = min(width / 4, 0.3 sx scale
// height / sy) with 15% of the texture each, and the middle.
void split_bar(const Quad& q, float sx, float sy, float scale, Quad out[3]);

// The six vertices of a quad at `depth`: (left, top), (right, top),
// (left, bottom), (right, top), (left, bottom), (right, bottom); no motion,
// white, opaque.
void write_quad(const Quad& q, float depth, SceneVertex out[6]);

}  // namespace qel::scene_render
