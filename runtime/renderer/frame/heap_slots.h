// The scene renderer's descriptor slots by name: the render-target and
// depth views of its targets, and its shader-resource heap (every view it
// places at a fixed slot and the blocks the passes own). The device objects
// write the views into these slots and the passes and plugs read them by
// name. No two blocks of the shader-resource heap may share a slot: a pass
// that writes its view into another's slot makes the other read a view of
// the wrong kind (a buffer where a texture is read), which a device may not
// survive. The table below is checked at compile time.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel::scene_render {

// The render-target views.
enum class Rtv : std::uint32_t {
    colour,
    motion,
    accumulation,
    arcade_colour,
    arcade_ratio,
    arcade_smooth_ratio,
    rt_gbuffer,
    rt_albedo,
    rt_material,
    bloom_a,
    bloom_b,
    water_colour,
    water_surface,
    water_geometry,
    soft_depth_copy,
    arcade_destination_copy,
    count
};

// The depth views.
enum class Dsv : std::uint32_t {
    scene,
    arcade,
    layer,            // the 2D layer's own depth
    scene_read_only,  // the scene depth, read-only, for tests against it while it is read
    count
};

// The frame's own targets and the maps every draw may bind in the
// shader-resource heap: one view each.
enum class Srv : std::uint32_t {
    flat_ripples = 0,
    destination_copy = 1,
    colour = 2,  // the resolve when multisampled
    motion = 3,
    depth = 4,
    accumulation = 5,
    arcade_colour = 6,
    arcade_destination_copy = 7,
    arcade_base = 8,
    arcade_ratio = 9,
    arcade_smooth_ratio = 10,
    rt_gbuffer = 11,
    rt_albedo = 12,
    rt_material = 13,
    bloom_a = 14,
    bloom_b = 15,
    water_colour = 20,
    water_surface = 21,
    water_depth_copy = 22,
    water_reflection = 23,
    water_refraction = 24,
    water_geometry = 25,
    soft_depth_copy = 28,
};

constexpr std::uint32_t slot(Rtv s) { return std::uint32_t(s); }
constexpr std::uint32_t slot(Dsv s) { return std::uint32_t(s); }
constexpr std::uint32_t slot(Srv s) { return std::uint32_t(s); }

namespace heap_slot {

// The maps and views kept in runs of slots.
constexpr std::uint32_t kNeutralMaps = 16;  // four: normal, roughness, height, albedo
constexpr std::uint32_t kRtWater = 26;      // the traced water's two unordered-access views
constexpr std::uint32_t kSecondNeutralMaps = 29;  // neutral maps 1 to 3 again

// The blocks past them.
constexpr std::uint32_t kTextures = 32, kTextureEnd = 16180;
constexpr std::uint32_t kTextureCount = kTextureEnd - kTextures;  // the texture cache's views
constexpr std::uint32_t kRipples = 16180;  // views a and b, then their unordered views
constexpr std::uint32_t kSpfxLayers = 16184, kSpfxLayerCount = 64;
constexpr std::uint32_t kSky = 16248, kSkyCount = 24;
constexpr std::uint32_t kFog = 16272, kFogCount = 32;
constexpr std::uint32_t kRtLighting = 16304, kRtLightingCount = 72;
constexpr std::uint32_t kExposure = 16376, kExposureCount = 5;
constexpr std::uint32_t kFxPool = 16381;  // the effect particle pool's unordered view
constexpr std::uint32_t kRtVolume = 16384, kRtVolumeCount = 32;
constexpr std::uint32_t kCount = 16416;

struct Block {
    std::string_view name;
    std::uint32_t first, count;
};

inline constexpr Block kBlocks[] = {
    {"flat ripples", slot(Srv::flat_ripples), 1},
    {"destination copy", slot(Srv::destination_copy), 1},
    {"colour", slot(Srv::colour), 1},
    {"motion", slot(Srv::motion), 1},
    {"depth", slot(Srv::depth), 1},
    {"accumulation", slot(Srv::accumulation), 1},
    {"arcade colour", slot(Srv::arcade_colour), 1},
    {"arcade destination copy", slot(Srv::arcade_destination_copy), 1},
    {"arcade base", slot(Srv::arcade_base), 1},
    {"arcade ratio", slot(Srv::arcade_ratio), 1},
    {"arcade smooth ratio", slot(Srv::arcade_smooth_ratio), 1},
    {"rt gbuffer", slot(Srv::rt_gbuffer), 1},
    {"rt albedo", slot(Srv::rt_albedo), 1},
    {"rt material", slot(Srv::rt_material), 1},
    {"bloom a", slot(Srv::bloom_a), 1},
    {"bloom b", slot(Srv::bloom_b), 1},
    {"neutral maps", kNeutralMaps, 4},
    {"water colour", slot(Srv::water_colour), 1},
    {"water surface", slot(Srv::water_surface), 1},
    {"water depth copy", slot(Srv::water_depth_copy), 1},
    {"water reflection", slot(Srv::water_reflection), 1},
    {"water refraction", slot(Srv::water_refraction), 1},
    {"water geometry", slot(Srv::water_geometry), 1},
    {"traced water", kRtWater, 2},
    {"soft depth copy", slot(Srv::soft_depth_copy), 1},
    {"second neutral maps", kSecondNeutralMaps, 3},
    {"textures", kTextures, kTextureEnd - kTextures},
    {"ripples", kRipples, 4},
    {"effect layers", kSpfxLayers, kSpfxLayerCount},
    {"sky", kSky, kSkyCount},
    {"fog", kFog, kFogCount},
    {"traced lighting", kRtLighting, kRtLightingCount},
    {"exposure", kExposure, kExposureCount},
    {"effect particle pool", kFxPool, 1},
    {"traced volume", kRtVolume, kRtVolumeCount},
    // Unused slots, listed so that the blocks cover the heap.
    {"free", 16382, 2},
};

// Whether the named blocks cover [0, kCount) without sharing a slot.
constexpr bool blocks_tile_the_heap() {
    std::uint32_t covered = 0;
    for (const Block& a : kBlocks) {
        if (a.first + a.count > kCount) return false;
        for (const Block& b : kBlocks)
            if (&a != &b && a.first < b.first + b.count && b.first < a.first + a.count) return false;
        covered += a.count;
    }
    return covered == kCount;
}
static_assert(blocks_tile_the_heap(), "the heap's blocks share no slot and cover the heap");

}  // namespace heap_slot
}  // namespace qel::scene_render
