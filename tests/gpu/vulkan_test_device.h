// The Vulkan device the picture tests draw on (lavapipe where no GPU is
// present): a fixture whose tests are skipped, saying why, where no Vulkan
// device can be opened, and the same step for a plain TEST.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/gpu/device/vulkan/vulkan_device.h"

namespace qel::test {

// A Vulkan device made with `options`, or null with `why` saying why none
// could be opened.
inline std::unique_ptr<gpu::Device> open_vulkan_device(std::string& why, const gpu::VulkanOptions& options = {}) {
    try {
        return gpu::create_vulkan_device(options);
    } catch (const gpu::DeviceUnavailable& e) {
        why = e.what();
        return nullptr;
    }
}

// The CPU device (lavapipe) even where a GPU is present, for tests whose
// pictures must not depend on the machine's graphics card.
inline gpu::VulkanOptions cpu_device_options() {
    gpu::VulkanOptions o;
    o.prefer_cpu = true;
    return o;
}

}  // namespace qel::test

// Opens a Vulkan device into `device` (a std::unique_ptr<gpu::Device>),
// made with the VulkanOptions given if any, or skips the calling test.
// GTEST_SKIP returns only from the function it is written in, hence a macro.
#define QEL_OPEN_VULKAN_OR_SKIP(device, ...)                                                         \
    do {                                                                                             \
        std::string qel_vulkan_why_;                                                                 \
        (device) = ::qel::test::open_vulkan_device(qel_vulkan_why_ __VA_OPT__(, ) __VA_ARGS__);      \
        if (!(device)) GTEST_SKIP() << "No Vulkan device is present: " << qel_vulkan_why_;           \
    } while (false)

// Skips the calling test where no Vulkan device can be opened, for tests
// whose code under test opens its own.
#define QEL_SKIP_WITHOUT_VULKAN()                                                                    \
    do {                                                                                             \
        std::unique_ptr<::qel::gpu::Device> qel_vulkan_probe_;                                       \
        QEL_OPEN_VULKAN_OR_SKIP(qel_vulkan_probe_);                                                  \
    } while (false)

namespace qel::test {

// A test with a Vulkan device in `device`. A fixture with a SetUp of its
// own calls this one first and returns when IsSkipped().
class VulkanDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override { QEL_OPEN_VULKAN_OR_SKIP(device); }
    std::unique_ptr<gpu::Device> device;
};

}  // namespace qel::test
