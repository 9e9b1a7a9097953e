// The sky pass on the GPU layer: per frame it turns a SkyFrame into the sky
// constants (through the host planner) and draws the sky into the empty
// pixels of the 3D window and the aerial perspective over the covered
// ones, both over a copy of the scene colour and the scene depth. Each of
// the two frame slots has its own constants buffer, mapped for the pass's
// life. The sky table is a host-visible buffer the shaders read; it starts
// unmeasured (all zero), which paints the sky from the realm's mood colour.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/atmosphere/sky/sky_prepare.h"

namespace qel::atmosphere {

struct SkyPassSetup {
    std::uint32_t sample_count = 1;
    int level = 1;  // 1 enhanced, 2 ultra
    std::uint32_t width = 0, height = 0;
    // The pipelines test the scene depth (EQUAL for empty pixels, LESS for
    // covered ones) where that is allowed: one sample, no panorama view.
    // Off: the shaders alone split the pixels.
    bool allow_depth_test = true;
    float panorama = 0;  // QEL_SCENE_SKY_PANORAMA
    // The clouds are marched at half resolution by SkyClouds (level 2 on a
    // device that computes): the aerial shaders read its resolved result.
    bool cloud_half = false;
    int cloud_steps = 4;  // QEL_SCENE_SKY_CLOUD_STEPS
    // QEL_SCENE_SKY_VIEW: the surface pass outputs its weights (haze
    // opacity, backdrop filter weight, cloud opacity) instead of a colour.
    bool debug_view = false;
};

// Where the sky reads and draws; the caller binds the scene colour target
// (and, with depth_test(), the read-only scene depth), the viewport and the
// scissor of the 3D window before `aerial`.
struct SkyInputs {
    gpu::DescriptorHeap srv;
    std::uint32_t colour_slot = 0;  // copy of the scene colour
    std::uint32_t depth_slot = 0;   // the scene depth as one float channel
    // The void tile map of this frame (readable by pixel shaders); null: a
    // map that puts the void next to every tile, so the edge searches run
    // everywhere.
    gpu::Resource tiles;
    // With the half-resolution clouds: the first of the two views (colour,
    // distance and shade) of the resolved clouds to read.
    std::uint32_t cloud_slot = 0;
};

// The 64 x 64-pixel tiles across and down a target, at least 1 each.
std::uint32_t sky_tiles_across(std::uint32_t width);
std::uint32_t sky_tiles_down(std::uint32_t height);

class SkyPass {
public:
    static constexpr std::uint32_t kSlots = 2;
    static constexpr std::uint64_t kConstantsBytes = 1024;
    // The slot's SkyCloudCB (with the half-resolution clouds) after SkyCB.
    static constexpr std::uint64_t kCloudConstantsOffset = 512;

    SkyPass(gpu::Device& device, const SkyPassSetup& setup);
    ~SkyPass() { release(); }
    SkyPass(const SkyPass&) = delete;
    SkyPass& operator=(const SkyPass&) = delete;

    // Compiles the shaders (through the cache) and makes every object;
    // false (not ready) with one line on standard error.
    bool init(const gpu::ShaderCache& cache);
    bool ready() const { return ready_; }
    bool depth_test() const { return depth_test_; }

    // This frame's constants into slot 0 or 1; returns what was decided.
    const SkyPrepared& prepare(std::uint32_t slot, const SkyFrame& frame);
    // Records the two aerial draws of the slot's frame; nothing unless ready
    // and the slot was prepared.
    void aerial(gpu::CommandList& list, std::uint32_t slot, const SkyInputs& inputs) const;
    // After the frame's half-resolution clouds were recorded (or not): the
    // next march knows whether it has a history to reproject.
    void clouds_recorded() { planner_.clouds_recorded(current_); }
    bool cloud_half() const { return setup_.cloud_half; }
    // Writes entries 0..18 of the sky table (a measurement).
    void set_table(std::span<const F4, 19> table);
    // A scene change: the table is unmeasured again, no cloud history.
    void scene_changed();

    // The slot's constant buffer and the table the shaders read (for the
    // measurement, which reads the same constants).
    gpu::Resource constants(std::uint32_t slot) const { return slot < kSlots ? constants_[slot] : gpu::Resource{}; }
    gpu::Resource table() const { return table_; }
    const SkyPrepared& prepared() const { return current_; }

    unsigned compiled() const { return compiled_; }
    unsigned from_cache() const { return from_cache_; }

private:
    void release();

    gpu::Device& device_;
    SkyPassSetup setup_;
    bool depth_test_;
    SkyPlanner planner_;
    SkyPrepared current_{};
    gpu::RootSignature root_;
    gpu::Pipeline background_, aerial_empty_, aerial_surface_;
    gpu::Resource table_, near_void_tiles_;
    std::array<gpu::Resource, kSlots> constants_{};
    std::array<void*, kSlots> mapped_{};
    std::array<bool, kSlots> prepared_{};
    bool ready_ = false;
    unsigned compiled_ = 0, from_cache_ = 0;
};

}  // namespace qel::atmosphere
