// GoreState: the host-only gore of one captured frame (pools, fragments,
// drops, streams, splashes, bursts, accents, generator glows, summons) and
// the per-slot facts the gore drawing uses to match objects to monsters.
// Every record is a flat value so that copying a state into a frame record
// reuses that record's storage.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qel::gore {

constexpr int kSlots = 25;
constexpr int kHeroes = 4;

// What a fluid or a body part is made of; decides colours, bounces and cues.
// Char never comes from a profile: only fire and shock kills char a body.
enum class GoreMaterial : uint8_t {
    flesh = 0,
    ichor = 1,
    bone = 2,
    wood = 3,
    stone = 4,
    ice = 5,
    ecto = 6,
    slime = 7,
    char_ = 8,
};

struct GoreWound {
    uint32_t node = 0;
    float time = 0;
    float colour[3] = {};
    float dir[2] = {};
    float pos[3] = {};
    float size = 2.0f;
    float strength = 0;
};

struct GorePool {
    float pos[3] = {};
    float radius = 0;
    float radius2 = 0;
    float angle = 0;
    float colour[3] = {};
    float opacity = 0;
    float birth = 0;
    float grow = 0;
    uint32_t seed = 0;
    GoreMaterial material = GoreMaterial::flesh;
    uint32_t carrier = 0;
};

struct GoreFragment {
    float pos[3] = {};
    float vel[3] = {};
    float ground = 0;
    float size = 0;
    float birth = 0;
    float settle = 0;
    float gravity = 0;
    float bounce = 0;
    float rot[3] = {};
    float spin[3] = {};
    float tint[3] = {};
    uint32_t rest = 0;
    uint8_t shape = 0;
    uint8_t variant = 0;
    GoreMaterial material = GoreMaterial::flesh;
    uint32_t carrier = 0;
    uint8_t transient = 0;
};

struct GoreDrop {
    float pos[3] = {};
    float vel[3] = {};
    float ground = 0;
    float size = 0;
    float birth = 0;
    float flight = 0;
    float gravity = 0;
    float colour[3] = {};
    uint32_t seed = 0;
    GoreMaterial material = GoreMaterial::flesh;
    uint32_t carrier = 0;
    uint8_t transient = 0;
};

struct GoreRibbon {
    float pos[3] = {};
    float vel[3] = {};
    float ground = 0;
    float gravity = 0;
    float birth = 0;
    float spurt = 0;
    float fall = 0;
    float width = 0;
    float colour[3] = {};
    uint32_t seed = 0;
    uint8_t bright = 0;
};

struct GoreSplash {
    float pos[3] = {};
    float colour[3] = {};
    float size = 0;
    float birth = 0;
    uint32_t seed = 0;
};

struct GoreBurst {
    float pos[3] = {};
    float colour[3] = {};
    float extra[3] = {};
    float radius = 0;
    float birth = 0;
    float duration = 0;
    float spare = 0;
    uint8_t kind = 0;
    GoreMaterial material = GoreMaterial::flesh;
};

struct CombatAccent {
    uint32_t kind = 0;
    float pos[3] = {};
    float dir[3] = {};
    float colour[3] = {};
    float age = 0;
    float scale = 0;
    uint8_t strong = 0;
};

struct GeneratorGlow {
    uint32_t node = 0;
    float pos[3] = {};
    float size = 0;
    float damage = 0;
    float hit_glow = 0;
    float spawn_flash = 0;
    float colour[3] = {};
    uint32_t seed = 0;
};

struct SummonEvent {
    uint32_t monster = 0;
    uint32_t generator = 0;
    float pos[3] = {};
    float from[3] = {};
    float monster_size = 2.0f;
    float size = 0;
    float birth = 0;
    float colour[3] = {};
    uint32_t seed = 0;
};

struct ElementalDeath {
    float pos[3] = {};
    float size = 0;
    float birth = 0;
    uint8_t element = 0;
    uint32_t seed = 0;
};

// Bits of GoreState::accent_flags.
namespace accent_bit {
constexpr uint32_t plain_hit = 1u << 0;
constexpr uint32_t kind1_hit = 1u << 1;
constexpr uint32_t struck = 1u << 2;  // a monster or boss was hit or killed
constexpr uint32_t burst = 1u << 9;   // a body burst into limbs
}  // namespace accent_bit
// The accent bits that are combat-voice triggers (voices 0 to 9).
constexpr uint32_t kCombatSoundBits = 0x3FFu;

// The default copy assignment of std::vector reuses the target's storage when
// it is large enough, and a self-assignment copies nothing, which is what the
// frame records need; moves leave the source's vectors empty.
struct GoreState {
    uint64_t generation = 0;
    std::vector<GoreSplash> splashes;
    std::vector<uint64_t> hidden_objects;  // ascending, unique
    std::array<uint32_t, kSlots> slot_nodes{};
    std::array<uint32_t, kHeroes> hero_nodes{};
    std::array<GoreWound, kSlots> wounds{};
    int32_t level_id = 0;
    float ground_y = 0;
    bool ground_valid = false;
    std::vector<GorePool> impact_pools;
    std::vector<GoreBurst> flashes;
    std::vector<CombatAccent> accents;
    uint32_t accent_flags = 0;
    std::vector<GeneratorGlow> generator_glows;
    std::vector<ElementalDeath> elemental_deaths;
    std::vector<SummonEvent> summons;
    std::vector<GorePool> pools;
    std::vector<GoreFragment> fragments;
    std::vector<GoreDrop> drops;
    std::vector<GoreRibbon> ribbons;
    std::vector<GoreBurst> bursts;

    GoreState();
    GoreState(const GoreState&) = default;
    GoreState(GoreState&&) noexcept = default;
    GoreState& operator=(const GoreState&) = default;
    GoreState& operator=(GoreState&& other) noexcept;
    ~GoreState() = default;

    // Empties every vector (keeping its capacity) and resets the per-frame
    // facts; the generation stays.
    void clear();
    // Reserves the large vectors once, so steady-state captures and copies do
    // not allocate.
    void reserve_default();
};

}  // namespace qel::gore
