// Carried gore: gore spawned for a monster rides with the monster's parent
// scene node. Each carrier remembers the node's world matrix; every frame the
// node's motion since then moves the gore tagged with it, unless the node
// jumped so far that it was a teleport.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/renderer/gore/gore_tracker.h"

namespace qel::gore {

namespace {

// An affine map: three axis columns (m[0..8]) then the translation (m[9..11]).
void apply(const float m[12], const float p[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = m[i] * p[0] + m[3 + i] * p[1] + m[6 + i] * p[2] + m[9 + i];
}
// Directions take no translation. Each component of out needs the whole of v, so out must not
// overlap v; callers copy the vector first.
void rotate(const float m[12], const float v[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = m[i] * v[0] + m[3 + i] * v[1] + m[6 + i] * v[2];
}

float det3(const float m[12]) {
    return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) + m[6] * (m[1] * m[5] - m[4] * m[2]);
}

// The affine inverse of m (its determinant d is non-zero).
void inverse(const float m[12], float d, float out[12]) {
    // Columns of the inverse of the 3x3 part from the cofactors.
    out[0] = (m[4] * m[8] - m[7] * m[5]) / d;
    out[1] = (m[7] * m[2] - m[1] * m[8]) / d;
    out[2] = (m[1] * m[5] - m[4] * m[2]) / d;
    out[3] = (m[6] * m[5] - m[3] * m[8]) / d;
    out[4] = (m[0] * m[8] - m[6] * m[2]) / d;
    out[5] = (m[3] * m[2] - m[0] * m[5]) / d;
    out[6] = (m[3] * m[7] - m[6] * m[4]) / d;
    out[7] = (m[6] * m[1] - m[0] * m[7]) / d;
    out[8] = (m[0] * m[4] - m[3] * m[1]) / d;
    float t[3];
    // The inverse's translation is the old one sent through the inverted 3x3 part and negated, so
    // the columns above must be complete first.
    rotate(out, m + 9, t);
    for (int i = 0; i < 3; ++i) out[9 + i] = -t[i];
}

void compose(const float a[12], const float b[12], float out[12]) {  // a after b
    for (int c = 0; c < 3; ++c) rotate(a, b + 3 * c, out + 3 * c);
    apply(a, b + 9, out + 9);
}

template <class T>
void move_point_records(std::vector<T>& v, uint32_t node, const float m[12]) {
    for (T& e : v) {
        if (e.carrier != node) continue;
        // The ground height is moved as a point directly below the record. It needs the old x and
        // z, so this comes before pos is overwritten. If the node rises by 2, a ground of 5
        // becomes 7 and the velocity stays the same.
        const float floor[3] = {e.pos[0], e.ground, e.pos[2]};
        float moved[3];
        apply(m, floor, moved);
        e.ground = moved[1];
        const float pos[3] = {e.pos[0], e.pos[1], e.pos[2]};
        apply(m, pos, e.pos);
        const float vel[3] = {e.vel[0], e.vel[1], e.vel[2]};
        rotate(m, vel, e.vel);
    }
}

void move_pools(std::vector<GorePool>& v, uint32_t node, const float m[12], float yaw) {
    for (GorePool& p : v) {
        if (p.carrier != node) continue;
        const float pos[3] = {p.pos[0], p.pos[1], p.pos[2]};
        apply(m, pos, p.pos);
        p.angle += yaw;
    }
}

// The caller passes the vector's size from before the spawn, so only records appended since then
// are tagged.
template <class T>
void tag_from(std::vector<T>& v, size_t first, uint32_t node) {
    for (size_t i = first; i < v.size(); ++i) v[i].carrier = node;
}

}  // namespace

void GoreTracker::add_carrier(const scene::GuestRam& ram, uint32_t node) {
    if (node == 0 || services_ == nullptr) return;
    // A node already carried keeps its stored matrix. Replacing it here would lose motion not yet
    // applied to the gore that rides on it.
    if (std::any_of(carriers_.begin(), carriers_.end(), [&](const Carrier& c) { return c.node == node; })) return;
    Carrier c;
    c.node = node;
    if (services_->node_world(ram, node, c.world)) carriers_.push_back(c);
}

void GoreTracker::tag_carried(const scene::GuestRam& ram, uint32_t node, size_t first_pool, size_t first_impact_pool,
                              size_t first_fragment, size_t first_drop) {
    GoreState& g = state_;
    if (node == 0) return;
    if (g.pools.size() <= first_pool && g.impact_pools.size() <= first_impact_pool && g.fragments.size() <= first_fragment &&
        g.drops.size() <= first_drop)
        return;
    add_carrier(ram, node);
    // add_carrier gives no result, so the list is searched again. Without services or a readable
    // matrix the node is absent, and the new gore stays untagged and does not move.
    if (std::none_of(carriers_.begin(), carriers_.end(), [&](const Carrier& c) { return c.node == node; })) return;
    tag_from(g.pools, first_pool, node);
    tag_from(g.impact_pools, first_impact_pool, node);
    tag_from(g.fragments, first_fragment, node);
    tag_from(g.drops, first_drop, node);
}

void GoreTracker::move_carried(const scene::GuestRam& ram) {
    if (carriers_.empty()) return;
    GoreState& g = state_;
    const auto referenced = [&](uint32_t node) {
        const auto rides = [node](const auto& e) { return e.carrier == node; };
        return std::any_of(g.pools.begin(), g.pools.end(), rides) ||
               std::any_of(g.impact_pools.begin(), g.impact_pools.end(), rides) ||
               std::any_of(g.fragments.begin(), g.fragments.end(), rides) ||
               std::any_of(g.drops.begin(), g.drops.end(), rides);
    };
    // Carriers that no record refers to any more are dropped. If the node bleeds again later, it
    // is registered afresh with its matrix of that moment.
    carriers_.erase(std::remove_if(carriers_.begin(), carriers_.end(), [&](const Carrier& c) { return !referenced(c.node); }),
                    carriers_.end());
    if (services_ == nullptr) return;
    for (Carrier& c : carriers_) {
        float w[12];
        // On a failed read the old matrix stays, so the next successful frame applies all the
        // motion since.
        if (!services_->node_world(ram, c.node, w)) continue;
        const float d = det3(c.world);
        // The negated test also turns away a NaN determinant, which a plain comparison with the
        // limit would let through.
        if (!(std::fabs(d) > 1e-8f)) continue;
        float inv[12], m[12];
        inverse(c.world, d, inv);
        // m takes a point from the old world position into the node's own space and out again
        // through the new matrix.
        compose(w, inv, m);
        const float jump = std::fabs(w[9] - c.world[9]) + std::fabs(w[10] - c.world[10]) + std::fabs(w[11] - c.world[11]);
        // Stored before the teleport test, so after a jump the gore stays behind and later motion
        // is measured from the new place. The jump sums the three axis distances: a move of (3, 4,
        // 2) gives 9, which is over the limit of 8.
        std::copy(w, w + 12, c.world);
        static constexpr float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        bool moved = false;
        for (int i = 0; i < 12; ++i) moved = moved || std::fabs(m[i] - kIdentity[i]) >= 1e-6f;
        if (!(jump <= 8.0f) || !moved) continue;
        // The yaw is the heading of the moved x axis in the xz plane: m[0] = 0 with m[2] = 1 gives
        // a quarter turn.
        const float yaw = std::atan2(m[2], m[0]);
        move_pools(g.pools, c.node, m, yaw);
        move_pools(g.impact_pools, c.node, m, yaw);
        move_point_records(g.fragments, c.node, m);
        move_point_records(g.drops, c.node, m);
    }
}

}  // namespace qel::gore
