/*
 * Turns a series of sightings per actor into footprints. Each update either continues the actor's
 * track, adding up ground distance until a stride is complete, or starts a new track when the
 * sightings are too far apart in time. Wetness rises to that of the wettest ground met and falls
 * only when a print is made.
 */
#include "runtime/renderer/effects/remade_game_effects/footprints.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {

namespace {
constexpr float kDefaultColour[3] = {0.34f, 0.06f, 0.05f};
}

Footprint FootprintTracker::update(std::uint32_t id, float x, float y, float z, float wetness, float time,
                                   const float* colour) {
    // An unknown id gets a new entry with valid false, so its first sighting takes the restart
    // path below and leaves no print.
    Actor& a = actors_[id];
    Footprint out;
    const float gap = time - a.last_time;
    if (a.valid && gap >= 0 && gap <= 0.5f) {
        a.last_time = time;
        if (wetness > a.wetness) {
            a.wetness = wetness;
            if (colour) std::copy(colour, colour + 3, a.colour);
        }
        const float w = a.wetness;
        const float sx = x - a.last[0], sz = z - a.last[2];
        const float len = std::sqrt(sx * sx + sz * sz);
        a.travelled += len;
        if (len > 0.0001f) {
            a.dir[0] = sx / len;
            a.dir[1] = sz / len;
        }
        a.last[0] = x;
        a.last[1] = y;
        a.last[2] = z;
        if (a.travelled >= stride_ && w > 0.06f && (a.dir[0] != 0 || a.dir[1] != 0)) {
            // The distance restarts at 0 instead of keeping the excess, so one long step leaves a
            // single print.
            a.travelled = 0;
            const float old_side = a.side;
            a.side = -a.side;
            out.emit = true;
            // The offset is sideways to the heading: moving along +z with old_side 1 puts the
            // print at x - 0.18. The position uses the old side, the mirror the new one.
            out.pos[0] = x - 0.18f * a.dir[1] * old_side;
            out.pos[1] = y;
            out.pos[2] = z + 0.18f * a.dir[0] * old_side;
            out.angle = std::atan2(a.dir[0], a.dir[1]);
            out.side = a.side;
            out.strength = w;
            std::copy(a.colour, a.colour + 3, out.colour);
            // Starting at 0.5 on dry ground, an actor leaves six prints, the last at strength
            // 0.075.
            a.wetness = std::max(w - 0.085f, 0.0f);
        }
        return out;
    }
    a = Actor{};
    a.valid = true;
    a.last[0] = x;
    a.last[1] = y;
    a.last[2] = z;
    a.last_time = time;
    a.wetness = wetness;
    std::copy(kDefaultColour, kDefaultColour + 3, a.colour);
    if (colour && wetness > 0) std::copy(colour, colour + 3, a.colour);
    return out;
}

const FootprintTracker::Actor* FootprintTracker::actor(std::uint32_t id) const {
    auto it = actors_.find(id);
    return it == actors_.end() ? nullptr : &it->second;
}

}  // namespace qel::effects
