/*
 * Builds a frame's gore vertices on the CPU and submits them in four steps: ground, streak,
 * fragment and glow. `run` reserves the worst case for a step, lets the draw functions append to
 * that block while a running count moves the write position, and then draws just the vertices
 * written. Gates worked out in the constructor from the options and the gore state decide which
 * steps have work. The draw functions here and in the neighbouring files share `project` and
 * `anchor` for placement and culling. Reservation sizes and draw functions have to change
 * together, since most writes are not checked against the block's end.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_pass.h"

#include "runtime/renderer/effects/remade_game_effects/gore/gore_drops.h"
#include "runtime/renderer/effects/remade_game_effects/gore/gore_fragments.h"
#include "runtime/renderer/effects/remade_game_effects/gore/gore_glow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include "runtime/renderer/effects/remade_game_effects/effects_switches.h"

namespace qel::effects {
namespace {

constexpr std::uint32_t kFlagAffine = 8, kFlagScreen = 512, kFlagParticle = 8192, kFlagHostGlow = 16384;

using Tables = GoreTables;
const Tables& tables() { return gore_tables(); }

struct FanColumn {
    float rim_u, centre_u;
};
// Both values address the same atlas cell: rim_u is its first texel centre and centre_u its
// middle. For 65.5 the rim spans 65.5 to 94.5 of 128 texels, and the middle, 80 / 128, is 0.625.
// Material 9 is what draw_pool passes for its highlight.
FanColumn fan_column(gore::GoreMaterial m) {
    switch (static_cast<unsigned>(m)) {
    case 2: case 3: case 4: case 5: return {65.5f, 0.625f};
    case 9: return {33.5f, 0.375f};
    default: return {97.5f, 0.875f};
    }
}

// These materials get the spiked outline in draw_pool and, when drying is on, the darkening and
// the highlight.
bool wet(gore::GoreMaterial m) {
    const unsigned k = static_cast<unsigned>(m);
    return k == 0 || k == 1 || k == 7;
}

}  // namespace

// Built on the first call and then shared read-only; initialisation of a local static is
// thread-safe in C++.
const GoreTables& gore_tables() {
    static const GoreTables t = [] {
        GoreTables r{};
        auto ring = [](float (*out)[2], float (*uv)[2], int n, float step) {
            for (int i = 0; i < n; ++i) {
                const float a = step * static_cast<float>(i);
                out[i][0] = std::cos(a);
                out[i][1] = std::sin(a);
                if (uv != nullptr) {
                    // Maps the unit circle to 0.02 to 0.98, so the coordinates stay just inside
                    // the 0 to 1 range that is later scaled to a cell.
                    uv[i][0] = out[i][0] * 0.48f + 0.5f;
                    uv[i][1] = out[i][1] * 0.48f + 0.5f;
                }
            }
        };
        const float pi = 3.14159265f;
        ring(r.ring20, r.ring20_uv, 20, 2 * pi / 20);
        ring(r.hex, r.hex_uv, 6, pi / 3);
        ring(r.oct, r.oct_uv, 8, pi / 4);
        ring(r.ring16, nullptr, 16, pi / 8);
        return r;
    }();
    return t;
}

// The rows are indexed by the enum's integer value, so their order must match the order of
// GoreStep.
const GoreStepState& gore_step_state(GoreStep step) {
    static const GoreStepState k[] = {
        {0, 1, 5, true, true, false, kFlagScreen | kFlagAffine, false},
        {0x800000, 4, 1, false, true, false, kFlagParticle | kFlagScreen | kFlagAffine, true},
        {0, 1, 5, true, true, true, kFlagScreen | kFlagAffine, false},
        {0x800000, 1, 4, false, true, false, kFlagHostGlow | kFlagScreen, true},
    };
    return k[static_cast<int>(step)];
}

// `marks` and `summons` are set before `runs` because `runs` includes them. Summons also need
// something in the state to show, whereas the option bits and the gore level open the pass even
// when the lists are empty.
GoreGates gore_gates(const GoreOptions& o, const gore::GoreState& g) {
    GoreGates r;
    const std::uint32_t e = o.enhancements;
    r.marks = (e & gore_enh::battle_marks) != 0 && !o.decals_take_marks;
    r.summons = (e & gore_enh::summoning_effects) != 0 && !o.exact565 &&
                (!g.generator_glows.empty() || !g.summons.empty());
    r.debris = (e & gore_enh::death_spectacle) != 0 || o.gore_level != 0;
    r.runs = (e & (gore_enh::death_spectacle | gore_enh::damage_reactions | gore_enh::projectile_feedback)) != 0 ||
             r.marks || r.summons || o.gore_level != 0;
    return r;
}

bool VertexArena::reserve(std::uint32_t count, std::uint32_t& first, std::uint32_t& offset) {
    // Computed in 64 bits so that a huge count cannot wrap and slip under the capacity test. On
    // failure the outputs and `used` stay as they were, and a smaller request may still fit.
    const std::uint64_t bytes = std::uint64_t{count} * sizeof(GoreVertex);
    if (used + bytes > kCapacity) {
        ++overflows;
        return false;
    }
    // The division is exact as long as `used` grows by whole vertices, as it does here.
    first = used / static_cast<std::uint32_t>(sizeof(GoreVertex));
    offset = used;
    used += static_cast<std::uint32_t>(bytes);
    return true;
}

// `in.gore` is dereferenced here and must not be null. A near distance of zero or less becomes 1,
// so `project` does not divide by a zero depth.
GorePass::GorePass(const GoreFrameInput& in, const GoreOptions& options)
    : in_(in), options_(options), gates_(gore_gates(options, *in.gore)), near_(in.near > 0 ? in.near : 1.0f) {}

// Gives screen x and y and the reciprocal depth, which callers multiply by xscale to get pixels
// per world unit. The negated comparison also rejects a NaN depth, and `out` is left untouched on
// failure.
bool GorePass::project(const GoreView& v, const float* p, float out[3]) const {
    scene::Vec3 q;
    scene::mat_xform(v.view, {p[0], p[1], p[2]}, q);
    if (!(q[2] >= near_)) return false;
    out[0] = q[0] / q[2] * v.xscale + v.xcenter;
    out[1] = q[1] / q[2] * v.yscale + v.ycenter;
    out[2] = 1.0f / q[2];
    return true;
}

// Culls by one point with a wide margin, so an effect centred slightly off screen can still reach
// into view. At a game width of 640, x may lie between -320 and 960.
bool GorePass::anchor(const float* p) const {
    float s[3];
    if (!project(in_.view, p, s)) return false;
    const float w = options_.game_width;
    return s[0] > -0.5f * w && s[0] < 1.5f * w && s[1] > -384.0f && s[1] < 768.0f;
}

// Writes at most 3n vertices, and n may not exceed 20, the size of the local arrays. With `lit`,
// the centre is brightened by `boost` and the rim scaled by `rim_scale`; otherwise the colour is
// used as given.
std::uint32_t GorePass::emit_fan(GoreVertex* out, const float* centre, const float (*ring)[3],
                                 const float (*coords)[2], int n, const float* colour, float alpha,
                                 gore::GoreMaterial material, float boost, float rim_scale, bool lit) const {
    float cs[3], cp[3];
    if (!project(in_.view, centre, cs) || !project(in_.previous, centre, cp)) return 0;
    const FanColumn col = fan_column(material);
    GoreVertex c{};
    std::copy(cs, cs + 3, c.pos);
    c.prev[0] = cp[0], c.prev[1] = cp[1];
    c.uv[0] = col.centre_u, c.uv[1] = 0.8333333f;
    for (int k = 0; k < 3; ++k) c.colour[k] = lit ? std::min(colour[k] * (1 + boost), 1.0f) : colour[k];
    c.alpha = alpha;

    std::array<GoreVertex, 20> rim{};
    std::array<bool, 20> visible{};
    for (int i = 0; i < n; ++i) {
        float s[3], p[3];
        // A rim point that fails in either view removes just the two triangles touching it; the
        // rest of the fan is still drawn.
        if (!project(in_.view, ring[i], s) || !project(in_.previous, ring[i], p)) continue;
        visible[static_cast<std::size_t>(i)] = true;
        GoreVertex& v = rim[static_cast<std::size_t>(i)];
        std::copy(s, s + 3, v.pos);
        v.prev[0] = p[0], v.prev[1] = p[1];
        for (int k = 0; k < 3; ++k) v.colour[k] = lit ? colour[k] * rim_scale : colour[k];
        v.alpha = alpha;
        // The factor 29 and the half-texel start keep samples on texel centres 0.5 to 29.5 of the
        // cell, away from its neighbours.
        v.uv[0] = (std::clamp(coords[i][0], 0.0f, 1.0f) * 29 + col.rim_u) / 128.0f;
        v.uv[1] = (std::clamp(coords[i][1], 0.0f, 1.0f) * 29 + 65.5f) / 96.0f;
    }
    std::uint32_t w = 0;
    auto tri = [&](int a, int b) {
        if (!visible[static_cast<std::size_t>(a)] || !visible[static_cast<std::size_t>(b)]) return;
        out[w++] = c;
        out[w++] = rim[static_cast<std::size_t>(a)];
        out[w++] = rim[static_cast<std::size_t>(b)];
    };
    for (int j = 1; j < n; ++j) tri(j - 1, j);
    // Closes the fan between the last rim point and the first.
    tri(n - 1, 0);
    return w;
}

std::uint32_t GorePass::draw_pool(GoreVertex* out, const gore::GorePool& pool, bool drying) {
    const float t = in_.time;
    float g = 1;
    if (pool.grow <= 0) {
        if (t < pool.birth) return 0;
    } else {
        const float a = t - pool.birth;
        if (a <= 0) return 0;
        const float f = std::min(a / std::max(pool.grow, 0.001f), 1.0f);
        // A cubic ease-out from 0.28 to full size. With grow = 2 and an age of 1, f is 0.5, the
        // eased value 0.875 and g = 0.91.
        g = (1 - (1 - f) * (1 - f) * (1 - f)) * 0.72f + 0.28f;
    }
    if (!anchor(pool.pos)) return 0;

    float c[3] = {pool.colour[0], pool.colour[1], pool.colour[2]};
    const bool is_wet = wet(pool.material);
    float boost = 0, rim_scale = 1, dryness = 1;
    bool highlight = false;
    if (is_wet && drying) {
        // Drying starts 2 s after birth and ends at 15 s, smoothed at both ends. At 8.5 s both d
        // and k are 0.5, so the boost is 0.11 and the rim scale 0.76.
        const float d = std::clamp((t - pool.birth - 2) / 13, 0.0f, 1.0f);
        const float k = d * d * (3 - 2 * d);
        if (pool.material == gore::GoreMaterial::flesh) {
            // The base is darkened before the dry colour is derived from it, so the order matters:
            // a red of 1 starts at 0.8 and dries to 0.42 x 0.8 + 0.045 = 0.381.
            c[0] *= 0.8f, c[1] *= 0.55f, c[2] *= 0.55f;
            const float dry[3] = {0.42f * c[0] + 0.045f, 0.55f * c[1] + 0.022f, 0.55f * c[2] + 0.018f};
            for (int i = 0; i < 3; ++i) c[i] += (dry[i] - c[i]) * k;
        } else {
            for (float& ch : c) ch += (0.62f * ch - ch) * k;
        }
        boost = (1 - k) * 0.22f;
        rim_scale = 0.88f - 0.24f * k;
        dryness = k;
        highlight = true;
    }

    // The outline is regenerated from the seed in each frame. Two phases and then one number per
    // rim point are drawn in this order; adding or moving a draw would reshape pools already on
    // the floor.
    GoreRandom rnd(pool.seed);
    const float phi1 = rnd.uniform() * 6.2831855f;
    const float phi2 = rnd.uniform() * 6.2831855f;
    const Tables& tb = tables();
    const float ct = std::cos(pool.angle), st = std::sin(pool.angle);
    float ring[20][3];
    for (int i = 0; i < 20; ++i) {
        const float a = static_cast<float>(i) * 0.31415927f;
        const float r = rnd.uniform();
        // The sine and cosine make three and five whole waves around the 20 points, so the outline
        // has no seam where it closes.
        float w = r * 0.28f + std::sin(3 * a + phi1) * 0.14f + std::cos(5 * a + phi2) * 0.09f + 0.72f;
        // High draws push single points out into spikes: r = 0.98 adds 0.33 to the radius factor.
        if (is_wet && r > 0.78f) w += (r - 0.78f) * 1.65f;
        const float k = w * g;
        // Scales the point along the two radii, then turns it by the pool's angle; 0.86 narrows
        // the second axis further.
        const float lx = tb.ring20[i][0] * pool.radius * k, lz = tb.ring20[i][1] * pool.radius2 * k;
        ring[i][0] = pool.pos[0] + ct * lx - st * lz * 0.86f;
        ring[i][1] = pool.pos[1] + (i % 3 == 0 ? 0.0025f : 0.0f);
        ring[i][2] = pool.pos[2] + st * lx + ct * lz * 0.86f;
    }
    std::uint32_t n = emit_fan(out, pool.pos, ring, tb.ring20_uv, 20, c, pool.opacity, pool.material, boost, rim_scale,
                               true);

    if (highlight && dryness < 0.85f && g * pool.radius > 0.35f) {
        float v[3];
        for (int k = 0; k < 3; ++k) v[k] = in_.view.camera[k] - pool.pos[k];
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 0.001f) {
            // The half vector between the view direction and a fixed unit light direction. The
            // floor normal is +y, so h[1] / m is the cosine for the highlight. Seen from straight
            // above it is 0.971, and its 14th power about 0.67 for a fresh pool.
            const float h[3] = {v[0] / l + 0.3328f, v[1] / l + 0.8875f, v[2] / l + 0.3189f};
            const float m = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
            const float spec = m > 0.001f ? std::pow(std::max(h[1] / m, 0.0f), 14.0f) * (1 - dryness) : 0.0f;
            if (spec > 0.04f) {
                // The highlight shifts towards the half vector and sits 0.004 above the pool,
                // higher than the rim points raised by 0.0025.
                const float hc[3] = {pool.pos[0] + g * pool.radius * 0.22f * h[0] / m, pool.pos[1] + 0.004f,
                                     pool.pos[2] + g * pool.radius2 * 0.22f * h[2] / m};
                const float A = g * pool.radius * 0.34f, B = g * pool.radius2 * 0.22f;
                float hex[6][3];
                for (int i = 0; i < 6; ++i) {
                    const float hx = tb.hex[i][0], hz = tb.hex[i][1];
                    hex[i][0] = hc[0] + ct * hx * A - st * hz * B;
                    hex[i][1] = hc[1];
                    hex[i][2] = hc[2] + st * hx * A + ct * hz * B;
                }
                const float hcol[3] = {std::min(1.4f * c[0] + 0.45f, 1.0f), std::min(1.4f * c[1] + 0.22f, 1.0f),
                                       std::min(1.4f * c[2] + 0.22f, 1.0f)};
                // Appended after the pool's own fan: 60 + 18 vertices make the 78 that
                // ground_reservation counts per pool.
                n += emit_fan(out + n, hc, hex, tb.hex_uv, 6, hcol, std::min(spec * 0.34f, 0.28f),
                              static_cast<gore::GoreMaterial>(9), 0, 1, false);
            }
        }
    }
    ++pools_drawn_;
    return n;
}

// Worst case for the ground step, under the same conditions as the draws in `run`. Impact marks
// need 60 because they are drawn without drying and so get no highlight. Two marks, three pools
// and five drops give 120 + 234 + 90 = 444, plus 24 per fragment when debris is on.
std::uint32_t GorePass::ground_reservation() const {
    const gore::GoreState& g = *in_.gore;
    std::size_t n = 0;
    if (gates_.marks) n += 60 * g.impact_pools.size();
    if (options_.gore_level != 0) n += 78 * g.pools.size() + 18 * g.drops.size();
    if (gates_.debris) n += 24 * g.fragments.size();
    return static_cast<std::uint32_t>(n);
}

GorePassStats GorePass::run(GoreDrawTarget& target) {
    GorePassStats st;
    if (!gates_.runs) return st;
    st.ran = true;
    target.ensure_atlas();
    (void)tables();
    const gore::GoreState& g = *in_.gore;

    // A step that wrote nothing is not submitted, and the mask is recorded only after a successful
    // draw, from the same vertex range.
    auto finish = [&](GoreStep step, std::uint32_t first, std::uint32_t written) {
        if (written == 0) return;
        if (target.draw(step, first, written) && gore_step_state(step).mask_record && options_.mask_target)
            target.mask(step, first, written);
    };

    std::vector<FragEval> fragments;
    const std::uint32_t ground = ground_reservation();
    std::uint32_t ground_first = 0;
    // Null both when there is nothing to reserve and when the target has no room; the later steps
    // still run.
    GoreVertex* ground_out = ground > 0 ? target.reserve(ground, ground_first) : nullptr;
    std::uint32_t w = 0;
    if (ground_out != nullptr) {
        if (options_.gore_level != 0)
            for (const gore::GorePool& p : g.pools) w += draw_pool(ground_out + w, p, true);
        if (gates_.marks)
            for (const gore::GorePool& p : g.impact_pools) w += draw_pool(ground_out + w, p, false);
    }
    // The visible fragments are listed even when the reservation failed.
    if (gates_.debris) fragments = visible_fragments(*this, in_);
    for (const FragEval& e : fragments) ++(e.hi() ? st.fragments_hi : st.fragments_lo);
    if (ground_out != nullptr) {
        // Shadows and splats continue in the same block after pools and marks, so the whole ground
        // step is one draw in that order.
        w += draw_fragment_shadows(*this, in_, ground_out + w, fragments);
        if (options_.gore_level != 0)
            for (const gore::GoreDrop& d : g.drops) w += draw_drop_splat(*this, in_, ground_out + w, d);
        st.ground_vertices = w;
        finish(GoreStep::ground, ground_first, w);
    }
    if (gates_.debris && (!g.ribbons.empty() || !g.drops.empty())) {
        std::uint32_t first = 0;
        const auto count = static_cast<std::uint32_t>(48 * g.ribbons.size() + 6 * g.drops.size());
        if (GoreVertex* out = target.reserve(count, first)) {
            std::uint32_t w = 0;
            for (const gore::GoreRibbon& r : g.ribbons) w += draw_ribbon(*this, in_, out + w, r);
            for (const gore::GoreDrop& d : g.drops) {
                const std::uint32_t n = draw_drop_streak(*this, in_, out + w, d);
                w += n;
                st.drop_streaks += n > 0 ? 1 : 0;
            }
            st.streak_vertices = w;
            finish(GoreStep::streak, first, w);
        }
    }
    if (!fragments.empty()) {
        std::uint32_t first = 0;
        if (GoreVertex* out = target.reserve(fragment_reservation(fragments), first)) {
            st.fragment_vertices = draw_fragment_meshes(*this, in_, out, fragments);
            finish(GoreStep::fragment, first, st.fragment_vertices);
        }
        // Counts the listed fragments, even when their reservation failed and no mesh was written.
        st.fragments_drawn = static_cast<std::uint32_t>(fragments.size());
    }
    // Glow step: burst flashes, combat accents and summon streaks.
    const bool feedback = (options_.enhancements & gore_enh::projectile_feedback) != 0;
    // Decided once, so that the allowance summed here and the detail used in draw_accent agree.
    const bool low = accents_low_detail(options_.load_scale, g.accents.size());
    std::size_t glow = 128 * (g.bursts.size() + g.flashes.size());
    if (feedback)
        for (const gore::CombatAccent& a : g.accents) glow += accent_allowance(a.kind, low);
    if (gates_.summons) glow += 132 * g.summons.size();
    if (glow > 0) {
        std::uint32_t first = 0;
        if (GoreVertex* out = target.reserve(static_cast<std::uint32_t>(glow), first)) {
            std::uint32_t w = 0;
            if (gates_.debris)
                for (const gore::GoreBurst& b : g.bursts) w += draw_burst_flash(*this, in_, out + w, b);
            for (const gore::GoreBurst& b : g.flashes) w += draw_burst_flash(*this, in_, out + w, b);
            if (feedback)
                for (const gore::CombatAccent& a : g.accents) w += draw_accent(*this, in_, out + w, a, low);
            if (gates_.summons)
                for (const gore::SummonEvent& e : g.summons)
                    w += draw_summon(*this, in_, out + w, e, static_cast<std::uint32_t>(glow) - w);
            st.glow_vertices = w;
            finish(GoreStep::glow, first, w);
        }
    }
    // The counter belongs to the pass object and is not reset here, so a second run on the same
    // object would add to it.
    st.pools_drawn = pools_drawn_;
    return st;
}

std::string gore_perf_line(long long us, std::size_t pools, std::size_t drops, std::size_t ribbons,
                           std::uint32_t frags_hi, std::uint32_t frags_lo, std::uint32_t verts) {
    char line[192];
    std::snprintf(line, sizeof line,
                  "GORE PERF: %lld us | pools %zu | drops %zu | ribbons %zu | frags %u/%u (hi/lo) | verts %u\n", us,
                  pools, drops, ribbons, frags_hi, frags_lo, verts);
    return line;
}

bool gore_perf_enabled() { return effects_switches().gore_perf; }

// Only passes that ran are counted, and each 30th may report. If that one has no ground, streak or
// fragment vertices, the next chance is 30 runs later; glow vertices are not included.
std::optional<std::string> GorePerfReport::count(long long us, const GorePassStats& stats, const gore::GoreState& gore) {
    if (!stats.ran) return std::nullopt;
    ++calls_;
    const std::uint32_t verts = stats.ground_vertices + stats.streak_vertices + stats.fragment_vertices;
    if (calls_ % 30 != 0 || verts == 0) return std::nullopt;
    return gore_perf_line(us, gore.pools.size(), gore.drops.size(), gore.ribbons.size(), stats.fragments_hi,
                          stats.fragments_lo, verts);
}

}  // namespace qel::effects
