/*
 * Selects what the slime shader section will see this frame and writes it into the constant block,
 * reading the slime state without changing it. Glows are copied in the order given, while trails
 * and splats are first gathered as candidates and sorted by squared distance from the eye. Each
 * trail becomes a group of eight points plus a bounding sphere. The optional fill then repeats
 * real entries into free places, and the trail and splat counts are written after it so that they
 * match the filled arrays.
 */
#include "runtime/renderer/slime/slime_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qel::slime {
namespace {

using scene_render::F4;

// Seconds a trail counts as fresh. It decides both whether a vanished slime still competes for a
// group and where the list of points ends.
constexpr double kTrailLife = 4.5;

float distance2(const float* p, const float* eye) {
    const float dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
    return dx * dx + dy * dy + dz * dz;
}

// The points of one slot's trail group, newest first; answers their number.
int trail_group(const SlimeSlot& s, const LivingSlime& slime, bool test, F4* out, float& width) {
    const float* v = slime.options().test_velocity;
    width = std::clamp(0.62f * s.body_radius, 0.4f, 3.0f);
    // Width and age share one float: width in twentieths times 8, plus the age. With body radius 1
    // the width is 0.62, the code floor(12.9) = 12, and an age of 1.5 gives 97.5; dividing by 8
    // returns 12 and the remainder 1.5. Capping the age at 7.9 keeps it from spilling into the
    // width code.
    const float code = std::floor(0.5f + 20.0f * width);
    int n = 0;
    auto put = [&](float x, float y, float z, double age) {
        out[n++] = {x, y, z, 8.0f * code + float(std::min(age, 7.9))};
    };
    if (test) {
        // Test trails are invented from the velocity: eight points 0.65 s apart, reaching back
        // 4.55 s, just past the trail's life.
        for (int k = 0; k < 8; ++k) {
            const float d = 0.65f * float(k);
            put(s.position[0] - d * v[0], s.position[1], s.position[2] - d * v[1], d);
        }
    } else {
        // A present slime leads with its live position at age 0, so the trail stays attached to
        // the body between laid points. A vanished one starts at its last laid point.
        if (s.valid) put(s.position[0], s.position[1], s.position[2], 0.0);
        for (std::uint32_t k = 0; k < s.trail_count && n < 8; ++k) {
            const TrailPoint& p = s.newest_point(k);
            const double age = std::max(0.0, slime.clock() - p.time);
            put(p.x, p.y, p.z, age);
            // The check follows the put on purpose: one point beyond the life is kept, so the last
            // segment spans the moment of expiry. Ages 3, 5, 7 yield the points 3 and 5.
            if (age > kTrailLife) break;
        }
    }
    // Real points have a fourth value of at least 64 (width 0.4 gives code 8), so -1 marks an
    // unused place without ambiguity.
    for (int k = n; k < 8; ++k) out[k] = {0, 0, 0, -1};
    return n;
}

}  // namespace

void fill_slime_frame(const LivingSlime& slime, scene_render::FrameCB& cb) {
    const SlimeOptions& o = slime.options();
    const auto& glows = slime.glows();
    const std::size_t glow_count = std::min(glows.size(), LivingSlime::kMaxGlows);
    cb.slime_n[0] = float(glow_count);
    cb.slime_n[1] = 0.75f;
    cb.slime_n[2] = 6.5f;
    for (std::size_t k = 0; k < glow_count; ++k) {
        const SlimeGlow& g = glows[k];
        cb.slime_glow[k] = {g.view[0], g.view[1], g.view[2], g.colour};
        cb.slime_foot[k] = {g.world[0], g.world[1], g.world[2], g.radius};
    }
    // The last three elements of the view-to-world matrix are its translation, which is the eye's
    // world position.
    const float eye[3] = {slime.view_to_world()[9], slime.view_to_world()[10], slime.view_to_world()[11]};

    // Trails of the nearest slimes; a slime that is gone keeps its trail while it is fresh.
    const bool test = o.test_velocity[0] != 0 || o.test_velocity[1] != 0;
    // The index points into the slots for trails and into the splat ring for splats, so each
    // sorted list must be read back against its own source.
    struct Cand {
        float distance2;
        std::uint32_t index;
    };
    std::vector<Cand> cands;
    for (std::uint32_t i = 0; i < slime.slots().size(); ++i) {
        const SlimeSlot& s = slime.slots()[i];
        if (s.id == 0) continue;
        // The trail_count test has to come first, because newest_point() is read only when at
        // least one point exists. Test mode needs no laid points, just a valid slot.
        const bool taken = test ? s.valid
                                : s.trail_count > 0 &&
                                      (s.valid || slime.clock() - s.newest_point().time <= kTrailLife);
        if (taken) cands.push_back({distance2(s.position, eye), i});
    }
    std::sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.distance2 < b.distance2; });
    std::size_t groups = 0;
    for (std::size_t c = 0; c < cands.size() && groups < 6; ++c) {
        float width = 0;
        F4* points = &cb.slime_trail[8 * groups];
        const int n = trail_group(slime.slots()[cands[c].index], slime, test, points, width);
        if (n == 0) continue;
        // The inverted limits make the first point set both ends of the box.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (int k = 0; k < n; ++k)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], points[k][std::size_t(a)]);
                hi[a] = std::max(hi[a], points[k][std::size_t(a)]);
            }
        const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
        // Bounding sphere: the box centre, half the box diagonal, and 1.5 widths of margin for the
        // trail's thickness. A box of 3 by 0 by 4 with width 0.62 gives 2.5 + 0.93 = 3.43.
        cb.slime_trail_b[groups] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f,
                                    0.5f * std::sqrt(dx * dx + dy * dy + dz * dz) + 1.5f * width};
        ++groups;
    }

    // Splats younger than ten seconds, nearest first.
    std::vector<Cand> splats;
    const auto& ring = slime.splats().entries;
    for (std::uint32_t k = 0; k < ring.size(); ++k) {
        const GooSplat& s = ring[k];
        const double age = slime.clock() - double(s.birth);
        // The 0.01 s allowance admits a splat whose float birth time rounds to slightly after the
        // clock.
        if (age < 10.0 && double(s.birth) <= slime.clock() + 0.01) {
            const float p[3] = {s.x, s.y, s.z};
            splats.push_back({distance2(p, eye), k});
        }
    }
    std::sort(splats.begin(), splats.end(), [](const Cand& a, const Cand& b) { return a.distance2 < b.distance2; });
    std::size_t splat_count = splats.size();
    for (std::size_t k = 0; k < splat_count; ++k) {
        const GooSplat& s = ring[splats[k].index];
        cb.slime_splat[k] = {s.x, s.y, s.z, s.radius};
        cb.slime_splat_p[k] = {float(slime.clock() - double(s.birth)), s.seed, s.kind, pack_colour(s.colour)};
    }

    if (o.glow_fill) {
        if (groups > 0) {
            // The modulo reads back only from groups that hold real trails: with two groups,
            // places 2 to 5 copy 0, 1, 0, 1. With none there is nothing to repeat and the count
            // stays 0.
            for (std::size_t k = groups; k < 6; ++k) {
                for (std::size_t p = 0; p < 8; ++p) cb.slime_trail[8 * k + p] = cb.slime_trail[8 * (k % groups) + p];
                cb.slime_trail_b[k] = cb.slime_trail_b[k % groups];
            }
            groups = 6;
        }
        for (std::size_t k = splat_count; k < 8; ++k) {
            cb.slime_splat[k] = splat_count > 0 ? cb.slime_splat[k % splat_count] : F4{};
            cb.slime_splat_p[k] = splat_count > 0 ? cb.slime_splat_p[k % splat_count] : F4{};
        }
        splat_count = 8;
        if (glow_count > 0)
            for (std::size_t k = glow_count; k < LivingSlime::kMaxGlows; ++k) {
                cb.slime_glow[k] = cb.slime_glow[k % glow_count];
                cb.slime_foot[k] = cb.slime_foot[k % glow_count];
            }
    }
    cb.slime_m[0] = float(groups);
    cb.slime_m[1] = float(splat_count);
    cb.slime_m[2] = slime.clock_f();
    if (o.log) {
        // Points 0 and 7 are the two ends of the nearest trail; a w of -1 on the second means the
        // group has fewer than eight points.
        const F4& a = cb.slime_trail[0];
        const F4& b = cb.slime_trail[7];
        char line[256];
        std::snprintf(line, sizeof line,
                      "slime: %u trails (first %.1f %.1f %.1f w %.2f .. %.1f %.1f %.1f w %.2f, bound r %.1f), %u splats, "
                      "clock %.2f\n",
                      unsigned(groups), double(a[0]), double(a[1]), double(a[2]), double(a[3]), double(b[0]),
                      double(b[1]), double(b[2]), double(b[3]), double(cb.slime_trail_b[0][3]), unsigned(splat_count),
                      slime.clock());
        slime.log(line);
    }
}

}  // namespace qel::slime
