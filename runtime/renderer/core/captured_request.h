// The frame request of a captured frame: its view as the driver derived it,
// the previous picture and the object partners, and the frame values, the
// brightness array, the texture-scroll table and the gore read from the
// frame itself.
// The request refers to storage held here, valid until the next make().
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/frame/captured_frame.h"

namespace qel::scene_render {

class CapturedRequest {
public:
    const FrameRequest& make(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view,
                             const scene::SceneFrame* previous, const ViewState* previous_view,
                             const std::vector<std::int32_t>* partners);
    const FrameRequest& request() const { return request_; }

private:
    FrameRequest request_;
    std::array<FlowEntry, kFlowEntries> flows_{};
};

}  // namespace qel::scene_render
