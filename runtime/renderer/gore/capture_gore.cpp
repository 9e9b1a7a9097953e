#include "runtime/renderer/gore/capture_gore.h"

#include <atomic>

#include "runtime/renderer/gore/gore_settings.h"

namespace qel::gore {

void CaptureGore::set_level(scene::GoreLevel level) { tracker_.set_level(gore_level_from_capture(level)); }

std::shared_ptr<GoreState> CaptureGore::free_copy() {
    for (std::shared_ptr<GoreState>& copy : pool_) {
        if (copy.use_count() != 1) continue;
        // The last frame that held this copy let go of it on another thread;
        // its reads end before the copy is written again.
        std::atomic_thread_fence(std::memory_order_acquire);
        return copy;
    }
    auto copy = std::make_shared<GoreState>();
    copy->reserve_default();
    pool_.push_back(copy);
    return copy;
}

void CaptureGore::observe(const scene::GuestRam& ram, const scene::FrameState& state, scene::GoreState& gore,
                          std::span<const scene::SceneObject> objects) {
    // The game clock and its last step (guest RAM 0x21CF58 and 0x21CF5C).
    const GoreClock clock{state.ram_21cf58, state.ram_21cf5c, state.vblank};
    gore.clear();
    current_.reset();
    if (tracker_.level() == GoreLevel::off && tracker_.enhancements() == 0) {
        // Gore off: the tracker drops its level state and nothing is copied.
        tracker_.observe(ram, clock, idle_, objects);
        last_ = nullptr;
        current_.reset();
        return;
    }
    std::shared_ptr<GoreState> copy = free_copy();
    tracker_.observe(ram, clock, *copy, objects);
    gore.taken_objects.assign(copy->hidden_objects.begin(), copy->hidden_objects.end());
    const std::span<const uint32_t> hidden = tracker_.hidden_nodes();
    gore.hidden_nodes.assign(hidden.begin(), hidden.end());
    gore.level = static_cast<uint8_t>(tracker_.level());
    gore.enhancements = tracker_.enhancements();
    gore.dt = clock.dt;
    last_ = copy.get();
    current_ = copy;
    gore.full = std::move(copy);
}

void CaptureGore::add_limb_bleed(std::span<const scene::LimbBleed> bleeds, scene::GoreState& gore,
                                 const scene::GuestRam& ram) {
    // Only into the copy this capture just made; gore off leaves none.
    if (current_ == nullptr || gore.full.get() != current_.get()) return;
    tracker_.add_limb_bleed(bleeds, *current_, ram);
    current_.reset();
}

}  // namespace qel::gore
