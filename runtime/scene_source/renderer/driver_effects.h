// The scene driver's effect plug points over the scene renderer's
// subsystems: the world list of each stored frame (when the driver is asked
// to collect it), and the hit reactions, held across pictures, which rewrite
// the hit objects' model and view matrices in each picture before it is drawn.
#pragma once

#include "runtime/renderer/driver/scene_driver.h"
#include "runtime/renderer/effects/remade_game_effects/trackers/hit_reactor.h"
#include "runtime/renderer/lighting/rt_world.h"

namespace qel::scene_source {

class CoreDriverEffects final : public scene_render::RtWorldCollection {
public:
    // The effects of a renderer built from `record`.
    explicit CoreDriverEffects(const RendererRecord& record) : reactor_(record) {}

    // The frame's hit records come from its gore record; its time from its
    // state block.
    void apply_hit_reactions(const scene::GuestRam& ram, scene::SceneFrame& frame,
                             const scene_render::ViewState& view, bool special_fx) override;
    // The driver's reset: no hit is held any more.
    void clear_hit_reactions() override;

private:
    effects::HitReactor reactor_;
};

}  // namespace qel::scene_source
