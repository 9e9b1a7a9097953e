// Helpers shared by every GPU device back end.
#include "runtime/gpu/device/device.h"

namespace qel::gpu {

// Gives command lists fallback bodies for optional operations, and adds two helpers that work
// through the Device interface. The mip-level copies pass level 0 on to the whole-texture copies;
// the other fallbacks, and any other level, throw std::logic_error, so a back end must override
// what it supports. Waiting reports failure as DeviceLost instead, which callers can tell apart
// from a call the device does not offer.
void CommandList::copy_buffer_to_texture_level(Resource dst, std::uint32_t level, Resource src, std::uint64_t offset,
                                               std::uint32_t row_pitch) {
    if (level != 0) throw std::logic_error("copy_buffer_to_texture_level: this device has no mip levels");
    copy_buffer_to_texture(dst, src, offset, row_pitch);
}

void CommandList::copy_texture_level_to_buffer(Resource dst, std::uint64_t offset, std::uint32_t row_pitch,
                                               Resource src, std::uint32_t level) {
    if (level != 0) throw std::logic_error("copy_texture_level_to_buffer: this device has no mip levels");
    copy_texture_to_buffer(dst, offset, row_pitch, src);
}

void CommandList::copy_buffer_to_texture_rows(Resource dst, std::uint32_t first_row, std::uint32_t rows, Resource src,
                                              std::uint64_t offset, std::uint32_t row_pitch) {
    (void)dst, (void)first_row, (void)rows, (void)src, (void)offset, (void)row_pitch;
    throw std::logic_error("copy_buffer_to_texture_rows: this device copies whole textures only");
}

void wait_or_throw(Device& device, Fence fence, std::uint64_t value, std::uint32_t timeout_ms,
                   const std::string& step) {
    switch (device.wait(fence, value, timeout_ms)) {
    case WaitResult::ready: return;
    case WaitResult::timeout:
        // The message gives the stretched bound, not the argument: 2000 ms on a CPU implementation
        // is reported as 30000 ms.
        throw DeviceLost("GPU: " + step + " did not finish within " +
                         std::to_string(wait_bound_ms(device.info(), timeout_ms)) + " ms");
    case WaitResult::device_lost: throw DeviceLost("GPU: device lost during " + step);
    }
}

// One sample is the floor and is not checked with the device. A request for 6 starts at 4 and
// drops to 2 if any format lacks 4; a request for 0 gives 1. With no formats the rounded request
// is returned unchanged.
std::uint32_t negotiate_samples(const Device& device, std::uint32_t requested, std::span<const Format> formats) {
    std::uint32_t samples = requested >= 8 ? 8 : requested >= 4 ? 4 : requested >= 2 ? 2 : 1;
    for (; samples > 1; samples /= 2) {
        bool all = true;
        for (Format f : formats) all = all && device.supports_samples(f, samples);
        if (all) break;
    }
    return samples;
}

// Throwing keeps a draw from going on without the depth view it was meant to use.
void CommandList::set_render_target_and_depth(DescriptorHeap, std::uint32_t, DescriptorHeap, std::uint32_t) {
    throw std::logic_error("set_render_target_and_depth: this device has no depth targets");
}

void CommandList::clear_depth(DescriptorHeap, std::uint32_t, float) {
    throw std::logic_error("clear_depth: this device has no depth targets");
}

void CommandList::clear_render_target_rect(DescriptorHeap, std::uint32_t, const float[4], const Rect&) {
    throw std::logic_error("clear_render_target_rect: this device cannot clear rectangles");
}

void CommandList::clear_depth_rect(DescriptorHeap, std::uint32_t, float, const Rect&) {
    throw std::logic_error("clear_depth_rect: this device cannot clear rectangles");
}

void CommandList::copy_texture_region(Resource, Resource, const Rect&) {
    throw std::logic_error("copy_texture_region: this device cannot copy between textures");
}

}  // namespace qel::gpu
