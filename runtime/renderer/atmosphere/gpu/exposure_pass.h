// Auto exposure on the GPU layer: the meter adapts the exposure state on
// the GPU from a copy of the finished picture, the bright pass and a
// separable blur make the glow in the renderer's two quarter-size targets,
// and the tone pass re-tones the scene target in place through the frame's
// DAC tables. The state is kept in two 16 x 1 float textures that the meter
// reads and writes in turn; two frame slots hold the constants and the
// state's read-back for the metering log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/atmosphere/sky/exposure.h"

namespace qel::atmosphere {

// What the passes read and draw. `colour_slot` holds a copy of the scene
// colour, `glow_a_slot`/`glow_b_slot` the glow targets' shader views (in the
// same heap as the pass's own views), `glow_rtv` their render-target views
// at `glow_a_rtv` and `glow_b_rtv`.
struct ExposureTargets {
    gpu::DescriptorHeap rtv;
    std::uint32_t rtv_slot = 0;
    gpu::DescriptorHeap srv;
    std::uint32_t colour_slot = 0;
    gpu::Viewport viewport;
    gpu::Rect scissor;  // the 3D window
    // Glow targets (ceil(width / 4) x ceil(height / 4), R11G11B10 float);
    // absent: no glow.
    gpu::Resource glow_a, glow_b;
    gpu::DescriptorHeap glow_rtv;
    std::uint32_t glow_a_slot = 0, glow_b_slot = 0;
    std::uint32_t target_height = 0;
    std::uint32_t glow_a_rtv = 0, glow_b_rtv = 1;
};

class ExposurePass {
public:
    // `srv` and `base`: five consecutive slots of the renderer's shader
    // heap for the pass's state and table views (the last two, the state's
    // unordered views, only on devices with compute, where the meter is a
    // compute pass; elsewhere it is a pixel pass with the same result). A multisampled scene target
    // (`samples` above 1) is toned by a ratio blend and, with glow, an added
    // glow. Throws std::runtime_error ("exposure: ...") naming what could
    // not be made.
    ExposurePass(gpu::Device& device, const gpu::ShaderCache& cache, gpu::DescriptorHeap srv, std::uint32_t base,
                 std::uint32_t samples = 1);
    ~ExposurePass();
    ExposurePass(const ExposurePass&) = delete;
    ExposurePass& operator=(const ExposurePass&) = delete;

    // Meters, builds the glow when its strength is above 0, and tones the
    // scene target. `tables` (null: unchanged since the last upload) are
    // the forward and inverse tables of the frame's DAC curves. With
    // `read_back`, the state after this frame is copied for `state`.
    void record(gpu::CommandList& list, std::uint32_t slot, const ExposureTargets& targets,
                const ExposureConstants& constants, const std::array<float, 1536>* tables, bool read_back);
    // The state the slot's last recorded frame left, once that frame has
    // completed on the GPU; empty when nothing was read back.
    std::optional<ExposureState> state(std::uint32_t slot);

    // The blur repetitions for a target height: 1 under 901 lines, 2 under
    // 1801, else 3 (tap spacing 1.5, 3.0, 4.5).
    static int blur_rounds(std::uint32_t height);
    unsigned compiled() const { return compiled_; }
    unsigned from_cache() const { return from_cache_; }

private:
    void release();
    void bind(gpu::CommandList& list, std::uint32_t slot, const ExposureTargets& t, std::uint32_t glow_slot);
    void record_pixel_meter(gpu::CommandList& list, std::uint32_t slot, const ExposureTargets& t, int next);

    gpu::Device& device_;
    gpu::DescriptorHeap srv_;
    std::uint32_t base_;
    gpu::RootSignature root_, meter_root_;
    gpu::ComputePipeline meter_cs_;  // the meter on devices with compute
    gpu::Pipeline meter_, bright_, blur_, tone_, tone_ratio_, tone_glow_;
    gpu::Resource state_[2], table_, upload_, readback_;
    gpu::DescriptorHeap state_rtv_;
    std::uint8_t* upload_bytes_ = nullptr;
    int current_ = 0;  // the state texture that holds the latest state
    bool tables_uploaded_ = false;
    std::array<bool, 2> pending_{};
    unsigned compiled_ = 0, from_cache_ = 0;
};

}  // namespace qel::atmosphere
