// What moves and bursts in the fog: fast objects become actors that stir
// it, combat accents and gore bursts become blast rings (publishing the
// heroes for the smoke on the way), and lights that flare up in view become
// blast rings and, by their colour, smoke events.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/renderer/atmosphere/fog_inputs.h"
#include "runtime/renderer/atmosphere/fog_source_list.h"
#include "runtime/renderer/atmosphere/fog_types.h"

namespace qel::atmosphere {

// The heroes of a frame: the block's valid flag and its four slots.
struct FogHeroes {
    bool valid = false;
    std::array<FogHero, 4> slot{};
};

// Writes out.actors and out.actor_count (at most 8). `previous` is null on
// the first frame; the same span as `objects` counts as no previous frame.
void fog_gather_actors(std::span<const FogMover> objects, const std::span<const FogMover>* previous,
                       const FogHeroes& heroes, float dt, float floor_y, bool floor_known, FogParams& out);

// Publishes the fog hero frame for `time` and writes out.blasts and
// out.blast_count (at most 4) from the accents and the gore bursts.
void fog_gather_blasts(std::span<const CombatAccent> accents, std::span<const GoreBurst> bursts,
                       const FogHeroes& heroes, float time, FogParams& out, int log_level = 0);

class FogLightTracker {
public:
    struct Seen {
        float pos[3] = {};
        float range = 0, intensity = 0;
        float color[3] = {};
        bool in_view = false;
    };
    struct Blast {
        float pos[3] = {};
        float radius = 0, strength = 0, birth = 0;
    };

    explicit FogLightTracker(std::uint32_t effects = fog_effects()) : effects_(effects) {}

    // Fills events() and its blasts from the volume's lights and appends
    // the young blasts to out.blasts while out.blast_count is at most 3.
    void update(const VolumeParams& volume, float time, float dt, bool reset, FogParams& out);

    const std::vector<FogEvent>& events() const { return events_; }
    const std::vector<Blast>& blasts() const { return blasts_; }

private:
    std::uint32_t effects_;
    std::vector<FogEvent> events_;
    std::vector<Seen> prev_seen_, seen_;
    std::vector<Blast> blasts_;
    float last_time_ = -1;
};

}  // namespace qel::atmosphere
