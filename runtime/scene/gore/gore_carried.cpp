// Carried gore: gore spawned for a monster rides with the monster's parent
// scene node. Each carrier remembers the node's world matrix; every frame the
// node's motion since then moves the gore tagged with it, unless the node
// jumped so far that it was a teleport.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/scene/gore/gore_tracker.h"
#include "runtime/scene/matrix.h"

namespace qel::gore {

namespace {

using scene::Mat34;
using scene::Vec3;

// A carrier's world matrix (three axis columns, then the translation).
Mat34 mat_of(const float m[12]) {
    Mat34 r;
    std::copy(m, m + 12, r.begin());
    return r;
}

// The point p moved by m, in place.
void move(const Mat34& m, float p[3]) {
    Vec3 v{p[0], p[1], p[2]};
    scene::mat_xform(m, v, v);
    std::copy(v.begin(), v.end(), p);
}

// The direction v turned by m, in place.
void turn(const Mat34& m, float v[3]) {
    Vec3 d{v[0], v[1], v[2]};
    scene::mat_rotate(m, d, d);
    std::copy(d.begin(), d.end(), v);
}

template <class T>
void move_point_records(std::vector<T>& v, uint32_t node, const Mat34& m) {
    for (T& e : v) {
        if (e.carrier != node) continue;
        float floor[3] = {e.pos[0], e.ground, e.pos[2]};
        move(m, floor);
        e.ground = floor[1];
        move(m, e.pos);
        turn(m, e.vel);
    }
}

void move_pools(std::vector<GorePool>& v, uint32_t node, const Mat34& m, float yaw) {
    for (GorePool& p : v) {
        if (p.carrier != node) continue;
        move(m, p.pos);
        p.angle += yaw;
    }
}

template <class T>
void tag_from(std::vector<T>& v, size_t first, uint32_t node) {
    for (size_t i = first; i < v.size(); ++i) v[i].carrier = node;
}

}  // namespace

void GoreTracker::add_carrier(const scene::GuestRam& ram, uint32_t node) {
    if (node == 0 || services_ == nullptr) return;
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
    carriers_.erase(std::remove_if(carriers_.begin(), carriers_.end(), [&](const Carrier& c) { return !referenced(c.node); }),
                    carriers_.end());
    if (services_ == nullptr) return;
    for (Carrier& c : carriers_) {
        float w[12];
        if (!services_->node_world(ram, c.node, w)) continue;
        Mat34 inverse;
        if (!scene::mat_affine_inverse(mat_of(c.world), inverse)) continue;
        const Mat34 m = scene::mat_concat(mat_of(w), inverse);  // the motion since the last frame
        const float jump = std::fabs(w[9] - c.world[9]) + std::fabs(w[10] - c.world[10]) + std::fabs(w[11] - c.world[11]);
        std::copy(w, w + 12, c.world);
        bool moved = false;
        for (int i = 0; i < 12; ++i) moved = moved || std::fabs(m[size_t(i)] - scene::kMatIdentity[size_t(i)]) >= 1e-6f;
        if (!(jump <= 8.0f) || !moved) continue;
        const float yaw = std::atan2(m[2], m[0]);
        move_pools(g.pools, c.node, m, yaw);
        move_pools(g.impact_pools, c.node, m, yaw);
        move_point_records(g.fragments, c.node, m);
        move_point_records(g.drops, c.node, m);
    }
}

}  // namespace qel::gore
