// The trap tracker: finds the elemental traps of the level in the game's
// object table (fire jets, gas vents, frost and lightning traps), reports
// each one near the camera with its phase, and remembers the firing state of
// every trap so that the frame a trap starts firing is reported once.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/trackers/tracker_frame.h"
#include "runtime/renderer/effects/remade_game_effects/trap_effects.h"

namespace qel::effects {

struct TrapEmitter {
    std::uint64_t key = 0;
    std::uint32_t id = 0;
    std::uint8_t trap_class = 0;  // 1 fire, 2 toxic, 3 cold, 4 electric
    std::uint8_t phase = 0;       // 1 wind-up, 2 firing, 3 state 3
    bool started = false;
    bool directional = false;
    float pos[3] = {};
    float dir[3] = {0, 1, 0};
    float size = 0;
    float strength = 0;
};

class TrapFxTracker {
public:
    struct Prev {
        bool firing = false;
        std::uint32_t frame = 0;
    };
    static constexpr std::size_t kMaxEmitters = 48;

    void update(const scene::GuestRam& ram, const TrackerFrame& frame, float time, bool enabled);
    // The trap class of an upper-case definition name, else of its subtype.
    static unsigned char classify(std::string_view name, int type);

    std::vector<TrapEmitter> emitters;
    std::unordered_set<std::uint32_t> ids;
    std::unordered_map<std::uint64_t, Prev> prev;
    float last_time = -1e9f;
    std::uint32_t frame = 0;
};

// The record the trap effects read.
TrapEmitterRec to_rec(const TrapEmitter& e);

}  // namespace qel::effects
