// Screen-space vertices of the hub's primitives, the tint grid, the layers'
// looks and the cloud sprite sheet.
#include "runtime/renderer/hub/hub_geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qel::scene_render::realm_hub {

namespace {

// A point seen through both views: x and y in the current one, px and py in the previous one.
// Depth and its inverse belong to the current view only.
struct Projected {
    float x, y, inv_z, z, px, py;
};

// The depth test comes before the divisions and covers both views, since each depth is a divisor.
// On false, out is left unwritten and must not be read.
bool project(const Vec3& p, const GroupView& view, Projected& out) {
    Vec3 c, cp;
    scene::mat_xform(view.now.world_to_camera, p, c);
    scene::mat_xform(view.before.world_to_camera, p, cp);
    if (c[2] < view.near || cp[2] < view.near) return false;
    out.x = c[0] / c[2] * view.now.sx + view.now.cx;
    out.y = c[1] / c[2] * view.now.sy + view.now.cy;
    out.z = c[2];
    out.inv_z = 1.0f / c[2];
    out.px = cp[0] / cp[2] * view.before.sx + view.before.cx;
    out.py = cp[1] / cp[2] * view.before.sy + view.before.cy;
    return true;
}

// The same pixel offset goes to the current and the previous position, so the motion of a corner
// is that of its projected point. Changes in size between the frames are not included.
void put(ScreenVertex& v, const Projected& at, float dx, float dy, float u, float tv, const Rgba& c) {
    v.pos[0] = at.x + dx;
    v.pos[1] = at.y + dy;
    v.pos[2] = at.inv_z;
    v.uv[0] = u;
    v.uv[1] = tv;
    v.prev[0] = at.px + dx;
    v.prev[1] = at.py + dy;
    v.colour[0] = c[0];
    v.colour[1] = c[1];
    v.colour[2] = c[2];
    v.alpha = c[3];
}

// The texture coordinates of a mode: low and high u and v across a quad, and
// the constant v of a beam and the single point of a triangle.
struct ModeUv {
    float u0, u1, v0, v1, beam_v, tri_u, tri_v;
};

ModeUv mode_uv(int mode, std::uint8_t cell) {
    // The solid texel is the centre of the blob. A beam therefore samples the middle row from edge
    // to edge, giving a bright core with soft sides.
    if (mode == 0) return {kBlobU0, kBlobU1, kBlobV0, kBlobV1, kSolidV, kSolidU, kSolidV};
    if (mode == 1) {
        // Bit 0 of the cell is the column and bit 1 the row, matching the sheet laid out by
        // build_clouds. Cell 2 gives u 0.005 to 0.495 and v 0.505 to 0.995; the inset keeps
        // filtering off the neighbouring sprite.
        const float col = float(cell & 1u), row = float((cell >> 1) & 1u);
        return {(col + 0.01f) / 2, (col + 0.99f) / 2, (row + 0.01f) / 2, (row + 0.99f) / 2, (row + 0.5f) / 2,
                (col + 0.5f) / 2, (row + 0.5f) / 2};
    }
    // The whole part of u and v carries the cell's column and row, and the fraction the place
    // inside it. Cell 35 is column 3, row 2, so u runs from 3.002 to 3.998.
    const float col = float(cell & 15u), row = float(cell >> 4);
    return {col + 0.002f, col + 0.998f, row + 0.002f, row + 0.998f, row + 0.5f, col + 0.5f, row + 0.5f};
}

std::uint32_t write_puff(const Prim& p, const ModeUv& uv, const GroupView& view, ScreenVertex* out) {
    Projected s;
    if (!project(p.p0, view, s)) return 0;
    const float hx = p.w0 * view.now.sx / s.z, hy = p.w1 * view.now.sy / s.z;
    // Both halves must be tiny before the puff is dropped, so a wide but very flat one is still
    // written.
    if (hx < 0.05f && hy < 0.05f) return 0;
    const float co = std::cos(p.angle), si = std::sin(p.angle);
    constexpr int kCorners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 6; ++k) {
        const float a = float(kCorners[k][0]), b = float(kCorners[k][1]);
        // The corner is scaled to pixels first and rotated after, so the angle turns the puff on
        // the screen and not in the world.
        put(out[k], s, a * hx * co - b * hy * si, a * hx * si + b * hy * co, a < 0 ? uv.u0 : uv.u1,
            b < 0 ? uv.v0 : uv.v1, p.c0);
    }
    return 6;
}

std::uint32_t write_beam(const Prim& p, const ModeUv& uv, const GroupView& view, ScreenVertex* out) {
    Projected s0, s1;
    if (!project(p.p0, view, s0) || !project(p.p1, view, s1)) return 0;
    const float dx = s1.x - s0.x, dy = s1.y - s0.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Must precede the division by len: a beam seen end on has no direction to take a normal from.
    if (len < 0.001f) return 0;
    // Unit normal of the beam on screen. For a run of (3, 4) the length is 5 and the normal (0.8,
    // -0.6).
    const float nx = dy / len, ny = -dx / len;
    // A half width of at least 0.6 pixel keeps distant beams from breaking up. The ends are sized
    // separately, so a beam tapers with depth.
    const float h0 = std::max(p.w0 * view.now.sx / s0.z, 0.6f), h1 = std::max(p.w1 * view.now.sx / s1.z, 0.6f);
    put(out[0], s0, nx * h0, ny * h0, uv.u0, uv.beam_v, p.c0);
    put(out[1], s0, -nx * h0, -ny * h0, uv.u1, uv.beam_v, p.c0);
    put(out[2], s1, -nx * h1, -ny * h1, uv.u1, uv.beam_v, p.c1);
    out[3] = out[0];
    out[4] = out[2];
    put(out[5], s1, nx * h1, ny * h1, uv.u0, uv.beam_v, p.c1);
    return 6;
}

std::uint32_t write_triangle(const Prim& p, const ModeUv& uv, const GroupView& view, ScreenVertex* out) {
    Projected s[3];
    // There is no clipping: one corner nearer than the near distance drops the whole triangle.
    if (!project(p.p0, view, s[0]) || !project(p.p1, view, s[1]) || !project(p.p2, view, s[2])) return 0;
    for (int k = 0; k < 3; ++k) put(out[k], s[k], 0, 0, uv.tri_u, uv.tri_v, p.c0);
    return 3;
}

}  // namespace

std::uint32_t group_vertices(const HubFx& fx, int layer, int mode) {
    std::uint32_t n = 0;
    // Counts without projecting, so it may exceed what write_group produces. Both must filter by
    // the same layer and mode, or the room reserved from this count could be too small.
    for (const Prim& p : fx.prims)
        if (p.layer == layer && p.mode == mode) n += p.kind == kTriangle ? 3u : 6u;
    return n;
}

std::uint32_t write_group(const HubFx& fx, int layer, int mode, const GroupView& view, ScreenVertex* out) {
    std::uint32_t n = 0;
    for (const Prim& p : fx.prims) {
        if (p.layer != layer || p.mode != mode) continue;
        const ModeUv uv = mode_uv(mode, p.cell);
        // A writer that returns 0 leaves n as it was, so the next primitive takes its place and no
        // gap forms. Vertices keep the order of fx.prims, which matters for layers that are not
        // additive.
        if (p.kind == kPuff) n += write_puff(p, uv, view, out + n);
        else if (p.kind == kBeam) n += write_beam(p, uv, view, out + n);
        else n += write_triangle(p, uv, view, out + n);
    }
    return n;
}

void write_tint(const HubFx& fx, float game_width, ScreenVertex* out) {
    constexpr int kPoints[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    std::uint32_t n = 0;
    for (int k = 0; k < 8; ++k) {
        for (int l = 0; l < 8; ++l) {
            for (const auto& pt : kPoints) {
                const float X = float(l + pt[0]), Y = float(k + pt[1]);
                const float ex = 2 * X / 8 - 1, ey = 2 * Y / 8 - 1;
                // Zero at the centre, 0.51 at the middle of the left and right edges, 0.6 at the
                // top and bottom, and capped at 1 in the corners, where the sum would be 1.11.
                const float r = std::min((ex * ex * 0.85f + ey * ey) * 0.6f, 1.0f);
                const float w = r * r * (3 - 2 * r);
                ScreenVertex& v = out[n++];
                // Previous and current positions are equal, so the tint reports no motion.
                v.pos[0] = v.prev[0] = X / 8 * game_width;
                v.pos[1] = v.prev[1] = Y / 8 * 384;
                v.pos[2] = 1.0f / 4096;
                v.uv[0] = kSolidU;
                v.uv[1] = kSolidV;
                // Blends from inner to outer by w, then from white by the strength. Strength 0
                // gives 1, which leaves a multiplied picture unchanged; inner 0.3 at the centre
                // with strength 0.5 gives 0.65.
                for (int c = 0; c < 3; ++c)
                    v.colour[c] =
                        ((fx.tint_outer[c] - fx.tint_inner[c]) * w + fx.tint_inner[c] - 1) * fx.tint_strength + 1;
                v.alpha = 1;
            }
        }
    }
}

LayerLook layer_look(int layer) {
    LayerLook look;
    look.blend_src = 1;
    // Layers 1 and 5 add their light to the picture; the others cover it by their alpha.
    look.blend_dst = layer == 1 || layer == 5 ? 4 : 5;
    look.soft = layer <= 2;
    look.soft_fade = layer <= 1 ? 1.0f : 0.0f;
    look.displaced = layer == 6;
    look.rippled = layer == 7;
    return look;
}

LayerLook tint_look() {
    LayerLook look;
    look.blend_src = 2;
    look.blend_dst = 0;
    look.depth_test = false;
    return look;
}

namespace {

float lattice_hash(std::uint32_t h) {
    const std::uint32_t m = (h ^ (h >> 13)) * 0x4BF19F61u;
    return float((m ^ (m >> 16)) & 0xFFFFu) / 65535.0f;
}

float cloud_noise(std::uint32_t seed, float x, float y) {
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    // Goes through a signed integer because x and y can be negative, and converting a negative
    // float straight to unsigned is undefined. The wrapped value is then fine for the hash.
    const auto ix = static_cast<std::uint32_t>(static_cast<std::int32_t>(fx0));
    const auto iy = static_cast<std::uint32_t>(static_cast<std::int32_t>(fy0));
    const float fx = x - fx0, fy = y - fy0;
    // Smoothstep weights have zero slope at the lattice lines, so cell borders do not show as
    // creases.
    const float wx = fx * fx * (3 - 2 * fx), wy = fy * fy * (3 - 2 * fy);
    const auto L = [seed](std::uint32_t a, std::uint32_t b) {
        return lattice_hash(seed + 0x165667B1u * a + 0x27D4EB2Fu * (b - 1u));
    };
    const float top = L(ix, iy) + (L(ix + 1, iy) - L(ix, iy)) * wx;
    const float bottom = L(ix, iy + 1) + (L(ix + 1, iy + 1) - L(ix, iy + 1)) * wx;
    return top + (bottom - top) * wy;
}

std::uint8_t saturate_byte(float v) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255)); }

std::vector<std::uint8_t> build_clouds() {
    std::vector<std::uint8_t> px(std::size_t{kCloudSize} * kCloudSize * 4);
    for (std::uint32_t q = 0; q < 4; ++q) {
        for (std::uint32_t j = 0; j < 256; ++j) {
            for (std::uint32_t i = 0; i < 256; ++i) {
                const float x = (float(i) + 0.5f) / 128 - 1, y = (float(j) + 0.5f) / 128 - 1;
                float n = 0, amplitude = 0.5f, f = 3;
                for (std::uint32_t o = 0; o < 6; ++o) {
                    // A separate seed for each sprite and octave keeps the four clouds different
                    // and the octaves from repeating one another.
                    const std::uint32_t seed = 0x6FC0D0FAu + 0x378D8469u * q + 0x85EBCA77u * o;
                    n += amplitude * cloud_noise(seed, x * f + 11 * float(q), y * f + 5);
                    amplitude *= 0.5f;
                    f *= 2.03f;
                }
                // The mask falls off faster for positive y: at x = 0 it reaches zero near y 0.79,
                // yet is still 0.1 at y -1.
                const float e = y * y * (y > 0 ? 1.6f : 0.9f);
                const float mask = std::max(1 - (0.85f * x * x + e), 0.0f);
                // Noise up to 0.24 gives holes and noise above about 0.6 is solid. The mask is
                // multiplied in again for alpha, which thins the rim further.
                const float density = std::min(2.5f * mask, 1.0f) * std::clamp((1.25f * n - 0.3f) * 2.2f, 0.0f, 1.0f);
                const float grey = (n - 0.5f) * 0.9f + 0.55f - 0.25f * y;
                const float g = grey < 0.25f ? 63.75f : std::min(grey, 1.0f) * 255;
                const std::size_t at =
                    ((std::size_t{256} * (q >> 1) + j) * kCloudSize + 256 * (q & 1u) + i) * 4;
                px[at] = px[at + 1] = px[at + 2] = saturate_byte(g);
                px[at + 3] = saturate_byte(density * mask * 255);
            }
        }
    }
    return px;
}

}  // namespace

// The sheet is built on the first call, which bears the whole cost. The pointer stays valid until
// the program ends, and callers do not free it.
const std::uint8_t* cloud_texture() {
    static const std::vector<std::uint8_t> px = build_clouds();
    return px.data();
}

}  // namespace qel::scene_render::realm_hub
