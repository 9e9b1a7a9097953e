// CaptureGore: the gore tracker installed in the scene capture. It maps the
// capture's settings onto the tracker, takes the frame clock from the frame
// state, hands the capture the keys of the objects whose deaths the tracker
// took over and the nodes of the bodies the limb tracker draws instead (the
// renderer draws neither), and gives every captured frame its own read-only copy of the
// tracker's gore.
//
// The copies come from a small pool: a copy is rewritten only once no frame
// refers to it any more (the pool holds the only reference), so a renderer
// reading an older frame never sees it change, and the steady state copies
// into storage that exists already. With gore off (level Off and no
// enhancement bits) no copy is made and the frames carry none.
#pragma once

#include <memory>
#include <vector>

#include "runtime/scene/gore/gore_tracker.h"
#include "runtime/scene/gore_hooks.h"

namespace qel::gore {

class CaptureGore final : public scene::GoreHooks {
public:
    void set_level(scene::GoreLevel level) override;
    void set_enhancements(uint32_t bits) override { tracker_.set_enhancements(bits); }
    void reset() override { tracker_.reset(); }
    void observe(const scene::GuestRam& ram, const scene::FrameState& state, scene::GoreState& gore,
                 std::span<const scene::SceneObject> objects) override;
    void add_limb_bleed(std::span<const scene::LimbBleed> bleeds, scene::GoreState& gore,
                        const scene::GuestRam& ram) override;
    // The tracker's dismemberments of the frame just observed, its hidden
    // nodes and its settings.
    scene::LimbOrders limb_orders() const override;

    GoreTracker& tracker() { return tracker_; }
    // Copies made so far (the pool grows only while frames hold all of them).
    size_t pool_size() const { return pool_.size(); }

private:
    std::shared_ptr<GoreState> free_copy();

    GoreTracker tracker_;
    std::vector<std::shared_ptr<GoreState>> pool_;
    std::shared_ptr<GoreState> current_;  // the copy of the frame being captured
    std::vector<scene::DismemberEvent> limb_events_;  // this frame's, as the limb tracker takes them
    const GoreState* last_ = nullptr;
    GoreState idle_;  // the tracker's output with gore off; never holds elements
};

}  // namespace qel::gore
