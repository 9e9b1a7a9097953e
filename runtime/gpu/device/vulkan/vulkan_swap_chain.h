// Vulkan swap chain: a VkSwapchainKHR on the window's surface, sharing the
// Vulkan device's queue. Each present acquires the window's next image,
// blits the presenter's texture into it (format conversion and scaling in
// one step, so the texture may differ from the window in size while a
// resize is on its way) and queues it; out-of-date and suboptimal images
// rebuild the chain at the surface's current extent.
//
// Presents at interval 0 that may tear use the immediate mode, those that
// may not the mailbox mode; the frame-latency wait is the fence of the latest
// present's copy. Vulkan has no exclusive fullscreen here and, without the
// display-timing extension (lavapipe has none), no frame statistics; the
// colour spaces are those the surface offers (an sRGB surface only, on
// lavapipe), and HDR metadata is kept for a device that could take it.
#pragma once

#include <memory>

#include "runtime/gpu/device/presentation/swap_chain.h"

namespace qel::gpu {

// Throws DeviceUnavailable when `device` is not a Vulkan device created
// with the window's surface extensions, or the surface cannot be presented
// to from its queue.
std::unique_ptr<SwapChain> create_vulkan_swap_chain(Device& device, WindowSurface& window, const SwapChainDesc& desc);

}  // namespace qel::gpu
