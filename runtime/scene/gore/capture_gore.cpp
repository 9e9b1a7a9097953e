#include "runtime/scene/gore/capture_gore.h"

#include <algorithm>
#include <atomic>

#include "runtime/scene/gore/gore_profiles.h"
#include "runtime/scene/gore/gore_settings.h"

namespace qel::gore {

namespace {

// A dismemberment as the limb tracker takes it.
scene::DismemberEvent limb_event(const DismemberEvent& d) {
    scene::DismemberEvent e;
    e.kind = d.kind;
    e.slot = d.slot;
    e.limb_count = std::min<uint32_t>(d.key_count, scene::kDismemberLimbs);
    for (uint32_t m = 0; m < e.limb_count; ++m) e.owners[m] = d.keys[m];
    e.blow_dir[0] = d.blow.dir[0];
    e.blow_dir[1] = d.blow.dir[1];
    e.blow_force = d.blow.strength;
    e.blow_kind = d.blow.source;
    e.base_y = d.floor;
    e.size = d.size;
    for (int i = 0; i < 3; ++i) {
        e.centre[i] = d.centre[i];
        e.owner_shift[i] = d.offset[i];
    }
    e.cause = d.element;
    e.violent = d.violent;
    e.forceful = d.strong;
    e.owner_gone = d.from_saved;
    e.style = d.style;
    e.intensity = d.scale;
    e.material = static_cast<uint8_t>(gore_profile(d.kind).material);
    for (size_t m = 0; m < d.parts.size() && m < scene::kDismemberLimbs; ++m) {
        const DismemberPart& p = d.parts[m];
        e.pieces[m] = static_cast<uint8_t>(std::min<uint32_t>(p.pieces, scene::kLimbPieces));
        for (size_t i = 0; i < scene::kLimbPieces; ++i)
            for (size_t k = 0; k < 4; ++k) {
                if (4 * i + k < p.centres.size()) e.piece_centres[m][i][k] = p.centres[4 * i + k];
                if (4 * i + k < p.joints.size()) e.piece_joints[m][i][k] = p.joints[4 * i + k];
            }
    }
    return e;
}

}  // namespace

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
    limb_events_.clear();
    if (tracker_.level() == GoreLevel::off && tracker_.enhancements() == 0) {
        // Gore off: the tracker drops its level state and nothing is copied.
        tracker_.observe(ram, clock, idle_, objects);
        last_ = nullptr;
        current_.reset();
        return;
    }
    std::shared_ptr<GoreState> copy = free_copy();
    tracker_.observe(ram, clock, *copy, objects);
    for (const DismemberEvent& d : tracker_.dismembers()) limb_events_.push_back(limb_event(d));
    gore.taken_objects.assign(copy->hidden_objects.begin(), copy->hidden_objects.end());
    const std::span<const uint32_t> hidden = tracker_.hidden_nodes();
    gore.hidden_nodes.assign(hidden.begin(), hidden.end());
    // The combat voices of bits 0 to 9 sound what the tracker saw this
    // frame: hits, deaths, bursts and gib landings.
    gore.combat_sounds = copy->accent_flags & kCombatSoundBits;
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

namespace qel::gore {

scene::LimbOrders CaptureGore::limb_orders() const {
    scene::LimbOrders orders;
    orders.generation = tracker_.clears();
    orders.enhancements = tracker_.enhancements();
    orders.level = static_cast<scene::GoreLevel>(tracker_.level());
    orders.events = limb_events_;
    orders.hide = tracker_.hidden_nodes();
    return orders;
}

}  // namespace qel::gore
