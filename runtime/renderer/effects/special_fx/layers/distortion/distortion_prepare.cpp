// The distortion layer's CPU side: rings, haze and the invisibility shimmer.
#include <algorithm>
#include <cstdio>

#include "runtime/renderer/effects/special_fx/frame/budget.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/distortion/distortion_layer.h"

namespace qel::spfx {
namespace {

// Both tables are indexed by weight_class(e.weight), so its result must stay below 5. A class with
// a zero radius draws no ring, because its pixel radius falls under the 4 pixel minimum in
// prepare.
constexpr float kRadius[5] = {0.0f, 0.0f, 1.6f, 3.0f, 4.5f};
constexpr float kAmp[5] = {0.0f, 0.0f, 0.045f, 0.06f, 0.075f};
constexpr std::uint32_t kInvisible = 4;

struct Cand {
    float key;
    std::uint32_t index;
};

float dist2(const float* a, const float* b) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

}  // namespace

// Rebuilds instances_ from nothing, in the order rings, haze, shimmer, so the shimmer gets only
// the room the others leave. The fourth value of an instance's first row tells the kinds apart: 0,
// 1 or 2. With distortion off or a zero view height the count stays 0 and nothing of the last
// frame remains.
void SpfxDistortionLayer::prepare(const SpfxFrame& frame, const SpfxView& view) {
    step_ = frame.distortion_step != 0;
    count_ = 0;
    if (!frame.distortion || view.height == 0) return;
    const float H = float(view.height);
    const float unit = frame.unit;
    const std::uint32_t n = std::min<std::uint32_t>(frame.count, kMaxEmitters);

    Cand cands[kMaxEmitters];
    std::uint32_t nc = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const SpfxEmitter& e = frame.emitters[i];
        const std::uint32_t w = weight_class(e.weight);
        if (e.weight < 2 || e.category == std::uint8_t(Category::none) || (e.flags & kEmitterMoving)) continue;
        // The test is negated so that a NaN age is rejected too; ring_frames counts sixtieths of a
        // second.
        if (!(e.age < float(kBudget[w].ring_frames) / 60.0f)) continue;
        if (e.recipe != nullptr && ((e.recipe->layers & kLayerDistortion) == 0 || !(e.recipe->ring > 0.0f))) continue;
        // One weight class is worth 10 and each sixtieth of a second of age costs 1. A class 4
        // emitter aged 0.2 s scores 40 - 12 = 28 and so ranks behind a fresh class 3 one with 30.
        cands[nc++] = {10.0f * float(w) - 60.0f * e.age, i};
    }
    std::sort(cands, cands + nc, [](const Cand& a, const Cand& b) { return a.key > b.key; });
    // The limit of 8 matches taken[]. The ring loop does not test kMaxInstances, so raising the
    // limit means checking both arrays.
    const std::uint32_t cap = std::min<std::uint32_t>(kCaps[frame.high ? 1 : 0].rings, 8);
    const float* taken[8];
    std::uint32_t rings = 0;
    for (std::uint32_t k = 0; k < nc && rings < cap; ++k) {
        const SpfxEmitter& e = frame.emitters[cands[k].index];
        bool near = false;
        // Candidates arrive best first, so of two rings closer than 1.5 units the higher key wins.
        // Only rings that were really listed enter taken; one dropped as too small or behind the
        // near plane blocks no other.
        for (std::uint32_t t = 0; t < rings; ++t) near = near || dist2(taken[t], e.pos) < (1.5f * unit) * (1.5f * unit);
        if (near || !(e.view_pos[2] > view.near)) continue;
        const std::uint32_t w = weight_class(e.weight);
        // Scale moves only 30% of the radius: class 3 at scale 2 gives 3.0 * 1.3 = 3.9 units.
        const float rw = kRadius[w] * unit * (0.3f * e.scale + 0.7f);
        const float r = rw * pixel_scale_y(view, e.view_pos[2]);
        if (r < 4.0f) continue;
        const float life = float(kBudget[w].ring_frames) / 60.0f;
        const float k_ring = e.recipe != nullptr ? e.recipe->ring : 1.0f;
        const float rc = std::min(0.6f * H, r);
        const Pixel p = pixel_of(view, e.view_pos);
        // The strength is capped at 3% of the view height before the recipe's factor is applied,
        // so a factor above 1 can pass that cap. For class 4 with rc = 200, scale 1 and a height
        // of 1080, 200 * 0.075 = 15 stays under 32.4.
        instances_[count_++] = {{p.x, p.y, rc, 0.0f},
                                {std::clamp(e.age / life, 0.0f, 1.0f),
                                 std::min(0.03f * H, rc * kAmp[w] * e.scale) * k_ring, e.view_pos[2], rw},
                                {0.0f, 0.0f, 1.0f, 0.0f}};
        taken[rings++] = e.pos;
    }

    // Haze is not ranked as rings are: the first three emitters in frame order that pass the tests
    // get it.
    std::uint32_t haze = 0;
    for (std::uint32_t i = 0; i < n && count_ < kMaxInstances && haze < 3; ++i) {
        const SpfxEmitter& e = frame.emitters[i];
        const bool steady = e.category == std::uint8_t(Category::shot) && e.element == std::uint8_t(Element::fire) &&
                            e.weight == 2 && !(e.flags & kEmitterMoving);
        const bool burst = e.weight >= 4 && e.age < 1.0f / 6.0f;
        if (!steady && !burst) continue;
        float s = 1.0f;
        if (e.recipe != nullptr) {
            s = steady ? e.recipe->ring : e.recipe->haze;
            if ((e.recipe->layers & kLayerDistortion) == 0 || !(s > 0.0f)) continue;
        }
        if (!(e.view_pos[2] > view.near)) continue;
        const float rw = std::max((burst ? 2.0f : 1.0f) * unit, 1.3f * e.radius);
        const float r = rw * pixel_scale_y(view, e.view_pos[2]);
        if (r < 6.0f) continue;
        const Pixel p = pixel_of(view, e.view_pos);
        // A burst fades out over its sixth of a second: at age 0.1 s the factor is 1 - 0.6 = 0.4.
        // Steady fire keeps 1.
        const float f = burst ? 1.0f - 6.0f * e.age : 1.0f;
        instances_[count_++] = {
            {p.x, p.y - 0.25f * r, std::min(0.6f * H, r), 1.0f},
            {0.0f, (burst ? 0.0045f : 0.0035f) * H, e.view_pos[2], rw},
            {0.0f, float(e.id & 1023u) * 0.37f, s * (0.5f * e.intensity + 0.5f) * std::max(e.scale, 0.3f) * f, 0.0f}};
        ++haze;
    }

    if (count_ < kMaxInstances) {
        // The held hero set may be used here, so the shimmer does not blink when the frame's
        // heroes drop out briefly.
        const SpfxHero* heroes = held_.choose(frame);
        for (std::uint32_t i = 0; i < kHeroCount && count_ < kMaxInstances; ++i) {
            const SpfxHero& h = heroes[i];
            if (h.active != 1 || (h.weapon & kInvisible) == 0) continue;
            const float hh = hero_height(h, unit);
            const float world[3] = {h.centre[0], h.centre[1] + 0.35f * hh, h.centre[2]};
            float v[3];
            to_view(view, world, v);
            if (!(v[2] > view.near)) continue;
            const Pixel p = pixel_of(view, v);
            // The index times 3.1 gives each hero's shimmer a different offset, so two of them do
            // not move in step.
            instances_[count_++] = {{p.x, p.y, 0.45f * hh * pixel_scale_x(view, v[2]), 2.0f},
                                    {0.0f, 0.003f * H, v[2], 0.6f * hh},
                                    {0.65f * hh * pixel_scale_y(view, v[2]), 3.1f * float(i), 1.0f, 0.0f}};
        }
    }
    if (env_.log_level >= 2 && count_ > 0) std::fprintf(stderr, "spfx distortion: %u instances\n", count_);
}

}  // namespace qel::spfx
