// The ripple simulation on the GPU: two 256 x 256 half-float state
// textures that take turns as source and destination, two mapped constant
// buffers that follow the renderer's two frames in flight, and one compute
// step per frame. The views of the state textures sit in the renderer's
// shader-visible heap at the four slots it reserves for them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/frame/heap_slots.h"
#include "runtime/renderer/surfaces/ripple.h"

namespace qel::scene_render::surfaces {

struct RippleSlots {
    std::uint32_t srv_a = heap_slot::kRipples, srv_b = heap_slot::kRipples + 1, uav_a = heap_slot::kRipples + 2,
                  uav_b = heap_slot::kRipples + 3;
};

class RippleSim {
public:
    static constexpr std::uint32_t kConstantBytes = 2048;

    // Builds everything or throws std::runtime_error naming what failed
    // ("ripple sim ..."), with whatever was made released first.
    RippleSim(gpu::Device& device, gpu::DescriptorHeap heap, RippleSlots slots, const gpu::ShaderCache& cache);
    ~RippleSim();
    RippleSim(const RippleSim&) = delete;
    RippleSim& operator=(const RippleSim&) = delete;

    // Records one step into `list`, whose descriptor heap is the
    // renderer's; only the lowest bit of `frame_slot` is used. The caller
    // binds its graphics root signature again afterwards.
    void execute(gpu::CommandList& list, unsigned frame_slot, const ripple::Frame& frame);

    // The shader-resource slot of the latest state, and what the scene
    // shader receives (origin, 1/48, 1; zeros before the first step).
    std::uint32_t current_srv() const { return current_ == 0 ? slots_.srv_a : slots_.srv_b; }
    std::array<float, 4> shader_vector() const { return grid_.shader_vector(); }
    const ripple::Grid& grid() const { return grid_; }
    gpu::Resource state(int which) const { return textures_[static_cast<std::size_t>(which)]; }
    gpu::Resource constants(int which) const { return buffers_[static_cast<std::size_t>(which)]; }

    void release_all();

private:
    gpu::Device& device_;
    gpu::RayTracingDevice* compute_ = nullptr;
    gpu::DescriptorHeap heap_;
    RippleSlots slots_;
    gpu::RootSignature root_;
    gpu::ComputePipeline pipeline_;
    std::array<gpu::Resource, 2> textures_{};
    std::array<gpu::Resource, 2> buffers_{};
    std::array<std::uint8_t*, 2> mapped_{};
    int current_ = 0;
    ripple::Grid grid_;
};

// The renderer's start-up step: a simulation when interactive surfaces are
// on, the advanced passes run and the exact 5-6-5 mode is off; when it
// cannot be built, the line "scene renderer: interactive surfaces not
// available: <why>" goes to `log` and the renderer runs without it.
struct RippleWanted {
    bool interactive_surfaces = false;
    bool advanced_passes = false;
    bool exact565 = false;
};
std::unique_ptr<RippleSim> make_ripple_sim(const RippleWanted& wanted, gpu::Device& device, gpu::DescriptorHeap heap,
                                           const gpu::ShaderCache& cache, std::ostream& log);

}  // namespace qel::scene_render::surfaces
