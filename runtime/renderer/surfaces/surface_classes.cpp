/*
 * Turns a texture name into a finish, and a draw's blend state, depth write, shade mode and mean
 * colour into a material class with profile values. The finish comes from a substring search
 * through an ordered word table. The class comes from a chain of tests in classify_surface, which
 * then copies that class's row from one of two tables. Both tables are indexed by the numeric
 * class value, so their rows must follow the enum's order. FinishCache runs the name search when a
 * texture set is first asked for and answers later lookups from memory.
 */
#include "runtime/renderer/surfaces/surface_classes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qel::scene_render::surfaces {
namespace {

struct FinishWord {
    const char* word;
    TextureFinish finish;
};

using F = TextureFinish;
// Searched in order; the first word found anywhere in the name decides, so
// the order settles overlaps (MOSSWALL is foliage, SMOKESTONE vapour).
constexpr FinishWord kFinishWords[] = {
    {"RAIN", F::vapour},      {"MIST", F::vapour},     {"MYST", F::vapour},      {"HAZE", F::vapour},
    {"HAZY", F::vapour},      {"FOG", F::vapour},      {"CLOUD", F::vapour},     {"STEAM", F::vapour},
    {"SMOKE", F::vapour},     {"LIGHTRAY", F::vapour}, {"DRIP", F::vapour},      {"GRASS", F::foliage},
    {"LEAF", F::foliage},     {"LEAVES", F::foliage},  {"MOSS", F::foliage},     {"VINE", F::foliage},
    {"OVERGRO", F::foliage},  {"BUSH", F::foliage},    {"FERN", F::foliage},     {"IVY", F::foliage},
    {"SHRUB", F::foliage},    {"HEDGE", F::foliage},   {"BARK", F::timber},      {"WOOD", F::timber},
    {"PLANK", F::timber},     {"TIMBER", F::timber},   {"TREE", F::timber},      {"LOG", F::timber},
    {"CRATE", F::timber},     {"BARREL", F::timber},   {"DECK", F::timber},      {"BEAM", F::timber},
    {"STONE", F::stone},      {"ROCK", F::stone},      {"BRICK", F::stone},      {"COBBLE", F::stone},
    {"MARBLE", F::stone},     {"GRAVEL", F::stone},    {"CLIFF", F::stone},      {"TILE", F::stone},
    {"CHECKER", F::stone},    {"BUTTRESS", F::stone},  {"CREVASSE", F::stone},   {"PILLAR", F::stone},
    {"SLAB", F::stone},       {"GRANITE", F::stone},   {"SLATE", F::stone},      {"WALL", F::stone},
    {"IRON", F::metal},       {"CHAIN", F::metal},     {"METAL", F::metal},      {"STEEL", F::metal},
    {"ARMOR", F::metal},      {"CHAINMAIL", F::metal}, {"GOLD", F::metal},       {"SILVER", F::metal},
    {"CHROME", F::metal},     {"BRASS", F::metal},     {"BRONZE", F::metal},     {"COPPER", F::metal},
    {"SWORD", F::metal},      {"SHIELD", F::metal},    {"BLADE", F::metal},      {"GRATE", F::metal},
    {"CLOTH", F::fabric},     {"LEATHER", F::fabric},  {"FUR", F::fabric},       {"FLAG", F::fabric},
    {"BANNER", F::fabric},    {"TENT", F::fabric},     {"SAIL", F::fabric},      {"AWNING", F::fabric},
    {"ROPE", F::fabric},      {"CARPET", F::fabric},   {"RUG", F::fabric},       {"TAPESTRY", F::fabric},
    {"FLESH", F::flesh},      {"SKIN", F::flesh},      {"BLOOD", F::liquid},     {"WATER", F::liquid},
    {"RIVER", F::liquid},     {"MARSH", F::liquid},    {"SEA", F::liquid},       {"MURKY", F::liquid},
    {"POOL", F::liquid},      {"POND", F::liquid},     {"STREAM", F::liquid},    {"FOUNTAIN", F::liquid},
};
// Pins the table's length: adding or dropping a word has to change this number as well.
static_assert(std::size(kFinishWords) == 88);

using C = MaterialClass;
constexpr SurfaceMaterial row(C c, float rough, float metal, float emission, float opacity, int kind, int cons) {
    return SurfaceMaterial{c, rough, metal, emission, opacity, kind, static_cast<std::uint8_t>(cons)};
}

// Row i has to describe class value i, because material_profile_for indexes without comparing the
// stored class. Roughness stays 1 and metallic 0 throughout; the emissive row alone has emission 1
// and opacity 0.
constexpr std::array<SurfaceMaterial, 10> kConservativeProfiles = {
    row(C::none, 1.0f, 0, 0, 1.0f, 0, 1),
    row(C::lightmapped_world, 1.0f, 0, 0, 1.0f, 2, 1),
    row(C::lit_surface, 1.0f, 0, 0, 1.0f, 1, 1),
    row(C::prelit_surface, 1.0f, 0, 0, 1.0f, 2, 1),
    row(C::emissive_effect, 1.0f, 0, 1.0f, 0, 2, 1),
    row(C::transparent_surface, 1.0f, 0, 0, 1.0f, 1, 1),
    row(C::smoke, 1.0f, 0, 0, 1.0f, 1, 1),
    row(C::reflective_metal, 1.0f, 0, 0, 1.0f, 1, 1),
    row(C::water, 1.0f, 0, 0, 1.0f, 1, 1),
    row(C::glass, 1.0f, 0, 0, 1.0f, 1, 1),
};

// Same row order and lighting kinds as the conservative table. The `none` row is identical in both
// and keeps its conservative flag at 1, while the other rows clear it.
constexpr std::array<SurfaceMaterial, 10> kEnhancedProfiles = {
    row(C::none, 1.0f, 0, 0, 1.0f, 0, 1),
    row(C::lightmapped_world, 0.86f, 0, 0, 1.0f, 2, 0),
    row(C::lit_surface, 0.74f, 0, 0, 1.0f, 1, 0),
    row(C::prelit_surface, 0.82f, 0, 0, 1.0f, 2, 0),
    row(C::emissive_effect, 0.72f, 0, 1.0f, 0, 2, 0),
    row(C::transparent_surface, 0.32f, 0, 0, 0.75f, 1, 0),
    row(C::smoke, 1.0f, 0, 0, 0.5f, 1, 0),
    row(C::reflective_metal, 0.30f, 0.86f, 0, 1.0f, 1, 0),
    row(C::water, 0.12f, 0, 0, 1.0f, 1, 0),
    row(C::glass, 0.10f, 0, 0, 0.25f, 1, 0),
};

// True for "WAT" followed by nothing but digits: "WAT12" passes and "WATCH" fails. Bare "WAT"
// passes too, since all_of is true on an empty range.
bool wat_digits(std::string_view name) {
    if (name.substr(0, 3) != "WAT") return false;
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool in_unit(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

}  // namespace

TextureFinish texture_finish(std::string_view name) {
    // The match is case-sensitive and ignores word boundaries, so a new short word can capture
    // longer names that merely contain it.
    for (const FinishWord& w : kFinishWords)
        if (name.find(w.word) != std::string_view::npos) return w.finish;
    // Reached only when no table word matched, so LAKEROCK has already left as stone.
    if (name.find("LAKE") != std::string_view::npos || wat_digits(name)) return TextureFinish::liquid;
    return TextureFinish::none;
}

SurfaceMaterial material_profile_for(MaterialClass cls, bool enhanced) {
    const auto index = static_cast<std::uint32_t>(cls);
    // The unsigned cast lets this one comparison reject any value outside the tables before it is
    // used as an index.
    if (index > 9) return kConservativeProfiles[0];
    return enhanced ? kEnhancedProfiles[index] : kConservativeProfiles[index];
}

SurfaceMaterial material_profile_for(const SurfaceMaterial& material, bool enhanced) {
    SurfaceMaterial out = material;
    // A class above 9 takes row 0's values here but stays in `out` unchanged. Emission is left out
    // of the copy because classify_surface may have derived it from the object.
    const SurfaceMaterial profile = material_profile_for(material.material_class, enhanced);
    out.roughness = profile.roughness;
    out.metallic = profile.metallic;
    out.opacity = profile.opacity;
    out.lighting_kind = profile.lighting_kind;
    out.conservative = profile.conservative;
    return out;
}

bool valid_surface_material(const SurfaceMaterial& m) {
    // Range ends are inclusive, and NaN or infinity in any of the four floats fails.
    return static_cast<std::uint32_t>(m.material_class) <= 9 && m.lighting_kind >= 0 && m.lighting_kind <= 2 &&
           in_unit(m.roughness) && in_unit(m.metallic) && in_unit(m.opacity) && std::isfinite(m.emission) &&
           m.emission >= 0.0f && m.emission <= 16.0f;
}

const char* material_class_name(MaterialClass cls) {
    static constexpr const char* kNames[] = {"unknown",   "lightmapped_world",   "lit_surface",
                                             "prelit_surface", "emissive_effect", "transparent_surface",
                                             "smoke",     "reflective_metal",    "water",
                                             "glass"};
    const auto index = static_cast<std::uint32_t>(cls);
    return index <= 9 ? kNames[index] : kNames[0];
}

SurfaceMaterial classify_surface(const scene::SceneObject& object, const scene::Mesh& mesh, const SurfaceDraw& d,
                                 bool lightmapped, bool enhanced) {
    const bool additive_model = (object.flags & kAdditiveObjectFlag) != 0 && mesh.encoding == 0;
    const float r = d.average_color[0], g = d.average_color[1], b = d.average_color[2];
    const float hi = std::max({r, g, b}), lo = std::min({r, g, b});
    // Nearly neutral and not bright: (0.5, 0.55, 0.58) has a spread of 0.08 and a peak of 0.58, so
    // it counts as grey.
    const bool grey = hi - lo <= 0.1f && hi <= 0.62f;
    // Blue must lead red by 24% and green by 5% and not be too dark. For (0.2, 0.3, 0.4), 0.4
    // exceeds 0.248, 0.24 and 0.315, so it passes.
    const bool blue_tint = b > 1.24f * r && b > 0.24f && b > 1.05f * g;
    // The light map outranks the shade mode. A mode outside 1..4 without a light map gives `none`,
    // whose row is conservative in both tables.
    const auto opaque_pick = [&] {
        if (lightmapped) return C::lightmapped_world;
        if (d.shade_mode == 1 || d.shade_mode == 3) return C::lit_surface;
        if (d.shade_mode == 2 || d.shade_mode == 4) return C::prelit_surface;
        return C::none;
    };

    C cls;
    // The first matching test decides, so the order matters. A default SurfaceDraw (source 1,
    // destination 5, depth write, alpha 1) falls to the second test and takes the opaque pick;
    // with alpha 0.5 it would be transparent. Water and glass need depth write off, and water is
    // tried before glass.
    if ((d.blend_src == 1 && d.blend_dst == 4) || (d.blend_src == 4 && d.blend_dst == 1))
        cls = C::emissive_effect;
    else if (d.blend_dst == 5 && d.depth_write)
        cls = additive_model ? C::emissive_effect : d.alpha >= 0.999f ? opaque_pick() : C::transparent_surface;
    else if (d.blend_src == 2 && d.blend_dst == 0)
        cls = C::smoke;
    else if (additive_model)
        cls = C::emissive_effect;
    else if (d.blend_dst == 5 && !d.depth_write && blue_tint)
        cls = C::water;
    else
        cls = grey && !d.depth_write ? C::glass : C::transparent_surface;

    SurfaceMaterial out = material_profile_for(cls, enhanced);
    // Replaces the row's fixed emission with one from the object: node_0e of 0 gives 0.5 and 255
    // gives 1.5.
    if (cls == C::emissive_effect)
        out.emission = std::clamp(static_cast<float>(object.node_0e) / 255.0f + 0.5f, 0.5f, 2.0f);
    return out;
}

std::pair<TextureFinish, bool> FinishCache::finish_for(std::uint32_t texture_id) {
    if (texture_id == 0xFFFFFFFFu || !names_) return {TextureFinish::none, false};
    const std::uint32_t set = texture_id >> 16;
    auto found = sets_.find(set);
    if (found == sets_.end()) {
        // The empty entry goes in before the names are read, so a set that yields no names is
        // remembered as empty and not asked for again until clear().
        found = sets_.emplace(set, std::vector<std::pair<TextureFinish, bool>>{}).first;
        for (const std::string& name : names_(set))
            found->second.emplace_back(texture_finish(name), luminous_ ? luminous_(name) : false);
    }
    // The id 0x00030002 means set 3, index 2; the index relies on the names being stored in the
    // order the source returned them.
    const std::uint32_t index = texture_id & 0xFFFFu;
    if (index >= found->second.size()) return {TextureFinish::none, false};
    return found->second[index];
}

}  // namespace qel::scene_render::surfaces
