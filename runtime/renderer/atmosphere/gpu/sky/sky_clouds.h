// The sky's clouds at half resolution, on GPU compute. On frames that need
// them (the slab under the playfield, or the high layer while the sky was
// seen lately) one texel in four of the target is looked at, half of those
// (a checkerboard that alternates) are marched, and a resolve fills the
// others from their marched neighbours and blends in the history of the
// last marched frame reprojected to this frame's camera. The aerial
// shaders read the resolved result through two views the pass names. The
// textures ping-pong between two histories.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"

namespace qel::atmosphere {

// The cloud passes' root signatures: the march reads the sky constants,
// the cloud constants, the depth and the sky table and writes (colour,
// distance and shade); the resolve reads this frame's march and the
// history and writes the other history.
namespace sky_cloud_root {
constexpr std::uint32_t constants = 0, cloud = 1, depth = 2, table = 3, out = 4;     // march
constexpr std::uint32_t inputs = 2, resolved = 3;                                      // resolve
}  // namespace sky_cloud_root
gpu::RootSignatureDesc sky_cloud_march_root_signature();
gpu::RootSignatureDesc sky_cloud_resolve_root_signature();
// The sky text with CSCloudMarch and CSCloudResolve.
const std::string& sky_cloud_pass_text();

class SkyClouds {
public:
    static constexpr std::uint32_t kHeapSlots = 18;

    // Compiles the two entry points and makes the textures of half the
    // width x height target with their 18 views from `base`; throws
    // std::runtime_error naming what failed.
    SkyClouds(gpu::Device& device, const gpu::ShaderCache& cache, gpu::DescriptorHeap heap, std::uint32_t base,
              std::uint32_t width, std::uint32_t height, bool multisampled, bool panorama);
    ~SkyClouds();
    SkyClouds(const SkyClouds&) = delete;
    SkyClouds& operator=(const SkyClouds&) = delete;

    // The frame's clouds: with `march` the march over the depth at
    // `depth_slot` and the resolve into the other history, under the slot's
    // constants buffer (SkyCB at 0, SkyCloudCB at `cloud_offset`); in every
    // frame the history to read is left readable.
    void record(gpu::CommandList& list, gpu::Resource constants, std::uint64_t cloud_offset, gpu::Resource table,
                std::uint32_t depth_slot, bool march);
    // The first of the two views the aerial shaders read (the history that
    // holds the last result).
    std::uint32_t read_slot() const { return base_ + (history_ == 0 ? 14u : 16u); }
    std::uint32_t half_width() const { return half_w_; }
    std::uint32_t half_height() const { return half_h_; }
    int history() const { return history_; }
    // This frame's march (colour, then distance and shade) and the two
    // histories (colour, shade), for inspection.
    gpu::Resource march_colour() const { return march_a_; }
    gpu::Resource march_distance() const { return march_b_; }
    gpu::Resource history_colour(int k) const { return hist_a_[std::size_t(k & 1)]; }
    gpu::Resource history_shade(int k) const { return hist_b_[std::size_t(k & 1)]; }
    std::uint64_t marched() const { return marched_; }

private:
    void release();
    void to(gpu::CommandList& list, int texture, gpu::ResourceStates after);

    gpu::Device& device_;
    gpu::RayTracingDevice* rt_;
    gpu::DescriptorHeap heap_;
    std::uint32_t base_, half_w_, half_h_;
    gpu::RootSignature march_root_, resolve_root_;
    gpu::ComputePipeline march_, resolve_;
    gpu::Resource march_a_, march_b_;
    std::array<gpu::Resource, 2> hist_a_{}, hist_b_{};
    // States of march_a_, march_b_, hist_a_[0..1], hist_b_[0..1] in that order.
    std::array<gpu::ResourceStates, 6> states_{};
    int history_ = 0;
    std::uint64_t marched_ = 0;
};

}  // namespace qel::atmosphere
