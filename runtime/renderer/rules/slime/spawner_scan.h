// The slime spawner scan: reads the game's spawner objects from the object
// table in guest RAM, follows them from frame to frame (health, stage, size),
// fires goo splashes when one is hit or vanishes, publishes the sorted target
// list for the object pass and writes up to eight floor glows into the frame
// constants.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/renderer/frame/frame_cb.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/guest_ram.h"

namespace qel::scene_render::rules {

struct SspTrack {
    std::uint32_t address = 0;
    std::uint32_t id = 0;
    std::int16_t health = 0;
    std::int16_t peak = 1;
    std::uint8_t stage = 0;
    std::uint8_t size = 0;
    std::uint8_t variant = 0;
    float position[3] = {};
    float damage_time = -1e9f;
    float spawn_time = -1e9f;
    float hit_time = -1e9f;
    float flash = 0;
    std::uint8_t seen = 0;
};

struct SspTarget {
    std::uint32_t id = 0;
    std::uint8_t variant = 0;
    std::uint8_t size = 0;         // at most 3
    std::uint8_t flash_level = 0;  // 0..7
    float since_spawn = 0;
    float damage = 0;
    float since_hit = 0;
};

// One record of the living-slime splat ring.
struct SlimeSplat {
    float x = 0, y = 0, z = 0, radius = 0, time = 0, seed = 0, red = 0, green = 0, blue = 0, kind = 0;
};
struct SlimeSplatRing {
    std::array<SlimeSplat, 8> records;
    std::uint32_t counter = 0;
};

// The environment switches of the spawners, read once by the caller.
struct SpawnerSwitches {
    bool debug = false;        // QEL_SCENE_SLIME_SPAWNER_DEBUG non-zero
    bool log = false;          // QEL_SCENE_SLIME_SPAWNER_LOG set
    float clock_offset = 0;    // QEL_SCENE_SLIME_SPAWNER_T
    float fixed_spawn = -1;    // QEL_SCENE_SLIME_SPAWNER_SPAWN (0 or more: fixed time since spawn)
    float fixed_hit = -1;      // QEL_SCENE_SLIME_SPAWNER_HIT
    float forced_splash = -1;  // QEL_SCENE_SLIME_SPAWNER_SPLASH
};

struct SpawnerScanInput {
    const scene::GuestRam* ram = nullptr;
    bool enabled = false;           // spawners on and not the exact path
    std::uint32_t game_mode = 0;
    float time = 0;
    float step = 0;                 // the frame step
    const ViewState* view = nullptr;
    int slime_level = 0;            // the living-slime level
    float slime_clock = 0;
    SlimeSplatRing* splats = nullptr;  // the living-slime splat ring (forced splash)
    // A goo splash at a world position.
    std::function<void(const float position[3], float strength, std::uint32_t seed)> splash;
};

// Guest words of the object table.
namespace object_table {
constexpr std::uint32_t kCount = 0x21CDA0;
constexpr std::uint32_t kBase = 0x21CDA8;
constexpr std::uint32_t kLevelVariant = 0x21CBE8;
constexpr std::uint32_t kRecordSize = 216;
}  // namespace object_table

class SpawnerScan {
public:
    explicit SpawnerScan(SpawnerSwitches switches) : switches_(switches) {}

    // Runs the scan and writes sspawn, sspawn_n (and the world rows when they
    // are still zero) into `cb`.
    void scan(const SpawnerScanInput& in, FrameCB& cb);

    const std::vector<SspTrack>& tracks() const { return tracks_; }
    const std::vector<SspTarget>& targets() const { return targets_; }
    std::uint32_t scan_counter() const { return counter_; }

private:
    void read_records(const SpawnerScanInput& in, float dt);
    void floor_glows(const SpawnerScanInput& in, FrameCB& cb, std::uint32_t& glows) const;

    SpawnerSwitches switches_;
    std::vector<SspTrack> tracks_;
    std::vector<SspTarget> targets_;
    std::uint32_t key_ = 0;
    float last_time_ = -1e9f;
    std::uint32_t counter_ = 0;
};

}  // namespace qel::scene_render::rules
