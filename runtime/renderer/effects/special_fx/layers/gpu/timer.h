// The GPU timer of a layer: four timestamps (begin and end per frame slot)
// and a 16-byte read-back buffer per slot. A layer marks the begin and end
// of its recording in a slot; `resolve` copies a slot's two timestamps out
// when both were marked, and `read_ms` gives the time between them. A timer
// whose query heap could not be made is off and measures nothing.
#pragma once

#include <cstdint>

#include "runtime/gpu/device/device.h"

namespace qel::spfx {

class LayerTimer {
public:
    // `read_once`: a resolved slot is read once, then counts as unresolved
    // (the decal and particle layers); otherwise it reads the same value
    // until the next resolve.
    explicit LayerTimer(bool read_once = false) : read_once_(read_once) {}
    // Off without a query heap; a read-back buffer that cannot be made
    // releases what was made and leaves the timer off.
    void init(gpu::Device& device);
    void release();
    [[nodiscard]] bool on() const { return heap_ ? true : false; }

    void begin(gpu::CommandList& list, std::uint32_t slot);
    void end(gpu::CommandList& list, std::uint32_t slot);
    void resolve(gpu::CommandList& list, std::uint32_t slot);
    [[nodiscard]] double read_ms(std::uint32_t slot);

private:
    gpu::Device* device_ = nullptr;
    gpu::QueryHeap heap_;
    gpu::Resource readback_[2];
    bool began_[2] = {}, ended_[2] = {}, resolved_[2] = {};
    bool read_once_ = false;
};

}  // namespace qel::spfx
