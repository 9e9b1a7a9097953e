// The capture's gore hooks: the calls keep their place in the capture; the
// gore work itself is done by the installed GoreHooks.
#include "runtime/scene/gore_hooks.h"

#include <algorithm>

#include "runtime/scene/scene_frame.h"

namespace qel::scene {

// The binary search needs taken_objects sorted in ascending order.
bool GoreState::takes_object(uint64_t key) const {
    return std::binary_search(taken_objects.begin(), taken_objects.end(), key);
}

bool GoreState::hides(const SceneObject& object) const {
    // The key holds the node in the low half and the serial in the high half: node 0x10 with
    // serial 2 gives 0x200000010. A reused node with a new serial therefore does not match.
    return !taken_objects.empty() && takes_object(uint64_t{object.node} | uint64_t{object.serial} << 32);
}

// The pointer is kept but not owned, so pass null before destroying the hooks. Stored settings are
// replayed, so hooks installed late start with the current ones.
void GoreTracker::set_hooks(GoreHooks* hooks) {
    hooks_ = hooks;
    if (hooks_ == nullptr) return;
    hooks_->set_enhancements(enhancements_);
    hooks_->set_level(level_);
}

void GoreTracker::observe(const GuestRam& ram, const FrameState& state, GoreState& gore,
                          std::span<const SceneObject> objects) {
    if (hooks_ != nullptr) hooks_->observe(ram, state, gore, objects);
}

void GoreTracker::add_limb_bleed(std::span<const LimbBleed> bleeds, GoreState& gore, const GuestRam& ram) {
    if (hooks_ != nullptr && !bleeds.empty()) hooks_->add_limb_bleed(bleeds, gore, ram);
}

void GoreTracker::reset() {
    if (hooks_ != nullptr) hooks_->reset();
}

void GoreTracker::set_level(GoreLevel level) {
    // Stored even without hooks, for set_hooks and limb_orders to use.
    level_ = level;
    if (hooks_ != nullptr) hooks_->set_level(level);
}

void GoreTracker::set_enhancements(uint32_t bits) {
    enhancements_ = bits;
    if (hooks_ != nullptr) hooks_->set_enhancements(bits);
}

LimbOrders GoreTracker::limb_orders() const {
    if (hooks_ != nullptr) return hooks_->limb_orders();
    // Without hooks, the orders carry just the stored settings over their defaults.
    LimbOrders orders;
    orders.enhancements = enhancements_;
    orders.level = level_;
    return orders;
}

}  // namespace qel::scene
