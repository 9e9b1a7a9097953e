// Ray-traced water: one compute pass per qualifying water draw traces
// reflections and refractions into one or two full-size water targets,
// which the water's pixel shaders then sample. Constants go through two
// 64 KB upload rings chosen by frame parity, 1,024 bytes per pass, so up
// to 64 passes per frame may be in flight.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/gpu/device/device.h"
#include "runtime/rt/gpu_ref.h"
#include "runtime/rt/passes/rt_lighting.h"

namespace qel::rt {

struct WaterParams {
    std::array<float, 4> viewp{}, screen{}, rtsize{}, jit{};
    std::array<float, 4> window{};  // left, top, right, bottom in target pixels
    std::array<float, 4> light{}, shadeg{};
    std::array<float, 3> rays{};
    std::uint8_t dual = 0;  // 1: both targets are written
    std::uint32_t index0 = 0;
    std::uint8_t flag0 = 0;
    std::array<float, 4> rl0{};
    float rays_w = 0;
    std::uint32_t light_count = 0;  // used up to 16
    std::array<std::array<float, 4>, 16> lpos{};
    std::array<std::array<float, 4>, 16> lcol{};
};
static_assert(sizeof(WaterParams) == 672);

// The shader's constant block: one 16-byte vector per member.
struct WaterCb {
    std::array<float, 4> viewp, screen, rtsize, jit, window, light, shadeg, rays;
    std::array<std::uint32_t, 4> idx0, idx1;
    std::array<float, 4> rl0;
    std::array<std::array<float, 4>, 16> lpos, lcol;
};
static_assert(sizeof(WaterCb) == 688);

// What the pass traces: the frame's top-level structure, its records and
// the shared mesh buffers.
struct WaterScene {
    gpu::Resource scene, geos, vbuf, ibuf;
};

WaterCb water_constants(const WaterParams& wp, std::uint32_t base);

// The water pass's root signature: b0 the WaterCb, t0 the top-level
// structure, t1 the records, t2 and t3 the shared mesh buffers, the heap's
// views, samplers s0 (wrap) and s1 (clamp in u and v, wrap in w).
gpu::RootSignatureDesc water_root_signature_desc();

class RtWater {
public:
    static constexpr std::uint64_t kRingBytes = 65536;
    static constexpr std::uint64_t kSlotBytes = 1024;

    // Two slots from `base`: the targets' unordered-access views. Throws
    // std::runtime_error "ray-traced water: <what>" after giving back what
    // it made.
    RtWater(gpu::Device& device, gpu::DescriptorHeap heap, std::uint32_t base, std::uint32_t width,
            std::uint32_t height, const ShaderSource& shaders);

    void execute(gpu::CommandList& list, std::uint32_t frame, const WaterParams& wp, const WaterScene& scene,
                 std::uint32_t unused);
    // Throws std::runtime_error "ray-traced water: <what>" unless `ok`.
    static void check(bool ok, const char* what);
    void release_all();

    gpu::Resource target(int i) const { return targets_[i].get(); }
    gpu::Resource ring(int i) const { return rings_[i].get(); }
    bool readable(int i) const { return readable_[i]; }

private:
    template <class F>
    static auto water(const char* what, F&& make) -> decltype(make());

    gpu::Device& device_;
    gpu::RayTracingDevice* rt_ = nullptr;
    gpu::DescriptorHeap heap_;
    std::uint32_t base_;
    Ref<gpu::RootSignature> root_;
    Ref<gpu::ComputePipeline> pipeline_;
    Ref<gpu::Resource> targets_[2];
    Ref<gpu::Resource> rings_[2];
    std::uint8_t* mapped_[2] = {nullptr, nullptr};
    std::uint32_t writes_[2] = {0, 0};
    bool readable_[2] = {true, true};
};

}  // namespace qel::rt
