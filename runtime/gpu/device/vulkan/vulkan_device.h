// Vulkan GPU device: the device layer over Vulkan 1.3 (dynamic rendering,
// synchronization2, timeline semaphores). Fences are timeline semaphores,
// resource states become pipeline barriers (every image stays in the
// general layout), root signatures become pipeline layouts: constant
// buffers and root constants are uniform buffers in set 0, shader resources
// in set 1 and static samplers immutable samplers in set 2, each at the
// binding that equals its register. Root constants are copied into a
// per-list upload ring. The viewport is flipped so that clip space and
// pixel rows run as in Direct3D.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/device.h"

namespace qel::gpu {

struct VulkanOptions {
    // Take a CPU implementation (lavapipe) even when a GPU is present.
    bool prefer_cpu = false;
    // Refuse a CPU implementation: callers with a faster way of their own
    // to draw without graphics hardware ask for a real GPU or nothing.
    bool refuse_cpu = false;
    // Bound of the waits the device makes on its own (reset of a list still
    // in flight, destruction, creation-time transitions).
    std::uint32_t internal_wait_ms = 5000;
    // Instance extensions a window surface needs (the window system names
    // them); with any, the device also enables VK_KHR_swapchain when offered.
    std::vector<std::string> surface_extensions;
};

// Throws DeviceUnavailable with a plain reason when no Vulkan 1.3 device
// with a graphics queue is present.
std::unique_ptr<Device> create_vulkan_device(const VulkanOptions& options = {});

// True when QEL_GPU_ALLOW_CPU_DEVICE is "1": the renderer and presenter then
// take a CPU implementation too (the tests run them on lavapipe this way).
bool cpu_vulkan_devices_allowed();

}  // namespace qel::gpu
