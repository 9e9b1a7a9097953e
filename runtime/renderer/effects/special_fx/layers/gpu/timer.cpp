/*
 * Measures a layer's GPU time with a pair of timestamps per frame slot. Per slot the calls run
 * begin, end, resolve, then read_ms once the GPU has executed the resolve; flags record how far a
 * slot has come, so a skipped step reads as 0 ms.
 */
#include "runtime/renderer/effects/special_fx/layers/gpu/timer.h"

#include <cstring>
#include <exception>

#include "runtime/renderer/effects/special_fx/layers/core/layer.h"

namespace qel::spfx {

void LayerTimer::init(gpu::Device& device) {
    // Runs before `device_` changes, so objects from an earlier init are destroyed on the device
    // that made them.
    release();
    device_ = &device;
    try {
        heap_ = device.create_timestamp_heap(4);
    } catch (const std::exception&) {
        heap_ = {};
        return;
    }
    try {
        // Sixteen bytes hold one slot's two 64-bit timestamps.
        for (auto& r : readback_)
            r = device.create_buffer({16, gpu::HeapType::readback, gpu::state::copy_dest, "special fx layer timestamps"});
    } catch (const std::exception&) {
        release();
        device_ = &device;
    }
}

void LayerTimer::release() {
    if (device_ != nullptr) {
        for (auto& r : readback_)
            if (r) device_->destroy(r);
        if (heap_) device_->destroy(heap_);
    }
    readback_[0] = readback_[1] = {};
    heap_ = {};
    for (int s = 0; s < 2; ++s) began_[s] = ended_[s] = resolved_[s] = false;
}

void LayerTimer::begin(gpu::CommandList& list, std::uint32_t slot) {
    slot &= 1;
    if (!on()) return;
    // Slot 0 uses queries 0 and 1, slot 1 uses 2 and 3. A frame index also works as slot, since
    // only its lowest bit counts: 5 means slot 1.
    list.write_timestamp(heap_, 2 * slot);
    began_[slot] = true;
}

void LayerTimer::end(gpu::CommandList& list, std::uint32_t slot) {
    slot &= 1;
    if (!on()) return;
    list.write_timestamp(heap_, 2 * slot + 1);
    ended_[slot] = true;
}

void LayerTimer::resolve(gpu::CommandList& list, std::uint32_t slot) {
    slot &= 1;
    const bool both = began_[slot] && ended_[slot];
    if (on() && both) list.resolve_timestamps(heap_, 2 * slot, 2, readback_[slot], 0);
    resolved_[slot] = on() && both;
    // Clears the marks so that the next resolve needs a fresh begin and end, not those of an older
    // frame.
    began_[slot] = ended_[slot] = false;
}

double LayerTimer::read_ms(std::uint32_t slot) {
    slot &= 1;
    if (!on() || !resolved_[slot]) return 0.0;
    if (read_once_) resolved_[slot] = false;
    std::uint64_t t[2] = {};
    const void* p = device_->map(readback_[slot]);
    if (p == nullptr) return 0.0;
    std::memcpy(t, p, sizeof t);
    return timestamp_ms(t[0], t[1], device_->info().timestamp_frequency);
}

}  // namespace qel::spfx
