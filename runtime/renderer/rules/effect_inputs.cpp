/*
 * Works out per-object shader inputs from guest memory and the frame's records. The hit flash,
 * gore exemption and spawner glow share one method: climb from the object's node through its
 * parents until a node matches a record or list entry, so an effect on a parent reaches its
 * children. The spawner glow and acid pool also turn local bounds into a world box and reject
 * unusable sizes. Only the gore exemption keeps state between calls, and it needs begin_frame
 * before each frame's first query.
 */
#include "runtime/renderer/rules/effect_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/rules/guest_walk.h"
#include "runtime/renderer/slime/goo_hash.h"

namespace qel::scene_render::rules {
namespace {
}  // namespace

std::uint32_t effective_enhancements(std::uint32_t enhancements, std::uint32_t game_mode, bool exact565) {
    return game_mode == 0x400F && !exact565 ? enhancements : 0;
}

// A record later than the frame does not count, and the window's end is excluded, so the fade in
// hit_flash stays above zero.
bool hit_active_for(const SceneHit& hit, std::uint32_t node, float frame_time) {
    return hit.node == node && !(hit.time > frame_time) && frame_time - hit.time < kHitWindow;
}

bool frame_hit_quiet(std::span<const SceneHit> hits, float frame_time, std::uint32_t effective) {
    if ((effective & 1) == 0) return true;
    return std::none_of(hits.begin(), hits.end(),
                        [&](const SceneHit& h) { return h.node != 0 && hit_active_for(h, h.node, frame_time); });
}

HitFlash hit_flash(const scene::GuestRam& ram, const scene::SceneObject& object, std::span<const SceneHit> hits,
                   float frame_time, bool hit_quiet, const AttackScale& attack_scale) {
    HitFlash out;
    if (hit_quiet || object.node == 0) return out;
    const SceneHit* found = nullptr;
    // The nearest node with an active record wins; among several records for that node, the first
    // in the span is taken.
    walk_ancestors(ram, object, 12, [&](std::uint32_t node) {
        for (const SceneHit& h : hits)
            if (hit_active_for(h, node, frame_time)) {
                found = &h;
                return true;
            }
        return false;
    });
    if (!found) return out;
    const float dt = frame_time - found->time;
    const float s = attack_scale ? attack_scale(*found) : 1.0f;
    // The fade is squared below, so the flash drops fastest at the start: with scale 1, a hit 0.07
    // old has fade 0.5 and strength 63.
    const float fade = 1.0f - dt / kHitWindow;
    // Each channel must lie in 0 to 1 to stay within its own byte; 0.5 becomes 127, as the
    // fraction is cut off.
    out.colour = std::uint32_t(255.0f * found->red) | std::uint32_t(255.0f * found->green) << 8 |
                 std::uint32_t(255.0f * found->blue) << 16;
    out.strength = std::uint32_t(std::min(255.0f, 255.0f * s * fade * fade));
    return out;
}

// The list must be in ascending order for the binary search in exempt. Cached answers depend on
// the list, so they go with the old one.
void GoreExemption::begin_frame(std::vector<std::uint32_t> sorted_generators) {
    generators_ = std::move(sorted_generators);
    cache_.clear();
}

bool GoreExemption::exempt(const scene::GuestRam& ram, const scene::SceneObject& object) {
    if (generators_.empty() || object.node == 0) return false;
    noted_.clear();
    bool outcome = false;
    // A cached ancestor ends the climb early, since its answer holds for everything below it.
    walk_ancestors(ram, object, 24, [&](std::uint32_t node) {
        auto cached = cache_.find(node);
        if (cached != cache_.end()) {
            outcome = cached->second == 2;
            return true;
        }
        noted_.push_back(node);
        if (std::binary_search(generators_.begin(), generators_.end(), node)) {
            outcome = true;
            return true;
        }
        return false;
    });
    // Every node passed on the way gets the same answer. If A lies under B and B under generator
    // G, all three store 2, and a later object under B stops at B.
    for (std::uint32_t node : noted_) cache_[node] = outcome ? 2 : 1;
    return outcome;
}

std::uint32_t stain_flag(const float pigment[8][4]) {
    for (int i = 0; i < 8; ++i)
        if (pigment[i][3] > 0.001f) return 1;
    return 0;
}

void world_box(const LocalBounds& local, const scene::Mat34& world, float min[3], float max[3]) {
    for (int a = 0; a < 3; ++a) {
        min[a] = 1e30f;
        max[a] = -1e30f;
    }
    // Bits 0, 1 and 2 of the corner number pick max over min for x, y and z, so corner 5 is max x,
    // min y, max z. All eight are needed because a rotation can make any of them the extreme.
    for (int corner = 0; corner < 8; ++corner) {
        const scene::Vec3 p = {corner & 1 ? local.max[0] : local.min[0], corner & 2 ? local.max[1] : local.min[1],
                               corner & 4 ? local.max[2] : local.min[2]};
        scene::Vec3 w;
        scene::mat_xform(world, p, w);
        for (int a = 0; a < 3; ++a) {
            min[a] = std::min(min[a], w[a]);
            max[a] = std::max(max[a], w[a]);
        }
    }
}

bool spawner_glow(const scene::GuestRam& ram, const scene::SceneObject& object, std::span<const SpawnerRecord> spawners,
                  const LocalBounds& local, bool debug_switch, bool log_now, SpawnerGlow& out) {
    out = {};
    if (spawners.empty()) return false;
    const SpawnerRecord* found = nullptr;
    walk_ancestors(ram, object, 4, [&](std::uint32_t node) {
        // The lower bound finds a node only if the spawners are sorted by node in ascending order.
        auto it = std::lower_bound(spawners.begin(), spawners.end(), node,
                                   [](const SpawnerRecord& r, std::uint32_t n) { return r.node < n; });
        if (it != spawners.end() && it->node == node) found = &*it;
        return found != nullptr;
    });
    if (!found) return false;
    float lo[3], hi[3];
    world_box(local, object.world, lo, hi);
    // The tests are written as negated comparisons so that a NaN extent is also refused. The
    // output is still neutral at this point.
    if (!(lo[0] < hi[0]) || !(lo[1] < hi[1]) || !(hi[0] - lo[0] <= 200.0f) || !(lo[2] < hi[2])) return false;
    const SpawnerRecord& r = *found;
    // The fields are masked so none spills into its neighbour: variant 2, level 1, debug on and
    // extra 3 give 0x76000000.
    out.flash_bits = std::uint32_t(r.variant & 3) << 24 | std::uint32_t(r.level & 3) << 26 |
                     std::uint32_t(debug_switch ? 1 : 0) << 28 | std::uint32_t(r.extra & 7) << 29;
    const float radius = std::max(0.25f, 0.5f * std::max(hi[2] - lo[2], hi[0] - lo[0]));
    out.box[0] = (lo[0] + hi[0]) * 0.5f;
    out.box[1] = lo[1];
    out.box[2] = (lo[2] + hi[2]) * 0.5f;
    out.box[3] = radius;
    out.values[0] = r.spawn;
    out.values[1] = r.charge;
    out.values[2] = r.third;
    out.values[3] = hi[1];
    if (log_now)
        std::fprintf(stderr, "  spawner %08X obj %08X variant %u level %u box %.1f..%.1f r %.2f spawn %.2f charge %.2f\n",
                     r.node, object_identity(object), unsigned(r.variant), unsigned(r.level), double(lo[1]), double(hi[1]),
                     double(radius), double(r.spawn), double(r.charge));
    return true;
}

bool acid_pool(const scene::SceneObject& drawn, const LocalBounds& local, bool log, AcidPool& out) {
    out = {};
    float lo[3], hi[3];
    world_box(local, drawn.world, lo, hi);
    const float r = 0.5f * std::max(hi[0] - lo[0], hi[2] - lo[2]);
    // A NaN radius fails this test too, and both limits are exclusive.
    if (!(r > 0.2f && r < 40.0f)) return false;
    out.pool[0] = (lo[0] + hi[0]) * 0.5f;
    out.pool[1] = hi[1];
    out.pool[2] = (lo[2] + hi[2]) * 0.5f;
    out.pool[3] = r;
    out.phase = slime::goo_seed(drawn.node);
    if (log)
        std::fprintf(stderr, "slime: acid pool node %08X obj %08X centre %.1f %.1f %.1f R %.2f\n", drawn.node,
                     object_identity(drawn), double(out.pool[0]), double(out.pool[1]), double(out.pool[2]), double(r));
    return true;
}

bool override_range_flag(const scene::GuestRam& ram, const scene::SceneObject& object) {
    // Only objects whose node_2c is -3 or -4 and that carry an extra texture can match.
    const std::uint32_t u = object.extra_texture;
    if (u == 0 || (object.node_2c != -3 && object.node_2c != -4)) return false;
    struct Window {
        std::uint32_t offset, size;
    };
    static constexpr Window kWindows[] = {{0x22FE90, 10}, {0x22FE94, 10}, {0x22FE98, 10}, {0x22FE9C, 10},
                                          {0x22FEA0, 10}, {0x21CF78, 15}, {0x21CF8C, 10}};
    for (const Window& w : kWindows) {
        const std::uint32_t base = ram.u32(w.offset);
        // A base of zero or all ones marks a window with no textures to compare.
        if (base == 0 || base == 0xFFFFFFFFu) continue;
        // Testing u against base first keeps the unsigned subtraction from wrapping. Base 100 with
        // size 10 accepts 100 to 109.
        if (u >= base && u - base < w.size) return true;
    }
    return false;
}

}  // namespace qel::scene_render::rules
