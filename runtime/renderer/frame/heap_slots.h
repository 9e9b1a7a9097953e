// The scene renderer's shader-resource heap: the slot of every view it
// places at a fixed slot, by name, and the blocks the passes own. No two
// blocks may share a slot: a pass that writes its view into another's slot
// makes the other read a view of the wrong kind (a buffer where a texture
// is read), which a device may not survive. The table below is checked at
// compile time.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel::scene_render::heap_slot {

// The frame's own targets and the maps every draw may bind.
constexpr std::uint32_t kFlatRipples = 0;
constexpr std::uint32_t kDestinationCopy = 1;
constexpr std::uint32_t kColour = 2;  // the resolve when multisampled
constexpr std::uint32_t kMotion = 3;
constexpr std::uint32_t kDepth = 4;
constexpr std::uint32_t kAccumulation = 5;
constexpr std::uint32_t kArcadeColour = 6;
constexpr std::uint32_t kArcadeDestinationCopy = 7;
constexpr std::uint32_t kArcadeBase = 8;
constexpr std::uint32_t kArcadeRatio = 9;
constexpr std::uint32_t kArcadeSmoothRatio = 10;
constexpr std::uint32_t kRtGbuffer = 11;
constexpr std::uint32_t kRtAlbedo = 12;
constexpr std::uint32_t kRtMaterial = 13;
constexpr std::uint32_t kBloomA = 14;
constexpr std::uint32_t kBloomB = 15;
constexpr std::uint32_t kNeutralMaps = 16;  // four: normal, roughness, height, albedo
constexpr std::uint32_t kWaterColour = 20;
constexpr std::uint32_t kWaterSurface = 21;
constexpr std::uint32_t kWaterDepthCopy = 22;
constexpr std::uint32_t kWaterReflection = 23;
constexpr std::uint32_t kWaterRefraction = 24;
constexpr std::uint32_t kWaterGeometry = 25;
constexpr std::uint32_t kRtWater = 26;  // the traced water's two unordered-access views
constexpr std::uint32_t kSoftDepthCopy = 28;
constexpr std::uint32_t kSecondNeutralMaps = 29;  // neutral maps 1 to 3 again

// The blocks past them.
constexpr std::uint32_t kTextures = 32, kTextureEnd = 16180;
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
    {"flat ripples", kFlatRipples, 1},
    {"destination copy", kDestinationCopy, 1},
    {"colour", kColour, 1},
    {"motion", kMotion, 1},
    {"depth", kDepth, 1},
    {"accumulation", kAccumulation, 1},
    {"arcade colour", kArcadeColour, 1},
    {"arcade destination copy", kArcadeDestinationCopy, 1},
    {"arcade base", kArcadeBase, 1},
    {"arcade ratio", kArcadeRatio, 1},
    {"arcade smooth ratio", kArcadeSmoothRatio, 1},
    {"rt gbuffer", kRtGbuffer, 1},
    {"rt albedo", kRtAlbedo, 1},
    {"rt material", kRtMaterial, 1},
    {"bloom a", kBloomA, 1},
    {"bloom b", kBloomB, 1},
    {"neutral maps", kNeutralMaps, 4},
    {"water colour", kWaterColour, 1},
    {"water surface", kWaterSurface, 1},
    {"water depth copy", kWaterDepthCopy, 1},
    {"water reflection", kWaterReflection, 1},
    {"water refraction", kWaterRefraction, 1},
    {"water geometry", kWaterGeometry, 1},
    {"traced water", kRtWater, 2},
    {"soft depth copy", kSoftDepthCopy, 1},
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

}  // namespace qel::scene_render::heap_slot
