// Vulkan GPU device: the device layer over Vulkan 1.3 (dynamic rendering,
// synchronization2, timeline semaphores). Fences are timeline semaphores,
// resource states become pipeline barriers (every image stays in the
// general layout), root signatures become pipeline layouts: constant
// buffers and root constants are uniform buffers in set 0, shader resources
// in set 1, static samplers immutable samplers in set 2 and unordered-access
// views storage images and buffers in set 3, each at the binding that
// equals its register. Compute pipelines share the layouts; their bindings
// are the compute bind point's. Root constants are copied into a
// per-list upload ring. The viewport is flipped so that clip space and
// pixel rows run as in Direct3D.
#pragma once

#include <array>
#include <cstdint>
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
    // With refuse_cpu: fail at once, before any driver is loaded, when the
    // machine has no graphics hardware device node (graphics_hardware_present),
    // since only the refused CPU implementation could then be found.
    bool probe_hardware = false;
    // Bound of the waits the device makes on its own (reset of a list still
    // in flight, destruction, creation-time transitions).
    std::uint32_t internal_wait_ms = 5000;
    // Instance extensions a window surface needs (the window system names
    // them); with any, the device also enables VK_KHR_swapchain when offered.
    std::vector<std::string> surface_extensions;
    // Also enable every window-system surface extension the loader offers
    // (VK_KHR_surface with its xlib, xcb and wayland forms), so that a window
    // made later can present from this device. A loader that offers none
    // still gives a device that draws offscreen.
    bool offered_surface_extensions = false;
    // With it, VK_KHR_wayland_surface too: the loader's Wayland support
    // looks for a compositor whenever devices are listed (and complains on
    // standard error when there is none), so it is taken only in a Wayland
    // session.
    bool wayland_session = false;
};

// The step of device creation that failed, in creation order: the
// instance, the choice of the physical device, the logical device, and the
// queue with what the device makes for it (its command pool and timeline).
enum class CreationStep : std::uint8_t { instance, adapter, device, queue };

// Device creation failed at `step()` with the VkResult `result()` (a
// negative Vulkan error code; VK_ERROR_INITIALIZATION_FAILED where no
// Vulkan call failed, as when no suitable device is present).
class DeviceCreationFailed : public DeviceUnavailable {
public:
    DeviceCreationFailed(CreationStep step, std::int32_t result, const std::string& what)
        : DeviceUnavailable(what), step_(step), result_(result) {}
    CreationStep step() const { return step_; }
    std::int32_t result() const { return result_; }

private:
    CreationStep step_;
    std::int32_t result_;
};

// The identity of the physical device: its UUID, and its LUID where the
// driver reports one (as Direct3D adapters are named on Windows).
struct AdapterId {
    std::array<std::uint8_t, 16> uuid{};
    std::array<std::uint8_t, 8> luid{};
    bool luid_valid = false;
    friend bool operator==(const AdapterId&, const AdapterId&) = default;
};

// Throws DeviceCreationFailed (a DeviceUnavailable) with a plain reason
// when no Vulkan 1.3 device with a graphics queue is present.
std::unique_ptr<Device> create_vulkan_device(const VulkanOptions& options = {});

// The name of a Vulkan result ("VK_ERROR_DEVICE_LOST"), or "VkResult N"
// for a number without one.
std::string vulkan_result_name(std::int32_t result);

// Of a Vulkan device: the instance extensions it was made with, and its
// physical device's identity. Other devices: empty, and a zero identity.
std::vector<std::string> vulkan_instance_extensions(const Device& device);
AdapterId vulkan_adapter_id(const Device& device);

// What a Vulkan device has made and written since it was made. A driver
// compiles (or looks up in its cache) code for every pipeline and shader
// module, so a steady frame should make none; the descriptor counts say
// what command lists wrote into descriptor sets.
struct VulkanCounts {
    std::uint64_t pipelines = 0;  // graphics and compute
    std::uint64_t shader_modules = 0;
    std::uint64_t set_layouts = 0;
    std::uint64_t descriptor_pools = 0;
    std::uint64_t descriptor_sets = 0;  // sets command lists wrote
    std::uint64_t descriptors = 0;      // descriptors those writes held
    // Blocks the command lists' recordings took from the process heap for
    // the driver's commands: a steady frame records into what earlier
    // frames took.
    std::uint64_t command_blocks = 0;
    friend bool operator==(const VulkanCounts&, const VulkanCounts&) = default;
};
// Of a Vulkan device: its counts. Other devices: zeros.
VulkanCounts vulkan_counts(const Device& device);

// True when QEL_GPU_ALLOW_CPU_DEVICE is "1": the renderer and presenter then
// take a CPU implementation too (the tests run them on lavapipe this way).
bool cpu_vulkan_devices_allowed();

// Whether the device folder (normally /dev) holds a node through which a
// hardware Vulkan driver reaches a GPU: a DRM node (dri/renderD*, dri/card*),
// the NVIDIA control node or the WSL GPU node. Without one only a CPU
// implementation can exist.
bool graphics_hardware_present(const std::string& device_folder = "/dev");

}  // namespace qel::gpu
