// The presenter the offscreen diagnostic uses when the program installed no
// presenter table: the GPU presenter without a window, on the shared
// device, fed by the installed scene source and the arcade scan-out as
// every presenter is, presenting on its own thread.
#pragma once

#include <memory>
#include <string>

#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/platform/options/renderer_record.h"

namespace qel::scene_source::offscreen {

// Null with the reason in `error` when the shared device or the presenter
// cannot be made. The presenter's options come from `record` (the scene
// source's own: the one its next renderer builds with).
std::unique_ptr<gpu::Presenter> make_offscreen_gpu_presenter(const gpu::PresenterCreate& create,
                                                             const RendererRecord& record, std::string* error);

}  // namespace qel::scene_source::offscreen
