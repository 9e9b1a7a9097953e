/*
 * Reads the PCI vendor id from Vulkan's physical-device properties; a device that fails the cast
 * to VulkanDevice gives 0 without a Vulkan call.
 */
#include "runtime/gpu/device/vulkan/vulkan_adapter_vendor.h"

#include "runtime/gpu/device/vulkan/vulkan_internal.h"

namespace qel::gpu {

std::uint32_t vulkan_vendor_id(const Device& device) {
    const auto* v = dynamic_cast<const vulkan::VulkanDevice*>(&device);
    if (v == nullptr) return 0;
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(v->physical(), &props);
    return props.vendorID;
}

}  // namespace qel::gpu
