/*
 * Selects and packs the decals of a frame. decal_list tests each decal's box centre in view space,
 * sorts the survivors by distance, cuts them to the level's cap and only then works out the fades,
 * calling pack_decal for those still visible. Both functions take the centre from box_centre, so
 * culling and drawing agree on where the box is.
 */
#include "runtime/renderer/effects/remade_game_effects/passes/decal_list.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {

namespace {

void to_view(const float (&m)[3][4], const float* p, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
}
// Leaves out the translation, as directions must not move with the camera.
void dir_to_view(const float (&m)[3][4], const float* d, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * d[0] + m[i][1] * d[1] + m[i][2] * d[2];
}

// The box runs from down below the ground point to up above it. With down 1 and up 3 the centre
// lies 1 above the point, the half height is 2 and ext[2] is -1, which leads back to the point.
void box_centre(const DecalDesc& d, float* out) {
    out[0] = d.pos[0];
    out[1] = d.pos[1] + (d.up - d.down) / 2;
    out[2] = d.pos[2];
}

}  // namespace

DecalReach decal_reach(int level) {
    if (level >= 2) return {70, 50, 120, 128};
    return {45, 35, 80, 48};
}

FxDecalGpu pack_decal(const DecalDesc& d, const DecalView& view, float now) {
    FxDecalGpu g{};
    const auto& m = view.world_to_view;
    float centre[3];
    box_centre(d, centre);
    to_view(m, centre, g.c);
    g.c[3] = static_cast<float>(d.kind);
    const float ca = std::cos(d.angle), sa = std::sin(d.angle);
    const float x_axis[3] = {ca, 0, sa}, up[3] = {0, 1, 0}, z_axis[3] = {-sa, 0, ca};
    dir_to_view(m, x_axis, g.ax);
    dir_to_view(m, up, g.ay);
    dir_to_view(m, z_axis, g.az);
    g.ax[3] = d.radius;
    g.ay[3] = (d.down + d.up) / 2;
    g.az[3] = d.radius;
    std::copy(d.tint, d.tint + 3, g.col);
    g.col[3] = d.opacity;
    g.prm[0] = static_cast<float>(d.seed >> 8) / 16777216.0f;
    // A rune ages over its own life, with 0.1 as the least divisor; other kinds age over a fixed
    // 8, so one born 4 ago gives 0.5.
    const float span = d.kind == DecalKind::rune ? std::max(0.1f, d.life) : 8.0f;
    g.prm[1] = std::clamp((now - d.birth) / span, 0.0f, 1.0f);
    g.prm[2] = d.glow;
    g.prm[3] = d.wet;
    g.ext[0] = 1;
    g.ext[1] = d.flip;
    g.ext[2] = (d.down - d.up) / 2;
    return g;
}

std::vector<FxDecalGpu> decal_list(const DecalPool& pool, const DecalView& view, int level, float now,
                                   DecalListStats* stats) {
    std::vector<FxDecalGpu> out;
    if (level <= 0) return out;
    const DecalReach reach = decal_reach(level);
    const float near = view.near > 0 ? view.near : 1;
    struct Seen {
        float d;
        const DecalDesc* decal;
    };
    std::vector<Seen> seen;
    for (const DecalDesc& d : pool.items()) {
        float centre[3], v[3];
        box_centre(d, centre);
        to_view(view.world_to_view, centre, v);
        // Covers the corner of a square with half side radius (1.414 x radius) and adds 1.
        const float b = 1.5f * d.radius + 1;
        if (near > v[2] + b) continue;
        const float dist = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (dist > reach.maximum + b) continue;
        // Clamping the depth to near avoids dividing by zero or mirroring a centre behind the
        // camera.
        const float m = std::max(near, v[2]);
        const float sx = v[0] / m * view.x_scale + view.x_centre + view.wide_offset;
        const float margin = b / m * view.x_scale + 8;
        if (sx < -margin || sx > view.game_width + margin) continue;
        seen.push_back({dist, &d});
    }
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.d < b.d; });
    // Counted before the cap and the fades, so visible can exceed the length of the returned list.
    if (stats != nullptr) {
        stats->visible = seen.size();
        stats->nearest = seen.empty() ? 0 : seen.front().d;
    }
    if (seen.size() > reach.cap) seen.resize(reach.cap);
    for (const Seen& s : seen) {
        const float life = decal_life_fade(*s.decal, now);
        float dist_fade = 1;
        if (s.d >= reach.maximum) {
            dist_fade = 0;
        } else if (s.d > reach.fade_start) {
            // A smoothstep: at level 2 a distance of 82.5 gives u 0.25 and a fade of 0.84, and 95
            // gives 0.5.
            const float u = (s.d - reach.fade_start) / reach.fade_length;
            dist_fade = 1 - u * u * (3 - 2 * u);
        }
        if (life * dist_fade <= 0.002f) continue;
        FxDecalGpu g = pack_decal(*s.decal, view, now);
        g.col[3] = s.decal->opacity * life * dist_fade;
        out.push_back(g);
    }
    return out;
}

}  // namespace qel::effects
