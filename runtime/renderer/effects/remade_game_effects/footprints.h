// The step tracker: follows each actor along the ground and, while the actor
// is wet (it walked through blood, acid or water), leaves a footprint every
// stride, alternating left and right, drying a little with every print.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace qel::effects {

struct Footprint {
    bool emit = false;
    float pos[3] = {};
    float angle = 0;
    float side = 1;  // the print's mirror (left or right foot)
    float strength = 0;
    float colour[3] = {0.34f, 0.06f, 0.05f};
};

class FootprintTracker {
public:
    struct Actor {
        bool valid = false;
        float last[3] = {};
        float dir[2] = {};  // ground direction (x, z); (0, 0) until it moves
        float travelled = 0;
        float wetness = 0;
        float last_time = 0;
        float side = 1;
        float colour[3] = {0.34f, 0.06f, 0.05f};
    };

    explicit FootprintTracker(float stride = 0.85f) : stride_(stride) {}

    // One sighting of an actor at (x, y, z) at `time`, standing on ground of
    // the given wetness (colour: the wet thing's colour, or null).
    Footprint update(std::uint32_t actor, float x, float y, float z, float wetness, float time, const float* colour);
    void clear() { actors_.clear(); }
    std::size_t actor_count() const { return actors_.size(); }
    const Actor* actor(std::uint32_t id) const;

private:
    float stride_;
    std::unordered_map<std::uint32_t, Actor> actors_;
};

}  // namespace qel::effects
