// Shared pieces of the GPU back end tests: decoded textures of a given size
// and a CPU Vulkan device (lavapipe) when one is present.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/voodoo/backend.h"
#include "tests/gpu/vulkan_test_device.h"

namespace qel::test {

// A texture of w x h texels at level 0 only, every texel `value`.
inline gpu::DecodedTexture texture(uint32_t w, uint32_t h, uint32_t value) {
    gpu::DecodedTexture t;
    t.width = w;
    t.height = h;
    t.levels[0].assign(uint64_t(w) * h, value);
    return t;
}

// A 256 x 256 texture with all nine levels: 256 x 511 texels stacked, 511
// rows of 1,024 bytes, about 511 KiB.
inline gpu::DecodedTexture big_texture(uint32_t value) {
    gpu::DecodedTexture t;
    t.width = t.height = 256;
    t.last_level = 8;
    for (uint32_t k = 0; k <= 8; ++k) t.levels[k].assign(uint64_t(256 >> k) * (256 >> k), value);
    return t;
}

// A Vulkan device, the CPU one when there is a choice; null without one.
inline std::unique_ptr<gpu::Device> cpu_vulkan_device() {
    std::string why;
    return qel::test::open_vulkan_device(why, qel::test::cpu_device_options());
}

}  // namespace qel::test
