// The presenter's failure of a GPU step: "presenter: STEP failed (0xCODE)"
// with the code kept, and the device layer's own reason beside it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qel::gpu {

// Codes for failures the device layer reports without one.
constexpr std::uint32_t kFailCode = 0x80004005u;           // E_FAIL
constexpr std::uint32_t kDeviceRemovedCode = 0x887A0005u;  // DXGI_ERROR_DEVICE_REMOVED

class HrError : public std::runtime_error {
public:
    HrError(const std::string& step, std::uint32_t code, std::string cause = {});
    std::uint32_t code() const { return code_; }
    const std::string& cause() const { return cause_; }

private:
    std::uint32_t code_;
    std::string cause_;
};

// Runs `f`; a device-layer exception becomes the HrError of `step`.
template <class F>
auto gpu_step(const char* step, F&& f) -> decltype(f());

}  // namespace qel::gpu

#include "runtime/gpu/presenter/presenter_error_inl.h"
