/*
 * Packs one frame's volume parameters into the shader block and chooses the froxel grid. Tier and
 * realm select rows from the constant tables; the camera, light and window values are then
 * derived, clamped and written beside them. VolumeState is only read: its grid, window and ran
 * flags decide whether the shaders may use history, and its counter decides which of the paired
 * heap slots swap roles. The caller passes a zeroed block, because unused lights and switched-off
 * rays are left unwritten.
 */
#include "runtime/renderer/atmosphere/volume_constants.h"
#include "runtime/renderer/atmosphere/atmosphere_switches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel::atmosphere {
namespace {

// These four tables are indexed by the tier after clamping to 0..3; entry 0 stands for no volume.
constexpr std::uint32_t kGxOf[4] = {0, 80, 128, 192};
constexpr std::uint32_t kGzOf[4] = {0, 24, 40, 64};
constexpr float kRaysOf[4] = {0, 1, 2, 3};
constexpr float kTierGain[4] = {0.0f, 1.6f, 1.6f, 1.6f};

// Columns 1..9 by realm; index 0 is the default.
constexpr float kRealmLook[13][9] = {
    {0.8f, 0.9f, 0.45f, 0.044f, 1, 1, 1, 0, 0.035f},
    {1, 1, 0.55f, 0.055f, 1, 0.93f, 0.82f, 0, 0.035f},
    {1, 0.6f, 0.42f, 0.066f, 1, 0.8f, 0.62f, 0.175f, 0.035f},
    {0.8f, 1.1f, 0.62f, 0.066f, 1, 0.92f, 0.74f, 0, 0.0455f},
    {1, 0.75f, 0.62f, 0.055f, 0.9f, 1, 0.82f, 0.275f, 0.042f},
    {1, 1, 0.58f, 0.066f, 1, 0.9f, 0.78f, 0, 0.035f},
    {1, 0.8f, 0.35f, 0.077f, 1, 0.62f, 0.45f, 0.15f, 0.035f},
    {0.8f, 0.95f, 0.5f, 0.044f, 1, 0.95f, 0.85f, 0, 0.0385f},
    {1, 1, 0.45f, 0.066f, 1, 0.9f, 0.8f, 0, 0.035f},
    {0.9f, 1.05f, 0.55f, 0.055f, 0.8f, 0.92f, 1, 0.225f, 0.042f},
    {1, 1.1f, 0.55f, 0.066f, 0.92f, 0.88f, 1, 0.25f, 0.035f},
    {0.55f, 1, 0.65f, 0.044f, 1, 0.97f, 0.9f, 0, 0.056f},
    {0.8f, 0.95f, 0.5f, 0.044f, 1, 1, 1, 0, 0.035f},
};

float clampf(float v, float a, float b) { return std::min(std::max(v, a), b); }

void normalise(float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 1e-9f)
        for (int i = 0; i < 3; ++i) v[i] /= l;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

V4 row(const float r[4]) { return {r[0], r[1], r[2], r[3]}; }

}  // namespace

std::int32_t round_half_away(float v) { return static_cast<std::int32_t>(std::lround(v)); }

std::array<float, 9> volume_realm_look(int realm) {
    const int i = realm >= 1 && realm <= 12 ? realm : 0;
    std::array<float, 9> out;
    std::copy(kRealmLook[i], kRealmLook[i] + 9, out.begin());
    return out;
}

std::array<std::uint32_t, 3> fill_constants(VolFrame& cb, const VolumeParams& p, const VolumeState& state) {
    const float s = std::max(0.5f, p.scale);
    cb.viewp = {p.viewp[0], p.viewp[1], p.viewp[2], p.viewp[3]};
    cb.viewp_prev = {p.viewp_prev[0], p.viewp_prev[1], p.viewp_prev[2], p.viewp_prev[3]};
    // Sixteen bits of the counter convert to float exactly, so the value steps by one each frame
    // and wraps after 65535.
    cb.screen = {p.screen[0], p.screen[1], p.screen[2], static_cast<float>(state.frame_counter & 0xFFFFu)};
    const float w = static_cast<float>(state.width), h = static_cast<float>(state.height);
    cb.rtsize = {w, h, w > 0 ? 1 / w : 0, h > 0 ? 1 / h : 0};
    cb.window = {float(p.window[0]), float(p.window[1]), float(p.window[2]), float(p.window[3])};
    cb.jit = {p.jitter[0], p.jitter[1], p.jitter[2], p.jitter[3]};

    // The key light, bent to at least about 35 degrees above the horizon plane.
    float V[3], U[3];
    for (int r = 0; r < 3; ++r) V[r] = p.view_rot[3 * r] * p.light[0] + p.view_rot[3 * r + 1] * p.light[1] +
                                       p.view_rot[3 * r + 2] * p.light[2];
    // The camera's up vector is snapped to its largest axis, and U is that column of view_rot with
    // the matching sign. For cam_up (0.1, -0.9, 0.3) the axis is 1 and U is the negated column 1.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (std::fabs(p.cam_up[a]) > std::fabs(p.cam_up[axis])) axis = a;
    const float sign = p.cam_up[axis] < 0 ? -1.0f : 1.0f;
    for (int r = 0; r < 3; ++r) U[r] = p.view_rot[3 * r + axis] * sign;
    normalise(V);
    normalise(U);
    // After normalise a real direction has an absolute sum of at least 1, while a zero light stays
    // near 0, so 0.5 separates the two. A missing light then shines along U.
    if (std::fabs(V[0]) + std::fabs(V[1]) + std::fabs(V[2]) <= 0.5f) std::copy(U, U + 3, V);
    if (dot3(V, U) < 0)
        for (float& v : V) v = -v;
    // A light too close to the horizon loses its part along U and is rebuilt from fixed shares.
    // 0.8188553 is the square root of 1 - 0.574², so the result has unit length and its dot
    // product with U is 0.574.
    if (const float d = dot3(V, U); d < 0.574f) {
        for (int i = 0; i < 3; ++i) V[i] -= d * U[i];
        normalise(V);
        for (int i = 0; i < 3; ++i) V[i] = 0.8188553f * V[i] + 0.574f * U[i];
    }
    cb.light_dir = {V[0], V[1], V[2], 0.035f};
    cb.up_dir = {U[0], U[1], U[2], s};

    const std::array<float, 9> look = volume_realm_look(p.realm);
    const float k = clampf(p.shade[0] * p.light[3] / 255.0f, 0, 1);
    cb.key = {look[8] * k, look[8] * k, look[8] * k, 30 * s};
    cb.fogc = {p.fog_color[0], p.fog_color[1], p.fog_color[2], p.fog_on ? 1.0f : 0.0f};

    const int t = std::clamp(p.tier, 0, 3);
    std::array<std::uint32_t, 3> grid{};
    const std::uint32_t ww = p.window[2] - p.window[0], wh = p.window[3] - p.window[1];
    if (p.tier > 0) {
        grid[0] = kGxOf[t];
        const float ratio = static_cast<float>(std::max(wh, 1u)) / static_cast<float>(std::max(ww, 1u));
        // Rows follow the window's aspect: tier 2 at 1920 x 1080 gives 128 * 0.5625 = 72, so the
        // grid is 128 x 72 x 40. A square window at tier 3 would give 192 and is held to 120.
        grid[1] = static_cast<std::uint32_t>(std::clamp(round_half_away(float(grid[0]) * ratio), 8, 120));
        grid[2] = kGzOf[t];
    }
    const float ref = clampf(p.ref_depth > 0 ? p.ref_depth : 20 * s, 30, 800);
    const float near_z = std::max(p.screen[2], 1.0f);
    // For a positive ref_depth and a near plane of at least 1 this equals the range sky_fog_far
    // returns while the volume runs: depth 20 gives 90 in both. Keep the two formulas in step.
    const float far_z = std::max(std::min(3 * ref, 1500.0f), 8 * near_z);
    cb.vol = {float(t), float(grid[2]), near_z, far_z};
    cb.ext = {ref, 1.2f * s, 0, 0};
    cb.grid = {float(grid[0]), float(grid[1]), grid[0] ? 1.0f / float(grid[0]) : 0.0f,
               grid[1] ? 1.0f / float(grid[1]) : 0.0f};
    cb.tune = {look[0], look[1] * kTierGain[t], look[2], look[3]};
    cb.look = {look[4], look[5], look[6], 0.35f};
    float frame_word;
    // The integer's bits are copied, not converted, so the shader must read this component back as
    // raw bits.
    std::memcpy(&frame_word, &p.frame_word, 4);
    cb.bank = {p.floor_known ? look[7] : 0.0f, std::max(0.04f * ref, s) * 1.2f, p.floor_y, frame_word};

    std::uint32_t flags = 0;
    if (p.history) {
        // Volume history (bit 1) is usable only when the previous froxels cover the same grid and
        // window. Contact history (bit 2) does not depend on the grid, so it asks only that
        // contact ran last time.
        const bool same = grid == state.grid && std::equal(p.window, p.window + 4, state.window.begin());
        if (same && state.volume_ran && p.tier > 0) flags |= 1;
        if (state.contact_ran && p.contact > 0) flags |= 2;
    }
    // light_data has 72 rows and each light takes three, hence the limit of 24.
    const std::uint32_t lights = std::min<std::uint32_t>(p.light_count, 24);
    cb.misc = {float(lights), float(flags), kRaysOf[t], float(p.level)};
    cb.contact = {float(std::clamp(p.contact, 0, 2)), 0.9f * s, 0.55f * s, p.contact >= 2 ? 1.0f : 0.8f};
    cb.cstr = {0.55f, 0.4f, 0.6f, 0.5f};
    cb.c2p0 = row(p.c2p[0]), cb.c2p1 = row(p.c2p[1]), cb.c2p2 = row(p.c2p[2]);
    cb.v2w0 = row(p.v2w[0]), cb.v2w1 = row(p.v2w[1]), cb.v2w2 = row(p.v2w[2]);
    cb.srv0 = {p.srv[0], p.srv[1], p.srv[2], p.srv[3]};
    // Two slot pairs swap every frame so that one frame's output can be the next one's input. With
    // base 100 an even frame writes u0 = 101, 100, 102, 103 and u1 = 104, 106, 105; an odd frame
    // has 100, 101 and 105, 106 in the swapped places.
    const std::uint32_t par = static_cast<std::uint32_t>(state.frame_counter & 1), b = state.base;
    cb.u0 = {b + (1 - par), b + par, b + 2, b + 3};
    cb.u1 = {b + 4, b + 6 - par, b + 5 + par, p.srv_extra};
    for (int i = 0; i < 16; ++i)
        cb.fogt[i] = {float(p.fog_table[4 * i]), float(p.fog_table[4 * i + 1]), float(p.fog_table[4 * i + 2]),
                      float(p.fog_table[4 * i + 3])};

    // The switch is read once per process, so a later change has no effect.
    static const bool debug = atmosphere_switches().vol_debug.has_value();
    if (debug) {
        std::fprintf(stderr,
                     "volume: tier %d grid %ux%ux%u range %.1f..%.1f scale %.2f key %.3f lights %u realm %d fog %d "
                     "floor %d y %.1f ref %.1f raw %.1f\n",
                     t, grid[0], grid[1], grid[2], near_z, far_z, s, k, p.light_count, p.realm, p.fog_on ? 1 : 0,
                     p.floor_known ? 1 : 0, p.floor_y, ref, p.ref_depth);
        for (std::uint32_t i = 0; i < lights; ++i) {
            const VolumeLight& l = p.lights[i];
            std::fprintf(stderr, "  light %u pos %.1f %.1f %.1f range %.1f rgb %.2f %.2f %.2f energy %.2f\n", i,
                         l.pos[0], l.pos[1], l.pos[2], l.range, l.color[0], l.color[1], l.color[2], l.intensity);
        }
    }
    const float a = clampf(p.shade[2] / 255.0f, 0, 1);
    for (std::uint32_t i = 0; i < lights; ++i) {
        const VolumeLight& l = p.lights[i];
        const float range = l.range > 0 ? l.range * 2.5f : l.range;
        float c[3] = {l.color[0], l.color[1], l.color[2]};
        const float m = std::max({c[0], c[1], c[2]});
        // Colour is scaled until its largest component is 1, so (2, 1, 0.5) becomes (1, 0.5,
        // 0.25), and the brightness comes from the intensity alone. Near-black colours are left as
        // they are to avoid a division by zero.
        if (m > 1e-4f)
            for (float& v : c) v /= m;
        cb.light_data[3 * i] = {l.pos[0], l.pos[1], l.pos[2], range};
        cb.light_data[3 * i + 1] = {l.reserved[0], l.reserved[1], l.reserved[2], l.reserved[3]};
        cb.light_data[3 * i + 2] = {c[0], c[1], c[2], a < 1 ? l.intensity * a : l.intensity};
    }
    if (p.rays_mode > 0 && p.ray_intensity > 1e-4f) {
        float d[3] = {p.ray_dir[0], p.ray_dir[1], p.ray_dir[2]};
        const float len = std::sqrt(dot3(d, d));
        if (len > 1e-4f)
            for (float& v : d) v /= len;
        const int mode = std::min(p.rays_mode, 2);
        cb.gr_dir = {d[0], d[1], d[2], float(mode)};
        const float g = (mode == 2 ? 1.35f : 0.92f) * p.ray_intensity * a;
        cb.gr_col = {p.ray_color[0] * g, p.ray_color[1] * g, p.ray_color[2] * g, mode == 2 ? 0.76f : 0.68f};
    }
    return grid;
}

}  // namespace qel::atmosphere
