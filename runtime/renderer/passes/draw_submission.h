// Draw submission: the one funnel through which every scene-shader draw of a
// frame is recorded. It completes the draw's constant block from the draw
// state and its textures, copies it into the frame's draw-constant ring,
// picks and binds the pipeline, binds the constant slot and the texture
// tables (skipping bindings that did not change) and enforces the frame's
// draw limit. The caller draws right after a successful submit and skips
// its draw when submit answers false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "runtime/renderer/passes/draw_sink.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/renderer/shader/scene_shader_layout.h"
#include "runtime/renderer/states/draw_state.h"
#include "runtime/renderer/states/pipeline_state.h"

namespace qel::scene_render {

constexpr std::uint32_t kMaxDrawsPerFrame = 0x8000;
constexpr std::uint32_t kNeutralMaterialMaps = 16;
constexpr std::size_t kDrawConstantRingBytes = std::size_t{kMaxDrawsPerFrame} * kDrawConstantSlot;

// Switches fixed when the renderer is built.
struct SubmitConfig {
    bool water_pass = false;
    std::uint32_t slime_level = 0;
    int weathering_level = 0;
    std::uint32_t relief_level = 0;
    std::uint32_t samples = 1;
    bool solid_world_shader = false;  // the solid-world G-buffer shader exists
    bool solid_relief_shader = false;
};

// The modes a draw request carries besides its state and constants: they
// choose its pipeline and are the request's alone.
struct RequestModes {
    std::uint8_t tess_mode = 0;  // 0 none, 1 displacement, 2 PN triangles
    bool glow_card = false;
    bool gbuffer_blend = false;  // a cut-out card blends into the G-buffer
    bool overlay = false;        // a depth-writing overlay writes the colour target alone
    bool opaque = false;         // the caller's opaque-output request
    gpu::Pipeline pipeline{};    // a pass's own pipeline, in place of the lookup
};

class DrawSubmitter {
public:
    // The pipeline of a draw under the given draw modes (the renderer's pso).
    using PipelineLookup = std::function<gpu::Pipeline(const DrawStateA&, const DrawSwitches&, const DrawModes&)>;

    // `ring` is the current frame context's mapped draw-constant ring of
    // kDrawConstantRingBytes bytes; set_ring changes it per frame context.
    DrawSubmitter(SubmitConfig config, PipelineLookup pso, DrawSink& sink);

    void set_ring(std::byte* ring) { ring_ = ring; }
    // Frame begin: the draw count, the counters and the bind caches restart.
    void begin_frame();
    // Forgets the cached bindings (after a pass bound something directly).
    void invalidate_bindings();

    // Records the draw's constants and bindings; false when the frame's
    // draw limit is reached (nothing was bound).
    // Of each texture it reads srv, the clamp switches, valid, hud_replaced
    // and material_srv.
    bool submit(const DrawStateA& state, const DrawConstants& cb, const Tex* tex0, const Tex* tex1, bool cull,
                bool fog_on, const RequestModes& request = {});

    // Renderer state the passes set around their draws.
    gpu::Pipeline forced_pipeline{};      // replaces the lookup when set
    std::uint8_t gbuffer_pass = 0;        // the frame's scene draws write the G-buffer too
    std::uint32_t tex1_fallback = 0;      // bound to t1 when a draw has no usable second texture
    bool soft_depth_stale = false;

    std::uint32_t draw_count() const { return count_; }
    std::uint32_t draws() const { return draws_; }
    std::uint32_t draws_dropped() const { return dropped_; }
    // The draw modes the last lookup saw.
    const DrawModes& last_lookup_modes() const { return last_modes_; }

private:
    void bind_table(std::uint32_t parameter, std::uint32_t index, std::uint32_t& cached);

    SubmitConfig config_;
    PipelineLookup pso_;
    DrawSink& sink_;
    std::byte* ring_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t draws_ = 0;
    std::uint32_t dropped_ = 0;
    gpu::Pipeline bound_pipeline_{};
    std::uint32_t bound_t0_ = 0xFFFFFFFFu;
    std::uint32_t bound_t1_ = 0xFFFFFFFFu;
    std::uint32_t bound_materials_ = 0xFFFFFFFFu;
    DrawModes last_modes_;
};

// A lookup over the renderer's pipeline front: asks pso with the draw's modes.
DrawSubmitter::PipelineLookup pipelines_lookup(ScenePipelines& pipelines);

}  // namespace qel::scene_render
