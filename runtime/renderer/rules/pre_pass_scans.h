// The scans between the frame begin and the object pass: the gore-stain
// memory's lifetime, the effect trackers' time, the special effects' load
// shedding and the order in which the effect, pickup, barrel, prop and
// ray-traced world scans run. The scans themselves belong to the effect,
// surface and lighting subsystems and are reached through PrePassServices,
// whose defaults do nothing (a subsystem that is not built scans nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::rules {

// The renderer's gore-stain memory: emptied when the frame's gore generation
// changes or gore is off, pruned of faded entries at most once per second of
// frame time (at once when time went back).
template <class Entry>
class GoreStainMemory {
public:
    using Faded = std::function<bool(const Entry&, float time)>;

    void begin_frame(std::uint64_t generation, int gore_level, float time, const Faded& faded) {
        if ((generation != generation_ || gore_level == 0) && !entries_.empty()) entries_.clear();
        generation_ = generation;
        if (last_prune_ > time || time - last_prune_ >= 1.0f) {
            for (auto it = entries_.begin(); it != entries_.end();)
                it = faded && faded(it->second, time) ? entries_.erase(it) : std::next(it);
            last_prune_ = time;
        }
    }
    std::unordered_map<std::uint64_t, Entry>& entries() { return entries_; }
    float last_prune() const { return last_prune_; }

private:
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t generation_ = 0;
    float last_prune_ = -std::numeric_limits<float>::infinity();
};

// The effect trackers' time: the frame time advanced by the effect test
// step for every effect frame (the step is 0 unless a test sets it).
inline float effect_tracker_time(float frame_time, std::uint32_t effect_frame_count, float test_step) {
    return frame_time + float(effect_frame_count + 1) * test_step;
}

// The special-effects engine's shed value: its override when 0 or more,
// else the share of the adaptive sample scale below 1.
float special_effects_shed(int adaptive_samples, float sample_scale, float override_value);

class PrePassServices {
public:
    virtual ~PrePassServices() = default;
    virtual void character_update_wear(const scene::GuestRam&, const scene::SceneFrame&) {}
    // The death, teleport and trap trackers, in that order, then the effect frame.
    virtual void update_trackers(const scene::GuestRam&, const scene::SceneFrame&, float /*time*/, bool /*enabled*/) {}
    virtual void fx_begin_frame(const scene::GuestRam&, const scene::SceneFrame&) {}
    virtual bool pickups_enabled() const { return false; }
    // Scans the pickup items; true when it found any.
    virtual bool pickup_scan(const scene::GuestRam&) { return false; }
    virtual int pickup_item_of(const scene::SceneObject&) const { return -1; }
    virtual void pickup_gather(const scene::SceneObject&, const scene::Mesh&, std::size_t /*object_index*/) {}
    virtual void set_pickup_scanned(bool) {}
    virtual bool special_effects_enabled() const { return false; }
    virtual float special_effects_override() const { return -1.0f; }
    virtual void set_special_effects_shed(float) {}
    virtual void spfx_scan(const scene::GuestRam&, const scene::SceneFrame&, float /*jitter_x*/, float /*jitter_y*/) {}
    virtual void scan_broken_wood_barrels(const scene::GuestRam&, float /*time*/) {}
    virtual void prop_scan_items(const scene::GuestRam&, float /*time*/) {}
    virtual bool prop_find(const scene::SceneObject&) const { return false; }
    virtual void prop_gather(const scene::SceneObject&, const scene::Mesh&) {}
    virtual void prop_note(const scene::SceneObject&, const scene::Mesh&) {}
    virtual void prop_finish() {}
    virtual void rt_world_prepass(const scene::SceneFrame&) {}
};

// The mesh of an object (the geometry cache), null when it has none.
using ObjectMesh = std::function<const scene::Mesh*(const scene::SceneObject&)>;

struct LateScanInputs {
    const scene::GuestRam* ram = nullptr;
    const scene::SceneFrame* frame = nullptr;
    float frame_time = 0;
    bool exact565 = false;
    int adaptive_samples = 0;
    float adaptive_scale = 1.0f;
    float jitter[2] = {};
    bool props = false;          // 3D pickup models on
    int props_log = 0;           // QEL_SCENE_PROPS_LOG level
    bool rt_active = false;
    int rt_world = 0;            // the RT-world mode
    bool frame_has_rt_world = false;
};

// The effect trackers and the effect frame (run after the lightning step).
void run_effect_trackers(PrePassServices& services, const scene::GuestRam& ram, const scene::SceneFrame& frame,
                         float frame_time, std::uint32_t effect_frame_count, float test_step, bool effects,
                         bool exact565);
// The pickup, special-effect, barrel, prop and RT-world scans, in that order
// (after the sky is prepared; not run when effects are off).
void run_late_scans(PrePassServices& services, const LateScanInputs& in, const ObjectMesh& mesh_of);

}  // namespace qel::scene_render::rules
