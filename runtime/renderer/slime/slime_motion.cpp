/*
 * Simulates the body on a step grid counted from clock zero, so the frame rate affects only how
 * the target is interpolated between calls. A caller resets, pushes events and then advances;
 * advance finds the steps that are due, applies the events each one reaches and runs sub for it.
 * Within sub the order matters: the follow spring's acceleration drives lean and squash, and the
 * new turn rate drives bend.
 */
#include "runtime/renderer/slime/slime_motion.h"

#include <algorithm>
#include <cmath>

namespace qel::slime {
namespace {

constexpr float kDt = float(SlimeMotion::kStep);

// Eases 0 to 1 with zero slope at both ends. It holds only for inputs from 0 to 1, so callers
// clamp first.
float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// One semi-implicit step of a spring: velocity first, then the value with the new velocity.
void spring(float& value, float& velocity, float accel) {
    velocity += accel * kDt;
    value += velocity * kDt;
}

}  // namespace

// Wipes the whole state, including queued events, so events must be pushed after a reset. The
// radius comes by value, which lets advance pass its own through the wipe, but `at` must not point
// into this object.
void SlimeMotion::reset(const float* at, double time, float body_radius, bool from_flat) {
    *this = SlimeMotion{};
    emerge = from_flat ? 0.0f : 1.0f;
    radius = body_radius;
    initialised = true;
    // The small addition stops a time that lies on a step from rounding down to the one before, as
    // 179.9999999 would. advance must use the same formula, or a step would be lost or repeated.
    steps = std::int64_t(std::floor(double(kStepsPerSecond) * time + 1e-6));
    last_time = time;
    last_target[0] = position[0] = at[0];
    last_target[1] = position[1] = at[1];
}

void SlimeMotion::push(const Event& event) {
    if (event_count < kMaxEvents) {
        events[event_count++] = event;
    } else {
        events[kMaxEvents - 1] = event;
    }
}

void SlimeMotion::advance(const float* at, double time) {
    if (!initialised) {
        reset(at, time, radius, false);
        return;
    }
    // The jump is measured from the previous target, not from the body, so ordinary spring lag
    // cannot trigger it. Lean, squash and the other shape springs carry on.
    if (std::hypot(at[0] - last_target[0], at[1] - last_target[1]) > kJump) {
        last_target[0] = position[0] = at[0];
        last_target[1] = position[1] = at[1];
        velocity[0] = velocity[1] = acceleration[0] = acceleration[1] = 0.0f;
    }
    const std::int64_t n = std::int64_t(std::floor(double(kStepsPerSecond) * time + 1e-6));
    if (n > steps) {
        if (n - steps > kMaxSteps) {
            // After a long gap only the last 72 steps run. Going from time 0 to 0.5 makes 360 due:
            // steps becomes 288 and last_time 0.4, so the target is interpolated over the
            // remaining 0.1 s.
            steps = n - kMaxSteps;
            last_time = std::max(last_time, double(steps) / kStepsPerSecond);
        }
        const std::int64_t count = n - steps;
        const double span = time - last_time;
        for (std::int64_t j = 1; j <= count; ++j) {
            const double g = double(steps + j) / kStepsPerSecond;
            const float f = span <= 1e-9 ? 1.0f : float(std::clamp((g - last_time) / span, 0.0, 1.0));
            const float target[2] = {last_target[0] + (at[0] - last_target[0]) * f,
                                     last_target[1] + (at[1] - last_target[1]) * f};
            for (int e = 0; e < event_count;) {
                if (events[e].time <= g + 1e-9) {
                    const Event due = events[e];
                    // The last event fills the gap, so e stays put to examine it. Events due in
                    // the same step may therefore apply out of queue order.
                    events[e] = events[--event_count];
                    apply(due);
                } else {
                    ++e;
                }
            }
            sub(target);
        }
    }
    // Runs even when no step was due or time went back, so the next call measures from this one.
    steps = n;
    last_target[0] = at[0];
    last_target[1] = at[1];
    last_time = time;
}

void SlimeMotion::sub(const float* target) {
    for (int a = 0; a < 2; ++a) {
        // Stiffness 12 squared with damping 2 times 12 is critical damping. The acceleration is
        // stored because lean and squash use it below.
        acceleration[a] = 144.0f * (target[a] - position[a]) - 24.0f * velocity[a];
        spring(position[a], velocity[a], acceleration[a]);
    }
    const float speed = std::hypot(velocity[0], velocity[1]);
    const float per_radius = 1.0f / std::max(radius, 0.3f);
    const float relative = speed * per_radius;

    float steer[2] = {heading[0], heading[1]};
    float gain = 0.0f;
    if (lunge_timer >= 0.0f && lunge_timer <= 0.55f) {
        steer[0] = lunge_direction[0], steer[1] = lunge_direction[1];
        gain = 1.0f;
    } else if (speed > 1e-4f) {
        steer[0] = velocity[0] / speed, steer[1] = velocity[1] / speed;
        // Turning fades in with speed: none at 0.08, half at 0.33, full from 0.58, so slow drift
        // does not swing the heading. A lunge steers at full gain for its first 0.55 s regardless.
        gain = smooth(std::clamp(2.0f * (speed - 0.08f), 0.0f, 1.0f));
    }
    // Cross and dot product give the signed shortest angle to the steering direction.
    const float angle = std::atan2(heading[0] * steer[1] - heading[1] * steer[0],
                                   heading[0] * steer[0] + heading[1] * steer[1]);
    turn_rate += (81.0f * angle * gain - 10.8f * turn_rate) * kDt;
    const float turn = turn_rate * kDt;
    const float c = std::cos(turn), s = std::sin(turn);
    const float hx = heading[0] * c - heading[1] * s, hz = heading[0] * s + heading[1] * c;
    const float hl = std::max(std::hypot(hx, hz), 1e-6f);
    heading[0] = hx / hl, heading[1] = hz / hl;

    const float bend_target = std::clamp(0.1f * turn_rate, -0.6f, 0.6f) * std::min(0.6f * relative + 0.25f, 1.0f);
    spring(bend, bend_velocity, 81.0f * (bend_target - bend) - 5.76f * bend_velocity);

    for (int a = 0; a < 2; ++a)
        spring(lean[a], lean_velocity[a], -1.2f * per_radius * acceleration[a] - 121.0f * lean[a] - 5.28f * lean_velocity[a]);
    const float lean_length = std::hypot(lean[0], lean[1]);
    if (lean_length > 0.5f) lean[0] *= 0.5f / lean_length, lean[1] *= 0.5f / lean_length;

    const float forward = acceleration[0] * heading[0] + acceleration[1] * heading[1];
    spring(squash, squash_velocity, 1.9f * (-per_radius * forward) - 169.0f * squash - 7.8f * squash_velocity);
    squash = std::clamp(squash, -0.5f, 0.6f);

    spring(ring, ring_velocity, -289.0f * ring - 5.44f * ring_velocity);

    // One crawl cycle per 1.7 radii travelled; the next line wraps the phase into 0 to 1.
    crawl_phase += speed * kDt * per_radius / 1.7f;
    crawl_phase -= std::floor(crawl_phase);
    crawl_amplitude += (smooth(std::clamp((relative - 0.05f) / 0.75f, 0.0f, 1.0f)) - crawl_amplitude) / 90.0f;

    float lunge_target = 0.0f;
    if (lunge_timer >= 0.0f) {
        lunge_timer += kDt;
        // A lunge draws back to -0.7 until 0.28 s, thrusts to 1 until 0.48 s, then relaxes; the
        // timer returns to idle after 1.4 s.
        lunge_target = lunge_timer < 0.28f ? -0.7f : (lunge_timer < 0.48f ? 1.0f : 0.0f);
        if (lunge_timer > 1.4f) lunge_timer = -1.0f;
    }
    spring(lunge, lunge_velocity, 256.0f * (lunge_target - lunge) - 12.16f * lunge_velocity);

    spring(emerge, emerge_velocity, 64.0f * (1.0f - emerge) - 6.72f * emerge_velocity);

    if (dying) {
        spring(death, death_velocity, 56.25f * (1.0f - death) - 12.75f * death_velocity);
        death = std::clamp(death, 0.0f, 1.1f);
    }
}

void SlimeMotion::apply(const Event& event) {
    if (event.kind == death_start) {
        dying = true;
    } else if (event.kind == lunge_start) {
        const float len = std::hypot(event.direction[0], event.direction[1]);
        if (len > 1e-4f) {
            lunge_direction[0] = event.direction[0] / len, lunge_direction[1] = event.direction[1] / len;
        } else {
            lunge_direction[0] = heading[0], lunge_direction[1] = heading[1];
        }
        lunge_timer = 0.0f;
    } else if (event.kind == hit) {
        // A hit kicks velocities rather than values, so the springs carry it smoothly and quick
        // hits add up. The direction is not normalised here, so its length scales the lean.
        const float b = std::clamp(event.strength, 0.0f, 1.5f);
        ring_velocity += 9.0f * b;
        squash_velocity += 2.6f * b;
        lean_velocity[0] += 1.6f * b * event.direction[0];
        lean_velocity[1] += 1.6f * b * event.direction[1];
    }
}

}  // namespace qel::slime
