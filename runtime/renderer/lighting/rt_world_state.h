// The ray-tracing world on the renderer's side: the objects of the frame's
// world list become extra ray-tracing instances, reusing the geometry
// records remembered from earlier frames and asking the object loop to
// build the missing ones at a bounded rate; remembered geometry unused for
// long is forgotten. The acceleration structures are reached through the
// narrow WorldInstances interface (AccelWorldInstances puts the ray-traced
// lighting's own structures behind it).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/frame/view_state.h"
#include "runtime/renderer/lighting/rt_world.h"
#include "runtime/rt/accel.h"
#include "runtime/rt/geometry.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

class WorldInstances {
public:
    virtual ~WorldInstances() = default;
    // Whether the acceleration structures hold a bottom-level structure for a mesh.
    virtual bool has_blas(const void* mesh) const = 0;
    // `object_to_view`: three rows of four floats.
    virtual void add_instance(const void* mesh, const float object_to_view[12], const rt::GeoRecord* records,
                              uint32_t count, uint8_t mask, uint8_t alpha) = 0;
};

// The ray-traced lighting's acceleration structures as world instances.
class AccelWorldInstances : public WorldInstances {
public:
    explicit AccelWorldInstances(rt::AccelStructures& accel) : accel_(accel) {}
    bool has_blas(const void* mesh) const override { return accel_.find(mesh) != nullptr; }
    void add_instance(const void* mesh, const float object_to_view[12], const rt::GeoRecord* records,
                      uint32_t count, uint8_t mask, uint8_t alpha) override {
        accel_.add_instance(mesh, object_to_view, records, count, mask, alpha != 0);
    }

private:
    rt::AccelStructures& accel_;
};

class RtWorldState {
public:
    struct Entry {
        const void* mesh = nullptr;
        std::vector<rt::GeoRecord> records;
        uint8_t mask = 1;
        uint8_t alpha = 0;
        uint8_t changing = 0;
        uint8_t animated = 0;
        uint64_t built = 0;
        uint64_t last_used = 0;
        uint32_t generation = 0;
        uint32_t look = 0;
    };

    int mode = 1;
    float radius = 140;
    uint32_t budget = 1536;
    uint32_t idle_frames = 1200;
    uint32_t max_entries = 6144;
    std::unordered_map<uint64_t, Entry> res;
    std::unordered_map<uint64_t, uint64_t> pending;
    std::vector<scene::SceneObject> draw;  // this frame's build requests
    std::vector<uint64_t> frame_keys;
    std::vector<uint8_t> done;
    uint32_t generation = 1;
    uint64_t bytes = 0;
    uint32_t hits = 0, builds = 0, kept = 0, over = 0, deferred = 0;

    // Mode and limits from the mode table.
    void configure(int world_mode, float world_radius);
    // Before the object loop, for a frame with a world list.
    void prepass(const scene::SceneFrame& frame, const ViewState& view, float aspect, uint64_t frame_number,
                 WorldInstances& instances, std::vector<uint32_t>* churn_ids = nullptr);
    // After an object's instance was added in the object loop; `records`
    // are the records the loop just produced for it.
    void remember(const scene::SceneObject& object, const void* mesh, bool alpha, bool requested,
                  const rt::GeoRecord* records, uint32_t count, bool changing, bool animated, uint64_t frame_number);
    // Every 64th frame: forgets idle entries and expired requests.
    void sweep(uint64_t frame_number);
    // The renderer's cache flush: every entry becomes stale.
    void flush() {
        ++generation;
        bytes = 0;
    }
};

}  // namespace qel::scene_render
