/*
 * Hands out aligned pieces of two persistently mapped upload buffers by moving a cursor, which
 * begin resets when it switches to a frame slot.
 */
#include "runtime/renderer/effects/special_fx/layers/core/upload_ring.h"

namespace qel::spfx {

UploadRing::UploadRing(gpu::Device& device) : device_(device) {
    for (std::uint32_t s = 0; s < 2; ++s) {
        buffers_[s] = device_.create_buffer(
            {kUploadRingBytes, gpu::HeapType::upload, gpu::state::generic_read, "special fx upload ring"});
        mapped_[s] = static_cast<std::uint8_t*>(device_.map(buffers_[s]));
    }
}

UploadRing::~UploadRing() {
    for (auto& b : buffers_)
        if (b) device_.destroy(b);
}

// Only the cursor is reset, with no wait, so the slot's earlier contents must no longer be in use.
void UploadRing::begin(std::uint32_t slot) {
    slot_ = slot & 1;
    cursor_ = 0;
}

void* UploadRing::allocate(std::uint64_t bytes, BufferSpan* where) {
    std::uint8_t* base = mapped_[slot_];
    if (base == nullptr) return nullptr;
    // Rounds up to the next boundary: a cursor of 300 gives offset 512.
    const std::uint64_t offset = (cursor_ + kUploadAlignment - 1) / kUploadAlignment * kUploadAlignment;
    // The size is tested first because kUploadRingBytes - bytes would wrap around for a larger
    // request.
    if (bytes > kUploadRingBytes || offset > kUploadRingBytes - bytes) return nullptr;
    cursor_ = offset + bytes;
    if (where != nullptr) *where = {buffers_[slot_], offset};
    return base + offset;
}

void* UploadRing::callback(void* ring, std::uint64_t bytes, BufferSpan* where) {
    return static_cast<UploadRing*>(ring)->allocate(bytes, where);
}

}  // namespace qel::spfx
