// Result codes of the device layer: Vulkan's VkResult numbers, which every
// back end reports (the recording device as well), and the words a user
// reads for them.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace qel::gpu {

namespace result {
constexpr std::int32_t timeout = 2;                    // VK_TIMEOUT
constexpr std::int32_t out_of_host_memory = -1;        // VK_ERROR_OUT_OF_HOST_MEMORY
constexpr std::int32_t out_of_device_memory = -2;      // VK_ERROR_OUT_OF_DEVICE_MEMORY
constexpr std::int32_t initialization_failed = -3;     // VK_ERROR_INITIALIZATION_FAILED
constexpr std::int32_t device_lost = -4;               // VK_ERROR_DEVICE_LOST
constexpr std::int32_t memory_map_failed = -5;         // VK_ERROR_MEMORY_MAP_FAILED
constexpr std::int32_t feature_not_present = -8;       // VK_ERROR_FEATURE_NOT_PRESENT
constexpr std::int32_t unknown = -13;                  // VK_ERROR_UNKNOWN
constexpr std::int32_t surface_lost = -1000000000;     // VK_ERROR_SURFACE_LOST_KHR
}  // namespace result

// A device call that failed with a result other than a lost device.
class DeviceCallFailed : public std::runtime_error {
public:
    DeviceCallFailed(const std::string& what, std::int32_t result) : std::runtime_error(what), result_(result) {}
    std::int32_t result() const { return result_; }

private:
    std::int32_t result_;
};

// "VK_ERROR_DEVICE_LOST: the graphics driver lost the GPU (...)": the
// result's name, then what it means for the player.
std::string result_words(std::int32_t result);

// The result a device-layer exception stands for: its own where it carries
// one, a lost device for DeviceLost, a failed set-up for DeviceUnavailable,
// otherwise an unknown error.
std::int32_t result_of(const std::exception& e);

}  // namespace qel::gpu
