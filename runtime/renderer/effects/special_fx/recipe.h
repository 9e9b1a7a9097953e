// A recipe: how one kind of special effect looks and behaves. A plain record
// copied byte for byte; the defaults are the recipe of an emitter that no tune
// entry matches.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {

inline constexpr std::uint8_t kSwitchUnset = 255;  // the layer decides
inline constexpr std::uint32_t kMaxRecipeParticles = 6;

struct RecipeParticle {
    char kind[16] = {};  // lower case, zero-terminated
    float share = 0.0f;
};

struct SpfxRecipe {
    std::uint32_t layers = kAllLayers;
    std::uint32_t particle_count = 0;
    RecipeParticle particles[kMaxRecipeParticles] = {};
    float count = 1.0f;
    float size = 1.0f;
    float life = 1.0f;
    float speed = 1.0f;
    float light_intensity = 1.0f;
    float light_radius = 1.0f;
    std::uint8_t palette_set = 0;  // 0x01 core, 0x02 rim, 0x04 smoke given
    float core[3] = {1.0f, 1.0f, 1.0f};
    float rim[3] = {1.0f, 1.0f, 1.0f};
    float smoke[3] = {0.3f, 0.3f, 0.3f};
    float hue_shift = 0.0f;
    char decal[32] = {};  // lower case, zero-terminated
    float decal_size = 1.0f;
    std::uint8_t ribbon = kSwitchUnset;
    float ribbon_width = 1.0f;
    float ribbon_length = 1.0f;
    float ring = 1.0f;
    float haze = 1.0f;
    std::uint8_t echo = kSwitchUnset;
    float flash = 1.0f;
    std::int16_t order = -1;  // position in the book; -1 for the default recipe
    std::uint8_t tether = kSwitchUnset;
    float tether_width = 1.0f;
    std::uint8_t shafts = kSwitchUnset;
    float shafts_strength = 1.0f;
    float emissive = 1.0f;
    float move_particles = 1.0f;
    std::uint8_t move_decals = 1;
    std::uint8_t move_rings = 1;
    float hero_rim = 0.0f;
    float hold = 0.0f;
    float lift_floor = 0.0f;
    float ribbon_min_px = 0.0f;
    float normalize = 0.0f;
    float min_px = 0.0f;
    float floor = 0.0f;
    float cap_boost = 1.0f;
    float volley_share = 0.0f;
};

inline constexpr std::uint8_t kPaletteCore = 0x01;
inline constexpr std::uint8_t kPaletteRim = 0x02;
inline constexpr std::uint8_t kPaletteSmoke = 0x04;

}  // namespace qel::spfx
