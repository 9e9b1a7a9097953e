// The ribbon layer's CPU side: trails behind fast effects and hero tethers.
#include <algorithm>
#include <array>
#include <numbers>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/effects/special_fx/frame/budget.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/particles/emission.h"
#include "runtime/renderer/effects/special_fx/layers/ribbons/ribbon_layer.h"

namespace qel::spfx {
namespace {

// Indexed by weight class: seconds of trail, brightness, and width in frame units.
constexpr float kLife[5] = {0.15f, 0.22f, 0.26f, 0.30f, 0.34f};
constexpr float kGainW[5] = {0.4f, 0.7f, 0.8f, 0.9f, 1.0f};
constexpr float kWidth[5] = {0.12f, 0.20f, 0.26f, 0.32f, 0.38f};
// The tone of the element of hero classes 0..6; null for the others.
const ElementTone* class_tone(std::int8_t cls) {
    return cls >= 0 && cls < 7 ? element_tone(std::uint8_t(class_element(std::uint8_t(cls)))) : nullptr;
}

using V3 = std::array<float, 3>;
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

V3 to_view3(const SpfxView& v, const float* p) {
    V3 out;
    to_view(v, p, out.data());
    return out;
}

// Side vectors across the path and the eye ray.
void sides(const std::vector<V3>& p, std::vector<V3>& n) {
    n.resize(p.size());
    const std::size_t last = p.size() - 1;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const V3 c = cross(sub(p[std::min(k + 1, last)], p[k == 0 ? 0 : k - 1]), p[k]);
        const float l = std::sqrt(dot(c, c));
        n[k] = l < 1e-6f ? V3{0, 1, 0} : V3{c[0] / l, c[1] / l, c[2] / l};
    }
}

}  // namespace

const float kClassColour[8][3] = {{1, 0.45f, 0.12f}, {0.7f, 0.85f, 1}, {1, 0.8f, 0.3f}, {0.45f, 1, 0.35f},
                                  {1, 0.5f, 0.15f},  {0.7f, 0.8f, 1},  {0.55f, 1, 0.3f}, {1, 0.9f, 0.95f}};

void class_element_rgb(std::int8_t cls, float rgb[3]) {
    const ElementTone* tone = class_tone(cls);
    const float* c = tone != nullptr ? tone->rgb : kClassColour[7];
    for (int i = 0; i < 3; ++i) rgb[i] = c[i];
}

// The recipe can refuse first, then the hard conditions can; only after both does a recipe with
// ribbon 1 force a strip past the category and speed tests.
bool SpfxRibbonLayer::wants_ribbon(const SpfxFrame& frame, const SpfxHero* heroes, const SpfxEmitter& e) const {
    const SpfxRecipe* r = e.recipe;
    if (r != nullptr && ((r->layers & kLayerRibbons) == 0 || r->ribbon == 0)) return false;
    if (e.src != 0 || e.history_count < 2 || !(e.flags & kEmitterMoving) || e.weight == 0) return false;
    if (r != nullptr && r->ribbon == 1) return true;
    const auto cat = static_cast<Category>(e.category);
    const bool go = cat == Category::magic || cat == Category::shot || (cat == Category::powerup && e.weight == 1) ||
                    (cat == Category::turbo && e.tier == 1);
    if (!go) return false;
    const float u = frame.unit;
    const float v2 = e.velocity[0] * e.velocity[0] + e.velocity[1] * e.velocity[1] + e.velocity[2] * e.velocity[2];
    if ((4.0f * u) * (4.0f * u) > v2) return false;
    // Also keeps the owner index within the four heroes before it is used below.
    if (cat == Category::magic || cat == Category::shot || e.owner < 0 || e.owner > 3) return true;
    const SpfxHero& h = heroes[e.owner];
    const float lim = std::max(h.height, 2.0f * u);
    const V3 d = sub({e.pos[0], e.pos[1], e.pos[2]}, {h.centre[0], h.centre[1], h.centre[2]});
    // Power-ups and turbos trail only when away from their owner: with unit 1 and a height of 1.8
    // the limit is 2, so an effect 1.5 away gets none.
    return !(dot(d, d) < lim * lim);
}

// Turns the position history into a strip that faces the eye. The early returns all come before
// the first vertex is stored, so a rejected ribbon leaves verts_ and count_ unchanged.
void SpfxRibbonLayer::build(const SpfxFrame& frame, const SpfxView& view, const SpfxEmitter& e, float unit) {
    const std::uint32_t w = weight_class(e.weight);
    const SpfxRecipe* r = e.recipe;
    // The floor of 0.05 keeps life above zero, as ages are divided by it.
    const float life = kLife[w] * (r ? std::max(0.05f, r->ribbon_length) : 1.0f);
    std::vector<V3> pts{to_view3(view, e.pos)};
    std::vector<float> ages{0.0f};
    const std::uint32_t hn = std::min<std::uint32_t>(e.history_count, kMaxHistory);
    // Expects the newest sample first. The limit of 13 points makes at most 12 segments, or 72
    // vertices.
    for (std::uint32_t i = 0; i < hn && pts.size() < 13; ++i) {
        const float age = frame.time - e.history_time[i];
        if (age < 1e-4f) continue;
        const V3 q = to_view3(view, e.history[i]);
        const V3 d = sub(q, pts.back());
        const float d2 = dot(d, d);
        if (d2 < 1e-6f) continue;
        // A jump ends the trail, so a repositioned effect draws no streak across the scene. A step
        // may span 3 units, 0.1 s and 60 units a second: at unit 1, 0.02 s allows 1.2 units.
        if (d2 > (3.0f * unit) * (3.0f * unit)) break;
        const float dt = std::max(1e-4f, age - ages.back());
        if (dt > 0.1f || d2 > (60.0f * unit * dt) * (60.0f * unit * dt)) break;
        pts.push_back(q);
        ages.push_back(age);
        if (age >= life) break;
    }
    if (pts.size() < 2) return;
    const std::size_t L = pts.size() - 1;
    // The last point may lie past the lifetime and is then pulled back. With life 0.30 and ages
    // 0.28 and 0.33, t is 0.02 / 0.05 = 0.4, so the point ends 40% along its segment.
    if (ages[L] > life) {
        const float t = (life - ages[L - 1]) / std::max(ages[L] - ages[L - 1], 1e-5f);
        for (int c = 0; c < 3; ++c) pts[L][c] = pts[L - 1][c] + (pts[L][c] - pts[L - 1][c]) * t;
        ages[L] = life;
    }
    for (const V3& p : pts)
        if (p[2] <= 1.5f * view.near) return;
    const float ws = r ? r->ribbon_width : 1.0f;
    float cmin = 0.0f;
    // `f` is pixels per view unit at depth 1, and cmin a half width per unit of depth. A minimum
    // of 2 pixels at height 1080, scale 1 and f 1000 gives 0.001, thus 0.02 at depth 20, or 1
    // pixel to either side.
    const float f = view.proj_y * float(view.height) / std::max(1.0f, view.ref_h);
    if (r != nullptr && r->ribbon_min_px > 0.0f && f > 0.0f)
        cmin = r->ribbon_min_px * 0.5f * (float(view.height) / 1080.0f) * std::min(e.scale, 1.0f) / f;
    const float b = kGainW[w] * e.scale * (0.45f * e.intensity + 0.55f) * (high_ ? 1.15f : 1.0f) *
                    std::clamp(e.piece_share, 0.0f, 1.0f);
    if (b < 0.02f) return;
    float core[3], rim[3];
    for (int c = 0; c < 3; ++c) {
        core[c] = std::clamp(e.palette.core[c], 0.0f, 1.0f) * b;
        rim[c] = std::clamp(e.palette.rim[c], 0.0f, 1.0f) * b * 0.85f;
    }
    // Half width from the radius, held near the class width: at unit 1 and class width 0.26 the
    // range is 0.156 to 0.364, so radius 0.5 gives 0.3. The recipe's factor follows the clamp and
    // can leave that range.
    const float G = std::clamp(0.6f * e.radius, 0.6f * unit * kWidth[w], 1.4f * unit * kWidth[w]) * ws;
    std::vector<V3> n;
    sides(pts, n);
    std::vector<float> wk(pts.size()), ak(pts.size());
    for (std::size_t k = 0; k < pts.size(); ++k) {
        // The cut above keeps Lk at most 1; a larger value would hand pow a negative base and
        // yield NaN. Alpha reaches 0 at full age, width a quarter.
        const float Lk = ages[k] / life;
        wk[k] = (1.0f - 0.75f * Lk) * G * (k == 0 ? 0.8f : 1.0f);
        if (cmin > 0.0f) wk[k] = std::max(wk[k], (1.0f - 0.5f * Lk) * cmin * pts[k][2]);
        ak[k] = std::pow(1.0f - Lk, 1.6f) * (k == 0 ? 0.85f : 1.0f);
    }
    auto vert = [&](std::size_t k, float side) {
        RibbonVertex v{};
        for (int c = 0; c < 3; ++c) v.pos_v[c] = pts[k][c] + side * wk[k] * n[k][c];
        v.pos_v[3] = ages[k] / life;
        v.uvs[0] = side, v.uvs[1] = ak[k], v.uvs[2] = e.owner_colour[2];
        for (int c = 0; c < 3; ++c) v.core[c] = core[c], v.rim[c] = rim[c];
        v.core[3] = e.owner_colour[0], v.rim[3] = e.owner_colour[1];
        verts_.push_back(v);
    };
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
        vert(k, -1), vert(k, 1), vert(k + 1, 1), vert(k, -1), vert(k + 1, 1), vert(k + 1, -1);
    }
    if (env_.log_level >= 3) {
        float longest = 0.0f;
        for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
            const V3 d = sub(pts[k + 1], pts[k]);
            longest = std::max(longest, std::sqrt(dot(d, d)));
        }
        const float sp = std::sqrt(e.velocity[0] * e.velocity[0] + e.velocity[1] * e.velocity[1] + e.velocity[2] * e.velocity[2]);
        std::fprintf(stderr, "spfx ribbon: emitter %016llx %s %zu points, longest step %.2f u, speed %.1f u/s\n",
                     static_cast<unsigned long long>(e.id), category_name(static_cast<Category>(e.category)), pts.size(),
                     double(longest / unit), double(sp / unit));
    }
    count_ += 1;
}

// Blends the class colour with the rim of the seat's first valid combo emitter. A tone weight of
// 0.5 gives wt 0.7, so 70% rim and 30% class colour.
void SpfxRibbonLayer::end_colour(const SpfxFrame& frame, int seat, const SpfxHero& hero, float rgb[3]) const {
    class_element_rgb(hero.cls, rgb);
    const ElementTone* tone = class_tone(hero.cls);
    const float wt = tone != nullptr ? 1.0f - 0.6f * tone->weight : (hero.cls == 7 ? 0.5f : 1.0f);
    const std::uint32_t n = std::min<std::uint32_t>(frame.count, kMaxEmitters);
    for (std::uint32_t i = 0; i < n; ++i) {
        const SpfxEmitter& e = frame.emitters[i];
        if (e.owner != seat || e.category != std::uint8_t(Category::combo) || !e.palette.valid) continue;
        for (int c = 0; c < 3; ++c) rgb[c] = std::clamp(e.palette.rim[c] * wt + rgb[c] * (1.0f - wt), 0.0f, 1.0f);
        break;
    }
    // Scales the largest channel to 1, which leaves brightness to the caller; the floor avoids
    // dividing by zero for black.
    const float peak = std::max(0.001f, std::max(rgb[0], std::max(rgb[1], rgb[2])));
    for (int c = 0; c < 3; ++c) rgb[c] /= peak;
}

void SpfxRibbonLayer::build_tether(const SpfxFrame& frame, const SpfxView& view, int a, const SpfxHero& A, int b,
                                   const SpfxHero& B, float alpha, float s, float unit) {
    // An implausible height, NaN included, fails these comparisons and is replaced by two units.
    const float hA = A.height > 0.1f && A.height < 100.0f ? A.height : 2.0f * unit;
    const float hB = B.height > 0.1f && B.height < 100.0f ? B.height : 2.0f * unit;
    const V3 PA{A.centre[0], A.centre[1] + 0.45f * hA, A.centre[2]}, PB{B.centre[0], B.centre[1] + 0.45f * hB, B.centre[2]};
    const V3 D = sub(PB, PA);
    const float L = std::sqrt(dot(D, D));
    if (L < 0.3f * unit) return;
    const bool jester = A.cls == 7 || B.cls == 7;
    const int N = jester ? 36 : 24;
    float cA[3], cB[3];
    end_colour(frame, a, A, cA);
    end_colour(frame, b, B, cB);
    const float t = frame.time;
    const float flicker = jester ? 1.0f : 0.85f + 0.15f * std::sin(47.0f * t) * std::sin(29.0f * t);
    std::vector<V3> pts(std::size_t(N) + 1);
    for (int k = 0; k <= N; ++k) {
        const float u = float(k) / float(N);
        // The sag is a parabola, deepest in the middle at 0.06 of the length: 0.6 for a beam of
        // 10. Applied in world space, it hangs down however the camera is turned.
        const float w[3] = {PA[0] + D[0] * u, PA[1] + D[1] * u - 0.24f * L * u * (1.0f - u), PA[2] + D[2] * u};
        pts[std::size_t(k)] = to_view3(view, w);
    }
    std::vector<V3> n;
    // Taken from the smooth curve, before the crackle moves the points, so the zigzag does not
    // twist the strip's sides.
    sides(pts, n);
    // The end points are left out and the sine envelope fades towards them, so the beam stays
    // attached to both heroes.
    for (int k = 1; k < N; ++k) {
        const float u = float(k) / float(N);
        const float env = std::sin(std::numbers::pi_v<float> * u);
        float v;
        if (jester) {
            // A triangle wave between -1.6 and 1.6 with six teeth along the beam; the time term
            // makes it travel.
            const float tt = 6.0f * u + 1.5f * t;
            v = (std::fabs(tt - std::floor(tt) - 0.5f) * 4.0f - 1.0f) * 1.6f;
        } else {
            // The hash changes 20 times a second, so a point's jitter holds for 50 ms. Its ten
            // bits divided by 511.5, minus 1, span -1 to 1.
            const std::uint32_t h = std::uint32_t(int(20.0f * t)) * 161717u + 412421u * std::uint32_t(k);
            v = 0.6f * std::sin(18.849556f * u + 9.0f * t) + 0.4f * std::sin(43.9823f * u - 14.0f * t) +
                0.35f * (float((h >> 9) & 0x3FFu) / 511.5f - 1.0f);
        }
        for (int c = 0; c < 3; ++c) pts[std::size_t(k)][c] += env * 0.1f * unit * v * n[std::size_t(k)][c];
    }
    const float I = alpha * 0.9f * flicker * (high_ ? 1.15f : 1.0f);
    const float W = s * unit * 0.32f * 0.8f;
    // Checked after the displacement and before the first vertex, so a beam near the camera is
    // dropped whole.
    for (const V3& p : pts)
        if (p[2] <= 1.5f * view.near) return;
    auto vert = [&](int k, float side) {
        const float u = float(k) / float(N);
        const float taper = std::min(1.0f, 0.4f + 10.0f * std::min(u, 1.0f - u));
        float M[3];
        for (int c = 0; c < 3; ++c) M[c] = cA[c] + (cB[c] - cA[c]) * u;
        RibbonVertex rv{};
        for (int c = 0; c < 3; ++c) {
            rv.pos_v[c] = pts[std::size_t(k)][c] + side * W * n[std::size_t(k)][c];
            rv.core[c] = (0.55f * M[c] + 0.45f) * I;
            rv.rim[c] = 0.85f * I * M[c];
        }
        rv.pos_v[3] = u;
        rv.core[3] = M[0], rv.rim[3] = M[1];
        rv.uvs[0] = side, rv.uvs[1] = taper, rv.uvs[2] = M[2];
        verts_.push_back(rv);
    };
    for (int k = 0; k < N; ++k) vert(k, -1), vert(k, 1), vert(k + 1, 1), vert(k, -1), vert(k + 1, 1), vert(k + 1, -1);
    count_ += 1;
    tether_count_ += 1;
}

// Every seat's Tether persists between frames, with `end` below 0 until its fade-out starts. The
// loop first updates that state, then decides whether the beam is drawn.
void SpfxRibbonLayer::build_tethers(const SpfxFrame& frame, const SpfxView& view, const SpfxHero* heroes) {
    tether_count_ = 0;
    const float t = frame.time, unit = frame.unit;
    auto linking = [](const SpfxHero& h) { return h.action >= 71 && h.action <= 73; };
    auto partnered = [](const SpfxHero& h) { return h.action >= 111 && h.action <= 122; };
    auto d2 = [](const SpfxHero& a, const SpfxHero& b) {
        const V3 d = sub({a.centre[0], a.centre[1], a.centre[2]}, {b.centre[0], b.centre[1], b.centre[2]});
        return dot(d, d);
    };
    for (int i = 0; i < 4; ++i) {
        Tether& T = tethers_[i];
        const SpfxHero& H = heroes[i];
        bool linked = false;
        if (T.active) {
            // A start later than now means that time has gone back, so the stored tether is
            // discarded.
            if (T.start - 0.001f > t) T = Tether{};
            else linked = true;
        }
        bool fade = false;
        if (H.active == 1 && linking(H)) {
            int partner = -1;
            float best = 0.0f;
            // The nearest hero in a partnered action is preferred at any distance; failing that,
            // the nearest active hero within 8 units.
            for (int j = 0; j < 4; ++j)
                if (j != i && heroes[j].active != 0 && partnered(heroes[j]) && (partner < 0 || d2(H, heroes[j]) < best))
                    partner = j, best = d2(H, heroes[j]);
            if (partner < 0)
                for (int j = 0; j < 4; ++j)
                    if (j != i && heroes[j].active == 1 && d2(H, heroes[j]) <= (8 * unit) * (8 * unit) &&
                        (partner < 0 || d2(H, heroes[j]) < best))
                        partner = j, best = d2(H, heroes[j]);
            if (partner >= 0) {
                // A running tether to the same partner is left alone; restarting it would begin
                // the fade-in again every frame.
                if (!linked || T.end >= 0.0f || T.partner != partner) T = Tether{true, partner, t, -1.0f};
            } else if (!linked) {
                continue;
            } else {
                fade = true;
            }
        } else {
            if (!linked) continue;
            // After the linking action ends, the tether lives on while the partner's action still
            // runs.
            const bool keep = H.active == 1 && T.end < 0.0f && T.partner >= 0 && T.partner < 4 &&
                              heroes[T.partner].active == 1 && partnered(heroes[T.partner]);
            fade = !keep;
        }
        // Stamped once; a new stamp every frame would keep the fade from ever finishing.
        if (fade && T.end < 0.0f) T.end = t;
        // Fades in over 1/15 s and out over 0.1 s: 0.05 s after the start gives 0.75, and 0.04 s
        // after the end multiplies by 0.6. In its first frame a tether is not drawn.
        float a = std::clamp((t - T.start) / (1.0f / 15.0f), 0.0f, 1.0f);
        if (T.end >= 0.0f) {
            const float e = t - T.end;
            if (e >= 0.1f) {
                T = Tether{};
                continue;
            }
            a *= 1.0f - std::clamp(e / 0.1f, 0.0f, 1.0f);
        }
        // Ribbons and tethers share a limit of 48 strips.
        if (a <= 0.0f || count_ > 47 || H.active != 1 || T.partner < 0 || heroes[T.partner].active != 1) continue;
        float s = 1.0f;
        bool none = false;
        const std::uint32_t n = std::min<std::uint32_t>(frame.count, kMaxEmitters);
        for (std::uint32_t k = 0; k < n; ++k) {
            const SpfxEmitter& e = frame.emitters[k];
            // Only the seat's first combo emitter with a recipe counts: it sets the width or
            // forbids the beam.
            if (e.owner != i || e.category != std::uint8_t(Category::combo) || e.recipe == nullptr) continue;
            if ((e.recipe->layers & kLayerRibbons) == 0 || e.recipe->tether == 0) none = true;
            else s = e.recipe->tether_width;
            break;
        }
        if (none) continue;
        build_tether(frame, view, i, H, T.partner, heroes[T.partner], a, s, unit);
    }
}

// Ribbons are built first, so a frame with 48 of them leaves no strip for tethers. `heroes` is
// chosen once and serves both.
void SpfxRibbonLayer::prepare(const SpfxFrame& frame, const SpfxView& view) {
    verts_.clear();
    count_ = 0;
    const SpfxHero* heroes = held_.choose(frame);
    const std::uint32_t n = std::min<std::uint32_t>(frame.count, kMaxEmitters);
    for (std::uint32_t i = 0; i < n && count_ < 48; ++i)
        if (wants_ribbon(frame, heroes, frame.emitters[i])) build(frame, view, frame.emitters[i], frame.unit);
    const std::size_t ribbon_verts = verts_.size();
    build_tethers(frame, view, heroes);
    if (env_.log_level >= 2 && (count_ != 0 || tether_count_ != 0))
        std::fprintf(stderr, "spfx ribbons: %u ribbons, %u tethers, %zu vertices (%zu tether)\n", count_ - tether_count_,
                     tether_count_, verts_.size(), verts_.size() - ribbon_verts);
}

}  // namespace qel::spfx
