// The emissive bloom's steps on the GPU layer: the bright, saturated light
// of the scene copy down-sampled to a quarter-resolution glow target, blurred
// across and down through a second one, and added to the scene with a screen
// blend. The draws use the scene shader's entry points (PSBloomDown,
// PSBloomBlurH, PSBloomBlurV, PSBloomAdd) through pipelines the renderer
// made; the caller has bound the scene root signature, its heap and the
// frame constants (which hold the bloom strength).
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/gpu/device/device.h"

namespace qel::atmosphere {

struct BloomPipelines {
    gpu::Pipeline down, blur_h, blur_v, add;
    std::uint32_t source_table = 2;       // root table the bloom shaders read (t0)
    std::uint32_t second_table = 3;       // the add's view of the scene copy (t1)
    std::uint32_t destination_table = 4;  // the scene shader's destination copy (t2)
};

struct BloomTargets {
    gpu::DescriptorHeap rtv;
    gpu::Resource glow_a, glow_b;  // R11G11B10 float, ceil(width / 4) x ceil(height / 4)
    std::uint32_t width = 0, height = 0;  // the scene target's size
    std::uint32_t rt_scene = 0, rt_glow_a = 0, rt_glow_b = 0;
    std::uint32_t sr_scene_copy = 1, sr_glow_a = 0, sr_glow_b = 0;
};

// The glow targets' size for a scene target.
std::uint32_t bloom_size(std::uint32_t scene_pixels);

// Records the bloom. `copy_for_read` makes the scene copy readable (the
// renderer's one routine, which resolves when multisampled); the add draws
// with `viewport` inside `window_scissor`.
void record_bloom(gpu::CommandList& list, const BloomPipelines& p, const BloomTargets& t,
                  const std::function<void(gpu::CommandList&)>& copy_for_read, const gpu::Viewport& viewport,
                  const gpu::Rect& window_scissor);

}  // namespace qel::atmosphere
