// Template part of the presenter's step errors.
#pragma once

#include "runtime/gpu/device/device.h"

namespace qel::gpu {

template <class F>
auto gpu_step(const char* step, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const HrError&) {
        throw;
    } catch (const DeviceLost& e) {
        throw HrError(step, kDeviceRemovedCode, e.what());
    } catch (const std::exception& e) {
        throw HrError(step, kFailCode, e.what());
    }
}

}  // namespace qel::gpu
