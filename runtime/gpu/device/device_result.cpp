// The words of the device layer's result codes.
#include "runtime/gpu/device/device_result.h"

#include <vulkan/vulkan.h>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"

namespace qel::gpu {

// Pins the device layer's plain numbers to Vulkan's at compile time, turns an exception into such
// a number, and turns a number into text for the user. The two functions chain: result_of gives
// the code of a caught exception, and result_words puts that code into words. The assertions let a
// constant from the header reach the right case of a switch written with Vulkan's own names.
static_assert(result::timeout == VK_TIMEOUT);
static_assert(result::out_of_host_memory == VK_ERROR_OUT_OF_HOST_MEMORY);
static_assert(result::out_of_device_memory == VK_ERROR_OUT_OF_DEVICE_MEMORY);
static_assert(result::initialization_failed == VK_ERROR_INITIALIZATION_FAILED);
static_assert(result::device_lost == VK_ERROR_DEVICE_LOST);
static_assert(result::memory_map_failed == VK_ERROR_MEMORY_MAP_FAILED);
static_assert(result::feature_not_present == VK_ERROR_FEATURE_NOT_PRESENT);
static_assert(result::unknown == VK_ERROR_UNKNOWN);
static_assert(result::surface_lost == VK_ERROR_SURFACE_LOST_KHR);

namespace {

// VK_SUCCESS has no case, so 0 would get the default's error text; pass failures only.
const char* meaning(std::int32_t r) {
    switch (r) {
    case VK_TIMEOUT: return "the GPU did not finish in time";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "the computer ran out of memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "the GPU ran out of video memory";
    case VK_ERROR_INITIALIZATION_FAILED: return "the graphics driver could not set this up";
    case VK_ERROR_DEVICE_LOST: return "the graphics driver lost the GPU; it was reset, hung or removed";
    case VK_ERROR_MEMORY_MAP_FAILED: return "GPU memory could not be made readable to the program";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "the graphics driver does not offer this";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "the installed Vulkan driver is too old or does not fit this GPU";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "the GPU does not take this picture format";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "the graphics driver lacks a Vulkan extension this needs";
    // Both codes share one text; the name that result_words puts in front still tells them apart.
    case VK_ERROR_TOO_MANY_OBJECTS:
    case VK_ERROR_OUT_OF_POOL_MEMORY: return "the graphics driver's limit of objects was reached";
    case VK_ERROR_SURFACE_LOST_KHR: return "the window's drawing surface is gone";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "another program or renderer already draws into the window";
    case VK_ERROR_OUT_OF_DATE_KHR: return "the window changed and its pictures must be made again";
    case VK_ERROR_UNKNOWN: return "the graphics driver reported an unexpected error";
    default: return "the graphics driver reported an error";
    }
}

}  // namespace

std::string result_words(std::int32_t r) { return vulkan_result_name(r) + ": " + meaning(r); }

// Pass the exception by reference, since a copy sliced to std::exception would match none of these
// casts. The pointer form of dynamic_cast yields null on a mismatch instead of throwing, so the
// tests fall through in turn. A plain std::invalid_argument, as validate_pipeline throws, ends as
// unknown (-13).
std::int32_t result_of(const std::exception& e) {
    if (const auto* call = dynamic_cast<const DeviceCallFailed*>(&e)) return call->result();
    if (const auto* made = dynamic_cast<const DeviceCreationFailed*>(&e)) return made->result();
    if (dynamic_cast<const DeviceLost*>(&e) != nullptr) return result::device_lost;
    if (dynamic_cast<const DeviceUnavailable*>(&e) != nullptr) return result::initialization_failed;
    return result::unknown;
}

}  // namespace qel::gpu
