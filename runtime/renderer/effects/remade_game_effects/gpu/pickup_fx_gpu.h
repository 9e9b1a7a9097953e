// The pickup effects' GPU object: the root signature, one pipeline per
// effect kind and the reactive-mask pipeline, two frame slots of mapped
// upload buffers (constants, instances) with timestamp read-back buffers,
// and a heap of two timestamps round the pass.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/effects/remade_game_effects/particle_sim.h"
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_instances.h"
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_tables.h"

namespace qel::effects {

// What the pickup shaders read beside their own buffers.
struct PickupViews {
    gpu::Resource frame;  // the renderer's per-frame constants (b1)
    std::uint64_t frame_offset = 0;
    std::uint32_t depth_slot = 0;  // the scene depth's view in the bound heap (t2)
};

class PickupFxGpu {
public:
    static constexpr std::uint32_t kConstantsBytes = 1024;
    static constexpr std::uint32_t kInstanceBytes = 32768;  // 256 instances
    static constexpr std::uint32_t kPipelines = kPickupKinds + 1;

    // Throws std::runtime_error ("pickup fx: ...") naming what could not be
    // made; everything made before is given back first.
    PickupFxGpu(gpu::Device& device, const gpu::ShaderCache& cache, std::uint32_t samples,
                gpu::Format target = gpu::Format::r8g8b8a8_unorm);
    ~PickupFxGpu();
    PickupFxGpu(const PickupFxGpu&) = delete;
    PickupFxGpu& operator=(const PickupFxGpu&) = delete;

    // Uploads the constants and the first 256 instances into the slot and
    // draws them into the bound target: one draw of 12 vertices (effect and
    // light-pool quads) per run of equal kind. Instances must be in kind
    // order; kinds above 23 are skipped.
    void draw(gpu::CommandList& list, std::uint32_t slot, const FxConstants& constants,
              std::span<const PickupFxGpuInst> instances, const PickupViews& views);
    // The first `count` instances uploaded for the slot once more, their
    // effect quads only, with the mask pipeline into the bound mask target.
    void draw_mask(gpu::CommandList& list, std::uint32_t slot, std::uint32_t count, const PickupViews& views);

    bool timestamps() const { return static_cast<bool>(queries_); }
    void stamp(gpu::CommandList& list, std::uint32_t index);
    // Writes both stamps back to back when the pass did not run this frame,
    // then resolves them into the slot's read-back buffer.
    void resolve_stamps(gpu::CommandList& list, std::uint32_t slot, bool drew);
    // The slot's GPU time in milliseconds (once its frame completed); 0
    // without timestamps or frequency, or when the second is not later.
    double gpu_ms(std::uint32_t slot);

    gpu::Pipeline pipeline(std::uint32_t index) const { return pipelines_[index]; }
    gpu::RootSignature root() const { return root_; }
    gpu::Resource instances(std::uint32_t slot) const { return slots_[slot & 1].instances; }
    gpu::Resource constants(std::uint32_t slot) const { return slots_[slot & 1].constants; }
    unsigned compiled() const { return compiled_; }
    unsigned from_cache() const { return from_cache_; }

private:
    struct Slot {
        gpu::Resource constants, instances, stamps;
        std::uint8_t* constants_bytes = nullptr;
        std::uint8_t* instance_bytes = nullptr;
    };
    void release();
    void bind(gpu::CommandList& list, std::uint32_t slot, const PickupViews& views);

    gpu::Device& device_;
    std::uint32_t samples_;
    gpu::RootSignature root_;
    std::array<gpu::Pipeline, kPipelines> pipelines_{};
    gpu::QueryHeap queries_;
    std::array<Slot, 2> slots_{};
    unsigned compiled_ = 0, from_cache_ = 0;
};

// The renderer's start-up of the pickup effects: made only when prop packs
// were loaded, the exact-picture mode is off and QEL_SCENE_PICKUP_FX's value
// (`switch_value`, null: unset) does not begin with "0". A failure to make
// the GPU object is written to `log` as "scene renderer: effect pickups not
// available: ..." and leaves pickup effects off (null).
struct PickupFxStart {
    bool props_loaded = false;
    bool exact = false;
    const char* switch_value = nullptr;
    std::uint32_t samples = 1;
};
std::unique_ptr<PickupFxGpu> start_pickup_fx(gpu::Device& device, const gpu::ShaderCache& cache,
                                             const PickupFxStart& start, std::FILE* log);

// The pass round the draw: the colour target alone, the scene depth moved
// from depth writing to shader reading and back, the two stamps round the
// draw. Returns the number of instances drawn (at most 256).
struct PickupPassTargets {
    gpu::TargetView colour;
    gpu::Resource depth;  // in the depth-write state before and after
};
std::uint32_t record_pickup_pass(gpu::CommandList& list, PickupFxGpu& fx, std::uint32_t slot,
                                 const FxConstants& constants, std::span<const PickupFxGpuInst> instances,
                                 const PickupViews& views, const PickupPassTargets& targets);
// The slot's instances once more into the upscaler's reactive mask; nothing
// when the slot drew none.
void record_pickup_mask(gpu::CommandList& list, PickupFxGpu& fx, std::uint32_t slot, std::uint32_t drawn,
                        const PickupViews& views, const PickupPassTargets& targets);

}  // namespace qel::effects
