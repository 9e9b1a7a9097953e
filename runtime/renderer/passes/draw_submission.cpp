/*
 * Turns a draw's state, constants and textures into one ring slot plus the bindings the sink
 * needs. begin_frame restarts the slot counter and the binding caches; each submit then fills the
 * slot numbered by the count, derives the pipeline modes from the finished constants, and binds
 * before advancing the count. Code that binds a pipeline or table on the same sink directly must
 * call invalidate_bindings, or a later submit skips a binding it still needs.
 */
#include "runtime/renderer/passes/draw_submission.h"

#include <cstring>
#include <utility>

namespace qel::scene_render {

DrawSubmitter::DrawSubmitter(SubmitConfig config, PipelineLookup pso, DrawSink& sink)
    : config_(config), pso_(std::move(pso)), sink_(sink) {}

void DrawSubmitter::begin_frame() {
    count_ = 0;
    draws_ = 0;
    dropped_ = 0;
    invalidate_bindings();
}

void DrawSubmitter::invalidate_bindings() {
    bound_pipeline_ = {};
    // Index 0 is a real binding (a draw without a first texture binds it), so the reset value is
    // one that no such draw asks for.
    bound_t0_ = bound_t1_ = bound_materials_ = 0xFFFFFFFFu;
}

void DrawSubmitter::bind_table(std::uint32_t parameter, std::uint32_t index, std::uint32_t& cached) {
    if (index == cached) return;
    sink_.bind_table(parameter, index);
    cached = index;
}

bool DrawSubmitter::submit(const DrawStateA& state, const DrawConstants& in, const Tex* tex0, const Tex* tex1,
                           bool cull, bool fog_on, const RequestModes& request) {
    const std::uint32_t i = count_;
    // Slots run from 0 to 32767. A dropped draw touches neither the ring nor the bindings, and the
    // count stays put.
    if (i >= kMaxDrawsPerFrame) {
        ++dropped_;
        return false;
    }
    if (state.depth_write == 1) soft_depth_stale = true;

    // Works on a copy, so the caller's constants keep their own flags and can be submitted again.
    DrawConstants cb = in;
    cb.fbz = state.combine;
    cb.atest = static_cast<float>(state.alpha_ref);
    cb.blend_src = state.blend_src;
    cb.blend_dst = state.blend_dst;
    std::memcpy(cb.c0, state.c0, sizeof cb.c0);
    std::memcpy(cb.c1, state.c1, sizeof cb.c1);

    // A pipeline of the request's own goes before one the pass set.
    const gpu::Pipeline own = request.pipeline ? request.pipeline : forced_pipeline;
    // An opaque, alpha-tested cut-out on a multisampled target tests its
    // alpha through coverage.
    const bool a2c = !own && config_.samples >= 2 && state.alpha_ref >= 128 &&
                     state.blend_src == glide_blend::one && state.blend_dst == glide_blend::zero;

    const bool t0 = tex0 != nullptr && tex0->valid;
    // A character's class map is read by the character shading alone, not
    // as a second colour texture.
    const bool class_map = (cb.rtpad0 & 0x80000000u) != 0;
    const bool t1 = t0 && tex1 != nullptr && tex1->valid && !class_map;
    if (t0) {
        cb.flags |= draw_flag::tex0;
        if (tex0->clamp_s) cb.flags |= draw_flag::clamp_s0;
        if (tex0->clamp_t) cb.flags |= draw_flag::clamp_t0;
    }
    if (t1) {
        cb.flags |= draw_flag::tex1;
        if (tex1->clamp_s) cb.flags |= draw_flag::clamp_s1;
        if (tex1->clamp_t) cb.flags |= draw_flag::clamp_t1;
    }
    if (state.fog == 1) cb.flags |= draw_flag::fog;
    if (fog_on) cb.flags |= draw_flag::fog_on;
    if (a2c) cb.flags |= draw_flag::alpha_to_coverage;
    // HD HUD art on the 2D layer is drawn without the DAC table.
    if (t0 && (cb.flags & draw_flag::no_jitter) && tex0->hud_replaced) cb.spfx[3] = 1.0f;

    // Every change to the constants has to come before this copy. Without a ring the copy is
    // skipped, but the bindings still go out.
    if (ring_ != nullptr) std::memcpy(ring_ + std::size_t{kDrawConstantSlot} * i, &cb, sizeof cb);

    // The draw's modes that the pipeline lookup reads: the frame's, the
    // request's and those its constants give.
    DrawModes modes;
    modes.gbuffer_pass = gbuffer_pass;
    modes.tess_mode = request.tess_mode;
    modes.glow_card = request.glow_card ? 1 : 0;
    modes.gbuffer_blend = request.gbuffer_blend ? 1 : 0;
    modes.overlay_mode = request.overlay ? 1 : 0;
    const std::uint32_t rtpad2 = cb.rtpad2;
    if (config_.water_pass) {
        const std::uint32_t kind = (rtpad2 >> 12) & 3u;
        // Bits 12-13 win when set: 0x2000 gives kind 2. Otherwise a nonzero value in bits 18-20
        // gives 3, as 0x40000 does.
        modes.fluid_kind = static_cast<std::uint8_t>(kind != 0 ? kind : ((rtpad2 >> 18) & 7u) != 0 ? 3u : 0u);
    }
    modes.slime_draw = ((rtpad2 >> 21) & 1u) != 0 && config_.slime_level != 0 ? 1 : 0;
    // A slime draw drops its fluid kind and also passes over the opaque branch, so
    // early_depth_kind keeps its default.
    if (modes.slime_draw) {
        modes.fluid_kind = 0;
    } else if (request.opaque) {
        std::uint8_t kind = 1;
        // Kinds 2 and 3 need a plain G-buffer draw and the matching shader; otherwise the request
        // stays at 1.
        if (modes.gbuffer_pass && modes.fluid_kind == 0 && !modes.glow_card && !modes.gbuffer_blend &&
            ((cb.rtpad0 >> 24) & 1u) == 0) {
            const bool relief = (config_.relief_level != 0 && cb.relief[0] > 0.0f) ||
                                (config_.weathering_level > 0 && (rtpad2 & ((1u << 9) | (1u << 10))) != 0);
            if (relief)
                kind = config_.solid_relief_shader ? 3 : 1;
            else
                kind = config_.solid_world_shader ? 2 : 1;
        }
        modes.early_depth_kind = kind;
    }

    DrawSwitches switches;
    switches.alpha_to_coverage = a2c;
    switches.cull_back = cull;
    switches.particle_gs = (cb.flags & draw_flag::particle) != 0;
    last_modes_ = modes;
    const gpu::Pipeline pipeline = own ? own : pso_(state, switches, modes);
    if (!(pipeline == bound_pipeline_)) {
        sink_.set_pipeline(pipeline);
        bound_pipeline_ = pipeline;
    }

    // Bound on every draw without a cache, since each accepted draw has a slot of its own.
    sink_.bind_draw_constants(i);
    bind_table(scene_root::texture0, t0 ? tex0->srv : 0u, bound_t0_);
    // t1 follows the second texture alone; its flags above also need the first.
    const bool t1_usable = tex1 != nullptr && tex1->valid;
    bind_table(scene_root::texture1, t1_usable ? tex1->srv : tex1_fallback, bound_t1_);
    bind_table(scene_root::material_maps, t0 && tex0->material_srv != 0 ? tex0->material_srv : kNeutralMaterialMaps,
               bound_materials_);

    // Advances only on success: the object pass compares draw_count() with its last refracting
    // draw to decide whether to copy the scene again.
    ++count_;
    ++draws_;
    return true;
}

// The lookup holds a reference, so `pipelines` must outlive every submitter using it.
DrawSubmitter::PipelineLookup pipelines_lookup(ScenePipelines& pipelines) {
    return [&pipelines](const DrawStateA& state, const DrawSwitches& switches, const DrawModes& modes) {
        return pipelines.pso(state, switches.alpha_to_coverage, switches.cull_back, switches.particle_gs, modes);
    };
}

}  // namespace qel::scene_render
