// The per-frame upload ring the layers take their constants and instance
// records from: 1 MiB of an upload buffer per frame slot, requests start on
// 256-byte boundaries, a request that does not fit fails with null and
// leaves the ring as it was. The renderer empties the current slot's ring
// once per frame, after the layers' prepare calls.
#pragma once

#include <cstdint>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer.h"

namespace qel::spfx {

constexpr std::uint64_t kUploadRingBytes = 1048576;
constexpr std::uint64_t kUploadAlignment = 256;

class UploadRing {
public:
    // Creates and maps one upload buffer per slot.
    explicit UploadRing(gpu::Device& device);
    ~UploadRing();
    UploadRing(const UploadRing&) = delete;
    UploadRing& operator=(const UploadRing&) = delete;

    // Empties the ring of `slot` and makes it the one requests come from.
    void begin(std::uint32_t slot);
    // `bytes` of the current slot's ring, or null when they do not fit.
    void* allocate(std::uint64_t bytes, BufferSpan* where);
    [[nodiscard]] std::uint64_t cursor() const { return cursor_; }

    // The `upload` callback of SpfxRecordContext with the ring as its user.
    static void* callback(void* ring, std::uint64_t bytes, BufferSpan* where);

private:
    gpu::Device& device_;
    gpu::Resource buffers_[2];
    std::uint8_t* mapped_[2] = {};
    std::uint32_t slot_ = 0;
    std::uint64_t cursor_ = 0;
};

}  // namespace qel::spfx
