/*
 * Works out where a 2D blit lands and what it samples, as plain functions that keep no state
 * between calls. A record goes through blit_rect to a rectangle in game units, which tile_bits
 * turns into a mask of the screen tiles it touches. The caller then applies the margin and scale
 * of layer_mapping to make a Quad, which whole_number_scaled or split_bar may reshape before
 * write_quad expands it into vertices.
 */
#include "runtime/renderer/passes/blit_layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace qel::scene_render {

LayerMapping layer_mapping(bool layer_target, bool exact565, std::uint32_t layer_width, std::uint32_t layer_height,
                           std::uint32_t output_width, std::uint32_t output_height, float game_width) {
    LayerMapping m;
    m.active = layer_target && !exact565;
    m.width = output_width;
    m.height = output_height;
    m.margin = (game_width - 512.0f) * 0.5f;
    if (m.active && layer_width != 0 && layer_height != 0 &&
        (layer_width != output_width || layer_height != output_height)) {
        m.own_size = true;
        m.width = layer_width;
        m.height = layer_height;
        // g is the layer's width in units when its height counts as 384 lines: 854 x 480 gives
        // 683.2, so a margin of 85.6 on each side of the 512-unit screen.
        const float g = static_cast<float>(layer_width) * 384.0f / static_cast<float>(layer_height);
        m.scale = game_width / g;
        m.margin = (g - 512.0f) * 0.5f;
        // At 384 lines a unit is one pixel, so the margin is cut to a whole one: a width of 683
        // gives 85, not 85.5.
        if (layer_height == 384) m.margin = std::floor(m.margin);
    }
    return m;
}

BlitRect blit_rect(const scene::BlitRecord& blit, const BlitTexels& texels, float sx, float sy) {
    const std::uint16_t flags = blit.half_10;
    // sx and sy are this function's own copies, so setting them to 1 switches off the scale for
    // every edge below.
    if (flags & blit_flag::unscaled) sx = sy = 1.0f;
    const float k = texels.doubled ? 2.0f : 1.0f;
    const float tx = k * static_cast<float>(texels.width), ty = k * static_cast<float>(texels.height);
    // The pairs run 0..1 across the texture; the output mapping divides by
    // 256 of the larger side, so the shorter side is scaled down by the
    // aspect (height over width).
    const float a = tx > 0.0f ? ty / tx : 1.0f;
    const float s_scale = a > 1.0f ? 256.0f / a : 256.0f;
    const float t_scale = a > 1.0f ? 256.0f : 256.0f * a;
    // -1 is the (doubled) texel size; other negative sizes the described one.
    const auto size = [](std::int32_t given, float texel, std::uint32_t described) {
        if (given >= 0) return static_cast<float>(given);
        return given == -1 ? texel : static_cast<float>(described);
    };
    const float width = size(blit.w, tx, texels.width);
    const float height = size(blit.h, ty, texels.height);
    // Only the distance from zero counts, so y and -y name the same row; 64 bits hold the absolute
    // value of even the lowest 32-bit number.
    const float row = static_cast<float>(std::abs(static_cast<std::int64_t>(blit.y)));
    const float x = static_cast<float>(blit.x);
    BlitRect r;
    r.left = x * sx;
    r.right = (x + width) * sx;
    r.top = (383.0f - row) * sy;
    // With height_below_top the height is taken off after scaling and is not scaled itself. For
    // row 0, height 16 and sy 2 the top is 766, and the bottom is 750 with the flag but 734
    // without it.
    r.bottom = (flags & blit_flag::height_below_top) ? r.top - height : (383.0f - row - height) * sy;
    float s0 = blit.params[1], s1 = blit.params[2], t0 = blit.params[3], t1 = blit.params[4];
    if (flags & blit_flag::swap_s) std::swap(s0, s1);
    if (flags & blit_flag::swap_t) std::swap(t0, t1);
    r.s0 = s0 * s_scale;
    r.s1 = s1 * s_scale;
    r.t0 = t0 * t_scale;
    r.t1 = t1 * t_scale;
    return r;
}

std::uint64_t tile_bits(float left, float right, float bottom, float top) {
    // Written as a negated test so that a NaN edge also yields no tiles.
    if (!(left < 512.0f && bottom < 384.0f && right > 0.0f && top > 0.0f)) return 0;
    // Clamped as floats first: the guest's screen size can scale a blit far off.
    const auto first = [](float v, int last) {
        return static_cast<int>(std::clamp(std::floor(v / 64.0f), 0.0f, float(last)));
    };
    // The last tile is the one before the edge's ceiling, so an edge exactly on a boundary does
    // not enter the next tile: right = 128 gives column 1, while left = 128 starts at column 2.
    const auto final = [](float v, int last) {
        return static_cast<int>(std::clamp(std::ceil(v / 64.0f) - 1.0f, 0.0f, float(last)));
    };
    const int r0 = first(bottom, 5), r1 = final(top, 5);
    const int c0 = first(left, 7), c1 = final(right, 7);
    std::uint64_t bits = 0;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) bits |= std::uint64_t{1} << (r * 8 + c);
    return bits;
}

bool blit_masks_tiles(const scene::BlitRecord& blit, std::uint8_t alpha) {
    return blit.kind != 1 && (blit.half_10 & blit_flag::no_tile_mask) == 0 && alpha == 0;
}

bool tiles_covered(std::uint64_t mask) { return std::popcount(mask) >= 40; }

Quad whole_number_scaled(const Quad& q, std::uint32_t tw, std::uint32_t th, std::uint32_t target_width,
                         std::uint32_t target_height, float game_width) {
    // The texels actually shown, not the whole texture; the absolute value lets a mirrored quad
    // through.
    const float cw = std::round(std::fabs(q.u1 - q.u0) * static_cast<float>(tw));
    const float ch = std::round(std::fabs(q.vb - q.vt) * static_cast<float>(th));
    if (!(cw > 0.0f && ch > 0.0f)) return q;
    const float px = static_cast<float>(target_width) / game_width;
    const float py = static_cast<float>(target_height) / 384.0f;
    // The tighter direction decides, rounded to the nearest whole number, so the picture can grow
    // as well as shrink: 2.9 becomes 3, and 0.4 becomes 0, which returns the quad as it came.
    const float k = std::round(std::min((q.right - q.left) * px / cw, (q.top - q.bottom) * py / ch));
    if (k < 1.0f) return q;
    Quad r = q;
    // The centring is done in pixels, so the left and bottom edges fall on whole ones. For a quad
    // of 0..512 with px 2, cw 320 and k 3, left is (1024 - 960) / 2 = 32 pixels, or 16 units, and
    // right is 496.
    r.left = std::round(((q.left + q.right) * px - k * cw) * 0.5f) / px;
    r.right = r.left + k * cw / px;
    r.bottom = std::round(((q.bottom + q.top) * py - k * ch) * 0.5f) / py;
    r.top = r.bottom + k * ch / py;
    return r;
}

void split_bar(const Quad& q, float sx, float sy, float scale, Quad out[3]) {
    // The quarter-width limit keeps the two caps to half the bar at most, so the middle never gets
    // a negative width.
    const float c = std::min((q.right - q.left) * 0.25f, 0.3f * sx * scale * (q.top - q.bottom) / sy);
    const float du = q.u1 - q.u0;
    out[0] = out[1] = out[2] = q;
    out[0].right = q.left + c;
    out[0].u1 = q.u0 + 0.15f * du;
    out[1].left = q.left + c;
    out[1].right = q.right - c;
    out[1].u0 = q.u0 + 0.15f * du;
    out[1].u1 = q.u1 - 0.15f * du;
    out[2].left = q.right - c;
    out[2].u0 = q.u1 - 0.15f * du;
}

void write_quad(const Quad& q, float depth, SceneVertex out[6]) {
    const auto put = [depth](SceneVertex& v, float x, float y, float u, float t) {
        v.position[0] = x;
        v.position[1] = y;
        v.position[2] = depth;
        v.uv[0] = u;
        v.uv[1] = t;
        v.uv1[0] = x;
        v.uv1[1] = y;
        v.normal[0] = v.normal[1] = v.normal[2] = 1.0f;
        v.shade = 1.0f;
    };
    // Taken three at a time, the two triangles wind in opposite directions, so a state that culls
    // back faces would lose one of them.
    put(out[0], q.left, q.top, q.u0, q.vt);
    put(out[1], q.right, q.top, q.u1, q.vt);
    put(out[2], q.left, q.bottom, q.u0, q.vb);
    put(out[3], q.right, q.top, q.u1, q.vt);
    put(out[4], q.left, q.bottom, q.u0, q.vb);
    put(out[5], q.right, q.bottom, q.u1, q.vb);
}

}  // namespace qel::scene_render
