// The geometry cache and the model-set signature.
#include "runtime/scene/assets/geometry_cache.h"

#include <algorithm>

#include "runtime/scene/assets/model_sets.h"

namespace qel::scene {

const Mesh* GeometryCache::get(const GuestRam& ram, const SceneObject& object) {
    // Part 0 means no mesh; returning here leaves the counters untouched and puts no entry in the
    // map.
    if (object.part == 0) return nullptr;
    return get(ram, object.model_set, object.part);
}

const Mesh* GeometryCache::get(const GuestRam& ram, uint32_t model_set, uint32_t address) {
    auto it = meshes.find(address);
    if (it != meshes.end()) {
        const Mesh* mesh = it->second.get();
        // A null entry counts as a hit whatever its set, so a failed decode is not tried again
        // until clear().
        if (mesh == nullptr || (mesh->set_base == model_sets::base_word(ram, model_set) && mesh->model_set == model_set)) {
            ++hits;
            return mesh;
        }
    }
    ++misses;
    auto mesh = std::make_unique<Mesh>();
    // The old mesh moves to retired before its slot is overwritten, so pointers already handed out
    // stay valid until clear().
    if (it != meshes.end() && it->second) retired.push_back(std::move(it->second));
    const bool ok = decode_lod(ram, model_set, address, *mesh);
    std::unique_ptr<Mesh>& slot = meshes[address];
    slot = ok ? std::move(mesh) : nullptr;
    return slot.get();
}

uint64_t model_set_signature(const GuestRam& ram) {
    uint64_t h = 0x14650FB0739D0383ull;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 0x100000001B3ull; };
    const uint32_t n = std::min<uint32_t>(ram.u32(ram_layout::kModelSetCount), 256);
    for (uint32_t s = 0; s < n; ++s) {
        const uint32_t name = model_sets::kNameTable + model_sets::kNameBytes * s;
        for (uint32_t i = 0; i < model_sets::kNameBytes; ++i) {
            const uint8_t c = ram.u8(name + i);
            mix(c);
            // The terminator is mixed in before the break, marking where the name ends; bytes
            // after it never affect the signature.
            if (c == 0) break;
        }
        const uint32_t base = ram.u32(ram_layout::kModelSetTable + 4 * s);
        for (int k = 0; k < 4; ++k) mix(uint8_t(base >> (8 * k)));
    }
    // The capped count goes in as two bytes because it can reach 256, which mixes as 0 then 1.
    mix(uint8_t(n & 0xFF));
    mix(uint8_t(n >> 8));
    return h;
}

}  // namespace qel::scene
