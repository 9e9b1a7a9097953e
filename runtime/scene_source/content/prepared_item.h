// One prepared capture as the preparation worker hands it to the presenter
// thread: the captured frame, its timing and hand-over counters, the RAM
// slot holding its guest RAM, and the content (textures, light maps and
// meshes) the renderer still lacks, ready for adoption.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/scene/scene_frame.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "runtime/scene_source/source_api.h"

namespace qel::scene_source {

// The HUD texture aliases in force at one capture, shared read-only.
using HudAliasMap = textures::HudAliasMap;

struct PreparedTex {
    bool is_lightmap = false;
    std::uint32_t texture = 0;
    std::uint32_t lightmap_set = 0, lightmap_record = 0;
    std::uint32_t texture_word = 0;
    PreparedTexturePtr prepared;
    std::int16_t palette = -1;
    std::uint8_t mode_bits = 0;
};

struct MeshAdoption {
    std::uint32_t address = 0;
    std::unique_ptr<scene::Mesh> mesh;  // null: the part has no mesh
};

struct Item {
    std::uint64_t revision = 0;
    scene::SceneFrame frame;
    std::uint64_t seq = 0;
    std::uint64_t a_published = 0;
    std::uint64_t system_swaps = 0;
    std::uint64_t swaps_at_capture = 0;
    std::uint32_t vbl = 0, gaps = 0, replaced = 0, present_vbl = 0;
    std::int64_t capture_ns = 0;
    std::uint32_t capture_cost_ns = 0;
    std::int32_t slot = -1;  // -1: content only
    bool flush = false;
    std::shared_ptr<const HudAliasMap> aliases;
    double prep_ms = 0.0;
    double ready_age_ms = 0.0;
    std::vector<PreparedTex> adoptions;
    std::vector<MeshAdoption> meshes;
};

// Hands an item's content to the renderer in order (textures and light
// maps, then meshes) and empties both lists; returns how many entries.
std::uint32_t adopt(Item& item, SceneRendererApi& renderer);

// Empties `cache` whole when adding `adding` entries would take it past
// `limit` entries (no partial eviction); true when it was emptied.
template <class Map>
bool empty_when_full(Map& cache, std::size_t adding, std::size_t limit) {
    if (!cache.empty() && cache.size() + adding > limit) {
        cache.clear();
        return true;
    }
    return false;
}
// The prepared-texture and light-map caches hold at most this many entries.
constexpr std::size_t kCacheLimit = 30000;

}  // namespace qel::scene_source
