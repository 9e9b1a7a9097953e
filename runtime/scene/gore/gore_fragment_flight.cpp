/*
 * Computes the flight of a gore fragment in closed form, so its pose at any time follows from its
 * launch values without stepping a simulation. The path is solved first: the landing time, up to
 * four shrinking hops, and a short slide to rest. The pose function then evaluates that path at a
 * given time and must get the path built from the same fragment. Grounding runs before either
 * result is relied on, because it settles the ground height, carrier, bounce and rest time that
 * the path depends on or that are stored with the fragment.
 */
#include "runtime/scene/gore/gore_fragment_flight.h"

#include <algorithm>
#include <cmath>

namespace qel::gore {

namespace {

// Slide scales the settling time, drift is the share of horizontal velocity kept after landing,
// and decay shrinks that share with each hop. A hop needs an impact speed of at least min_bounce.
struct Profile {
    float slide, drift, spin, decay, min_bounce;
    int bounces;
};

Profile profile(GoreMaterial material) {
    switch (static_cast<int>(material)) {
    case 0: return {1.8f, 0.62f, 0.35f, 0.6f, 0.55f, 1};
    case 1: return {0.6f, 0.3f, 0.2f, 0.5f, 9, 0};
    case 2: return {0.6f, 0.7f, 0.8f, 0.72f, 0.35f, 4};
    case 3: return {0.8f, 0.65f, 0.7f, 0.65f, 0.45f, 3};
    case 4: return {0.5f, 0.45f, 0.4f, 0.5f, 0.6f, 2};
    case 5: return {3, 0.8f, 0.5f, 0.8f, 0.55f, 2};
    case 6: return {0.4f, 0.4f, 0.5f, 0.5f, 9, 0};
    case 7: return {0.6f, 0.3f, 0.2f, 0.5f, 9, 0};
    case 8: return {0.6f, 0.5f, 0.45f, 0.55f, 0.6f, 2};
    default: return {1, 0.55f, 0.55f, 0.6f, 0.55f, 2};
    }
}

// Eases from 0 to 1 with no slope at either end; callers clamp the input to that range first.
float smooth(float s) { return s * s * (3 - 2 * s); }

// Rounding halves away from zero.
float round_pi(float a) { return std::round(a / 3.14159265f) * 3.14159265f; }

}  // namespace

float fragment_rest_height(const GoreFragment& fragment) {
    static constexpr float kShape[7] = {0.28f, 0.34f, 0.72f, 0.88f, 0.36f, 0.88f, 0.36f};
    // Unknown shapes use 0.72, which at size 1 rests about 0.59 above the ground.
    const float f = fragment.shape >= 1 && fragment.shape <= 7 ? kShape[fragment.shape - 1] : 0.72f;
    return fragment.ground + fragment.size * f * 0.82f;
}

GoreFragmentPath gore_fragment_path(const GoreFragment& fragment) {
    GoreFragmentPath p;
    const float m = fragment.gravity > 0 ? fragment.gravity : 24.0f;
    const float w = fragment.bounce;
    const float R = fragment_rest_height(fragment);
    const float vy = fragment.vel[1];
    // The discriminant of the fall to the rest height. Starting 1 above it with no vertical speed
    // and gravity 24, D is 48 and landing comes at about 0.29. A piece that cannot reach that
    // height gets 0.
    const float D = vy * vy + 2 * m * (fragment.pos[1] - R);
    p.land = D > 0 ? std::max((std::sqrt(D) + vy) / m, 0.0f) : 0.0f;
    const Profile pr = profile(fragment.material);
    float speed = std::fabs(vy - m * p.land) * w;
    int hops = 0;
    // Each hop starts with the last speed times the bounce, so hops shorten steadily. Slots not
    // reached keep no duration, and the pose function stops at the first such slot.
    for (int k = 0; k < 4 && k < pr.bounces && speed >= pr.min_bounce; ++k) {
        p.hop_speed[k] = speed;
        p.hop[k] = 2 * speed / m;
        p.hop_drift[k] = pr.drift * std::pow(pr.decay, static_cast<float>(k));
        p.hop_spin[k] = std::pow(pr.spin, static_cast<float>(k + 1));
        speed *= w;
        ++hops;
    }
    p.rest_drift = pr.drift * std::pow(pr.decay, static_cast<float>(hops));
    // With no bounce there are neither hops nor a slide, so rest equals landing. ground_fragment
    // relies on this to stop a piece where it lands.
    if (w > 0) {
        const float s = 0.045f * pr.slide * std::sqrt(fragment.vel[0] * fragment.vel[0] + fragment.vel[2] * fragment.vel[2]);
        // At a horizontal speed of 5, material 0 settles for 0.405; its upper limit is 0.432.
        p.settle = s < 0.05f ? 0.05f : std::min(s, 0.24f * pr.slide);
    }
    p.rest = p.land + p.settle + p.hop[0] + p.hop[1] + p.hop[2] + p.hop[3];
    return p;
}

GoreFragmentPose gore_fragment_pose(const GoreFragment& f, const GoreFragmentPath& p, float t) {
    t = std::max(t, 0.0f);
    GoreFragmentPose o;
    // Half the gravity, with the same fallback of 24 as the path, or the arc would miss the solved
    // landing time.
    const float a = f.gravity > 0 ? 0.5f * f.gravity : 12.0f;
    const float R = fragment_rest_height(f);
    const float vx = f.vel[0], vz = f.vel[2];
    float phase = t;
    // Time left after landing; each finished hop is taken off it, so what remains belongs to the
    // next stage.
    float u = t - p.land;
    if (t < p.land) {
        o.pos[0] = f.pos[0] + t * vx;
        o.pos[1] = f.pos[1] + f.vel[1] * t - a * t * t;
        o.pos[2] = f.pos[2] + t * vz;
    } else {
        o.pos[0] = f.pos[0] + p.land * vx;
        o.pos[2] = f.pos[2] + p.land * vz;
        o.pos[1] = R;
        phase = p.land;
        bool airborne = false;
        for (int k = 0; k < 4 && p.hop[k] > 0; ++k) {
            const float v = std::min(p.hop[k], u);
            o.pos[0] += v * p.hop_drift[k] * vx;
            o.pos[2] += v * p.hop_drift[k] * vz;
            // Phase is a spin clock that runs at full rate in the air and slower in each hop, so
            // turning fades without a jump in angle.
            phase += p.hop_spin[k] * v;
            if (p.hop[k] > u) {
                o.pos[1] = p.hop_speed[k] * v + R - a * v * v;
                airborne = true;
                break;
            }
            u -= p.hop[k];
        }
        if (!airborne && u >= 0 && p.settle > 0) {
            const float v = std::min(p.settle, u);
            // The slide slows evenly to a stop: a settle time of 0.2 covers the distance of 0.1 at
            // full drift speed.
            const float e = v - 0.5f * v * v / p.settle;
            o.pos[0] += e * p.rest_drift * vx;
            o.pos[2] += e * p.rest_drift * vz;
            phase += 0.15f * e;
            o.pos[1] = R;
        }
    }
    o.pos[1] = std::max(o.pos[1], R);
    for (int i = 0; i < 3; ++i) o.angles[i] = f.rot[i] + phase * f.spin[i];
    if (t >= p.land) {
        // Repeats the phase reached at the end of the path; 0.075 is the slide's 0.15 times the
        // half settle time it covers.
        float rest_phase = p.land + 0.075f * p.settle;
        for (int k = 0; k < 4; ++k) rest_phase += p.hop[k] * p.hop_spin[k];
        const float a_rest = f.rot[0] + rest_phase * f.spin[0];
        const float c_rest = f.rot[2] + rest_phase * f.spin[2];
        // Aims for the nearest half turn so the piece ends lying flat, plus a tilt from -0.15 to
        // 0.15 taken from six bits of rest. The middle angle keeps whatever its spin gave.
        const float a_target = round_pi(a_rest) + (static_cast<float>(f.rest & 63u) / 63 - 0.5f) * 0.3f;
        const float c_target = round_pi(c_rest) + (static_cast<float>((f.rest >> 6) & 63u) / 63 - 0.5f) * 0.3f;
        // The lower bound on the divisor covers a piece that rests the moment it lands.
        const float s = smooth(std::clamp((t - p.land) / std::max(p.rest - p.land, 0.001f), 0.0f, 1.0f));
        o.angles[0] += (a_target - o.angles[0]) * s;
        o.angles[2] += (c_target - o.angles[2]) * s;
    }
    o.rested = t >= p.rest;
    const float after = t - p.land;
    if (after > 0) {
        const int mat = static_cast<int>(f.material);
        if (mat == 0 || mat == 1 || mat == 6 || mat == 7) {
            const float k = mat == 0 ? 0.16f : mat == 6 ? 0.25f : 0.42f;
            const float wobble = after < 0.35f ? (1 - after / 0.35f) * 0.25f * std::sin(38 * after) : 0.0f;
            o.squash = std::clamp(k * (std::min(after / 0.06f, 1.0f) + wobble), 0.0f, 0.6f);
        }
        if (mat == 6) {
            // At 0.75 after landing F is 0.5, giving a slump of 0.5 and a sink of 0.15.
            const float F = std::clamp((after - 0.15f) / 1.2f, 0.0f, 1.0f);
            o.slump = smooth(F);
            o.sink = 0.6f * F * F;
        } else if (f.variant == 4) {
            // A dissolving piece (an acid kill) flattens and slumps.
            o.squash = std::max(o.squash, 0.45f * std::min(after / 0.8f, 1.0f));
            o.slump = smooth(after < 0.3f ? 0.0f : std::min((after - 0.3f) / 2.6f, 1.0f));
        }
    }
    return o;
}


// The landing spot depends on the ground height and the height on the spot, so the two are refined
// in turn. Position, velocity, size, shape and material must be set beforehand.
void ground_fragment(GroundProbe& probe, GoreFragment& f) {
    constexpr float kSpread = 0.75f;
    if (f.transient) return;
    const float x = f.pos[0], y = f.pos[1], z = f.pos[2];
    GroundHit hit;
    const int first = probe.probe(x, z, y + 0.5f, hit, kSpread);
    if (first == 0) return;
    float guess = first == 1 ? hit.height : y - 1;
    bool found = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Tries each guess on a copy, leaving the fragment untouched until a height is accepted.
        GoreFragment copy = f;
        copy.ground = guess + 0.012f;
        const GoreFragmentPath p = gore_fragment_path(copy);
        GroundHit at;
        if (probe.probe(x + p.land * f.vel[0], z + p.land * f.vel[2], y + 0.5f, at, kSpread) != 1) break;
        const bool converged = std::fabs(at.height - guess) < 0.01f;
        hit = at;
        // From a guess of 0, a probe of 0.5 becomes the next guess, and a second 0.5 ends the
        // search. The fourth result is taken even if it still differs.
        if (converged || attempt == 3) {
            found = true;
            break;
        }
        guess = at.height;
    }
    if (!found) {
        // With no ground found the piece falls far below its start, is tied to no carrier and is
        // skipped by later grounding.
        f.transient = 1;
        f.carrier = 0;
        f.ground = y - 120;
        f.settle = gore_fragment_path(f).rest;
        return;
    }
    f.ground = hit.height + 0.012f;
    if (hit.node != 0) f.carrier = hit.node;
    GoreFragmentPath p = gore_fragment_path(f);
    // Hops and slide can carry the piece past an edge, so the final spot is probed too. If the
    // ground there is absent or differs by more than 0.35, the bounce is removed and the path
    // solved again before its rest time is stored.
    const GoreFragmentPose rest = gore_fragment_pose(f, p, p.rest);
    GroundHit under;
    if (probe.probe(rest.pos[0], rest.pos[2], hit.height + 0.6f, under, kSpread) != 1 ||
        std::fabs(under.height - hit.height) > 0.35f) {
        f.bounce = 0;
        p = gore_fragment_path(f);
    }
    f.settle = p.rest;
}

}  // namespace qel::gore
