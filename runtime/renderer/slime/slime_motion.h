// The jelly motion of a living slime's body: a critically damped spring that
// follows the creature's floor position at a fixed 720 steps per second, a
// heading that turns towards its motion or a lunge, and damped springs (bend,
// lean, squash, hit ring, lunge, emerge, death collapse) plus a crawl cycle
// whose values shape the slime's dome. Time is the caller's clock in
// seconds; the same calls always give the same values.
#pragma once

#include <cstdint>

namespace qel::slime {

class SlimeMotion {
public:
    static constexpr double kStep = 1.0 / 720.0;
    static constexpr int kStepsPerSecond = 720;
    static constexpr int kMaxSteps = 72;        // at most 0.1 s per advance
    static constexpr float kJump = 12.0f;       // farther moves teleport the body
    static constexpr int kMaxEvents = 4;

    enum EventKind : std::int32_t { hit = 1, lunge_start = 2, death_start = 3 };
    struct Event {
        double time = 0;  // clock seconds at which it applies
        std::int32_t kind = 0;
        float strength = 0;
        float direction[2] = {0, 0};  // x, z
    };

    // Starts over at a floor position (x, z) and time; `from_flat` starts the body risen 0.
    void reset(const float* position, double time, float radius, bool from_flat);
    // Runs the fixed steps up to `time`, steering towards the position (x, z).
    void advance(const float* position, double time);
    // One fixed step towards the target (x, z).
    void sub(const float* target);
    void apply(const Event& event);
    // Queues an event for the step that reaches its time; with four pending the fourth is replaced.
    void push(const Event& event);

    float radius = 0.5f;
    bool initialised = false;
    std::int64_t steps = 0;
    double last_time = 0;
    float last_target[2] = {0, 0};
    float position[2] = {0, 0};
    float velocity[2] = {0, 0};
    float acceleration[2] = {0, 0};
    float heading[2] = {1, 0};
    float turn_rate = 0;
    float bend = 0, bend_velocity = 0;
    float lean[2] = {0, 0}, lean_velocity[2] = {0, 0};
    float squash = 0, squash_velocity = 0;
    float ring = 0, ring_velocity = 0;
    float crawl_phase = 0, crawl_amplitude = 0;
    float lunge = 0, lunge_velocity = 0;
    float lunge_timer = -1.0f;
    float lunge_direction[2] = {1, 0};
    float emerge = 1.0f, emerge_velocity = 0;
    float death = 0, death_velocity = 0;
    bool dying = false;
    Event events[kMaxEvents] = {};
    std::int32_t event_count = 0;
};

}  // namespace qel::slime
