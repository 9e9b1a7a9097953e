// The PCI vendor id of a Vulkan device's adapter, which the vendor kits'
// availability answers depend on.
#pragma once

#include <cstdint>

#include "runtime/gpu/device/device.h"

namespace qel::gpu {

// 0 for a device that is not a Vulkan device.
std::uint32_t vulkan_vendor_id(const Device& device);

}  // namespace qel::gpu
