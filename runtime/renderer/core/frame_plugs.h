// The plug points of a frame: where the subsystems built on the renderer
// (lighting, ray tracing, fog and sky, surfaces and water, effects, special
// effects, gore, the realm hub, world sound) take part in the frame's pass
// sequence. Each default is what the frame does while its subsystem is
// absent: nothing is drawn, and a pass that answers reports that it did not
// run. A subsystem overrides the calls it serves.
#pragma once

#include <cstdint>

#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

struct OutputTargets;

// Where the special effects' layers draw in a frame: after the opaque
// scene, water and decals; after the renderer's own particle effects; after
// the screen-space fog.
enum class EffectStage : std::uint32_t { surface = 1, effects = 2, overlay = 4 };

class FramePlugs {
public:
    virtual ~FramePlugs() = default;

    // Frame begin.
    virtual void sky_begin_frame() {}
    virtual void character_begin_frame(const scene::GuestRam&) {}
    virtual void ensure_neutral_materials() {}
    // Per-frame scene state, in its order.
    virtual void fluid_frame_begin(const scene::GuestRam&, const scene::SceneFrame&, const ViewState&, int /*level*/) {}
    virtual void world_sound_scan(const scene::GuestRam&, const scene::SceneFrame&) {}
    virtual void slime_frame_begin(const scene::GuestRam&, const scene::SceneFrame&, const ViewState&) {}
    // The event trackers and the effect frame (its spawn groups, decals and
    // replaced parts for this frame's draws).
    virtual void fx_begin_frame(const scene::GuestRam&, const scene::SceneFrame&, const ViewState&) {}
    // Ripple grid of the level modes; false: no ripple simulation.
    virtual bool ripple_execute() { return false; }
    // The sky pass: false while it is absent.
    virtual bool sky_present() const { return false; }
    virtual void sky_prepare(const scene::GuestRam&, const scene::SceneFrame&, const ViewState&, float, float) {}
    virtual bool sky_aerial_pending() const { return false; }
    virtual void sky_aerial_apply() {}
    virtual void sky_end_frame() {}

    // Boundary passes between the opaque and the translucent objects.
    virtual void rt_apply() {}
    // Deferred water lists: 0 the water-pass list, 1 the ocean list, 2 the
    // fluid resolve list.
    virtual void flush_water(int /*list*/, bool /*fog_on*/) {}
    virtual bool water_pending() const { return false; }
    virtual void fx_decals() {}
    virtual void spfx_stage(EffectStage) {}
    virtual void draw_gore() {}

    // After the objects.
    virtual void fx_particles() {}
    virtual void pfx_draw() {}
    virtual void realm_hub_pass(std::uint32_t /*layer_mask*/) {}
    virtual void contact_screen_space() {}
    virtual void living_fog_screen_space() {}
    // True when the exposure pass ran (it then replaces bloom).
    virtual bool exposure_apply() { return false; }
    virtual void bloom_pass() {}

    // Effect masks after the delivery.
    virtual void fx_particle_mask(const OutputTargets&) {}
    virtual void pfx_mask(const OutputTargets&) {}
    virtual void spfx_mask(const OutputTargets&) {}

    // Frame end.
    virtual void fx_resolve_stamps() {}
    virtual void pickup_fx_end_frame() {}
    virtual void spfx_end_frame(int /*slot*/) {}
    virtual void pfx_read() {}
    virtual void spfx_read() {}
    virtual void exposure_read() {}
};

}  // namespace qel::scene_render
