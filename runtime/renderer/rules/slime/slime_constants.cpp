/*
 * Packs one frame's living-slime view into the constant buffer: glows are copied straight over,
 * while slimes and splats are filtered, sorted by distance to the camera and cut to the six and
 * eight nearest. The camera position comes from the world rows, so these are filled before sorting
 * starts. Each chosen slime gets eight trail entries and a bounding sphere. The trail and splat
 * counts go in last, because the optional repeat fill raises them.
 */
#include "runtime/renderer/rules/slime/slime_constants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/frame/frame_constants.h"

namespace qel::scene_render::rules {
namespace {

float dist2(const float* p, const float* c) {
    const float dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
    return dx * dx + dy * dy + dz * dz;
}

const SlimeTrailPoint& newest(const SlimeSlot& s, std::uint32_t back) {
    // Adding 64, a multiple of 8, keeps the sum from dropping below zero without changing the
    // slot: write_index 0 with back 0 gives 63 % 8 = 7.
    return s.ring[(s.write_index + 8 * 8 - 1 - back) % 8];
}

// The trail points of one slime; answers how many were written.
int trail_points(const SlimeSlot& s, const LivingSlimeView& slime, bool test, F4* out, float& width) {
    const float w = std::clamp(s.radius * 0.62f, 0.4f, 3.0f);
    width = w;
    // Width and age share the fourth value: the width in steps of 1/20, times 8, plus an age held
    // below 8 so that it can't spill into the width. Radius 2 gives w 1.24 and code 25; at age 1.5
    // the value is 201.5.
    const float code = std::floor(0.5f + 20.0f * w);
    int n = 0;
    auto put = [&](float x, float y, float z, float age) { out[n++] = {x, y, z, 8.0f * code + std::min(age, 7.9f)}; };
    if (test) {
        for (int i = 0; i < 8; ++i) {
            const float d = 0.65f * float(i);
            put(s.position[0] - slime.test_motion[0] * d, s.position[1], s.position[2] - slime.test_motion[1] * d, d);
        }
    } else {
        if (s.alive) put(s.position[0], s.position[1], s.position[2], 0.0f);
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(s.count, 8) && n < 8; ++i) {
            const SlimeTrailPoint& p = newest(s, i);
            const float age = std::max(slime.clock - p.time, 0.0f);
            put(p.x, p.y, p.z, age);
            // The first point past 4.5 is still written, so the trail reaches beyond the age limit
            // instead of stopping short of it.
            if (age > 4.5f) break;
        }
    }
    // A written entry has a fourth value of at least 64 (the smallest code is 8), so -1 clearly
    // marks an unused one.
    for (int i = n; i < 8; ++i) out[i] = {0, 0, 0, -1};
    return n;
}

}  // namespace

void fill_slime_constants(const LivingSlimeView& slime, bool glow_fill, bool log, FrameCB& cb) {
    const std::size_t glows = std::min<std::size_t>(slime.glows.size(), 12);
    cb.slime_n = {float(glows), 0.75f, 6.5f, 0.0f};
    for (std::size_t i = 0; i < glows; ++i) {
        const auto& g = slime.glows[i];
        cb.slime_glow[i] = {g[0], g[1], g[2], g[3]};
        cb.slime_foot[i] = {g[4], g[5], g[6], g[7]};
    }
    cb.slime_m[2] = slime.clock;
    if (cb.world_x[3] == 0 && cb.world_y[3] == 0 && cb.world_z[3] == 0 && cb.world_x[0] == 0 && cb.world_y[1] == 0 &&
        cb.world_z[2] == 0) {
        ViewState saved;
        saved.camera = slime.camera;
        put_world_rows(saved, cb);
    }
    const float camera[3] = {cb.world_x[3], cb.world_y[3], cb.world_z[3]};

    const bool test = slime.test_motion[0] != 0 || slime.test_motion[1] != 0;
    std::vector<const SlimeSlot*> candidates;
    for (const SlimeSlot& s : slime.slots) {
        if (!s.active) continue;
        if (test) {
            if (s.alive) candidates.push_back(&s);
            continue;
        }
        if (s.count == 0) continue;
        // A dead slime has no current position to start from, so it needs two ring points to form
        // a line, and it drops out once its newest point is older than 4.5.
        if (!s.alive && (s.count < 2 || slime.clock - newest(s, 0).time > 4.5f)) continue;
        candidates.push_back(&s);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](const SlimeSlot* a, const SlimeSlot* b) {
        return dist2(a->position, camera) < dist2(b->position, camera);
    });
    std::size_t groups = std::min<std::size_t>(candidates.size(), 6);
    for (std::size_t k = 0; k < groups; ++k) {
        float w = 0;
        F4* points = &cb.slime_trail[8 * k];
        const int n = trail_points(*candidates[k], slime, test, points, w);
        // Each candidate yields at least one point, so the box never stays inverted. The sphere
        // takes half its diagonal plus 1.5 widths; unused entries stay out because the loop ends
        // at n.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (int i = 0; i < n; ++i)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], points[i][a]);
                hi[a] = std::max(hi[a], points[i][a]);
            }
        const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
        cb.slime_trail_b[k] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f,
                               0.5f * std::sqrt(dx * dx + dy * dy + dz * dz) + 1.5f * w};
    }

    std::vector<const SlimeSplat*> splats;
    for (const SlimeSplat& s : slime.splats.records)
        if (s.time >= slime.clock - 10.0f && s.time <= slime.clock + 0.01f) splats.push_back(&s);
    std::stable_sort(splats.begin(), splats.end(), [&](const SlimeSplat* a, const SlimeSplat* b) {
        const float pa[3] = {a->x, a->y, a->z}, pb[3] = {b->x, b->y, b->z};
        return dist2(pa, camera) < dist2(pb, camera);
    });
    std::size_t splat_count = std::min<std::size_t>(splats.size(), 8);
    auto channel = [](float c) { return std::floor(0.5f + 255.0f * std::clamp(c, 0.0f, 1.0f)); };
    for (std::size_t i = 0; i < splat_count; ++i) {
        const SlimeSplat& s = *splats[i];
        cb.slime_splat[i] = {s.x, s.y, s.z, s.radius};
        // Three 8-bit channels fit a float exactly, since the largest sum is 16777215. Red 0.42,
        // green 1 and blue 0.16 become 107, 255 and 41, packed as 2752363.
        cb.slime_splat_p[i] = {slime.clock - s.time, s.seed, s.kind,
                               channel(s.red) + 256.0f * channel(s.green) + 65536.0f * channel(s.blue)};
    }

    if (glow_fill) {
        // The source index k % groups stays within the real trails: with four, entries 4 and 5
        // repeat 0 and 1. A count of zero is left alone, as there is nothing to repeat and the
        // modulo would divide by zero.
        if (groups >= 1 && groups <= 5) {
            for (std::size_t k = groups; k < 6; ++k) {
                for (int i = 0; i < 8; ++i) cb.slime_trail[8 * k + i] = cb.slime_trail[8 * (k % groups) + i];
                cb.slime_trail_b[k] = cb.slime_trail_b[k % groups];
            }
            groups = 6;
        }
        if (splat_count >= 1 && splat_count <= 7) {
            for (std::size_t i = splat_count; i < 8; ++i) {
                cb.slime_splat[i] = cb.slime_splat[i % splat_count];
                cb.slime_splat_p[i] = cb.slime_splat_p[i % splat_count];
            }
            splat_count = 8;
        }
        if (glows >= 1 && glows <= 11)
            for (std::size_t i = glows; i < 12; ++i) {
                cb.slime_glow[i] = cb.slime_glow[i % glows];
                cb.slime_foot[i] = cb.slime_foot[i % glows];
            }
    }
    cb.slime_m[0] = float(groups);
    cb.slime_m[1] = float(splat_count);
    if (log) {
        const F4& a = cb.slime_trail[0];
        const F4& b = cb.slime_trail[7];
        std::fprintf(stderr,
                     "slime: %u trails (first %.1f %.1f %.1f w %.2f .. %.1f %.1f %.1f w %.2f, bound r %.1f), %u splats, "
                     "clock %.2f\n",
                     unsigned(groups), double(a[0]), double(a[1]), double(a[2]), double(a[3]), double(b[0]),
                     double(b[1]), double(b[2]), double(b[3]), double(cb.slime_trail_b[0][3]), unsigned(splat_count),
                     double(slime.clock));
    }
}

}  // namespace qel::scene_render::rules
