// One Vulkan device shared by several users (lavapipe here): three threads
// submitting to its one queue at once all see their work done and correct,
// the shared context's queue drain outlasts other users' earlier work, a
// device made with the surface extensions on offer can later present, and
// its creation failures name their step.
#include "runtime/gpu/device/vulkan/vulkan_device.h"

#include "runtime/gpu/device/gpu_context.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qel::gpu {
namespace {

// A context takes lavapipe only with this; set before any test starts a thread.
const bool kCpuDeviceAllowed = [] { return ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", "1", 1) == 0; }();

std::unique_ptr<Device> lavapipe_or_none(const VulkanOptions& options = {}) {
    std::string why;
    return qel::test::open_vulkan_device(why, options);
}

std::vector<std::string> offered_instance_extensions() {
    std::uint32_t n = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> props(n);
    if (n) vkEnumerateInstanceExtensionProperties(nullptr, &n, props.data());
    std::vector<std::string> out;
    for (const VkExtensionProperties& p : props) out.emplace_back(p.extensionName);
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The present thread, the live renderer's thread and the main thread each
// record their own lists and fences and submit to the one queue together.
TEST(VulkanSharedDevice, ThreeThreadsSubmittingAtOnceAllFinishWithTheirOwnResults) {
    const std::unique_ptr<Device> device = lavapipe_or_none();
    if (!device) GTEST_SKIP() << "no Vulkan device";
    constexpr int kThreads = 3, kRounds = 60;
    constexpr std::uint64_t kBytes = 4096;
    struct Work {
        Resource src, dst;
        Fence fence;
        std::uint64_t reached = 0;
        std::string error;
    };
    std::vector<Work> work(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        work[t].src = device->create_buffer({kBytes, HeapType::upload, state::generic_read, "src"});
        work[t].dst = device->create_buffer({kBytes, HeapType::readback, state::copy_dest, "dst"});
        work[t].fence = device->create_fence(0);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&device, &w = work[t], t] {
            try {
                auto list = device->create_command_list();
                auto* src = static_cast<std::uint8_t*>(device->map(w.src));
                for (int round = 1; round <= kRounds; ++round) {
                    // Each round's copy must be done before its bytes change.
                    if (round > 1 && qel::test::wait_for_fence(*device, w.fence, round - 1) != WaitResult::ready)
                        throw std::runtime_error("round " + std::to_string(round - 1) + " never finished");
                    std::memset(src, t * 64 + round, kBytes);
                    list->reset();
                    list->copy_buffer(w.dst, 0, w.src, 0, kBytes);
                    list->close();
                    device->execute(*list);
                    device->signal(w.fence, std::uint64_t(round));
                }
                if (qel::test::wait_for_fence(*device, w.fence, kRounds) != WaitResult::ready) throw std::runtime_error("never finished");
                w.reached = device->completed_value(w.fence);
            } catch (const std::exception& e) {
                w.error = e.what();
            }
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(work[t].error, "") << "thread " << t;
        EXPECT_EQ(work[t].reached, std::uint64_t(kRounds)) << "thread " << t;
        const auto* dst = static_cast<const std::uint8_t*>(device->map(work[t].dst));
        EXPECT_EQ(dst[0], std::uint8_t(t * 64 + kRounds)) << "thread " << t;
        EXPECT_EQ(dst[kBytes - 1], std::uint8_t(t * 64 + kRounds)) << "thread " << t;
    }
    EXPECT_FALSE(device->lost());
}

// The queue drain covers work that other users queued before it.
TEST(VulkanSharedDevice, TheQueueDrainWaitsForEveryUsersEarlierWork) {
    ASSERT_TRUE(kCpuDeviceAllowed);
    GpuContext context;
    try {
        context = make_context();
    } catch (const ContextError& e) {
        GTEST_SKIP() << "no Vulkan device: " << e.what();
    }
    EXPECT_EQ(context.adapter_name, context.device->info().adapter);
    EXPECT_EQ(context.adapter_luid, vulkan_adapter_id(*context.device));
    Device& device = *context.device;
    // Enough clears that the queue is still busy when the drain starts.
    constexpr std::uint32_t kSide = 1024;
    constexpr int kClears = 200;
    const Resource target = device.create_texture({kSide, kSide, Format::r8g8b8a8_unorm, true, state::render_target, "t"});
    const DescriptorHeap rtv = device.create_descriptor_heap(DescriptorKind::render_target, 1);
    device.write_descriptor(rtv, 0, target);
    const Fence fence = device.create_fence(0);
    std::atomic<bool> queued{false};
    std::thread other([&] {
        auto list = device.create_command_list();
        list->reset();
        const float colour[4] = {1, 0, 0, 1};
        for (int i = 0; i < kClears; ++i) list->clear_render_target(rtv, 0, colour);
        list->close();
        device.execute(*list);
        device.signal(fence, 1);
        queued = true;
        // The list may go only once its work is done.
        wait_or_throw(device, fence, 1, 5000, "the other user's work");
    });
    while (!queued) std::this_thread::yield();
    wait_for_queue_idle(context);
    EXPECT_EQ(device.completed_value(fence), 1u) << "the drain returned before the other user's work ended";
    other.join();
}

TEST(VulkanSharedDevice, SurfaceExtensionsOnOfferAreEnabledAndAHeadlessDeviceStillDraws) {
    VulkanOptions with;
    with.offered_surface_extensions = true;
    const std::unique_ptr<Device> device = lavapipe_or_none(with);
    if (!device) GTEST_SKIP() << "no Vulkan device";
    const std::vector<std::string> offered = offered_instance_extensions();
    const std::vector<std::string> enabled = vulkan_instance_extensions(*device);
    if (contains(offered, VK_KHR_SURFACE_EXTENSION_NAME)) {
        EXPECT_TRUE(contains(enabled, VK_KHR_SURFACE_EXTENSION_NAME));
        for (const char* e : {"VK_KHR_xlib_surface", "VK_KHR_xcb_surface"})
            EXPECT_EQ(contains(enabled, e), contains(offered, e)) << e;
        EXPECT_FALSE(contains(enabled, "VK_KHR_wayland_surface")) << "taken outside a Wayland session";
    } else {
        EXPECT_TRUE(enabled.empty());
    }
    for (const std::string& e : enabled) EXPECT_TRUE(contains(offered, e)) << e << " enabled but not offered";

    if (contains(offered, "VK_KHR_wayland_surface")) {
        VulkanOptions wayland = with;
        wayland.wayland_session = true;
        const std::unique_ptr<Device> in_session = lavapipe_or_none(wayland);
        ASSERT_TRUE(in_session);
        EXPECT_TRUE(contains(vulkan_instance_extensions(*in_session), "VK_KHR_wayland_surface"));
    }

    // Without them the device has no surface extension and still draws.
    const std::unique_ptr<Device> plain = lavapipe_or_none();
    ASSERT_TRUE(plain);
    EXPECT_TRUE(vulkan_instance_extensions(*plain).empty());
    const Resource texture = plain->create_texture({8, 8, Format::r8g8b8a8_unorm, true, state::render_target, "t"});
    EXPECT_TRUE(texture);

    // Both name the same physical device.
    const AdapterId id = vulkan_adapter_id(*device);
    EXPECT_NE(id.uuid, decltype(id.uuid){}) << "the device reports no UUID";
    EXPECT_EQ(id, vulkan_adapter_id(*plain));
}

TEST(VulkanSharedDevice, ACreationFailureNamesItsStep) {
    // An instance extension no loader offers fails the instance.
    VulkanOptions bad;
    bad.surface_extensions = {"VK_QEL_no_such_extension"};
    try {
        (void)create_vulkan_device(bad);
        ADD_FAILURE() << "a device was made with an unknown instance extension";
    } catch (const DeviceCreationFailed& e) {
        EXPECT_EQ(e.step(), CreationStep::instance);
        EXPECT_EQ(e.result(), VK_ERROR_EXTENSION_NOT_PRESENT);
    }
    // Where only a CPU device is present, refusing it fails the adapter step.
    const std::unique_ptr<Device> any = lavapipe_or_none();
    if (!any || !any->info().cpu_implementation) return;
    VulkanOptions refuse;
    refuse.refuse_cpu = true;
    try {
        (void)create_vulkan_device(refuse);
        ADD_FAILURE() << "the CPU device was not refused";
    } catch (const DeviceCreationFailed& e) {
        EXPECT_EQ(e.step(), CreationStep::adapter);
        EXPECT_NE(std::string(e.what()).find("only the CPU Vulkan device"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qel::gpu
