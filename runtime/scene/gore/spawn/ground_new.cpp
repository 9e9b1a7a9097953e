// Ground placement of new gore: the pools, fragments and drops a spawner has
// just added are set on the floor the level data has under them, and the
// scene nodes they landed on become carriers their gore rides with.
#include <algorithm>
#include <cmath>

#include "runtime/scene/gore/gore_fragment_flight.h"
#include "runtime/scene/gore/gore_tracker.h"
#include "runtime/scene/gore/spawn/spawn_common.h"

namespace qel::gore {

using namespace spawn;

// Adds the node once, with the world transform read now. Node 0 means no carrier and is ignored,
// so callers may pass a carrier field unchecked. A node whose transform cannot be read is not
// stored, so a later call with it tries again.
void GoreTracker::register_carrier(const scene::GuestRam& ram, uint32_t node) {
    if (node == 0 || services_ == nullptr) return;
    for (const Carrier& c : carriers_)
        if (c.node == node) return;
    Carrier c;
    c.node = node;
    if (services_->node_world(ram, node, c.world)) carriers_.push_back(c);
}

// Works on the pools from index first to the end and leaves earlier ones alone. Survivors are
// moved down over removed ones in their old order, so indices past first may change here.
void GoreTracker::place_pools(std::vector<GorePool>& pools, size_t first, float lift) {
    size_t kept = first;
    for (size_t i = first; i < pools.size(); ++i) {
        GorePool p = pools[i];
        GroundHit hit;
        // The search starts 1.5 above the pool, which lets a floor slightly higher than the spawn
        // height still be found. Skipping the rest leaves kept where it is, which is what removes
        // the pool.
        if (probe_->probe(p.pos[0], p.pos[2], p.pos[1] + 1.5f, hit, 0.75f) != 1) continue;  // no floor: removed
        const float ground = hit.height;
        p.pos[1] = ground + lift;
        if (hit.node != 0) p.carrier = hit.node;
        // A pool whose rim overhangs its floor shrinks until the rim lies on
        // it, at most four times.
        for (int k = 0; k < 4; ++k) {
            // The four test points are the ends of the ellipse's two axes, turned by the pool's
            // angle and pulled in to 90 percent. With angle 0, radius 1 and radius2 0.73 they lie
            // at x ±0.9 and z ±0.565.
            const float ca = std::cos(p.angle), sa = std::sin(p.angle);
            const float a = 0.9f * p.radius, b = 0.9f * 0.86f * p.radius2;
            const float pts[4][2] = {{a * ca, a * sa}, {-a * ca, -a * sa}, {-b * sa, b * ca}, {b * sa, -b * ca}};
            bool fits = true;
            for (const auto& q : pts) {
                GroundHit h;
                if (probe_->probe(p.pos[0] + q[0], p.pos[2] + q[1], ground + 0.6f, h, 0.75f) != 1 ||
                    std::fabs(h.height - ground) > 0.3f) {
                    fits = false;
                    break;
                }
            }
            if (fits) break;
            // The size after the fourth shrink is not tested again: a pool that never fits is kept
            // at about 0.18 of its first radius.
            p.radius *= 0.65f;
            p.radius2 *= 0.65f;
        }
        pools[kept++] = p;
    }
    pools.resize(kept);
}

// Each first index is where the new entries of that list begin, and older gore is not touched. The
// probe chosen here sits in probe_ while the work runs, because place_pools reads it from there.
void GoreTracker::ground_new(const scene::GuestRam& ram, size_t first_pool, size_t first_impact_pool,
                             size_t first_fragment, size_t first_drop) {
    GroundProbe* const held = probe_;
    if (!observing_ && services_ != nullptr) probe_ = services_->ground_probe(ram);
    GroundProbe* const probe = probe_;
    if (probe == nullptr) return;
    if (!probe->valid()) {  // the level's floor data cannot be read
        probe_ = held;
        return;
    }
    GoreState& g = state_;
    // Placement comes before registration because it both removes pools and sets their carriers.
    // The loops below therefore read the list sizes afresh.
    if (first_pool < g.pools.size()) place_pools(g.pools, first_pool, 0.018f);
    if (first_impact_pool < g.impact_pools.size()) place_pools(g.impact_pools, first_impact_pool, 0.025f);
    for (size_t i = first_pool; i < g.pools.size(); ++i) register_carrier(ram, g.pools[i].carrier);
    for (size_t i = first_impact_pool; i < g.impact_pools.size(); ++i) register_carrier(ram, g.impact_pools[i].carrier);
    for (size_t i = first_fragment; i < g.fragments.size(); ++i) {
        ground_fragment(*probe, g.fragments[i]);
        register_carrier(ram, g.fragments[i].carrier);
    }
    for (size_t i = first_drop; i < g.drops.size(); ++i) {
        GoreDrop& d = g.drops[i];
        if (!d.transient) {
            const float x = d.pos[0], y = d.pos[1], z = d.pos[2];
            const float g_ = d.gravity > 0 ? d.gravity : 20.0f;
            GroundHit hit;
            const int r = probe->probe(x, z, y + 0.5f, hit, 0.75f);
            // On 0 the drop keeps the ground, flight and carrier its spawner gave it. On 1 the
            // floor under the start is the first guess for F, and on other results the guess is 1
            // below the drop.
            if (r != 0) {
                float F = r == 1 ? hit.height : y - 1.0f;
                bool placed = false;
                if (std::isfinite(y + 0.5f)) {
                    // Where the drop lands depends on the floor height, and that height on where
                    // it lands, so the two are refined in turn. If F is 0 and the scan finds 0.4,
                    // the next pass aims at 0.4; finding 0.4 again ends it with ground 0.424.
                    for (int k = 0; k < 4; ++k) {
                        const float T = fall_time(d.vel[1], y, F + 0.024f, g_);
                        const float lx = x + d.vel[0] * T, lz = z + d.vel[2] * T;
                        if (!std::isfinite(lx) || !std::isfinite(lz)) break;
                        GroundHit found = probe->scan(lx, lz, y + 0.5f);
                        // The negated test also treats a NaN height as no floor. Over a gap, the
                        // highest floor found 0.75 to any of the four sides is used instead.
                        if (!(found.height >= -1e29f)) {
                            static constexpr float kAround[4][2] = {{0.75f, 0}, {-0.75f, 0}, {0, 0.75f}, {0, -0.75f}};
                            for (const auto& o : kAround) {
                                const GroundHit h = probe->scan(lx + o[0], lz + o[1], y + 0.5f);
                                if (h.height > found.height) found = h;
                            }
                        }
                        if (!(found.height >= -1e29f)) break;
                        // The fourth pass accepts its floor even if the heights have not settled,
                        // as at a step edge where they can alternate.
                        if (std::fabs(found.height - F) < 0.01f || k == 3) {
                            d.ground = found.height + 0.024f;
                            if (found.node != 0) d.carrier = found.node;
                            placed = true;
                            break;
                        }
                        F = found.height;
                    }
                }
                // With no floor at the landing point the drop turns transient, which skips this
                // placement in later calls, and its ground is set 120 below so that it falls out
                // of the scene.
                if (!placed) {
                    d.transient = 1;
                    d.carrier = 0;
                    d.ground = y - 120.0f;
                }
                // Recomputed from the final ground, since flight must match it in both outcomes.
                d.flight = fall_time(d.vel[1], y, d.ground, g_);
            }
        }
        register_carrier(ram, d.carrier);
    }
    probe_ = held;
}

}  // namespace qel::gore
