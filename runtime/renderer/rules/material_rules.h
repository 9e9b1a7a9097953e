// The material cascade of a surface draw: on top of the surface's base
// classification it applies, in order, alpha-mask smoke, the vapour, water
// and glass checks, metal and derived finishes, beacons and luminous art,
// named water, authored material packs, de-lit textures and surface relief.
// Each rule sees the result of the rules before it.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/renderer/surfaces/surface_classes.h"

namespace qel::scene_render::rules {

// The material classes and texture finishes as the numbers the cascade and
// the draw constants carry; the values are the surfaces library's.
namespace material_class {
constexpr std::uint32_t of(surfaces::MaterialClass c) { return static_cast<std::uint32_t>(c); }
using C = surfaces::MaterialClass;
constexpr std::uint32_t none = of(C::none), lightmapped_world = of(C::lightmapped_world),
                        lit_surface = of(C::lit_surface), prelit_surface = of(C::prelit_surface),
                        emissive_effect = of(C::emissive_effect), transparent_surface = of(C::transparent_surface),
                        smoke = of(C::smoke), reflective_metal = of(C::reflective_metal), water = of(C::water),
                        glass = of(C::glass);
}  // namespace material_class

namespace finish {
constexpr std::uint8_t of(surfaces::TextureFinish f) { return static_cast<std::uint8_t>(f); }
using F = surfaces::TextureFinish;
constexpr std::uint8_t none = of(F::none), stone = of(F::stone), foliage = of(F::foliage), wood = of(F::timber),
                       metal = of(F::metal), cloth = of(F::fabric), flesh = of(F::flesh), liquid = of(F::liquid),
                       vapour = of(F::vapour);
}  // namespace finish

struct SurfaceMaterial {
    std::uint32_t cls = 0;
    float roughness = 1;
    float metallic = 0;
    float emission = 0;
    float profile_value = 1;
    std::uint32_t profile_mode = 0;
    std::uint8_t profile_byte = 1;
};

// The class profile table: replaces roughness, metallic and the profile
// fields of the material's class and keeps the emission. The default keeps
// the material as it is built (no profile table).
using MaterialProfile = std::function<SurfaceMaterial(const SurfaceMaterial&, bool pbr)>;

// The renderer options the cascade reads.
struct MaterialOptions {
    std::uint32_t materials = 0;     // the material model (P when not 0)
    std::uint32_t pbr_textures = 0;  // 2: derived detail
    std::uint32_t transparency = 0;
    int water_quality = 0;
    bool material_maps = false;      // the material pack's maps are on
    int material_map_level = 0;
    int relief = 0;                  // relief level L
    int geometry = 0;
    int delight = 0;                 // the de-lighting level
    bool delit_chars = false;
    bool exact565 = false;
};

// What the cascade reads of the first texture.
struct TextureFacts {
    bool valid = false;
    bool opaque = false;
    bool has_cutout = false;
    bool clamp_s = false, clamp_t = false;
    std::uint64_t content_key = 0;
    bool authored = false;       // the texture has an authored material (its material view is not 0)
    float material[15] = {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, -1, -1, 0, 0};
    bool has_delit = false;      // a de-lit copy exists
    std::uint32_t pack_class() const { return std::uint32_t(material[0]); }
    std::uint32_t kind_mask() const { return std::uint32_t(material[1]); }
    std::uint32_t map_mask() const { return std::uint32_t(material[13]); }
    std::uint32_t pack_kind() const { return std::uint32_t(material[14]); }
};

// What the texture's name and effect kind say (the surfaces' name rules).
struct TextureNames {
    std::uint8_t finish = 0;
    bool luminous = false;
    bool glass = false;
    bool beacon = false;
    bool water = false;
    std::uint8_t fx_kind = 0;
};

struct SurfaceDrawFacts {
    bool writes_depth = false;   // Z
    std::uint32_t flags = 0;     // the draw constants' flags
    std::uint32_t combine_mode = 0;
    std::uint8_t blend_src = 1, blend_dst = 5;
    std::uint32_t rtclass = 0;
    int mesh_kind = 0;
    bool light_map_valid = false;
    int brightness = 0;          // the object's brightness value
    bool rt_active = false;
    float view_depth = 0;        // view depth of the batch centre
    std::uint32_t triangles = 0;
};

struct MaterialCounters {
    std::uint32_t material_packs = 0;
    std::uint32_t pack_kinds[24] = {};  // the draws with a material pack, per pack kind
    std::uint32_t delit = 0;
    std::uint32_t relief = 0;
    int displacement_budget = 0;  // the frame's budget, spent by granted displacement
};

struct MaterialResult {
    SurfaceMaterial material;
    std::uint32_t rtpad2 = 0;  // bits OR'd into rtpad2
    bool glow = false;
    bool beacon = false;
    bool beacon_uvs = false;   // uvs.xy = (1/128, 1/256)
    bool pack_applied = false;
    float matmap[4] = {};
    float mattint[4] = {};
    float pack_emission = 0;
    bool use_delit = false;
    bool relief_applied = false;
    bool displacement = false;
    float relief[4] = {};
    float rt_emission = 0;     // the emission of the ray-traced geometry record
};

// The surfaces library's base classification of a draw as the cascade's
// material (step one of the cascade): the class from the draw's blend,
// depth write, colour 0 alpha, shade mode and mean texture colour, with the
// profile of that class (`material_model`: the enhanced table).
SurfaceMaterial base_material(const scene::SceneObject& object, const scene::Mesh& mesh,
                              const surfaces::SurfaceDraw& draw, bool light_map_valid, bool material_model);

// The surfaces library's class profile table as the cascade's profile.
const MaterialProfile& surface_profile();

MaterialResult material_cascade(const SurfaceMaterial& base, const MaterialOptions& options,
                                const SurfaceDrawFacts& draw, const TextureFacts& tex, const TextureNames& names,
                                const MaterialProfile& profile, MaterialCounters& counters);

}  // namespace qel::scene_render::rules
