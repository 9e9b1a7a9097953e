// The limb tracker's frame: launching the frame's pieces, carrying pieces on
// moving ground, posing them and adding them to the captured frame.
#include "runtime/scene/limbs/limb_tracker.h"

#include <algorithm>
#include <cmath>

#include "runtime/scene/node_world.h"

namespace qel::scene {

namespace {

// The owner key of an object: its node and the serial after it.
uint64_t owner_key(const SceneObject& o) { return uint64_t{o.node} | uint64_t{o.serial} << 32; }

// Returns a pointer into the spans, so it stays valid only while those lists are unchanged. All of
// `first` is tried before `second`. With `by_node` only the low 32 bits of the key count, so an
// object whose serial differs still matches.
const SceneObject* find_owner(uint64_t key, bool by_node, std::span<const SceneObject> first,
                              std::span<const SceneObject> second) {
    for (std::span<const SceneObject> list : {first, second})
        for (const SceneObject& o : list)
            if (by_node ? o.node == uint32_t(key) : owner_key(o) == key) return &o;
    return nullptr;
}

}  // namespace

void LimbTracker::clear() {
    limbs_.clear();
    owners_.clear();
    bleeds_.clear();
}

void LimbTracker::apply(GoreTracker& gore, SceneFrame& frame, const GuestRam& ram) {
    apply(gore.limb_orders(), frame, ram);
}

// The order of steps matters: pieces already lying are carried before new ones are launched,
// launches look up owners before hiding erases them, and the owner snapshot is taken before the
// piece objects are appended.
void LimbTracker::apply(const LimbOrders& orders, SceneFrame& frame, const GuestRam& ram) {
    const bool on = (orders.enhancements & kLimbTrackingBit) != 0;
    // A new generation drops every piece, and so does switching tracking off. `generation_` is
    // stored even when off, so switching on again within the same generation starts from empty
    // lists.
    if (orders.generation != generation_ || !on) {
        clear();
        generation_ = orders.generation;
        if (!on) return;
    }
    const float now = frame.state.ram_21cf58;
    bleeds_.clear();
    carry(ram);
    const GroundProbe probe(ram);
    // The launch time lies half a step back, with the step held to 0..0.05: a step of 0.04 gives
    // now - 0.02, and the offset never exceeds 0.025.
    const float t0 = now - 0.5f * std::clamp(frame.state.ram_21cf5c, 0.0f, 0.05f);

    // Launches. An owner the game no longer draws is found in the last
    // frame's snapshot, objects hidden this frame before they are removed.
    for (const DismemberEvent& e : orders.events) {
        const float ms = 1000.0f * now;
        // The clamp keeps the float inside int32_t's range, since converting a value outside it is
        // undefined. A time that is not finite counts as 0.
        const auto when = uint32_t(std::isfinite(ms) ? int32_t(std::clamp(ms, -2.0e9f, 2.0e9f)) : 0);
        const uint32_t hash = (e.kind * 0x9E3779B9u) ^ when ^ (e.slot * 0x85EBCA6Bu) ^ spawned_;
        // The base seed is never zero; a mix that comes out as 0 is replaced by 1.
        const uint32_t base = (hash ^ 0x6D2B79F5u) != 0 ? hash ^ 0x6D2B79F5u : 1u;
        const std::span<const SceneObject> current(frame.objects), previous(owners_);
        const auto first = e.owner_gone ? previous : current;
        const auto second = e.owner_gone ? current : previous;
        for (uint32_t m = 0; m < std::min<uint32_t>(e.limb_count, kDismemberLimbs); ++m) {
            const uint64_t key = e.owners[m];
            const SceneObject* owner = find_owner(key, false, first, second);
            // The exact node and serial are tried in both lists first; only then is the node alone
            // enough. A limb with no owner either way launches nothing.
            if (owner == nullptr) owner = find_owner(key, true, first, second);
            if (owner == nullptr) continue;
            // Launching may append to the frame's objects' neighbours only
            // through `limbs_`; the owner is copied before that.
            const SceneObject held = *owner;
            const uint32_t n = e.pieces[m];
            const uint32_t seed = base + m * 0x2545F491u;
            if (n < 2) {
                // The fourth element tells whether a centre or joint is present. An unsplit limb
                // passes null for an absent one and uses selector 0.
                const auto& c = e.piece_centres[m][0];
                const auto& j = e.piece_joints[m][0];
                spawn(e, held, t0, seed, c[3] > 0 ? c.data() : nullptr, j[3] > 0.5f ? j.data() : nullptr, 0, ram,
                      probe, orders.level);
                continue;
            }
            // The selector packs the piece count in the high four bits and the piece's number,
            // from 1, in the low four: three pieces give 0x31, 0x32 and 0x33. Each piece also gets
            // its own seed.
            for (uint32_t i = 0; i < std::min<uint32_t>(n, kLimbPieces); ++i)
                spawn(e, held, t0, seed + i * 0x9E3779B9u, e.piece_centres[m][i].data(), e.piece_joints[m][i].data(),
                      uint8_t(n << 4 | (i + 1)), ram, probe, orders.level);
        }
    }

    // Expiry of pieces that fell out of sight.
    limbs_.erase(std::remove_if(limbs_.begin(), limbs_.end(),
                                [&](const Limb& l) { return l.vanish && now - l.t0 > l.flight + 0.2f; }),
                 limbs_.end());

    // Hiding, then the snapshot of the frame's own objects.
    if (!orders.hide.empty())
        frame.objects.erase(std::remove_if(frame.objects.begin(), frame.objects.end(),
                                           [&](const SceneObject& o) {
                                               // The binary search needs `orders.hide` in ascending
                                               // order.
                                               return std::binary_search(orders.hide.begin(), orders.hide.end(),
                                                                         o.node);
                                           }),
                            frame.objects.end());
    // Next frame's launches search this copy when the current frame no longer has the owner. Ids
    // from kFirstLimbId up are left out, so a piece is never taken for an owner.
    owners_.clear();
    owners_.reserve(frame.objects.size());
    for (const SceneObject& o : frame.objects)
        if (o.node < kFirstLimbId) owners_.push_back(o);

    // The piece objects.
    for (Limb& l : limbs_) {
        // Pieces past the limit are not drawn this frame but stay in `limbs_`, and their
        // `last_pos` is not updated.
        if (frame.objects.size() > kLimbObjectRoom) break;
        SceneObject o = l.object;
        const Mat34 p = pose(l, now);
        o.view = mat_concat(frame.camera.view, p);
        if (l.has_last) {
            // `carry` has already moved `last_pos` with the ground, so a piece at rest on a moving
            // platform shows almost no movement of its own. A piece with no previous position gets
            // -1.
            const float dx = p[9] - l.last_pos[0], dy = p[10] - l.last_pos[1], dz = p[11] - l.last_pos[2];
            o.moved = std::sqrt(dx * dx + dy * dy + dz * dz);
        } else {
            o.moved = -1.0f;
        }
        // Sorted as the capture sorts its own objects, by their world place.
        o.sort_key = alpha_sort_key(p, o.flags);
        for (int i = 0; i < 3; ++i) l.last_pos[i] = p[9 + size_t(i)];
        l.has_last = 1;
        frame.objects.push_back(o);
    }
    if (!limbs_.empty() || !orders.hide.empty()) rebuild_draw_order(frame);
}

// Four phases: flight, two hops, then slide and rest. `h` is the time spent travelling along the
// launch velocity and `a` the time spent spinning; both run slower after landing. With flight 1
// and hop1_carry 0.5, tau 1.2 gives h = 1.1 and a = 1.1. Each phase starts from the totals of the
// ones before, so a changed factor must be changed in the later branches too, or the piece jumps.
Mat34 LimbTracker::pose(const Limb& l, float time) {
    const float tau = std::max(0.0f, time - l.t0);
    const float T = l.flight, d1 = l.hop1, d2 = l.hop2, S = l.slide, g = l.gravity;
    const float* v = l.velocity;
    const float* W = l.start;
    float pos[3], a;
    if (tau < T) {
        pos[0] = W[0] + v[0] * tau;
        pos[1] = W[1] + v[1] * tau - 0.5f * g * tau * tau;
        pos[2] = W[2] + v[2] * tau;
        a = tau;
    } else if (tau < T + d1) {
        const float u = tau - T, h = T + l.hop1_carry * u;
        pos[0] = W[0] + v[0] * h;
        pos[1] = l.rest_y + l.hop1_speed * u - 0.5f * g * u * u;
        pos[2] = W[2] + v[2] * h;
        a = T + 0.5f * u;
    } else if (tau < T + d1 + d2) {
        const float u = tau - T - d1, h = T + l.hop1_carry * d1 + l.hop2_carry * u;
        pos[0] = W[0] + v[0] * h;
        pos[1] = l.rest_y + l.hop2_speed * u - 0.5f * g * u * u;
        pos[2] = W[2] + v[2] * h;
        a = T + 0.5f * d1 + 0.25f * u;
    } else {
        const float u = tau - T - d1 - d2;
        float p = 0;
        // The slide's speed falls evenly to zero, so `p` grows to S / 2 and stays there: S = 0.6
        // ends at 0.3. The test also avoids dividing by zero when there is no slide.
        if (S > 0) {
            const float w = std::min(S, u);
            p = w - 0.5f * w * w / S;
        }
        const float h = T + l.hop1_carry * d1 + l.hop2_carry * d2 + l.hop2_carry * p;
        pos[0] = W[0] + v[0] * h;
        pos[1] = l.rest_y;
        pos[2] = W[2] + v[2] * h;
        a = T + 0.5f * d1 + 0.25f * d2 + 0.12f * p;
    }
    Mat34 r{};
    const float angle = a * l.spin_rate;
    for (int c = 0; c < 3; ++c) rotate_about_axis(l.spin_axis, angle, &l.basis[3 * c], &r[3 * size_t(c)]);
    // The piece turns about `centre`, not its model origin, so the translation is chosen to put
    // `centre` at `pos`. Unrotated, with centre (0, 1, 0) and pos (5, 2, 0), it is (5, 1, 0).
    for (int i = 0; i < 3; ++i)
        r[9 + size_t(i)] =
            pos[i] - (r[size_t(i)] * l.centre[0] + r[3 + size_t(i)] * l.centre[1] + r[6 + size_t(i)] * l.centre[2]);
    return r;
}

// Applies the ground node's movement since the stored frame to everything `pose` reads in world
// space, so the whole path moves with the platform.
void LimbTracker::carry(const GuestRam& ram) {
    for (Limb& l : limbs_) {
        if (l.ground_node == 0) continue;
        Mat34 cur;
        // A failed lookup keeps the old ground frame, so the next successful one covers the whole
        // movement since.
        if (!node_world(ram, l.ground_node, cur)) continue;
        Mat34 inverse;
        if (!mat_affine_inverse(l.ground_frame, inverse)) continue;
        const Mat34 delta = mat_concat(cur, inverse);
        const float jump = std::fabs(cur[9] - l.ground_frame[9]) + std::fabs(cur[10] - l.ground_frame[10]) +
                           std::fabs(cur[11] - l.ground_frame[11]);
        // Stored before the jump test, so a jump is skipped once and later frames are measured
        // from the new place. The distance is summed over the axes: a move of (3, 3, 3) counts as
        // 9.
        l.ground_frame = cur;
        // A jump, not a ride: the piece stays where it is.
        if (jump > 8.0f) continue;
        // The resting height must be moved first, because it is transformed together with the old
        // start x and z, which the next step overwrites.
        Vec3 q;
        mat_xform(delta, Vec3{l.start[0], l.rest_y, l.start[2]}, q);
        l.rest_y = q[1];
        mat_xform(delta, Vec3{l.start[0], l.start[1], l.start[2]}, q);
        std::copy(q.begin(), q.end(), l.start);
        mat_xform(delta, Vec3{l.last_pos[0], l.last_pos[1], l.last_pos[2]}, q);
        std::copy(q.begin(), q.end(), l.last_pos);
        // Directions are only rotated; the platform's translation must not be added to them.
        mat_rotate(delta, Vec3{l.velocity[0], l.velocity[1], l.velocity[2]}, q);
        std::copy(q.begin(), q.end(), l.velocity);
        mat_rotate(delta, Vec3{l.spin_axis[0], l.spin_axis[1], l.spin_axis[2]}, q);
        // Rescaling keeps the axis at unit length over many frames; a vanishing result leaves the
        // old axis in place.
        const float len = length3(q);
        if (len > 0.00001f)
            for (int i = 0; i < 3; ++i) l.spin_axis[i] = q[size_t(i)] / len;
        for (int c = 0; c < 3; ++c) {
            mat_rotate(delta, Vec3{l.basis[3 * c], l.basis[3 * c + 1], l.basis[3 * c + 2]}, q);
            std::copy(q.begin(), q.end(), &l.basis[3 * c]);
        }
    }
}

uint32_t LimbTracker::next_id() {
    for (uint32_t tries = 0;; ++tries) {
        ++spawned_;
        // The counter fills bits 4 to 25 and the low four bits stay zero: launch 1 gives
        // 0xC0000010, launch 2 gives 0xC0000020.
        const uint32_t id = kFirstLimbId | ((spawned_ * 16u) & 0x3FFFFF0u);
        // After 2^22 launches the ids come round again: one still worn by a
        // live piece is passed over (at most 360 are).
        bool taken = false;
        // Tries 0 to 360 test 361 different ids, one more than the live pieces can wear, so a free
        // one turns up. Skipped ids advance `spawned_` too.
        if (tries <= kMaxLimbs)
            for (const Limb& l : limbs_)
                if (l.object.node == id) {
                    taken = true;
                    break;
                }
        if (!taken) return id;
    }
}

}  // namespace qel::scene
