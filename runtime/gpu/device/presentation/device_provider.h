// The device provider: the hooks through which a vendor kit may take over
// device creation and follow the presenter's frames. Every operation has a
// default, so the base class itself is the plain provider used while no
// vendor provider is installed. The shared GPU context calls startup,
// create_device and device_created when it builds the process's device, and
// shutdown at exit once the device's queue is idle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/presentation/presenter_types.h"
#include "runtime/gpu/device/presentation/swap_chain.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"

namespace qel::gpu {

class DeviceProvider {
public:
    virtual ~DeviceProvider() = default;

    virtual void startup() {}
    virtual void device_created(Device&) {}
    virtual std::uint32_t state_generation() { return 0; }
    // The system's device creation: the Vulkan device.
    virtual std::unique_ptr<Device> create_device(const VulkanOptions& options);
    virtual SwapChainKind swap_chain_kind() { return SwapChainKind::plain; }
    // The window's swap chain of `kind` (asked of swap_chain_kind just
    // before); `plain` makes the presenter's own for `desc`. A kit may put
    // a swap chain of its own in its place. The default is the plain one
    // whatever the kind; a failure throws as `plain` does.
    virtual std::unique_ptr<SwapChain> create_swap_chain(Device& device, WindowSurface* window,
                                                         const SwapChainDesc& desc, SwapChainKind kind,
                                                         const SwapChainFactory& plain) {
        (void)window, (void)kind;
        return plain(device, desc);
    }
    virtual void swap_chain_created(Device&, std::uint32_t /*width*/, std::uint32_t /*height*/, Format) {}
    virtual void swap_chain_releasing() {}
    virtual void swap_chain_released() {}
    virtual void begin_frame(std::uint32_t /*frame*/) {}
    virtual void marker(FrameMarker) {}
    virtual void before_execute(CommandList&) {}
    virtual void shutdown() {}
    virtual bool frame_generation_requested() { return false; }
    virtual bool frame_generation_active() { return false; }
    virtual bool generator_paces() { return false; }
    virtual void display_rate(double /*hz*/) {}
    virtual void frame_conditions(bool /*overlay_visible*/) {}
    virtual void picture_rect(std::uint32_t /*x*/, std::uint32_t /*y*/, std::uint32_t /*width*/,
                              std::uint32_t /*height*/) {}
    virtual std::string status_text() { return {}; }
};

}  // namespace qel::gpu
