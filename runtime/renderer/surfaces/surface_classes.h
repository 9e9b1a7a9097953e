// The surface of a textured draw: what its texture depicts (the finish,
// decided from the texture's name) and its material class with the profile
// values of that class (decided from how the draw is blended and shaded and
// from the texture's mean colour).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::surfaces {

enum class TextureFinish : std::uint32_t {
    none = 0,
    stone = 1,
    foliage = 2,
    timber = 3,
    metal = 4,
    fabric = 5,
    flesh = 6,
    liquid = 7,
    vapour = 8,
};

enum class MaterialClass : std::uint32_t {
    none = 0,
    lightmapped_world = 1,
    lit_surface = 2,
    prelit_surface = 3,
    emissive_effect = 4,
    transparent_surface = 5,
    smoke = 6,
    reflective_metal = 7,
    water = 8,
    glass = 9,
};

// The inputs of a draw's classification. Blend codes: 0 zero, 1 source alpha,
// 2 colour, 3 destination alpha, 4 one, 5 one minus source alpha.
struct SurfaceDraw {
    std::uint8_t blend_src = 1;
    std::uint8_t blend_dst = 5;
    std::uint8_t depth_write = 1;
    float alpha = 1.0f;
    std::int32_t shade_mode = 0;
    float average_color[3] = {0.5f, 0.5f, 0.5f};
};

struct SurfaceMaterial {
    MaterialClass material_class = MaterialClass::none;
    float roughness = 1.0f;
    float metallic = 0.0f;
    float emission = 0.0f;
    float opacity = 1.0f;
    std::int32_t lighting_kind = 0;
    std::uint8_t conservative = 1;
};

// The object flag that marks an additively blended object.
constexpr std::uint32_t kAdditiveObjectFlag = 0x00800000u;

TextureFinish texture_finish(std::string_view name);

SurfaceMaterial classify_surface(const scene::SceneObject& object, const scene::Mesh& mesh, const SurfaceDraw& draw,
                                 bool lightmapped, bool enhanced);

// The profile row of a class; a class above 9 gives the conservative row 0.
SurfaceMaterial material_profile_for(MaterialClass cls, bool enhanced);
// `material` with its profile fields taken from its class's row; the class and
// the emission are kept.
SurfaceMaterial material_profile_for(const SurfaceMaterial& material, bool enhanced);

bool valid_surface_material(const SurfaceMaterial& material);

// "unknown" for any value outside 1..9.
const char* material_class_name(MaterialClass cls);

// The finish and luminous flag of every texture, cached per texture set (the
// upper 16 bits of a texture id). Frame thread only; no lock.
class FinishCache {
public:
    // The names of one texture set in index order; empty when not readable.
    using NamesOf = std::function<std::vector<std::string>(std::uint32_t set)>;
    using Luminous = std::function<bool(std::string_view name)>;

    FinishCache(NamesOf names, Luminous luminous) : names_(std::move(names)), luminous_(std::move(luminous)) {}

    // (none, false) for the id 0xFFFFFFFF, without a name source, or for an
    // index beyond its set's names.
    std::pair<TextureFinish, bool> finish_for(std::uint32_t texture_id);
    void clear() { sets_.clear(); }
    std::size_t cached_sets() const { return sets_.size(); }

private:
    NamesOf names_;
    Luminous luminous_;
    std::unordered_map<std::uint32_t, std::vector<std::pair<TextureFinish, bool>>> sets_;
};

}  // namespace qel::scene_render::surfaces
