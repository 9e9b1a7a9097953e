// Template part of the presenter's step errors.
#pragma once

namespace qel::gpu {

template <class F>
auto gpu_step(const char* step, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const HrError&) {
        throw;
    } catch (const std::exception& e) {
        throw HrError(step, result_of(e), e.what());
    }
}

}  // namespace qel::gpu
