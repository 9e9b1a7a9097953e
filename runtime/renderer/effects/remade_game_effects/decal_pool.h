// The persistent decals of the scene (scorch marks, blood, acid, cracks,
// footprints, runes, frost, wet patches): the default look of each kind, the
// decals an effect event leaves, and the pool that merges repeated hits,
// replaces the decal that ends first when full, and answers how wet the
// ground is at a point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/fx_group.h"

namespace qel::effects {

enum class DecalKind : std::uint8_t {
    scorch = 0,
    blood = 1,
    acid = 2,
    cracks = 3,
    footprint = 4,
    rune = 5,
    frost = 6,
    wet_patch = 7,
};

// One decal: a box in the world whose pattern is painted onto the surfaces
// inside it. 80 bytes, fields in this order.
struct DecalDesc {
    float pos[3] = {};    // ground point the decal was laid at
    float radius = 0;     // half width of the pattern; above 0
    float angle = 0;      // rotation about the up axis, radians
    float down = 0;       // box extent below pos
    float up = 0;         // box extent above pos
    float birth = 0;      // effect time the decal begins
    float life = 0;       // seconds from birth to removal; above 0
    float fade_out = 0;   // seconds of fading before the end (0: none)
    float fade_in = 0;    // seconds of fading in after birth (0: none)
    float tint[3] = {};   // colour multiplied into the scene
    float opacity = 0;
    float glow = 0;       // the pattern's own light
    float wet = 0;        // wet highlight strength
    float flip = 1;       // 1 or -1: mirrors the pattern
    std::uint32_t seed = 1;  // never 0
    DecalKind kind = DecalKind::scorch;
};
static_assert(sizeof(DecalDesc) == 80);
static_assert(offsetof(DecalDesc, tint) == 44 && offsetof(DecalDesc, seed) == 72 && offsetof(DecalDesc, kind) == 76);

// The pattern angle of a seed, 0..2 pi.
float decal_angle(std::uint32_t seed);
// The life fade of a decal at time now: 0 outside its life, ramps at both ends.
float decal_life_fade(const DecalDesc& d, float now);
// The default decal of a kind laid at pos at time birth (a scorch starts
// 0.7 s later, after the blast's flash).
DecalDesc fx_decal(DecalKind kind, const float* pos, float radius, float birth, std::uint32_t seed);

class DecalPool {
public:
    explicit DecalPool(std::uint64_t capacity);

    // Merges d into a fresh mark of its kind at the same place, stores it, or
    // replaces the stored decal that ends first; false when d is invalid
    // (life or radius not above 0) or every stored decal outlives it.
    bool add(const DecalDesc& d, float now);
    // Removes the decal that ends first (the first one on ties).
    void evict_one();
    // A new capacity (at least 1); evicts until the pool fits it.
    void set_capacity(std::uint64_t capacity);
    // The strongest life-faded opacity of the blood, acid and wet patches
    // that cover a point (within 1.5 vertically, 0.7 radius horizontally).
    float wetness_at(float x, float y, float z, float now) const;
    // The effect frame's ageing at time t: empties the pool when time went
    // back more than 1 s, else removes the decals born more than 1 s ahead
    // or past their end, keeping the order of the rest.
    void age(float t);
    void clear() { items_.clear(); }

    const std::vector<DecalDesc>& items() const { return items_; }
    std::uint64_t capacity() const { return capacity_; }
    float last_time() const { return last_time_; }

private:
    std::vector<DecalDesc> items_;
    std::uint64_t capacity_;
    float last_time_ = -1e9f;
};

// The seed of the decals of an event at (x, z) in effect frame `frame`.
std::uint32_t event_decal_seed(float x, float z, std::uint32_t frame);
// Adds the decals that an effect event leaves, born at `now`.
void fx_decal_from_event(DecalPool& pool, const FxEvent& e, float now, std::uint32_t frame);

}  // namespace qel::effects
