// The teleport tracker: follows each hero's teleport timers (charging,
// vanishing, the destination, the arrival), keeps short-lived lingering
// sites where a hero left or a teleport ended, and reports the level's
// teleport pads near the camera.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/sources/teleport_effects.h"
#include "runtime/renderer/effects/remade_game_effects/trackers/tracker_frame.h"

namespace qel::effects {

struct TeleportSite {
    std::uint64_t key = 0;
    signed char hero = -1;  // -1 for pads
    TeleportKind kind = TeleportKind::charge;
    bool started = false;
    bool burst = false;
    float pos[3] = {};
    float size = 0;
    float spread = 0;
    float progress = 0;
    float intensity = 0;
};

class TeleportFxTracker {
public:
    struct Linger {
        std::uint64_t key = 0;
        signed char hero = -1;
        TeleportKind kind = TeleportKind::left_behind;
        float pos[3] = {};
        float size = 0, spread = 0, age = 0, life = 0, strength = 0;
        std::uint32_t frames = 0;
    };
    struct HeroState {
        std::int32_t timer = 0;
        std::int16_t timer2 = 0;
        bool pending = false;
        float pos[3] = {};
    };
    static constexpr std::size_t kMaxLingers = 8;
    static constexpr std::size_t kMaxPads = 16;

    void update(const scene::GuestRam& ram, const TrackerFrame& frame, float time, bool enabled);
    void push_linger(TeleportKind kind, signed char hero, const float* pos, float size, float spread, float life,
                     float strength);
    // QEL_SCENE_TELEPORT_FX_FORCE, read once per process (0 when unset).
    static int force_mode();
    void set_force(int mode) { force_ = mode; }

    std::vector<TeleportSite> sites;
    std::vector<Linger> lingers;
    HeroState heroes[4];
    std::uint8_t active[4] = {};
    float last_time = -1e9f;
    std::uint32_t frame = 0;
    std::uint64_t linger_count = 0;

private:
    void reset();
    void update_hero(int h, const TrackerHero& hero);
    void scan_pads(const scene::GuestRam& ram, const TrackerFrame& frame);

    int force_ = force_mode();
};

TeleportSiteRec to_rec(const TeleportSite& s);

}  // namespace qel::effects
