// CaptureGore: the gore tracker installed in the scene capture. It maps the
// capture's settings onto the tracker, takes the frame clock from the frame
// state and hands the capture the keys of the objects whose deaths the
// tracker took over; the tracker's full gore of the frame is kept here.
#pragma once

#include "runtime/renderer/gore/gore_tracker.h"
#include "runtime/scene/gore_hooks.h"

namespace qel::gore {

class CaptureGore final : public scene::GoreHooks {
public:
    void set_level(scene::GoreLevel level) override;
    void set_enhancements(uint32_t bits) override { tracker_.set_enhancements(bits); }
    void reset() override { tracker_.reset(); }
    void observe(const scene::GuestRam& ram, const scene::FrameState& state, scene::GoreState& gore,
                 std::span<const scene::SceneObject> objects) override;

    GoreTracker& tracker() { return tracker_; }
    // The full gore of the last captured frame.
    const GoreState& frame_gore() const { return frame_; }

private:
    GoreTracker tracker_;
    GoreState frame_;
};

}  // namespace qel::gore
