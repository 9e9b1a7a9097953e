// The creation steps the effect GPU objects (the particle and decal effects,
// the pickup effects) share: one error form for a failed step, blend states,
// the CPU-written frame buffers and the optional timestamp heap.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/device.h"

namespace qel::effects {

// Throws "<owner>: <what> failed (<reason>)".
[[noreturn]] void fx_setup_failed(const char* owner, const char* what, const std::exception& e);

// Runs one creation step; a throw or a null handle becomes the error above.
template <class F>
auto fx_made(const char* owner, const char* what, F&& make) -> decltype(make()) {
    try {
        auto v = make();
        if (!v) throw std::runtime_error("null handle");
        return v;
    } catch (const std::exception& e) {
        fx_setup_failed(owner, what, e);
    }
}

gpu::Blend fx_blend(gpu::BlendFactor src, gpu::BlendFactor dst, gpu::BlendOp op, gpu::BlendFactor src_a,
                    gpu::BlendFactor dst_a, gpu::BlendOp op_a);

// Makes an upload-heap buffer of `size` bytes, left mapped with its bytes
// zeroed, and returns the mapped bytes. The buffer is stored before it is
// mapped, so that a failed map
// leaves it to the caller's release. A failed creation names the step `name`,
// a failed map `map_what`.
void* fx_mapped_upload(gpu::Device& device, const char* owner, std::uint64_t size, const char* name,
                       const char* map_what, gpu::Resource& buffer);

// A readback buffer of `size` bytes for a frame slot's timestamps.
gpu::Resource fx_stamp_buffer(gpu::Device& device, const char* owner, std::uint64_t size, const char* name);

// A timestamp heap of `count` stamps, or none where the device has no
// timestamps (timings are then left out; that is not an error).
gpu::QueryHeap fx_optional_timestamps(gpu::Device& device, std::uint32_t count);

}  // namespace qel::effects
