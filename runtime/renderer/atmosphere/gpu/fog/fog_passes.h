// The fog and contact-shadow passes on the GPU layer, without ray tracing:
// each is one full-screen triangle over the lit scene colour target that
// reads the scene depth, with the volume constants (and for the fog the fog
// constants) in a ring of four frame slots, and GPU timestamps read back two
// frames later. On devices with compute the living fog is drawn by the
// froxel passes of FogCompute (fog_compute.h); this full-screen fog, which
// marches the same constants per pixel, serves devices without compute.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/atmosphere/fog_frame.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_shader.h"
#include "runtime/renderer/atmosphere/volume_constants.h"
#include "runtime/rt/passes/volume/volume_times.h"

namespace qel::atmosphere {

// Where the passes draw and what they read. The colour target is bound as
// the only render target (no depth); the depth view sits in `srv`.
struct FogPassTargets {
    gpu::DescriptorHeap rtv;
    std::uint32_t rtv_slot = 0;
    gpu::DescriptorHeap srv;
    std::uint32_t depth_slot = 0;
    gpu::Viewport viewport;
    gpu::Rect scissor;
};

using FogPassTimes = rt::VolumeTimes;

// The blending of a fog apply over the scene colour: with `dual` the pixel
// shader's second output is the coloured transmittance the scene is
// multiplied by (devices that offer dual-source blending), otherwise its
// alpha is the part of the scene hidden.
gpu::Blend fog_apply_blend(bool dual);

class FogPasses {
public:
    // Creates the root signature, both pipelines (colour target `format`,
    // `samples` samples), the constant ring and the timestamp objects;
    // throws std::runtime_error naming the object that failed.
    FogPasses(gpu::Device& device, const gpu::ShaderCache& cache, std::uint32_t width, std::uint32_t height,
              std::uint32_t base, gpu::Format format = gpu::Format::r8g8b8a8_unorm, std::uint32_t samples = 1);
    ~FogPasses();
    FogPasses(const FogPasses&) = delete;
    FogPasses& operator=(const FogPasses&) = delete;

    // The living fog of one frame; records nothing (and returns a plan that
    // does not run) when the tier or level rule it out.
    FogFramePlan record_fog(gpu::CommandList& list, const FogPassTargets& targets, const VolumeParams& vp,
                            const FogParams& fp);
    // Screen-space contact shadows; false (nothing recorded) when `contact`
    // is 0 or less.
    bool record_contact(gpu::CommandList& list, const FogPassTargets& targets, const VolumeParams& vp);
    // Takes the timings of the frame recorded two frames earlier, when its
    // slot is pending and its timestamps are in order and under a second.
    void read_timings();

    const FogPassTimes& times() const { return times_; }
    // Whether the fog dims the scene per channel (dual-source blending).
    bool coloured_transmittance() const { return dual_; }
    const FogFrameBuilder& builder() const { return builder_; }
    FogFrameBuilder& builder() { return builder_; }
    // The constant bytes of ring slot `slot`: the VolFrame, then the FogFrame.
    const std::uint8_t* slot_bytes(std::uint32_t slot) const;
    static constexpr std::uint64_t kVolBytes = 2048, kFogBytes = 7168, kSlotBytes = kVolBytes + kFogBytes;

private:
    void bind(gpu::CommandList& list, const FogPassTargets& targets, gpu::Pipeline pipeline, std::uint32_t slot);
    std::uint32_t begin_slot();
    void end_slot(gpu::CommandList& list, std::uint32_t slot);

    gpu::Device& device_;
    bool dual_;
    VolumeState volume_;
    FogFrameBuilder builder_;
    gpu::RootSignature root_;
    gpu::Pipeline fog_, contact_;
    gpu::Resource ring_, readback_;
    gpu::QueryHeap queries_;
    std::uint8_t* ring_bytes_ = nullptr;
    std::uint64_t frames_ = 0;  // pass frames recorded (both kinds share the ring)
    std::array<bool, 4> pending_{};
    FogPassTimes times_;
    VolFrame vol_{};
    std::unique_ptr<FogFrame> fog_frame_;
};

}  // namespace qel::atmosphere
