// The particle layer: sprite particles beside the game's effects (embers,
// sparks, arcs, shards, feathers, leaves, drips, comic stars...). Once a
// frame the CPU turns every emitter into spawn groups (ParticleEmission);
// on the GPU one compute dispatch writes the new particles into a fixed
// ring pool and moves the living ones, and one instanced draw renders the
// whole pool as camera-facing quads from "particles.png", soft against the
// scene depth, fogged like the scene and lit by the frame's effect lights.
// The layer also writes its particles into the reactive mask.
#pragma once

#include <cstdint>

#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/renderer/effects/special_fx/layers/assets/atlas.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/timer.h"
#include "runtime/renderer/effects/special_fx/layers/particles/emission.h"
#include "runtime/renderer/effects/special_fx/layers/particles/part_records.h"

namespace qel::spfx {

class ParticleLayer final : public SpfxLayer {
public:
    // Root parameters of the compute and the draw root signatures. The
    // device layer has no root unordered-access views, so the pool's
    // writable view is a one-slot table (the layer's descriptor 1) of the
    // compute signature; the draw signature has the atlas and depth tables
    // in its place.
    enum Root : std::uint32_t {
        part_constants = 0, frame_constants = 1, kind_constants = 2, pool = 3, groups = 4, points = 5,
        pool_rw = 6,       // compute
        atlas = 6, depth = 7,  // draw
    };
    static constexpr std::uint32_t kOwnPool = 4096;

    ParticleLayer();
    ~ParticleLayer() override;
    const char* name() const override { return "particles"; }
    std::uint32_t id() const override { return layer_id::particles; }
    std::uint32_t stages() const override { return stage::effects; }
    bool init(const SpfxInitContext& ctx) override;
    void prepare(const SpfxFrame& frame, const SpfxView& view) override;
    void record(const SpfxRecordContext& ctx) override;
    void mask(const SpfxRecordContext& ctx) override;
    void resolve(gpu::CommandList& list, std::uint32_t slot) override;
    double read_ms(std::uint32_t slot) override;
    void shutdown() override;

    // Tests and tools: the switches (before init) and the atlas picture.
    void set_env(const LayerEnv& env) {
        env_ = env;
        emission_.set_test_dt(env.test_dt);
    }
    void set_picture(Image picture) { picture_ = std::move(picture); }

    [[nodiscard]] std::uint32_t pool_size() const { return pool_; }
    [[nodiscard]] std::uint32_t pool_cap() const { return cap_; }
    [[nodiscard]] const ParticleEmission& emission() const { return emission_; }
    [[nodiscard]] const PartCB& constants() const { return cb_; }
    [[nodiscard]] bool drew() const { return drew_; }
    [[nodiscard]] bool clear_pending() const { return needs_clear_; }
    [[nodiscard]] gpu::Resource pool_buffer() const { return pool_buffer_; }

private:
    // Where this frame's uploads lie, and the constant block as uploaded.
    struct Spans {
        BufferSpan cb, groups, points;
        PartCB cb_image{};
    };
    bool upload(const SpfxRecordContext& ctx, Spans& at);
    void simulate(const SpfxRecordContext& ctx, gpu::RayTracingList& rt, const Spans& at);
    void draw_pool(const SpfxRecordContext& ctx, const BufferSpan& cb, gpu::Pipeline pipeline);
    void log_frame(double cpu_ms);

    gpu::Device* device_ = nullptr;
    gpu::RayTracingDevice* compute_ = nullptr;
    gpu::RootSignature compute_root_, draw_root_;
    gpu::ComputePipeline sim_, clear_;
    gpu::Pipeline draw_, mask_;
    gpu::Resource pool_buffer_, kinds_;
    gpu::ResourceStates pool_state_ = gpu::state::common;
    std::uint64_t pool_view_heap_ = 0;  // where the pool's writable view was written
    std::uint32_t pool_view_slot_ = ~0u;
    Atlas atlas_;
    LayerTimer timer_{true};
    Image picture_;  // replaces "particles.png" when set
    LayerEnv env_;
    bool high_ = false;
    std::uint32_t pool_ = kOwnPool, cap_ = kOwnPool;
    ParticleEmission emission_;
    PartCB cb_{};
    std::uint32_t head_ = 0;
    float dt_ = 0.0f;
    bool needs_clear_ = true;
    bool drew_ = false;
    // The statistics of the last 60 frames.
    std::uint64_t stat_spawned_ = 0;
    double stat_cpu_ms_ = 0.0;
    std::uint32_t stat_frames_ = 0;
};

// The particle shader's text and its two root signatures.
[[nodiscard]] const char* particle_shader_text();
[[nodiscard]] gpu::RootSignatureDesc particle_compute_root_desc();
[[nodiscard]] gpu::RootSignatureDesc particle_draw_root_desc();

}  // namespace qel::spfx
