// Ray-traced registration of a drawn object: after its batches are drawn in a
// ray-traced frame its mesh and instance go to the ray-traced lighting, the
// ray-tracing world remembers it, and a ghost record keeps its instance so it
// can be re-added when the object leaves the view. Without ray tracing none
// of this runs. `Geo` is the surface draws' geometry record; the rules read
// its `rtclass` and `cutout` values. The ghost book is the caller's: any
// record type with the members of RtGhost serves.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "runtime/scene/matrix.h"

namespace qel::scene_render::rules {

// The instance rows of a transform (three rows of four).
inline std::array<float, 12> instance_rows(const scene::Mat34& m) {
    return {m[0], m[3], m[6], m[9], m[1], m[4], m[7], m[10], m[2], m[5], m[8], m[11]};
}

// Whether any of the twelve values moved by 0.001 or more (the translation
// relative to its magnitude, at least 1).
inline bool instance_moved(const std::array<float, 12>& a, const std::array<float, 12>& b) {
    for (int i = 0; i < 12; ++i) {
        const bool translation = i % 4 == 3;
        const float limit = translation ? 0.001f * std::max(std::fabs(a[i]), 1.0f) : 0.001f;
        if (!(std::fabs(a[i] - b[i]) < limit)) return true;
    }
    return false;
}

// A remembered object: its mesh, world transform and records as instanced,
// the mask and cut-outs flag it was instanced with, the frame it was last
// drawn in, how many refreshes in a row it kept still, and its node.
template <class Geo>
struct RtGhost {
    const void* mesh = nullptr;
    scene::Mat34 transform = scene::kMatIdentity;
    std::vector<Geo> records;
    std::uint8_t mask = 1;
    std::uint8_t alpha = 0;
    std::uint64_t last_seen = 0;
    std::uint32_t still_frames = 0;
    std::uint32_t node = 0;
};

template <class Geo>
class RtServices {
public:
    virtual ~RtServices() = default;
    virtual bool has_mesh(const void* mesh) const = 0;
    virtual bool add_mesh(const void* mesh) = 0;
    virtual void add_instance(const void* mesh, const std::array<float, 12>& rows, std::span<const Geo> records,
                              std::uint8_t mask, bool cutouts) = 0;
    virtual void world_remember(bool /*cutouts*/, bool /*appended*/) {}
    virtual void debug_note(std::uint32_t /*node*/) {}
};

struct RtObjectFacts {
    std::uint64_t key = 0;            // object word 0 << 32 | word 1
    std::uint32_t node = 0;
    const void* mesh = nullptr;
    scene::Mat34 world{};             // into the world: what the ghost keeps
    scene::Mat34 traced = scene::kMatIdentity;  // into the space the frame is traced in
    std::size_t batch_count = 0;      // the GPU mesh's batches
    bool frame_object = true;         // an object of the frame (not an appended world object)
    bool light_carrying = false;      // the object pass's second mark
    int world_mode = 0;               // RT-world mode
    bool frame_has_world_list = false;
    bool debug_list = false;
    std::uint64_t frame_number = 0;
};

constexpr std::size_t kMaxGhosts = 4096;

// Registers one drawn object; false when nothing was registered (the
// records written differ from the mesh's batches, or its mesh structure
// cannot be made this frame).
template <class Geo, class Ghost>
bool register_traced(const RtObjectFacts& o, std::span<Geo> records, RtServices<Geo>& rt,
                     std::unordered_map<std::uint64_t, Ghost>& ghosts) {
    if (records.size() != o.batch_count) return false;
    if (!rt.has_mesh(o.mesh) && !rt.add_mesh(o.mesh)) return false;
    const std::array<float, 12> rows = instance_rows(o.traced);
    if (o.light_carrying) {
        for (Geo& g : records) g.cutout = std::max(g.cutout, 2.0f);
        rt.add_instance(o.mesh, rows, records, 8, true);
        return true;
    }
    const bool cutouts = std::any_of(records.begin(), records.end(), [](const Geo& g) { return g.cutout > 0; });
    const std::uint8_t mask =
        std::any_of(records.begin(), records.end(), [](const Geo& g) { return g.rtclass != 1.0f; }) ? 2 : 1;
    rt.add_instance(o.mesh, rows, records, mask, cutouts);
    if (o.world_mode >= 1) rt.world_remember(cutouts, !o.frame_object);
    if (o.debug_list) rt.debug_note(o.node);
    // The size test comes first: a full book neither grows nor refreshes.
    if (o.frame_object && (o.world_mode == 0 || !o.frame_has_world_list) && ghosts.size() < kMaxGhosts) {
        Ghost& g = ghosts[o.key];
        const bool still = g.mesh == o.mesh && !instance_moved(instance_rows(g.transform), instance_rows(o.world));
        g.still_frames = still ? g.still_frames + 1 : 0;
        g.mesh = o.mesh;
        g.transform = o.world;
        g.records.assign(records.begin(), records.end());
        g.mask = mask;
        g.alpha = cutouts ? 1 : 0;
        g.last_seen = o.frame_number;
        g.node = o.node;
    }
    return true;
}

// The registration with a ghost book of its own.
template <class Geo>
class RtRegistration {
public:
    bool register_object(const RtObjectFacts& o, std::span<Geo> records, RtServices<Geo>& rt) {
        return register_traced(o, records, rt, ghosts_);
    }
    std::unordered_map<std::uint64_t, RtGhost<Geo>>& ghosts() { return ghosts_; }

private:
    std::unordered_map<std::uint64_t, RtGhost<Geo>> ghosts_;
};

}  // namespace qel::scene_render::rules
