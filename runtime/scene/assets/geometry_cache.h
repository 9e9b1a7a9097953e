// GeometryCache: decoded meshes by guest header address, so each mesh is
// decoded once per level; a mesh decoded for another load of its model set
// (a new base word at the same place) is decoded anew, and the replaced one
// stays readable until the owner empties the cache. model_set_signature
// condenses the loaded model-set table into one value that changes when the
// game loads other sets.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene {

struct GeometryCache {
    uint64_t hits = 0;
    uint64_t misses = 0;
    std::unordered_map<uint32_t, std::unique_ptr<Mesh>> meshes;  // null: the decode failed
    std::vector<std::unique_ptr<Mesh>> retired;

    // The mesh of an object's selected part; null when it has none.
    const Mesh* get(const GuestRam& ram, const SceneObject& object);
    const Mesh* get(const GuestRam& ram, uint32_t model_set, uint32_t address);
    // Ends the life of every mesh handed out; the counters keep counting.
    void clear() {
        meshes.clear();
        retired.clear();
    }
};

uint64_t model_set_signature(const GuestRam& ram);

}  // namespace qel::scene
