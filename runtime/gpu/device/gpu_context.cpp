// The shared GPU context: its creation through the device provider, the
// process-wide instance with its exit-time teardown, the prewarm thread and
// the queue drain.
#include "runtime/gpu/device/gpu_context.h"

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "runtime/gpu/device/gpu_switches.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/device/vulkan/mesa_shader_cache.h"

namespace qel::gpu {
namespace {

// process-wide: hooks of the process's one shared graphics device, which lives until exit
std::atomic<ContextBuiltHook> built_hook{nullptr};
std::atomic<ContextTeardownHook> teardown_hook{nullptr};

constexpr std::size_t kAdapterNameBytes = 256;

const char* step_name(CreationStep step) {
    switch (step) {
    case CreationStep::instance: return "vkCreateInstance";
    case CreationStep::adapter: return "adapter enumeration";
    case CreationStep::device: return "vkCreateDevice";
    case CreationStep::queue: return "queue set-up";
    }
    return "vkCreateDevice";
}

// The device's name cut to the 255 bytes the name buffer holds, at a
// character boundary.
std::string adapter_name_of(const std::string& name) {
    if (name.size() < kAdapterNameBytes) return name;
    std::size_t end = kAdapterNameBytes - 1;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// The process-wide instance. Built inside the static's guard; torn down at
// exit in the order the other users rely on.
struct SharedInstance {
    GpuContext context;

    SharedInstance() : context(make_context()) {
        if (ContextBuiltHook hook = built_hook.load()) hook(context);
    }
    ~SharedInstance() {
        wait_for_queue_idle(context);
        try {
            if (ContextTeardownHook hook = teardown_hook.load()) hook();
        } catch (const std::exception&) {
            // The device goes at exit all the same.
        }
        try {
            device_provider().shutdown();
        } catch (const std::exception&) {
        }
        context.device.reset();
    }
};

}  // namespace

void context_fail(const char* step, const std::string& cause, const std::string& vulkan_result) {
    std::string text = std::string("Vulkan: ") + step + " failed";
    if (!vulkan_result.empty()) text += " (" + vulkan_result + ")";
    throw ContextError(text, cause);
}

GpuContext make_context() {
    DeviceProvider& provider = device_provider();
    provider.startup();
    VulkanOptions options;
    // Without graphics hardware the software paths draw faster; the tests
    // allow lavapipe through QEL_GPU_ALLOW_CPU_DEVICE.
    const GpuSwitches switches = read_gpu_switches();
    options.refuse_cpu = !switches.allow_cpu_device;
    options.probe_hardware = true;
    // The context is made before the window: it takes every surface
    // extension on offer so that a later window can present from it.
    options.offered_surface_extensions = true;
    options.wayland_session = switches.wayland_session;
    GpuContext context;
    try {
        context.device = provider.create_device(options);
    } catch (const DeviceCreationFailed& e) {
        context_fail(step_name(e.step()), e.what(), vulkan_result_name(e.result()));
    } catch (const std::exception& e) {
        context_fail(step_name(CreationStep::device), e.what());
    }
    if (!context.device) context_fail(step_name(CreationStep::device), "the device provider made no device");
    context.adapter_name = adapter_name_of(context.device->info().adapter);
    context.adapter_luid = vulkan_adapter_id(*context.device);
    provider.device_created(*context.device);
    return context;
}

GpuContext& shared_context() {
    // process-wide: the process's one shared graphics device, opened once and torn down at exit
    static SharedInstance instance;
    return instance.context;
}

void prewarm_shared_context() {
    // Where Mesa keeps lavapipe's code goes into the environment here, on
    // the caller's thread, rather than on the thread that makes the device.
    if (cpu_vulkan_devices_allowed()) keep_mesa_cache_per_code_setting();
    std::thread([] {
        try {
            (void)shared_context();
        } catch (...) {
            // The first real user meets the failure again and reports it.
        }
    }).detach();
}

void wait_for_queue_idle(const GpuContext& context, std::uint32_t timeout_ms) {
    if (!context.device) return;
    Device& device = *context.device;
    try {
        // A fence of our own, signalled after everything queued so far. Our
        // device waits on a fence directly, so no event object is needed;
        // the fence lives as long as the device does.
        const Fence fence = device.create_fence(0);
        try {
            device.signal(fence, 1);
        } catch (const std::exception&) {
            return;
        }
        if (device.completed_value(fence) == 0) (void)device.wait(fence, 1, timeout_ms);
    } catch (const std::exception&) {
        // A failing device is not waited for.
    }
}

void set_shared_context_hooks(ContextBuiltHook built, ContextTeardownHook teardown) {
    built_hook.store(built);
    teardown_hook.store(teardown);
}

}  // namespace qel::gpu
