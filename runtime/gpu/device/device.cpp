// Helpers shared by every GPU device back end.
#include "runtime/gpu/device/device.h"

namespace qel::gpu {

void wait_or_throw(Device& device, Fence fence, std::uint64_t value, std::uint32_t timeout_ms,
                   const std::string& step) {
    switch (device.wait(fence, value, timeout_ms)) {
    case WaitResult::ready: return;
    case WaitResult::timeout:
        throw DeviceLost("GPU: " + step + " did not finish within " + std::to_string(timeout_ms) + " ms");
    case WaitResult::device_lost: throw DeviceLost("GPU: device lost during " + step);
    }
}

}  // namespace qel::gpu
