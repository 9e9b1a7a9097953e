// The effect runtime's GPU object: the particle pool (one buffer that a
// compute dispatch spawns into and advances each frame), two frame slots of
// mapped upload buffers (constants, groups), the simulation, clear,
// particle and mask pipelines, and four timestamps around the passes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/effects/remade_game_effects/fx_group.h"
#include "runtime/renderer/effects/remade_game_effects/particle_sim.h"
#include "runtime/renderer/effects/remade_game_effects/passes/decal_list.h"

namespace qel::effects {

struct GpuFxConfig {
    std::uint32_t samples = 1;  // of the scene targets
    std::uint32_t pool = 0;     // particles in the pool
    bool particles = false;
    bool decals = false;
    gpu::Format target = gpu::Format::r8g8b8a8_unorm;  // the scene colour target
    // A shader-resource heap slot for the pool's unordered-access view.
    gpu::DescriptorHeap heap;
    std::uint32_t pool_slot = 0;
};

// What the drawing shaders read beside their own buffers.
struct FxViews {
    gpu::Resource frame;            // the renderer's per-frame constants (b1)
    std::uint64_t frame_offset = 0;
    std::uint32_t depth_slot = 0;   // the scene depth's view in the bound heap (t2)
    std::uint32_t normal_slot = 0;  // the G-buffer normal (t3)
    std::uint32_t material_slot = 0;  // the G-buffer material (t4)
};

class GpuFx {
public:
    static constexpr std::uint32_t kConstantsBytes = 1536;
    static constexpr std::uint32_t kDecalConstantsOffset = 768;
    static constexpr std::uint32_t kMaxGroups = 1024;
    static constexpr std::uint32_t kMaxDecals = 256;

    // Throws std::runtime_error ("gpu fx: ...") naming what could not be made.
    GpuFx(gpu::Device& device, const gpu::ShaderCache& cache, const GpuFxConfig& config);
    ~GpuFx();
    GpuFx(const GpuFx&) = delete;
    GpuFx& operator=(const GpuFx&) = delete;

    bool particles() const { return config_.particles; }
    bool decals() const { return config_.decals; }
    std::uint32_t pool_size() const { return config_.pool; }
    gpu::Resource pool() const { return pool_; }
    bool timestamps() const { return static_cast<bool>(queries_); }

    // Writes the constants (with cnt filled) and the groups into the slot's
    // buffers and records the clear and the simulation; false when nothing
    // was dispatched (no particles, or nothing to clear, spawn or advance).
    bool simulate(gpu::CommandList& list, std::uint32_t slot, FxConstants constants, std::span<const FxGroup> groups,
                  std::uint32_t new_count, std::uint32_t ring_head, bool clear);
    // One instanced draw of pool-size quads into the bound target.
    void draw_particles(gpu::CommandList& list, std::uint32_t slot, const FxViews& views);
    // The same quads into the upscaler's reactive mask (bound by the caller).
    void draw_mask(gpu::CommandList& list, std::uint32_t slot, const FxViews& views);

    // The frame's decals (at most 256) as instanced boxes into the bound
    // scene colour target; the constants go to the slot's decal block with
    // the decal count. Nothing without decals or with an empty list.
    void draw_decals(gpu::CommandList& list, std::uint32_t slot, FxConstants constants,
                     std::span<const FxDecalGpu> decals, const FxViews& views);

    // Timestamp i (0, 1 around the particle pass; 2, 3 around the decals).
    void stamp(gpu::CommandList& list, std::uint32_t index);
    // Writes the stamps of passes not recorded this frame (by the slot's
    // pass flags) and resolves all four into the slot's read-back buffer.
    void resolve_stamps(gpu::CommandList& list, std::uint32_t slot, std::uint32_t pass_flags);
    // The slot's resolved stamps (read once its frame completed).
    std::array<std::uint64_t, 4> read_stamps(std::uint32_t slot);

    struct Slot {
        gpu::Resource constants, groups, stamps, decals;
        std::uint8_t* constants_bytes = nullptr;
        FxGroup* group_bytes = nullptr;
        FxDecalGpu* decal_bytes = nullptr;
    };
    const Slot& slot(std::uint32_t i) const { return slots_[i & 1]; }
    unsigned compiled() const { return compiled_; }
    unsigned from_cache() const { return from_cache_; }

private:
    void release();
    void bind_graphics(gpu::CommandList& list, std::uint32_t slot, const FxViews& views, std::uint32_t offset);

    gpu::Device& device_;
    gpu::RayTracingDevice* compute_ = nullptr;
    GpuFxConfig config_;
    gpu::RootSignature graphics_root_, compute_root_;
    gpu::ComputePipeline sim_, clear_;
    gpu::Pipeline particle_, mask_, decal_;
    gpu::Resource pool_;
    gpu::ResourceStates pool_state_ = gpu::state::common;
    gpu::QueryHeap queries_;
    std::array<Slot, 2> slots_{};
    unsigned compiled_ = 0, from_cache_ = 0;
};

}  // namespace qel::effects
