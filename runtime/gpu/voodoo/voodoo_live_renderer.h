// GPU Voodoo renderer: the live renderer that replays the device's recorded
// register stream on a thread of its own through a VoodooState and a drawing
// back end, and hands finished frames back to the device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/graphics/voodoo/live_renderer.h"
#include "runtime/gpu/voodoo/backend.h"

namespace qel::gpu {

// Makes the renderer thread's back end; called on that thread. Throws when
// no back end can be made.
using BackendMaker = std::function<std::unique_ptr<Backend>(unsigned scale, bool exact)>;

// The back end on the shared GPU context's device (lavapipe when no GPU is
// present); depth16 keeps its depth target 16-bit above 1x as well.
BackendMaker vulkan_backend_maker(bool depth16 = false);

// Starts the renderer thread; returns once it runs. When its back end cannot
// be made, writes one line saying so to standard error and returns null, so
// that the device draws with its software rasterizer instead.
std::unique_ptr<LiveRenderer> create_live_renderer(unsigned scale, bool exact, BackendMaker maker);

// The factory for LiveRenderer::set_factory: the Vulkan back end.
std::unique_ptr<LiveRenderer> make_live_renderer(unsigned scale, bool exact, bool depth16);

// The picture signals of a frame request that followed at least one buffer
// swap, at `now_ns` on the steady clock: a_content_ns = now, a_generation
// rises by one, and a_resume_ns = now when the previous such frame was at
// least 150 ms before (none before the first). Called by the renderer thread.
inline constexpr int64_t kResumeGapNs = 150'000'000;
void note_arcade_content(int64_t now_ns);

// Words of the record ring.
inline constexpr uint64_t kLiveRingWords = uint64_t(1) << 24;

}  // namespace qel::gpu
