// The ray-tracing world: level objects the game did not draw but that lie
// near the camera or could throw a shadow into the view. The capture side
// keeps a distance-sorted list of them in each frame (collect_rt_world);
// the renderer turns them into extra ray-tracing instances. This holds the
// capture side and the geometry both sides share: the options, the key
// light for the shadow sweeps, the view region and its relevance test, and
// the keys of an object.
#pragma once

#include <cstdint>

#include "runtime/platform/options/renderer_record.h"
#include "runtime/renderer/driver/scene_driver.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

// `option` when it is 0 or above (at most 2), else the mode of the
// QEL_SCENE_RT_WORLD of `record`, the renderer record the renderer was
// built with (near when unset).
int rt_world_mode(int option, const RendererRecord& record);
// QEL_SCENE_RT_WORLD_RADIUS, read at each call: 140 unless 20..5000.
float rt_world_default_radius();

// The numbers that follow from a mode (mode 0 uses the near column).
struct RtWorldLimits {
    float capture_radius = 0;     // handed to collect_rt_world (0: no list)
    uint32_t list_size = 0;       // most objects kept in a frame's list
    uint32_t budget = 0;          // renderer instance budget
    uint32_t blas_cap = 0;        // cap on bottom-level structures
    uint32_t idle_frames = 0;     // before a remembered entry is forgotten
    uint32_t max_entries = 0;     // most remembered entries
};
// `traced`: ray-traced lighting, indirect light or path tracing is on.
RtWorldLimits rt_world_limits(int mode, float radius, bool traced);

namespace rtw {

// The tuning values, each read once (unset, empty or out of range: default).
float margin_ratio();  // 0.15
float far_ratio();     // 1.6
float reach_k();       // 1.0
float sweep_k();       // 6.0

struct Region {
    float near_radius = 0;
    float margin = 0;
    float far = 0;
    float reach_k = 0;
    float tan_left = 0, tan_right = 0, tan_bottom = 0, tan_top = 0;
    float cos_left = 1, cos_right = 1, cos_bottom = 1, cos_top = 1;
    float light[3] = {};
    float sweep_cap = 0;
    float sweep_base = 0;
    float sweep_k = 6.0f;
};

// The key light for the shadow sweeps, in view space: the light turned by
// the view, pulled onto a cone of about 55 degrees around the up axis; the
// up axis itself when the light gives no direction.
void key_light_view(const float light[3], const scene::Mat34& w2v, const float up[3], float out[3]);
// The view region of a radius x scale around the camera; `light` may be null.
Region make_region(const ViewState& view, float aspect, float radius, float scale, const float* light);
// Whether an object (view-space centre, radius) lies in the ball around the
// camera or its shadow sweep enters the view.
bool relevant(const Region& region, const float centre[3], float radius);

// Identity key: guest node address << 32 | the model-set word.
uint64_t identity_key(const scene::SceneObject& o);
// The key of an object's geometry: identity mixed with its detail record.
uint64_t world_key(const scene::SceneObject& o);
// The key of an object's look: replacement texture, replaced index,
// appearance word and the colour flag.
uint32_t appearance_key(const scene::SceneObject& o);

}  // namespace rtw

// Builds the frame's world list from the objects the game did not draw
// (nearest first, at most `max_objects`, each with its detail level chosen
// again for the view when `ram` is given); an empty result keeps the
// frame's list. With `strip_hidden` the undrawn objects then leave the
// frame's own list. Returns the size of the new list (0 for none).
uint32_t collect_rt_world(const scene::GuestRam* ram, scene::SceneFrame& frame, const ViewState& view,
                          float capture_radius, uint32_t max_objects, bool strip_hidden, float aspect);

// The world list of a captured frame seen from its own camera record: the
// one collection that both capture-side callers run, the scene source's
// worker and the scene driver at each submitted frame.
uint32_t collect_frame_rt_world(const scene::GuestRam* ram, scene::SceneFrame& frame, float capture_radius,
                                uint32_t max_objects, bool strip_hidden, float aspect);

// The scene driver's world plug: each stored frame gets its world list
// through collect_frame_rt_world, without stripping (the driver selects the
// frame's objects itself right after). An owner that also holds hit
// reactions derives from it.
class RtWorldCollection : public DriverEffects {
public:
    void collect_rt_world(const scene::GuestRam* ram, scene::SceneFrame& frame, float radius, uint32_t budget,
                          float aspect) override {
        collect_frame_rt_world(ram, frame, radius, budget, false, aspect);
    }
};

}  // namespace qel::scene_render
