// The screen layer's CPU side: flash, kick, stop-time tint and ripple, shafts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "runtime/renderer/effects/special_fx/frame/budget.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/core/screen_math.h"
#include "runtime/renderer/effects/special_fx/layers/screen/screen_layer.h"

namespace qel::spfx {
namespace {

constexpr float kCool[3] = {0.82f, 0.92f, 1.08f};

// An emitter that passed the filters: its sort key, its index in frame.emitters, its brightness
// over time and its recipe's strength.
struct Cand {
    float key;
    std::uint32_t index;
    float env;
    float s;
};

}  // namespace

// Collects the candidates, sorts them by key, then places them greedily until four shafts exist.
// It appends at shaft_count_, so prepare must set that to zero first.
void SpfxScreenLayer::build_shafts(const SpfxFrame& frame, const SpfxView& view) {
    Cand cands[kMaxEmitters];
    std::uint32_t nc = 0;
    const std::uint32_t n = std::min<std::uint32_t>(frame.count, kMaxEmitters);
    for (std::uint32_t i = 0; i < n; ++i) {
        const SpfxEmitter& e = frame.emitters[i];
        if (e.weight < 3) continue;
        const bool light = e.element == std::uint8_t(Element::light);
        float s = 1.0f;
        if (e.recipe != nullptr) {
            const SpfxRecipe& r = *e.recipe;
            if ((r.layers & kLayerScreen) == 0 || r.shafts == 0 || !(r.shafts_strength > 0.0f)) continue;
            // Recipe values from 1 to 127 allow shafts for any element, and values from 128 up
            // only for light. Without a recipe, only light passes, at strength 1.
            if (r.shafts >= 128 && !light) continue;
            s = r.shafts_strength;
        } else if (!light) {
            continue;
        }
        const float rise = 3.5f / 60.0f;
        // Rises over 3.5 frames at 60 per second, then falls linearly for 0.2 s. The extra frame
        // in the rise makes a burst visible at age 0, at about 0.29; at age 0.158 it is back down
        // to 0.5.
        const float env = e.age < rise ? std::min((e.age + 1.0f / 60.0f) / rise, 1.0f) : 1.0f - (e.age - rise) / 0.2f;
        if (!(env > 0.0f)) continue;
        // One step of weight is worth a sixth of a second of age. A fresh weight 3 scores 30 and
        // beats a weight 4 aged 0.2 s, which scores 28.
        cands[nc++] = {10.0f * float(e.weight) - 60.0f * e.age, i, env, s};
    }
    std::sort(cands, cands + nc, [](const Cand& a, const Cand& b) { return a.key > b.key; });
    const float H = float(view.height);
    const float unit = frame.unit;
    const float* taken[4];
    for (std::uint32_t k = 0; k < nc && shaft_count_ < 4; ++k) {
        const SpfxEmitter& e = frame.emitters[cands[k].index];
        bool near = false;
        for (std::uint32_t t = 0; t < shaft_count_; ++t) {
            const float dx = taken[t][0] - e.pos[0], dy = taken[t][1] - e.pos[1], dz = taken[t][2] - e.pos[2];
            // A burst within 1.5 units of a placed one is skipped, so a cluster yields one shaft
            // burst, from its highest key.
            near = near || dx * dx + dy * dy + dz * dz < (1.5f * unit) * (1.5f * unit);
        }
        if (near || !(e.view_pos[2] > view.near)) continue;
        const float R = kBudget[weight_class(e.weight)].light_radius * unit * 0.8f;
        // Capped at 35% of the view height, which is 378 px at 1080. Bursts under 8 px are dropped
        // before they take up a place.
        const float r = std::min(0.35f * H, R * pixel_scale_y(view, e.view_pos[2]));
        if (r < 8.0f) continue;
        // Derived from the id, so an emitter keeps the same seed from frame to frame; the
        // remainder keeps it small enough for a float to hold exactly.
        const float seed = float(e.id % 977u);
        const Pixel p = pixel_of(view, e.view_pos);
        const float* rim = e.palette.rim;
        const float peak = std::max(0.001f, std::max(rim[0], std::max(rim[1], rim[2])));
        const float base[3] = {0.5f, 0.425f, 0.2f};
        taken[shaft_count_] = e.pos;
        ShaftInstance& s = shafts_[shaft_count_++];
        s = ShaftInstance{{p.x, p.y, r, 0.37f * seed + 0.5f * e.age}, {}, {e.view_pos[2], std::max(unit, e.radius), seed, 14.0f}};
        for (int c = 0; c < 3; ++c) {
            // Mixes the normalised rim colour with a warm base, then moves it 35% of the way to
            // white. A rim of (1, 0.5, 0) ends near (1.0, 0.79, 0.48).
            const float v = 0.5f * rim[c] / peak + base[c];
            s.b[c] = v + 0.35f * (1.0f - v);
        }
        s.b[3] = cands[k].env * 0.8f * std::max(e.scale, 0.6f) * cands[k].s * (e.weight >= 4 ? 1.15f : 1.0f);
    }
    if (env_.log_level >= 2 && shaft_count_ > 0) std::fprintf(stderr, "spfx screen: %u shaft bursts\n", shaft_count_);
}

void SpfxScreenLayer::prepare(const SpfxFrame& frame, const SpfxView& view) {
    mode_ = 0;
    shaft_count_ = 0;
    for (auto& p : prm_)
        for (float& x : p) x = 0.0f;
    // Forgets the stop-time state as well, so if the option comes back during a stop, the ripple
    // starts afresh.
    if (!frame.flash || view.height == 0) {
        stop_start_ = -1e9f;
        was_active_ = false;
        return;
    }
    const float W = float(view.width), H = float(view.height);
    build_shafts(frame, view);

    const bool active = env_.test_stop_time || frame.stop_time != 0;
    // Only the change to active fixes the start time and centre, so the ripple stays where it
    // began even if the hero moves. The screen's middle serves when there is no active hero or the
    // point isn't beyond the near plane.
    if (active && !was_active_) {
        stop_start_ = frame.time;
        ripple_centre_[0] = ripple_centre_[1] = 0.5f;
        const int seat = frame.stop_hero;
        if (seat >= 0 && seat < 4 && frame.heroes[seat].active) {
            const SpfxHero& h = frame.heroes[seat];
            const float world[3] = {h.centre[0], h.centre[1] + 0.4f * h.height, h.centre[2]};
            float v[3];
            to_view(view, world, v);
            if (v[2] > view.near) {
                const Pixel p = pixel_of(view, v);
                ripple_centre_[0] = p.x / W;
                ripple_centre_[1] = p.y / H;
            }
        }
    } else if (!active && was_active_) {
        stop_start_ = -1e9f;
    }
    was_active_ = active;
    float ripple = -1.0f, tint = 0.0f;
    if (active) {
        const float e = std::max(frame.time - stop_start_, 0.0f);
        // The ripple runs from 0 to 1 in a sixth of a second, and -1 means none. The tint climbs
        // over the same time and then holds at 0.18. At 0.1 s they are 0.6 and 0.108.
        ripple = e < 1.0f / 6.0f ? 6.0f * e : -1.0f;
        tint = 0.18f * std::min(6.0f * e, 1.0f);
    }
    float f = 0.0f;
    if (frame.flash_amount >= 0.0f) {
        // The amount is a share of the screen's area, capped at a quarter; a negative one means no
        // flash.
        f = std::min(0.25f, frame.flash_amount);
        if (f > 0.002f) {
            for (int c = 0; c < 3; ++c) prm_[0][c] = std::clamp(0.65f * frame.flash_rgb[c] + 0.35f, 0.0f, 1.0f);
            prm_[0][3] = 0.85f * std::min(f / 0.05f, 1.0f);
            prm_[1][0] = frame.flash_centre[0] * W;
            prm_[1][1] = frame.flash_centre[1] * H;
            // The radius of a circle with that area: a quarter of 1920x1080 gives about 406 px.
            prm_[1][2] = std::sqrt(f * W * H / std::numbers::pi_v<float>);
            mode_ = 1;
        }
    }
    // The kick in pixels, at most 0.72% of the height, or about 7.8 px at 1080.
    prm_[1][3] = frame.kick < 0.0f ? 0.0f : 0.012f * std::min(frame.kick, 0.6f) * H;
    const float L = std::hypot(frame.kick_dir[0], frame.kick_dir[1]);
    // A direction too short to normalise reliably falls back to (0, 1).
    prm_[2][0] = L > 0.05f ? frame.kick_dir[0] / L : 0.0f;
    prm_[2][1] = L > 0.05f ? frame.kick_dir[1] / L : 1.0f;
    prm_[2][2] = std::clamp(tint, 0.0f, 1.0f);
    prm_[2][3] = ripple;
    for (int c = 0; c < 3; ++c) prm_[3][c] = kCool[c];
    prm_[3][3] = 0.75f * std::sqrt(W * W + H * H);
    prm_[4][0] = ripple_centre_[0] * W;
    prm_[4][1] = ripple_centre_[1] * H;
    prm_[4][2] = 0.5f;
    prm_[4][3] = frame.distortion ? 0.004f * H : 0.0f;
    // Overrides the flash-only mode, while the flash values stay in prm_ for the composition. On
    // the first frame of a stop the tint is still 0, but a ripple of 0 already counts.
    if (prm_[1][3] > 0.5f || ripple >= 0.0f || prm_[2][2] > 0.002f) mode_ = 2;
    if (env_.log_level >= 2 && mode_ != 0)
        std::fprintf(stderr, "spfx screen: mode %d flash %.3f kick %.2f px tint %.2f ripple %.2f\n", int(mode_),
                     double(frame.flash_amount < 0.0f ? 0.0f : f), double(prm_[1][3]), double(prm_[2][2]),
                     double(ripple));
}

}  // namespace qel::spfx
