// The living fog as a froxel volume on GPU compute: each frame the noise
// (once), the scene tiles and brightness, the world-space fog maps under
// the view (splat and the map sequence), the flow, the injection of fog and
// light into the froxel volume from the depth buffer, its front-to-back
// integration and a full-screen pass that lays it over the lit scene. The
// textures own the 32 heap slots from `base`; the constants sit in a ring
// of four frame slots and eight GPU timestamps per frame are read back two
// frames later. Needs a device with compute (Device::ray_tracing()).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/atmosphere/fog_frame.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_compute_shader.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_passes.h"
#include "runtime/rt/passes/volume/rt_volume.h"

namespace qel::atmosphere {

// What the fog reads and draws into: `pass` as for the full-screen fog
// (its heap `srv` holds the fog's slot block and the depth view), and the
// lit colour target, which is in the render-target state when the frame is
// recorded and is in it again afterwards. The depth must be readable by
// compute and pixel shaders (both shader-resource states).
struct FogComputeTargets {
    FogPassTargets pass;
    gpu::Resource colour;
};

// The last frame's GPU times in milliseconds: the froxel work (T0..T1) and
// the apply (T1..T2), and the parts of the froxel work.
struct FogComputeTimes {
    double froxel_ms = 0, apply_ms = 0, grids_ms = 0, maps_ms = 0, inject_ms = 0, integrate_ms = 0;
};

class FogCompute {
public:
    // Slots relative to `base` of the heap block the fog's views take.
    static constexpr std::uint32_t kSlots = 32;
    static constexpr std::uint64_t kVolBytes = 2048, kFogBytes = 7168, kSlotBytes = kVolBytes + kFogBytes;

    // Creates the root signature and the constant ring; the textures and
    // pipelines come with the first frame (their size and variant depend on
    // it). Throws std::runtime_error naming what failed, or when the device
    // has no compute.
    FogCompute(gpu::Device& device, const gpu::ShaderCache& cache, std::uint32_t width, std::uint32_t height,
               std::uint32_t base);
    ~FogCompute();
    FogCompute(const FogCompute&) = delete;
    FogCompute& operator=(const FogCompute&) = delete;

    // Records one frame of the fog; returns a plan that does not run (and
    // records nothing) when the tier, level or colour target rule it out.
    // With a traced `scene` (a device that traces rays) the injection lights
    // the froxels by rays through it; without one, from the screen alone.
    FogFramePlan record(gpu::CommandList& list, const FogComputeTargets& targets, const VolumeParams& vp,
                        const FogParams& fp, const qel::rt::VolumeScene* scene = nullptr);
    // Takes the timings of the frame recorded two frames earlier.
    void read_timings();

    const FogComputeTimes& times() const { return times_; }
    // Whether the fog dims the scene per channel (dual-source blending).
    bool coloured_transmittance() const { return dual_; }
    FogFrameBuilder& builder() { return builder_; }
    const std::uint8_t* slot_bytes(std::uint32_t slot) const;

private:
    struct Texture {
        gpu::Resource res;
        gpu::ResourceStates state = gpu::state::unordered_access;
    };
    struct Variant {
        std::array<gpu::ComputePipeline, static_cast<int>(FogKernel::count)> cs{};
        gpu::Pipeline apply;
        bool made = false;
    };
    void ensure(const FogComputeTargets& targets, const FogParams& fp);
    void make_variant(std::uint32_t samples);
    void to(std::vector<gpu::Barrier>& out, Texture& t, gpu::ResourceStates s);
    void flush(gpu::CommandList& list, std::vector<gpu::Barrier>& out);
    void dispatch(gpu::RayTracingList& c, FogKernel k, std::uint32_t x, std::uint32_t y, std::uint32_t z);
    void pass_constants(gpu::RayTracingList& c, const std::uint32_t pc[4]);
    void record_maps(gpu::RayTracingList& c, const FogFramePlan& plan);
    void ensure_rays();
    void bind_compute(gpu::RayTracingList& c, std::uint32_t slot, std::uint32_t depth_slot);
    void inject_traced(gpu::RayTracingList& c, std::uint32_t slot, std::uint32_t parity, const FogFramePlan& plan,
                       const qel::rt::VolumeScene& scene);

    gpu::Device& device_;
    gpu::RayTracingDevice* rt_;
    bool dual_;
    const gpu::ShaderCache cache_;
    std::uint32_t width_, height_, base_;
    gpu::DescriptorHeap heap_;
    FogFrameBuilder builder_;
    gpu::RootSignature root_, apply_root_, rays_root_;
    gpu::ComputePipeline rays_inject_;
    std::array<Variant, 2> variants_{};
    const Variant* current_ = nullptr;
    gpu::Resource ring_, readback_;
    gpu::QueryHeap queries_;
    std::uint8_t* ring_bytes_ = nullptr;
    bool made_ = false, noise_ready_ = false;
    Texture volume_[2], integrated_, column_, map_a_, map_b_, map_c_, map_d_, map_e_, flow_[2], noise_, tiles_,
        bright_;
    gpu::Resource colour_view_;  // the colour target the colour view was written for
    std::array<bool, 4> pending_{};
    FogComputeTimes times_;
    std::unique_ptr<FogFrame> fog_frame_;
};

}  // namespace qel::atmosphere
