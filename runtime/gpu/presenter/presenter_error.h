// The presenter's failure of a GPU step: "presenter: STEP failed (RESULT)"
// where RESULT is the device's result name and what it means, with the
// result kept, and the device layer's own reason beside it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/device_result.h"

namespace qel::gpu {

class HrError : public std::runtime_error {
public:
    HrError(const std::string& step, std::int32_t code, std::string cause = {});
    std::int32_t code() const { return code_; }
    const std::string& cause() const { return cause_; }

private:
    std::int32_t code_;
    std::string cause_;
};

// Runs `f`; a device-layer exception becomes the HrError of `step`.
template <class F>
auto gpu_step(const char* step, F&& f) -> decltype(f());

}  // namespace qel::gpu

#include "runtime/gpu/presenter/presenter_error_inl.h"
