/*
 * Turns a frame into a set of hits, from its own time and the picture's view matrix, and applies
 * them through one reactor that keeps its held hits and scales between pictures until a reset
 * clears both.
 */
#include "runtime/scene_source/renderer/driver_effects.h"

#include "runtime/renderer/effects/remade_game_effects/trackers/hit_records.h"
#include "runtime/renderer/frame/captured_frame.h"

namespace qel::scene_source {

void CoreDriverEffects::apply_hit_reactions(const scene::GuestRam& ram, scene::SceneFrame& frame,
                                            const scene_render::ViewState& view, bool special_fx) {
    reactor_.special_fx = special_fx ? 1 : 0;
    const float time = scene_render::scene_values_of(frame, nullptr).time;
    effects::HitFrame hits = effects::hit_frame(frame, time, view.view);
    reactor_.apply(ram, hits);
}

void CoreDriverEffects::clear_hit_reactions() {
    reactor_.held.clear();
    reactor_.scales = {};
}

}  // namespace qel::scene_source
