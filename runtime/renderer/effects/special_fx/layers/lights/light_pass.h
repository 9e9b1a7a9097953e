// The special-effects light pass: lights the finished opaque scene with the
// frame's effect lights. Each light is one screen-space quad (the whole
// screen when the camera is inside or near its sphere, nothing when it lies
// behind the camera); the pixel shader rebuilds the scene point from the
// depth and multiplies the target's colour by one plus the light it gets,
// at most doubling a channel per light. Not a layer: the renderer creates
// it beside the layers when the mask has the lights bit and draws it first
// in the surface stage.
#pragma once

#include <cstdint>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/effects/special_fx/frame/frame_model.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/timer.h"

namespace qel::spfx {

struct LightCB {
    float vproj[4];
    float scr[4];  // game width, height, near, lights drawn
    float tgt[4];
    float tm[4];   // jitter x, y, gain, 1 (the most one light adds)
    float lpos[32][4];
    float lcol[32][4];
};
static_assert(sizeof(LightCB) == 1088);

// The constants of a frame and the number of lights taken: the first 32,
// or with `skip_shadowed` the first 32 that are not shadowed.
std::uint32_t fill_light_cb(const SpfxFrame& frame, const SpfxView& view, bool skip_shadowed, float gain,
                            LightCB& cb);

class SpfxLightPass {
public:
    // Builds the root signature, shaders, pipeline, per-slot constants and
    // timer; throws std::runtime_error after releasing what it made.
    SpfxLightPass(gpu::Device& device, std::uint32_t samples, const gpu::ShaderCache* cache);
    ~SpfxLightPass();
    SpfxLightPass(const SpfxLightPass&) = delete;
    SpfxLightPass& operator=(const SpfxLightPass&) = delete;

    // Records the frame's lights (the scene colour bound as the only
    // target, viewport, scissor and the shader-visible heap set); returns
    // the number drawn.
    std::uint32_t draw(gpu::CommandList& list, std::uint32_t frame_index, const SpfxFrame& frame,
                       const SpfxView& view, std::uint32_t depth_srv, bool skip_shadowed, float gain);
    void resolve(gpu::CommandList& list, std::uint32_t slot) { timer_.resolve(list, slot); }
    [[nodiscard]] double read_ms(std::uint32_t slot) { return timer_.read_ms(slot); }
    [[nodiscard]] std::uint32_t drawn(std::uint32_t slot) const { return drawn_[slot & 1]; }
    void release();

private:
    gpu::Device& device_;
    std::uint32_t samples_;
    gpu::RootSignature root_;
    gpu::Pipeline pso_;
    gpu::Resource constants_[2];
    void* mapped_[2] = {};
    LayerTimer timer_{true};
    std::uint32_t drawn_[2] = {};
};

[[nodiscard]] gpu::RootSignatureDesc light_root_desc();

}  // namespace qel::spfx
