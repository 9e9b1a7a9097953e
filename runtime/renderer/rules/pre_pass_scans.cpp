/*
 * Works out the load-shedding value and drives the frame's effect scans through PrePassServices,
 * which does the actual scanning. Both run functions keep no state of their own: they pass the
 * frame's inputs on and fix the call order. Objects reach the pickup and prop gathering only when
 * mesh_of gives a mesh for them.
 */
#include "runtime/renderer/rules/pre_pass_scans.h"

#include <algorithm>

namespace qel::scene_render::rules {

// An override of 0 or more is returned unclamped. Otherwise a scale of 0.75 sheds 0.5 with two
// samples, and full shedding starts at scale 0.35 with one sample or 0.5 with more.
float special_effects_shed(int adaptive_samples, float sample_scale, float override_value) {
    if (override_value >= 0) return override_value;
    if (adaptive_samples == 0) return 0.0f;
    const float d = adaptive_samples == 1 ? 0.65f : 0.5f;
    return std::clamp((1.0f - sample_scale) / d, 0.0f, 1.0f);
}

void run_effect_trackers(PrePassServices& services, const scene::GuestRam& ram, const scene::SceneFrame& frame,
                         float frame_time, std::uint32_t effect_frame_count, float test_step, bool effects,
                         bool exact565) {
    services.update_trackers(ram, frame, effect_tracker_time(frame_time, effect_frame_count, test_step),
                             effects && !exact565);
    services.fx_begin_frame(ram, frame);
}

// in.ram and in.frame are dereferenced at once, so both must be set.
void run_late_scans(PrePassServices& s, const LateScanInputs& in, const ObjectMesh& mesh_of) {
    const scene::GuestRam& ram = *in.ram;
    const scene::SceneFrame& frame = *in.frame;
    if (s.pickups_enabled()) {
        // Cleared before the scan and set after it, even when the scan finds nothing.
        s.set_pickup_scanned(false);
        if (s.pickup_scan(ram)) {
            // Each drawn object of an item, in draw order, with its index in
            // the frame's objects (the item keeps those indices).
            for (const std::uint16_t index : frame.draw_order) {
                if (index >= frame.objects.size()) continue;
                const scene::SceneObject& o = frame.objects[index];
                if (s.pickup_item_of(o) < 0) continue;
                if (const scene::Mesh* mesh = mesh_of(o)) s.pickup_gather(o, *mesh, index);
            }
        }
        s.set_pickup_scanned(true);
    }
    if (s.special_effects_enabled())
        s.set_special_effects_shed(special_effects_shed(in.adaptive_samples, in.adaptive_scale,
                                                        s.special_effects_override()));
    s.spfx_scan(ram, frame, in.jitter[0], in.jitter[1]);
    if (!in.exact565) s.scan_broken_wood_barrels(ram, in.frame_time);
    if (in.props) {
        s.prop_scan_items(ram, in.frame_time);
        for (const scene::SceneObject& o : frame.objects) {
            const bool found = s.prop_find(o);
            // Unmatched objects matter only to the level 2 log, so below that their mesh lookup is
            // skipped.
            if (!found && in.props_log < 2) continue;
            const scene::Mesh* mesh = mesh_of(o);
            if (!mesh) continue;
            if (found) s.prop_gather(o, *mesh);
            if (in.props_log >= 2) s.prop_note(o, *mesh);
        }
        s.prop_finish();
    }
    if (in.rt_active && in.rt_world >= 1 && in.frame_has_rt_world) s.rt_world_prepass(frame);
}

}  // namespace qel::scene_render::rules
