// The slime spawners: the game's slime generators (goo bowls, shells or pods
// and goo mounds) tracked from frame to frame over the game's object table.
// Each scan follows every generator's spawn countdown, spawn count and level,
// lists the generators for the object pass (their draws get the goo shading),
// writes up to eight floor glows into the frame constants, and splashes goo
// (a splat, an acid decal and two particle bursts) when a generator loses a
// level or is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/decal_pool.h"
#include "runtime/renderer/effects/remade_game_effects/fx_group.h"
#include "runtime/renderer/frame/frame_cb.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/renderer/slime/living_slime.h"
#include "runtime/scene/guest_ram.h"

namespace qel::slime {

struct SspTrack {
    std::uint32_t address = 0;     // the generator's object record
    std::uint32_t id = 0;          // its node id
    std::int16_t countdown = 0;    // the spawn countdown seen last
    std::int16_t countdown_max = 1;
    std::uint8_t spawn_count = 0;
    std::uint8_t level = 0;        // 1..3 while it stands
    std::uint8_t variant = 0;      // 1 goo bowl, 2 shell or pod, 3 goo mound
    float position[3] = {};
    float tick_time = -1e9f;       // when the countdown last went down
    float spawn_time = -1e9f;      // when it last spawned
    float damage_time = -1e9f;     // when it last lost a level
    float activity = 0;            // 0..1
    bool seen = false;
};

struct SspTarget {
    std::uint32_t id = 0;
    std::uint8_t variant = 0;
    std::uint8_t level = 0;          // at most 3
    std::uint8_t activity_code = 0;  // 0..7
    float spawn_age = 0;             // seconds, 0..99
    float charge = 0;                // 0..1, towards the next spawn
    float damage_age = 0;            // seconds, 0..99
};

// The switches of the spawners, decided once by the renderer.
struct SpawnerOptions {
    bool enabled = true;       // the feature is on (never in the exact 5-6-5 mode)
    bool debug = false;        // flat debug colours
    bool log = false;          // a log line every 30th scan
    float clock_offset = 0;    // added to the generators' animation clock
    float spawn_age = -1;      // 0 or more: every generator shows this spawn age
    float damage_age = -1;     // 0 or more: every generator shows this damage age
    float splash_preview = -1; // 0 or more: a splat of this age under every generator on the first scan
};

// Where a splash's effects go besides the slime splats.
struct SplashTargets {
    bool effects = false;      // a GPU effects object exists (never in the exact mode)
    bool decals = false;       // the decals level and the effects' decal switch are on
    bool particles = false;    // the effects level and the effects' particle switch are on
    float effect_time = 0;
    std::function<void(const effects::DecalDesc&, float now)> add_decal;
    std::vector<effects::FxGroup>* groups = nullptr;  // the effect frame's groups
    std::uint32_t* spawned = nullptr;                 // the effect frame's spawned-particle count
};

struct SpawnerScanInput {
    const scene::GuestRam* ram = nullptr;
    std::uint32_t game_state = 0;
    float time = 0;                 // the frame time, seconds
    float step = 0;                 // the frame's time step
    const scene_render::ViewState* view = nullptr;
    LivingSlime* slime = nullptr;   // its splat ring and clock (null: living slime off)
    SplashTargets splash;
};

// Guest words of the object table.
namespace object_table {
constexpr std::uint32_t kCount = 0x21CDA0;
constexpr std::uint32_t kBase = 0x21CDA8;
constexpr std::uint32_t kLevelWord = 0x21CBE8;
constexpr std::uint32_t kRecordSize = 216;
constexpr std::uint32_t kMaxRecords = 4096;
}  // namespace object_table

class SpawnerScan {
public:
    static constexpr std::size_t kMaxTracks = 512;

    explicit SpawnerScan(SpawnerOptions options = {}) : options_(options) {}

    // The per-frame scan; writes sspawn_n and sspawn.
    void scan(const SpawnerScanInput& in, scene_render::FrameCB& cb);
    // One goo splash at a world position.
    void splash(const SpawnerScanInput& in, const float* position, float size, std::uint32_t seed) const;

    const SpawnerOptions& options() const { return options_; }
    const std::vector<SspTrack>& tracks() const { return tracks_; }
    const std::vector<SspTarget>& targets() const { return targets_; }
    std::uint32_t scan_counter() const { return counter_; }
    // Where log lines go (standard error by default).
    std::function<void(const std::string&)> log_sink;

private:
    void read_records(const SpawnerScanInput& in, float dt);
    std::uint32_t floor_glows(const SpawnerScanInput& in, scene_render::FrameCB& cb) const;

    SpawnerOptions options_;
    std::vector<SspTrack> tracks_;
    std::vector<SspTarget> targets_;
    std::uint32_t key_ = 0;
    float last_time_ = -1e9f;
    std::uint32_t counter_ = 0;
};

// The goo a generator leaves: its slime splat, its acid decal and its two
// particle bursts (a count of 0 means no burst).
struct GooSplash {
    GooSplat splat;
    effects::DecalDesc decal;
    effects::FxGroup sparks{}, mist{};
};
GooSplash goo_splash(const float* position, float size, std::uint32_t seed, float slime_clock, float effect_time);

}  // namespace qel::slime
