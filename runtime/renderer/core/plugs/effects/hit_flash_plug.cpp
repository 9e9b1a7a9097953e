// The hit flash in the frame: the gore record's wounds are the frame's 25
// hit records (node, time and colour of each monster slot's latest hit).
// Once per frame the records are taken and the frame's hit-quiet flag set;
// each frame object drawn then gets the hit colour in rtpad0 and the flash
// strength in the low byte of rtpad1 when it, or one of its ancestors, was
// hit in the last 0.14 seconds.
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/trackers/hit_records.h"

namespace qel::scene_render {

void SceneRenderer::Impl::hit_flash_begin() {
    frame_hits.clear();
    hits_quiet = true;
    if (request == nullptr || request->gore.state == nullptr) return;
    for (const effects::SceneHit& h : effects::hit_records(request->gore.state))
        frame_hits.push_back({h.victim, h.time, h.colour[0], h.colour[1], h.colour[2]});
    // The enhancement word travels with the gore record.
    const std::uint32_t effective = rules::effective_enhancements(request->gore.enhancements,
                                                                  request->values.game_mode, options.exact565 != 0);
    hits_quiet = rules::frame_hit_quiet(frame_hits, request->values.time, effective);
}

void SceneRenderer::Impl::hit_flash_inputs(const scene::SceneObject& object, DrawConstants& cb) {
    if (hits_quiet || request == nullptr || request->ram.base == nullptr) return;
    // The strength is not scaled by the attack: the wounds carry no reach.
    const rules::HitFlash flash = rules::hit_flash(request->ram, object, frame_hits, request->values.time, false, {});
    cb.rtpad0 |= flash.colour;
    cb.rtpad1 = (cb.rtpad1 & ~0xFFu) | flash.strength;
}

}  // namespace qel::scene_render
