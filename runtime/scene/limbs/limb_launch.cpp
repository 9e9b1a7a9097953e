// The launch of one limb piece: its scene object, where it starts, which way
// and how hard the killing blow throws it, how it tumbles, where it lands on
// the level's ground, how it hops and slides afterwards, and the bleed
// record the gore tracker lays blood from. Everything follows from the
// inputs and the seed, so the same event launches the same pieces.
#include <algorithm>
#include <cmath>

#include "runtime/scene/limbs/limb_tracker.h"
#include "runtime/scene/node_world.h"

namespace qel::scene {

namespace {

constexpr float kTwoPi = 6.28318530718f;

// xorshift32 (13, 17, 5); each draw in 0..1.
struct LaunchRandom {
    uint32_t state;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(state & 0xFFFFFFu) / 16777215.0f;
    }
};

struct StyleRow {
    float push, throw_speed, up, spin, carry, slide;
};

StyleRow style_row(uint8_t style) {
    switch (style) {
        case 1: return {1.15f, 0.9f, 0.94f, 0.92f, 1, 1};
        case 2: return {1.0f, 1.18f, 1.12f, 1.24f, 1, 1};
        case 3: return {0.78f, 0.78f, 1.28f, 1.2f, 1, 1};
        case 4: return {1.25f, 1.08f, 0.72f, 1.0f, 1.14f, 1.32f};
        default: return {1, 1, 1, 1, 1, 1};
    }
}

struct MaterialRow {
    float hop1, hop2, carry, slide, slide_cap;
};

MaterialRow material_row(uint8_t material) {
    switch (material) {
        case 2:
        case 3: return {0.44f, 0.36f, 0.55f, 0.032f, 0.34f};
        case 5: return {0.44f, 0.36f, 0.75f, 0.075f, 0.42f};
        case 1:
        case 6:
        case 7: return {0.18f, 0, 0.48f, 0.032f, 0.34f};
        case 0: return {0.34f, 0.24f, 0.48f, 0.048f, 0.34f};
        default: return {0.34f, 0.24f, 0.48f, 0.032f, 0.34f};
    }
}

using Limb = LimbTracker::Limb;

// What a launch works out step by step, in world units: the start, the
// joint and the radius, the throw and its factors, the velocity, the tumble
// and the ground.
struct Launch {
    float s = 1;  // the event's size
    bool strong = false;
    StyleRow st{};
    float P0[3] = {}, W[3] = {}, J[3] = {};
    float r = 0;
    float d[2] = {};  // the throw's direction on the ground
    float k = 0;      // the blow's push
    bool body = false;
    float v[3] = {}, G = 0;
    float axis[3] = {}, w = 0;
    float lift = 0, ground = 0, T = 0;
    bool landed = false;

    // The time to fall to height y, lifted by the piece's own lift.
    float fall(float y) const {
        const float D = v[1] * v[1] + 2 * G * (W[1] - y - lift);
        return G > 0 && D > 0 ? std::max(0.0f, (v[1] + std::sqrt(D)) / G) : 0.0f;
    }
};

// 2. The scene object: a new object with no guest node behind it.
uint8_t limb_object(const DismemberEvent& e, const SceneObject& owner, uint8_t selector, uint32_t node,
                    SceneObject& o) {
    o = owner;
    o.limb = selector;
    o.node = node;
    o.serial = 1;
    o.node_18 = 0;
    o.blend_age = 0;
    o.blend_frames = 0;
    o.prev_part = 0;
    o.blend_part = 0;
    o.blend_weight = 0;
    o.extra_texture = 0;
    o.node_0e = 0;
    o.node_2c = -1;
    o.node_flags |= 0x10;
    o.billboard = 0;
    o.billboard_raw = 0;
    o.alpha_index = -1;
    if (e.material != 6) {
        o.node_02 = 0;
        o.flags &= ~0x800u;
        o.deferred = 0;
    }
    const uint8_t material = (e.cause == 1 || e.cause == 2) && e.material == 0 ? 8 : e.cause == 3 ? 5 : e.material;
    o.limb_material = material;
    return material;
}

// 3.-5. The start (the piece's centre in the world), the radius and the
// joint it was cut at.
void launch_start(Launch& L, Limb& l, const DismemberEvent& e, const SceneObject& owner, const float* centre4,
                  const float* joint4, float t0) {
    const Mat34& A = owner.world;
    float* P0 = L.P0;
    float* W = L.W;
    P0[0] = A[9], P0[1] = A[10], P0[2] = A[11];
    if (e.owner_gone)
        for (int i = 0; i < 3; ++i) P0[i] += e.owner_shift[i];
    const float c[3] = {centre4 ? centre4[0] : 0, centre4 ? centre4[1] : 0, centre4 ? centre4[2] : 0};
    for (int i = 0; i < 3; ++i) W[i] = A[size_t(i)] * c[0] + A[3 + size_t(i)] * c[1] + A[6 + size_t(i)] * c[2] + P0[i];
    std::copy(A.begin(), A.begin() + 9, l.basis);
    std::copy(c, c + 3, l.centre);
    std::copy(W, W + 3, l.start);
    std::copy(P0, P0 + 3, l.last_pos);
    l.has_last = 1;
    l.t0 = t0;

    // 4. Radius.
    float r = centre4 && std::isfinite(centre4[3]) && centre4[3] > 0 ? centre4[3] : owner.model_04;
    if (!std::isfinite(r)) {
        r = 0.2f * L.s;
    } else {
        const float axis = length3(&A[0]);
        r *= axis > 0.000001f ? axis : 1.0f;
    }
    L.r = r;

    // 5. Joint.
    if (joint4 && joint4[3] > 0.5f) {
        for (int i = 0; i < 3; ++i)
            L.J[i] = A[size_t(i)] * joint4[0] + A[3 + size_t(i)] * joint4[1] + A[6 + size_t(i)] * joint4[2] + P0[i];
    } else {
        const float D[3] = {e.centre[0] - W[0], e.centre[1] - W[1], e.centre[2] - W[2]};
        const float dl = length3(D);
        const float reach = dl > 0.0001f ? std::min(0.55f * r, 0.6f * dl) / dl : 0.0f;
        for (int i = 0; i < 3; ++i) L.J[i] = W[i] + D[i] * reach;
    }
}

// 6.-7. The throw's direction: away from the kill and from the joint, bent
// towards the blow.
void throw_direction(Launch& L, const DismemberEvent& e, LaunchRandom& rng) {
    const float* W = L.W;
    const float* J = L.J;
    float* d = L.d;
    const float u1[2] = {W[0] - e.centre[0], W[2] - e.centre[2]}, u2[2] = {W[0] - J[0], W[2] - J[2]};
    const float h1 = std::hypot(u1[0], u1[1]), h2 = std::hypot(u2[0], u2[1]);
    if (h1 > 0.0001f && h2 > 0.0001f) {
        d[0] = 0.62f * u1[0] / h1 + 0.38f * u2[0] / h2;
        d[1] = 0.62f * u1[1] / h1 + 0.38f * u2[1] / h2;
        const float dl = std::hypot(d[0], d[1]);
        if (dl > 0.0001f) {
            d[0] /= dl;
            d[1] /= dl;
        }
    } else if (h2 > 0.0001f) {
        d[0] = u2[0] / h2;
        d[1] = u2[1] / h2;
    } else if (h1 > 0.0001f) {
        d[0] = u1[0] / h1;
        d[1] = u1[1] / h1;
    } else {
        const float r0 = rng.next();
        d[0] = std::cos(kTwoPi * r0);
        d[1] = std::sin(kTwoPi * r0);
    }

    // 7. Push towards the blow.
    L.k = e.blow_kind == 1 ? 0.5f : e.blow_kind == 2 ? 0.9f : e.blow_kind == 3 ? 1.0f : 0.0f;
    const float along = d[0] * e.blow_dir[0] + d[1] * e.blow_dir[1];
    if (L.k > 0 && along < 0) {
        d[0] -= 0.85f * L.k * along * e.blow_dir[0];
        d[1] -= 0.85f * L.k * along * e.blow_dir[1];
    }
}

// 8.-13. The velocity from the throw, the blow, the height above the base
// and the piece's size; the body piece is slower; capped on the ground.
void throw_velocity(Launch& L, const DismemberEvent& e, const float* centre4, uint8_t selector, GoreLevel level,
                    LaunchRandom& rng) {
    const float s = L.s, r = L.r;
    const float* W = L.W;
    const float* d = L.d;
    // 8. Factors.
    const float r1 = rng.next();
    const float f1 = 0.72f + 0.9f * r1;
    const float F = e.blow_force < 0.35f ? 0.35f : std::min(e.blow_force, 1.5f);
    const float q = std::max(0.15f * s, r);
    const float a = (W[1] - L.J[1]) / q, b = (W[1] - e.base_y) / s;
    const float up = a < -0.4f ? -0.4f : std::min(a, 1.0f);
    const float I = e.intensity < 0.85f ? 0.85f : std::min(e.intensity, 1.18f);
    const bool hard = e.forceful || e.blow_force > 1.15f;
    const float K = e.violent || (e.cause >= 1 && e.cause <= 3) ? (hard ? 1.28f : 1.18f) : (hard ? 1.14f : 1.0f);
    const float B = I * K * (level == GoreLevel::extreme ? 1.05f : 1.0f);

    // 9. The body piece and the size factor.
    L.body = (centre4 && (selector & 15u) == 1) || (selector == 0 && r > 0.42f * s);
    float z = 1;
    if (!L.body) {
        const float ratio = r / std::max(0.25f, 0.25f * s);
        const float z0 = ratio < 0.35f ? 1.09f : 1.16f - 0.2f * std::min(1.65f, ratio);
        z = z0 < 0.88f ? 0.88f : std::min(1.16f, z0);
    }

    // 10. to 13. Velocity.
    float* v = L.v;
    const float r2 = rng.next();
    const float m = (0.86f + 0.28f * r2) * z;
    for (int i = 0; i < 2; ++i)
        v[i == 0 ? 0 : 2] =
            m * B * (s * f1 * L.st.throw_speed * d[i] + 1.45f * s * F * L.k * L.st.push * e.blow_dir[i]);
    const float ev = b < 0 ? f1 : b > 1.3f ? 2.8f : 1.5f * b + f1;
    const float r3 = rng.next(), r4 = rng.next();
    v[1] = (0.9f + 0.2f * r4) * B * L.st.up * s * (0.62f * r3 + 0.38f * std::max(up, 0.0f) + ev);
    if (L.body) {
        const float slow = e.style == 1 ? 0.74f : e.style == 4 ? 0.78f : L.strong ? 0.7f : 0.56f;
        for (int i = 0; i < 3; ++i) v[i] *= slow;
    }
    const float cap = (L.strong ? 3.1f : 2.5f) * s, hv = std::hypot(v[0], v[2]);
    if (hv > cap && hv > 0.0001f) {
        v[0] *= cap / hv;
        v[2] *= cap / hv;
    }
    L.G = 9.5f * s;

    // 15. Tumble.
    const float r5 = rng.next(), r6 = rng.next(), r7 = rng.next();
    float* axis = L.axis;
    axis[0] = r5 - 0.5f - 0.55f * v[2] / s, axis[1] = r6 - 0.5f, axis[2] = 0.55f * v[0] / s + r7 - 0.5f;
    const float al = length3(axis);
    if (al > 0.00001f) {
        for (int i = 0; i < 3; ++i) axis[i] /= al;
    } else {
        axis[0] = 0;
        axis[1] = 1;
        axis[2] = 0;
    }
    const float r8 = rng.next();
    float w = (L.strong ? 1.42f : 1.14f) * L.st.spin * z * (6.8f + 11.2f * r8);
    const float r9 = rng.next();
    if (r9 < 0.5f) w = -w;
    if (L.body) w *= L.strong || e.style == 1 ? 0.66f : 0.46f;
    L.w = std::clamp(w, -28.0f, 28.0f);
}

// 16.-18. The lift and the ground where the flight ends: probed under the
// start, then (four times at most) where the fall to that height lands; a
// piece thrown past the level's edge vanishes below it.
void find_ground(Launch& L, Limb& l, const DismemberEvent& e, const GuestRam& ram, const GroundProbe& probe) {
    const float s = L.s, r = L.r;
    const float* W = L.W;
    const float* v = L.v;
    L.lift = 0.22f * r < 0.02f * s ? 0.02f * s : std::min(0.18f * s, 0.22f * r);
    GroundHit hit;
    const uint8_t first = probe.probe(W[0], W[2], W[1] + 0.5f, hit, 0.75f);
    if (first == 0) {
        L.ground = e.base_y;
        return;
    }
    float g = first == 1 ? hit.height : W[1] - 1;
    L.ground = g;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        const float t = L.fall(g);
        GroundHit at;
        if (probe.probe(W[0] + v[0] * t, W[2] + v[2] * t, W[1] + 0.5f, at, 0.75f) != 1) {
            L.ground = W[1] - 120;
            l.vanish = 1;
            break;
        }
        if (attempt < 4 && std::fabs(at.height - g) > 0.01f) {
            g = at.height;
            continue;
        }
        L.ground = at.height;
        L.landed = true;
        Mat34 frame;
        if (at.node != 0 && node_world(ram, at.node, frame)) {
            l.ground_node = at.node;
            l.ground_frame = frame;
        }
        break;
    }
}

// The time from the launch to the piece's rest.
float rest_time(const Launch& L, const Limb& l) {
    return L.T + l.hop1_carry * l.hop1 + l.hop2_carry * l.hop2 + l.hop2_carry * l.slide / 2;
}

// 19.-21. Rest height, flight, hops and slide by the material; a piece
// whose rest point is off its ledge hops in place.
void hops_and_slide(Launch& L, Limb& l, uint8_t material, const GroundProbe& probe) {
    const float* W = L.W;
    const float* v = L.v;
    const float G = L.G;
    l.rest_y = L.ground + L.lift;
    L.T = L.fall(L.ground);
    l.flight = L.T;
    const MaterialRow mt = material_row(material);
    l.hop1_carry = std::min(0.75f, mt.carry * L.st.carry);
    l.hop2_carry = 0.52f * l.hop1_carry;
    const float impact = G * L.T - v[1];
    l.hop1_speed = std::max(0.0f, mt.hop1 * impact);
    l.hop1 = l.hop1_speed > 0.35f ? 2 * l.hop1_speed / G : 0;
    l.hop2_speed = l.hop1 > 0 ? mt.hop2 * l.hop1_speed : 0;
    l.hop2 = l.hop2_speed > 0.28f ? 2 * l.hop2_speed / G : 0;
    if (l.vanish) {
        l.slide = 0;
    } else {
        const float s0 = L.st.slide * mt.slide * std::hypot(v[0], v[2]);
        l.slide = s0 < 0.04f ? 0.04f : std::min(s0, mt.slide_cap);
    }

    // 21.
    if (L.landed) {
        const float h = rest_time(L, l);
        GroundHit at;
        if (probe.probe(W[0] + v[0] * h, W[2] + v[2] * h, L.ground + 0.6f, at, 0.75f) != 1 ||
            std::fabs(at.height - L.ground) > 0.35f) {
            l.hop1_carry = 0;
            l.hop2_carry = 0;
            l.slide = 0;
        }
    }
}

// 22. The bleed record: where the piece flies, lands and rests, and its
// stump's place and the cut's direction there.
LimbBleed bleed_record(const Launch& L, const Limb& l, const DismemberEvent& e, uint32_t rng_state, float t0) {
    const float* W = L.W;
    const float* J = L.J;
    const float* v = L.v;
    const float* d = L.d;
    const float T = L.T, w = L.w, ground = L.ground;
    const float h = rest_time(L, l);
    LimbBleed bl;
    bl.kind = e.kind;
    bl.element = int32_t(e.cause);
    bl.seed = rng_state ^ 0xB1EEDu;
    bl.size = L.s;
    bl.ground = ground;
    bl.time = t0;
    bl.land = T;
    bl.bounce = l.hop1 > 0 ? T + l.hop1 : 0;
    bl.rest = T + l.hop1 + l.hop2 + l.slide;
    std::copy(W, W + 3, bl.launch_pos);
    std::copy(v, v + 3, bl.launch_vel);
    bl.gravity = L.G;
    bl.land_pos[0] = W[0] + v[0] * T;
    bl.land_pos[1] = l.rest_y;
    bl.land_pos[2] = W[2] + v[2] * T;
    bl.rest_pos[0] = W[0] + v[0] * h;
    bl.rest_pos[1] = l.rest_y;
    bl.rest_pos[2] = W[2] + v[2] * h;
    bl.length = L.r;
    const float off[3] = {J[0] - W[0], J[1] - W[1], J[2] - W[2]};
    std::copy(off, off + 3, bl.stump_offset);
    const float ol = length3(off);
    if (ol > 0.0001f) {
        for (int i = 0; i < 3; ++i) bl.cut_dir[i] = off[i] / ol;
    } else {
        bl.cut_dir[0] = 0.6f * d[0];
        bl.cut_dir[1] = 0.8f;
        bl.cut_dir[2] = 0.6f * d[1];
    }
    std::copy(L.axis, L.axis + 3, bl.spin_axis);
    bl.spin = w;
    const float turn = (T + 0.5f * l.hop1 + 0.25f * l.hop2 + 0.06f * l.slide) * w;
    float rj[3], rd[3];
    rotate_about_axis(L.axis, turn, off, rj);
    for (int i = 0; i < 3; ++i) bl.rest_stump[i] = bl.rest_pos[i] + rj[i];
    bl.rest_stump[1] = std::max(bl.rest_stump[1], ground + 0.03f);
    rotate_about_axis(L.axis, turn, bl.cut_dir, rd);
    const float rl = std::hypot(rd[0], rd[2]);
    if (rl > 0.001f) {
        bl.rest_cut_dir[0] = rd[0] / rl;
        bl.rest_cut_dir[2] = rd[2] / rl;
    } else {
        bl.rest_cut_dir[0] = d[0];
        bl.rest_cut_dir[2] = d[1];
    }
    bl.rest_cut_dir[1] = 0;
    bl.major = L.body ? 1 : 0;
    bl.severity = L.strong ? 1 : 0;
    bl.stays = l.vanish;
    return bl;
}

}  // namespace

void LimbTracker::spawn(const DismemberEvent& e, const SceneObject& owner, float t0, uint32_t seed,
                        const float* centre4, const float* joint4, uint8_t selector, const GuestRam& ram,
                        const GroundProbe& probe, GoreLevel level) {
    // 1. Room.
    if (limbs_.size() >= kMaxLimbs) limbs_.erase(limbs_.begin());
    LaunchRandom rng{seed};
    Limb l;
    const uint8_t material = limb_object(e, owner, selector, next_id(), l.object);

    Launch L;
    L.s = e.size;
    L.strong = e.violent || e.forceful || (e.cause >= 1 && e.cause <= 3) || e.blow_force > 1.15f;
    L.st = style_row(e.style);
    launch_start(L, l, e, owner, centre4, joint4, t0);
    throw_direction(L, e, rng);
    throw_velocity(L, e, centre4, selector, level, rng);
    std::copy(L.v, L.v + 3, l.velocity);
    l.gravity = L.G;
    std::copy(L.axis, L.axis + 3, l.spin_axis);
    l.spin_rate = L.w;
    find_ground(L, l, e, ram, probe);
    hops_and_slide(L, l, material, probe);

    // 23.
    bleeds_.push_back(bleed_record(L, l, e, rng.state, t0));
    limbs_.push_back(l);
}

}  // namespace qel::scene
