// The shared GPU context: the process's one device and its one queue, used
// by the presenter, the source exchange, the GPU Voodoo renderer and every
// other GPU user. It holds no fence and no command list: each user makes
// its own on `device` and submits to the device's queue.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"

namespace qel::gpu {

// The device owns its instance (in place of the DXGI factory), its
// physical device (the adapter) and its queue, so one handle stands for
// all four.
struct GpuContext {
    std::unique_ptr<Device> device;
    std::string adapter_name;  // at most 255 bytes of UTF-8
    AdapterId adapter_luid;    // the Vulkan device UUID, with the LUID where the driver gives one
};

// A creation failure: what() is the step and the Vulkan result in the fixed
// form "Vulkan: <step> failed (<Vulkan result>)" (just "Vulkan: <step>
// failed" where the device layer gave no result); cause() the device
// layer's own reason.
class ContextError : public std::runtime_error {
public:
    ContextError(const std::string& what, std::string cause) : std::runtime_error(what), cause_(std::move(cause)) {}
    const std::string& cause() const { return cause_; }

private:
    std::string cause_;
};

// Throws ContextError for `step` (with the Vulkan result's name, when not
// empty) in the form above.
[[noreturn]] void context_fail(const char* step, const std::string& cause = {}, const std::string& vulkan_result = {});

// Builds a fresh context through the installed device provider: startup,
// the device, device_created. Throws ContextError naming the step.
GpuContext make_context();

// The process's context, built on the first call (any thread; a caller
// that arrives during the build waits for it). A failed build throws and
// leaves it unbuilt, so the next call tries again. It lives until process
// exit, when its queue is drained, the upper layer's hook lets go of its
// textures, the provider is shut down and the device is released.
GpuContext& shared_context();

// Builds the shared context on a detached thread and discards its failure,
// so the device exists before the first user needs it. Throws
// std::system_error only when the thread cannot be started.
void prewarm_shared_context();

// Waits until everything submitted to the context's queue before the call
// has finished, at most `timeout_ms`; never throws. A queue that does not
// drain in time is abandoned.
inline constexpr std::uint32_t kQueueIdleWaitMs = 5000;
void wait_for_queue_idle(const GpuContext& context, std::uint32_t timeout_ms = kQueueIdleWaitMs);

// What a library above this one keeps on the shared device (the source
// exchange): `built` runs once the shared context exists, `teardown` at
// exit after the queue is idle and before the provider's shutdown. Null
// functions are skipped.
using ContextBuiltHook = void (*)(GpuContext& context);
using ContextTeardownHook = void (*)();
void set_shared_context_hooks(ContextBuiltHook built, ContextTeardownHook teardown);

}  // namespace qel::gpu
