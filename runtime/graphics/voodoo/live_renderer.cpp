// Live GPU renderer seam: the presenter's frame hooks and the factory the GPU
// renderer's library installs.
#include "runtime/graphics/voodoo/live_renderer.h"

namespace qel {

// process-wide: between the picture savers and the board's Voodoo2, which meet nowhere else
std::atomic<int32_t> cpu_frame_requests{0};
std::atomic<FrameDrainFn> pending_frame_drain{nullptr};

}  // namespace qel

namespace qel::gpu {
namespace {

// process-wide: how the process makes its live renderers, installed once at start
std::atomic<LiveRenderer::Factory> g_factory{nullptr};

}  // namespace

std::unique_ptr<LiveRenderer> LiveRenderer::create(unsigned scale, bool exact, bool depth16) {
    const Factory factory = g_factory.load(std::memory_order_acquire);
    return factory ? factory(scale, exact, depth16) : nullptr;
}

void LiveRenderer::set_factory(Factory factory) noexcept { g_factory.store(factory, std::memory_order_release); }

LiveRenderer::~LiveRenderer() = default;

}  // namespace qel::gpu
