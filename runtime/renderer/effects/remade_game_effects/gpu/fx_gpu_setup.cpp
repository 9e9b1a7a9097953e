/*
 * Wraps device calls so that a failed creation step surfaces as one runtime_error naming owner and
 * step. Timestamps are the exception: their failure yields an empty heap.
 */
#include "runtime/renderer/effects/remade_game_effects/gpu/fx_gpu_setup.h"

#include <cstring>

namespace qel::effects {

void fx_setup_failed(const char* owner, const char* what, const std::exception& e) {
    // Owner "fx", step "map" and reason "null handle" give "fx: map failed (null handle)".
    throw std::runtime_error(std::string(owner) + ": " + what + " failed (" + e.what() + ")");
}

gpu::Blend fx_blend(gpu::BlendFactor src, gpu::BlendFactor dst, gpu::BlendOp op, gpu::BlendFactor src_a,
                    gpu::BlendFactor dst_a, gpu::BlendOp op_a) {
    gpu::Blend b;
    b.enable = true;
    b.src = src, b.dst = dst, b.op = op;
    b.src_alpha = src_a, b.dst_alpha = dst_a, b.op_alpha = op_a;
    return b;
}

void* fx_mapped_upload(gpu::Device& device, const char* owner, std::uint64_t size, const char* name,
                       const char* map_what, gpu::Resource& buffer) {
    gpu::BufferDesc d;
    d.heap = gpu::HeapType::upload;
    // The start state goes with the heap type: generic_read for upload here, copy_dest for the
    // readback buffer below.
    d.initial = gpu::state::generic_read;
    d.size = size;
    d.name = name;
    buffer = fx_made(owner, name, [&] { return device.create_buffer(d); });
    void* bytes = fx_made(owner, map_what, [&] { return device.map(buffer); });
    // Clearing the bytes means that a read before the first CPU write finds zeros.
    std::memset(bytes, 0, size);
    return bytes;
}

gpu::Resource fx_stamp_buffer(gpu::Device& device, const char* owner, std::uint64_t size, const char* name) {
    gpu::BufferDesc r;
    r.heap = gpu::HeapType::readback;
    r.initial = gpu::state::copy_dest;
    r.size = size;
    r.name = name;
    return fx_made(owner, name, [&] { return device.create_buffer(r); });
}

gpu::QueryHeap fx_optional_timestamps(gpu::Device& device, std::uint32_t count) {
    try {
        // The call bypasses fx_made, which would turn a null handle into an error.
        return device.create_timestamp_heap(count);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace qel::effects
