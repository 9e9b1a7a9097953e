// The frame request of a captured frame.
#include "runtime/renderer/core/captured_request.h"

#include <algorithm>

namespace qel::scene_render {

// Rebuilds the one stored request in place, so a reference from an earlier call sees the new
// values. The request keeps pointers to frame, previous, the previous view, the partners and the
// frame's gore; the caller must keep them alive while it is in use.
const FrameRequest& CapturedRequest::make(const scene::GuestRam& ram, const scene::SceneFrame& frame,
                                          const ViewState& view, const scene::SceneFrame* previous,
                                          const ViewState* previous_view,
                                          const std::vector<std::int32_t>* partners) {
    FrameRequest& r = request_;
    r.ram = ram;
    r.frame = &frame;
    r.view = view;
    r.previous = previous;
    // The previous view and the partners describe the previous frame, so without one they are
    // dropped even if the caller passed them.
    r.previous_view = previous != nullptr ? previous_view : nullptr;
    r.partners = previous != nullptr ? partners : nullptr;
    r.values = scene_values_of(frame, ram.base != nullptr ? &ram : nullptr);
    const std::array<float, 8> brightness = brightness_of(frame);
    std::copy(brightness.begin(), brightness.end(), r.tuning);
    const FlowTable table = flows_of(frame);
    for (std::size_t i = 0; i < kFlowEntries; ++i)
        flows_[i] = FlowEntry{table[i][0], table[i][1], table[i][2], table[i][3]};
    r.flows = flows_;
    // The gore the capture's tracker left in the frame (none with gore off).
    r.gore = GoreFrame{frame.gore.full.get(), frame.gore.level, frame.gore.enhancements, frame.gore.dt};
    return r;
}

}  // namespace qel::scene_render
