// Character shading, CPU side: the scene-graph roots of the heroes, the
// creatures and the level's boss found in guest RAM each frame, the
// character flag word of a draw (with the identity prior that steers the
// class map and the shader), and the per-character wear (rain wetness,
// blood, frost, embers) that fades with time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/renderer/surfaces/weathering.h"
#include "runtime/scene/guest_ram.h"

namespace qel::scene_render::surfaces::character {

// The character flag bits, ORed into the draw's first packed word.
constexpr std::uint32_t kFlag = 0x01000000u;
constexpr std::uint32_t kUltra = 0x02000000u;
constexpr std::uint32_t kHero = 0x04000000u;
constexpr std::uint32_t kBoss = 0x08000000u;
constexpr std::uint32_t kClassMapBound = 0x80000000u;
constexpr unsigned kPriorShift = 28;

// The identity prior of a creature type (types outside 8..39 give 0).
unsigned creature_prior(unsigned type);
// The boss class of the boss record's level type (30..40; others 0).
unsigned boss_class(std::uint32_t level_type);

// Guest RAM of the game's actor records.
constexpr std::uint32_t kPlayerBase = 0x0021E3F8, kPlayerStride = 0x964;
constexpr std::uint32_t kCreatureCount = 0x0021CD28, kCreatureBase = 0x00220BB0, kCreatureStride = 0x368;
constexpr unsigned kCreatureLimit = 64;
constexpr std::uint32_t kBossRecord = 0x0021D168, kBossLevelType = 0x0021D16C;
constexpr std::uint32_t kLevelNumber = 0x0021CBE8;

struct Wear {
    float wet = 0, blood = 0, frost = 0, ember = 0;
};
// The four values in 6 bits each (wet 0-5, blood 6-11, frost 12-17, ember
// 18-23) as the float the shader receives.
float pack(const Wear& wear);

// What the flag decision needs of one draw.
struct DrawFacts {
    std::uint32_t node = 0;    // the object's scene node
    std::uint32_t parent = 0;  // the object's parent field
    unsigned model = 0;        // the object's model number
    bool zwrite = true;
    bool on_alpha_list = false;
    int stream_type = 0;  // of the mesh
    float radius = 0;     // the object's bounding radius
    unsigned shade_mode = 0;
    // For the log line only.
    int type = 0;
    unsigned deferred = 0, blend_src = 0, blend_dst = 0;
};

// One hit of the frame as the wear needs it (the capture's hit records
// carry more).
struct Hit {
    std::uint32_t node = 0;
    float time = 0;
    float red = 0, green = 0, blue = 0;
};

class Shading {
public:
    explicit Shading(int level = 0, bool log = false) : level_(level), log_(log) {}

    int level() const { return level_; }

    // Rebuilds the roots of the frame. Log lines (the previous frame's
    // statistics, the roots found) are appended to `log` when the log
    // switch is on.
    void begin_frame(const scene::GuestRam& ram, std::string* log = nullptr);
    // The character flag word of a draw, 0 for no character.
    std::uint32_t flags(const scene::GuestRam& ram, const DrawFacts& draw, std::string* log = nullptr);
    // Advances the wear of every root to game time `now` (seconds).
    void update_wear(const scene::GuestRam& ram, double now, std::span<const Hit> hits,
                     const weather::Profile& profile);
    // The packed wear of the draw's character, 0 when none.
    float pack_wear(const scene::GuestRam& ram, std::uint32_t node, std::uint32_t parent) const;

    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& roots() const { return roots_; }
    const std::unordered_map<std::uint32_t, Wear>& wear() const { return wear_; }
    unsigned boss_class_now() const { return boss_class_; }
    unsigned boss_model() const { return boss_model_; }
    unsigned objects() const { return objects_; }
    unsigned actor_draws() const { return actor_draws_; }
    unsigned other_lit_draws() const { return other_lit_; }

private:
    // The first root of `node`, or null.
    const std::pair<std::uint32_t, std::uint32_t>* root_of(std::uint32_t node) const;

    int level_;
    bool log_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> roots_;
    unsigned objects_ = 0, actor_draws_ = 0, other_lit_ = 0;
    unsigned boss_class_ = 0, boss_model_ = 0;
    std::unordered_map<std::uint32_t, Wear> wear_;
    std::uint32_t wear_level_ = 0xFFFFFFFFu;
    bool wear_level_known_ = false;
    double last_time_ = -1;
};

}  // namespace qel::scene_render::surfaces::character
