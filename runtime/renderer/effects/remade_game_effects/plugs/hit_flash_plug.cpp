// The hit flash in the frame: the gore record's wounds are the frame's 25
// hit records (node, time and colour of each monster slot's latest hit).
// Once per frame the records are taken and the frame's hit-quiet flag set;
// each frame object drawn then gets the hit colour in rtpad0 and the flash
// strength in the low byte of rtpad1 when it, or one of its ancestors, was
// hit in the last 0.14 seconds. A wound's size is the hit's reach: the
// attack scale measures the striking hero's distance in halves of it.
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/remade_game_effects/trackers/hit_records.h"

namespace qel::scene_render {

void SceneRenderer::Impl::hit_flash_begin() {
    frame_hits.clear();
    hit_scene = effects::HitFrame{};
    hits_quiet = true;
    if (request == nullptr || request->gore.state == nullptr) return;
    hit_scene.hits = effects::hit_records(request->gore.state);
    if (request->frame != nullptr) effects::hit_heroes(*request->frame, hit_scene);
    for (const effects::SceneHit& h : hit_scene.hits)
        frame_hits.push_back({h.victim, h.time, h.colour[0], h.colour[1], h.colour[2]});
    // The enhancement word travels with the gore record.
    const std::uint32_t effective = rules::effective_enhancements(request->gore.enhancements,
                                                                  request->values.game_mode, options.exact565 != 0);
    hits_quiet = rules::frame_hit_quiet(frame_hits, request->values.time, effective);
}

void SceneRenderer::Impl::hit_flash_inputs(const scene::SceneObject& object, DrawConstants& cb) {
    if (hits_quiet || request == nullptr || request->ram.base == nullptr) return;
    // With the special-effects engine the strength follows the striking
    // hero's move; the rule hands back a record of frame_hits, whose whole
    // record sits at the same index of hit_scene.
    rules::AttackScale scale;
    if (spfx)
        scale = [this](const rules::SceneHit& h) {
            const auto i = static_cast<std::size_t>(&h - frame_hits.data());
            return effects::hit_attack_scale(hit_scene, hit_scene.hits[i]);
        };
    const rules::HitFlash flash = rules::hit_flash(request->ram, object, frame_hits, request->values.time, false, scale);
    cb.rtpad0 |= flash.colour;
    cb.rtpad1 = (cb.rtpad1 & ~0xFFu) | flash.strength;
}

}  // namespace qel::scene_render
