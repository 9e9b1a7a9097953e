// The inputs of the scene shader's per-object effects, computed for each
// object the object pass draws: the hit flash, the gore-stain exemption, the
// slime-spawner glow box, the acid pool under an ooze puddle and the
// override-range flag of the texture choice. The object pass copies the
// answers into the object's draw-constant template (colour word to rtpad0,
// flash word to rtpad1, effect flag word to rtpad2, spawner box and values to
// summon_origin and summon_up, pool to slime0 and its phase to slime1.x).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/rules/mesh_repairs.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::rules {

// One of the frame's 25 hit records.
struct SceneHit {
    std::uint32_t node = 0;
    float time = 0;
    float red = 0, green = 0, blue = 0;
};
constexpr float kHitWindow = 0.14f;

// The enhancement word in force: the option's bits during play (game mode
// 0x400F) off the exact path, else 0.
std::uint32_t effective_enhancements(std::uint32_t enhancements, std::uint32_t game_mode, bool exact565);
// Whether the record flashes `node` at `frame_time`.
bool hit_active_for(const SceneHit& hit, std::uint32_t node, float frame_time);
// A frame is hit-quiet unless enhancement bit 0 is on and a record is active
// for its own non-zero node.
bool frame_hit_quiet(std::span<const SceneHit> hits, float frame_time, std::uint32_t effective);

struct HitFlash {
    std::uint32_t colour = 0;    // red bits 0-7, green 8-15, blue 16-23
    std::uint32_t strength = 0;  // 0..255
};
// The strength scale of a hit; empty: the special-effects engine is off (1).
using AttackScale = std::function<float(const SceneHit&)>;
HitFlash hit_flash(const scene::GuestRam& ram, const scene::SceneObject& object, std::span<const SceneHit> hits,
                   float frame_time, bool hit_quiet, const AttackScale& attack_scale);

// Objects under a monster generator's node show no gore stains. The cache
// (node -> 2 exempt, 1 not) lives for one frame.
class GoreExemption {
public:
    void begin_frame(std::vector<std::uint32_t> sorted_generators);
    bool exempt(const scene::GuestRam& ram, const scene::SceneObject& object);

private:
    std::vector<std::uint32_t> generators_;
    std::unordered_map<std::uint32_t, std::uint8_t> cache_;
    std::vector<std::uint32_t> noted_;
};

// The effect flag word's bit 0: any of the eight stain weights above 0.001.
std::uint32_t stain_flag(const float pigment[8][4]);

// One slime spawner of the frame's list (sorted by node).
struct SpawnerRecord {
    std::uint32_t node = 0;
    std::uint8_t variant = 0;
    std::uint8_t level = 0;
    std::uint8_t extra = 0;
    float spawn = 0, charge = 0, third = 0;
};

struct SpawnerGlow {
    std::uint32_t flash_bits = 0;  // OR into the flash word (bits 24-31)
    float box[4] = {};             // centre x, bottom y, centre z, radius
    float values[4] = {};          // spawn, charge, third value, top y
};

// The world box of local bounds placed by a world transform.
void world_box(const LocalBounds& local, const scene::Mat34& world, float min[3], float max[3]);

// The spawner glow of an object whose node or one of three ancestors is a
// spawner; false when none or the box is degenerate or wider than 200.
// `log_now` (the spawner log switch on a logging frame) writes one line to
// standard error.
bool spawner_glow(const scene::GuestRam& ram, const scene::SceneObject& object, std::span<const SpawnerRecord> spawners,
                  const LocalBounds& local, bool debug_switch, bool log_now, SpawnerGlow& out);

struct AcidPool {
    float pool[4] = {};  // centre x, top y, centre z, radius
    float phase = 0;
};
constexpr std::uint32_t kAcidPoolFlag = 0x400000;
// The acid pool under an ooze substitute; false (neutral values) when the
// radius is not within (0.2, 40).
// `log` (the slime log switch) writes one line to standard error.
bool acid_pool(const scene::SceneObject& drawn, const LocalBounds& local, bool log, AcidPool& out);

// Guest words of the texture windows that the override-range flag reads.
bool override_range_flag(const scene::GuestRam& ram, const scene::SceneObject& object);

}  // namespace qel::scene_render::rules
