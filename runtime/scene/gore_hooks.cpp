// The capture's gore and limb hooks: the calls keep their place in the
// capture and their contracts (state reset with the level, draw order rebuilt
// after limbs), with no gore of their own yet.
#include "runtime/scene/gore_hooks.h"

#include <algorithm>

#include "runtime/scene/scene_frame.h"

namespace qel::scene {

bool GoreState::takes_object(uint64_t key) const {
    return std::binary_search(taken_objects.begin(), taken_objects.end(), key);
}

void GoreTracker::observe(const GuestRam&, const FrameState&, GoreState&, std::span<const SceneObject>) {}

void GoreTracker::add_limb_bleed(std::span<const LimbBleed>, GoreState&, const GuestRam&) {}

void GoreTracker::reset() {}

void GoreTracker::set_level(GoreLevel level) {
    if (level != level_) reset();
    level_ = level;
}

void GoreTracker::set_enhancements(uint32_t bits) { enhancements_ = bits; }

void LimbTracker::apply(GoreTracker&, SceneFrame& frame, const GuestRam&) { rebuild_draw_order(frame); }

void LimbTracker::clear() {
    severed_nodes_.clear();
    limb_nodes_.clear();
    bleeds_.clear();
}

}  // namespace qel::scene
