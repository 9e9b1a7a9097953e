// Pipeline keys, blend tables and the scene and special pipeline descriptions.
#include "runtime/renderer/states/pipeline_state.h"

#include <stdexcept>

#include "runtime/renderer/shader/scene_shader_layout.h"

namespace qel::scene_render {

namespace {

namespace tf = target_format;

// Turns a draw's state, switches and modes into a 32-bit key, the key into a pipeline description,
// and the description into the GPU layer's own form. ScenePipelines::pso builds the key and asks
// the cache; only a miss runs scene_pipeline_desc and the create function. Special pipelines skip
// the key and the cache and are described by number. Key and description must stay in step: a
// choice that changes the description needs its own bits in the key, or two different draws would
// share one pipeline. A shader that does not exist becomes a null pointer, which to_layer_pipeline
// refuses for the vertex and pixel stages.
const gpu::ShaderCode* if_present(const gpu::ShaderCode& code) { return present(code) ? &code : nullptr; }

// Replaces `chosen` by `candidate` when that exists.
void prefer(const gpu::ShaderCode*& chosen, const gpu::ShaderCode& candidate) {
    // A missing candidate leaves the earlier choice in place, so a shader set without the variants
    // still draws with its base shader.
    if (present(candidate)) chosen = &candidate;
}

// One operation serves both colour and alpha. The result is a fresh TargetBlend, so assigning it
// discards a write mask set before; callers set the mask afterwards.
TargetBlend blended(Factor src, Factor dst, Factor src_alpha, Factor dst_alpha,
                    BlendOperation op = BlendOperation::add) {
    TargetBlend b;
    b.enable = true;
    b.src = src;
    b.dst = dst;
    b.op = op;
    b.src_alpha = src_alpha;
    b.dst_alpha = dst_alpha;
    b.op_alpha = op;
    return b;
}

constexpr std::uint8_t kRgb = gpu::write_mask::red | gpu::write_mask::green | gpu::write_mask::blue;

// Gives to_layer_pipeline the name for its message when layer_factor has no match.
const char* factor_name(Factor f) {
    switch (f) {
    case Factor::zero: return "ZERO";
    case Factor::one: return "ONE";
    case Factor::src_color: return "SRC_COLOR";
    case Factor::inv_src_color: return "INV_SRC_COLOR";
    case Factor::src_alpha: return "SRC_ALPHA";
    case Factor::inv_src_alpha: return "INV_SRC_ALPHA";
    case Factor::dest_alpha: return "DEST_ALPHA";
    case Factor::inv_dest_alpha: return "INV_DEST_ALPHA";
    case Factor::dest_color: return "DEST_COLOR";
    case Factor::inv_dest_color: return "INV_DEST_COLOR";
    }
    return "?";
}

std::optional<gpu::BlendFactor> layer_factor(Factor f) {
    switch (f) {
    case Factor::zero: return gpu::BlendFactor::zero;
    case Factor::one: return gpu::BlendFactor::one;
    case Factor::src_color: return gpu::BlendFactor::src_color;
    case Factor::inv_src_color: return gpu::BlendFactor::inv_src_color;
    case Factor::src_alpha: return gpu::BlendFactor::src_alpha;
    case Factor::inv_src_alpha: return gpu::BlendFactor::inv_src_alpha;
    case Factor::dest_color: return gpu::BlendFactor::dest_color;
    case Factor::inv_dest_color: return gpu::BlendFactor::inv_dest_color;
    // The tables give destination alpha as constant factors (the board's
    // colour buffer keeps no alpha); nothing asks the layer for them.
    case Factor::dest_alpha:
    case Factor::inv_dest_alpha: break;
    }
    // The empty result makes to_layer_pipeline refuse the whole description.
    return std::nullopt;
}

gpu::BlendOp layer_op(BlendOperation op) { return op == BlendOperation::max ? gpu::BlendOp::max : gpu::BlendOp::add; }

}  // namespace

// Packs the choices that scene_pipeline_desc reads back. The combine word, colours, alpha
// reference and fog are left out, so draws that differ only in those share a pipeline.
PipelineKey pipeline_key(const DrawStateA& s, const DrawSwitches& sw, const DrawModes& m, const PipelineOptions& o) {
    std::uint32_t k = 0;
    // Exact mode draws without blending, so the factor codes stay 0 and draws that differ only in
    // their blend share a key.
    if (!o.exact565) k |= (s.blend_src & 0xFu) | (s.blend_dst & 0xFu) << 4;
    const bool dw = s.depth_write != 0;
    if (s.depth_test) k |= 1u << 8;
    if (dw) k |= 1u << 9;
    if (sw.alpha_to_coverage) k |= 1u << 10;
    if (sw.cull_back) k |= 1u << 11;
    // An overlay differs only in masking the extra targets, and those are masked anyway without
    // depth writes. Setting the bit only where it changes the result keeps equal pipelines from
    // being built twice.
    if (m.overlay_mode && dw) k |= 1u << 12;
    if (m.gbuffer_pass) k |= 1u << 13;
    if (sw.particle_gs) k |= 1u << 14;
    if (m.tess_mode == 1) k |= 1u << 17;
    if (dw && m.glow_card && m.gbuffer_pass) k |= 1u << 18;
    // A glow card takes precedence, so bits 18 and 19 are never both set.
    if (dw && m.gbuffer_pass && m.gbuffer_blend && !m.glow_card) k |= 1u << 19;
    if (m.glow_card && !o.exact565) k |= 1u << 20;
    k |= (m.fluid_kind & 3u) << 21;
    if (m.slime_draw) k |= 1u << 23;
    k |= (m.early_depth_kind & 3u) << 25;
    if (m.tess_mode == 2) k |= 1u << 27;
    if (o.exact565) k |= 1u << 15;
    if (o.blend_bias) k |= 1u << 16;
    // The sample count is stored as a power of two, rounded down and capped at 8 samples: 4 gives
    // 2, 6 also gives 2, and 0 or 1 gives 0.
    std::uint32_t log2_samples = 0;
    while (log2_samples < 3 && (1u << (log2_samples + 1)) <= o.samples) ++log2_samples;
    k |= log2_samples << 28;
    return {k};
}

Factor glide_source_factor(std::uint8_t code) {
    // Code 2 means the other side's colour: the destination's for a source factor, the source's in
    // glide_dest_factor. Source code 2 with destination code 0 therefore multiplies the two
    // colours.
    static constexpr Factor table[8] = {Factor::zero, Factor::src_alpha,     Factor::dest_color,     Factor::one,
                                        Factor::one,  Factor::inv_src_alpha, Factor::inv_dest_color, Factor::one};
    return table[code & 7u];
}

Factor glide_dest_factor(std::uint8_t code) {
    // Codes 3 and 7 drop the destination here, where the source table gives one. The index mask
    // keeps the key's 4-bit field inside the table: code 9 reads entry 1.
    static constexpr Factor table[8] = {Factor::zero, Factor::src_alpha,     Factor::src_color,     Factor::zero,
                                        Factor::one,  Factor::inv_src_alpha, Factor::inv_src_color, Factor::zero};
    return table[code & 7u];
}

ScenePipelineDesc scene_pipeline_desc(PipelineKey k, const SceneShaderSet& sh) {
    ScenePipelineDesc d;
    d.name = "scene pipeline";
    d.vs = if_present(sh.vs);
    if (k.particle_gs()) d.gs = if_present(sh.particle_gs);

    // Pixel shader.
    const bool gb = k.gbuffer_pass();
    // The choice starts at the base shader and each later step may replace it: fluid, then slime,
    // then early depth. The order of the steps is their precedence.
    const gpu::ShaderCode* ps = gb ? &sh.psrt : &sh.ps;
    // Fluid kinds 1 to 3 become array indices 0 to 2; kind 0 gives -1, meaning no fluid.
    const int fluid = k.fluid_kind() >= 1 ? k.fluid_kind() - 1 : -1;
    if (fluid >= 0) prefer(ps, gb ? sh.psrt_fluid[fluid] : sh.ps_fluid[fluid]);
    if (k.slime()) prefer(ps, gb ? sh.psrt_slime : sh.ps_slime);
    // Being last, an early depth shader also replaces a slime one. Kinds 2 and 3 differ from kind
    // 1 only in the G-buffer pass without fluid.
    if (const std::uint8_t early = k.early_depth_kind(); early != 0) {
        if (fluid >= 0) prefer(ps, gb ? sh.psrt_fluid_early[fluid] : sh.ps_fluid_early[fluid]);
        else if (!gb) prefer(ps, sh.ps_early);
        else if (early == 2) prefer(ps, sh.psrt_solid_world);
        else if (early == 3) prefer(ps, sh.psrt_solid_relief);
        else if (early == 1) prefer(ps, sh.psrt_early);
    }
    d.ps = if_present(*ps);

    // Tessellation, only with both stages of a pair.
    if (k.displacement() && present(sh.hs) && present(sh.ds)) {
        d.hs = &sh.hs;
        d.ds = &sh.ds;
    } else if (k.pn_triangles() && present(sh.hspn) && present(sh.dspn)) {
        d.hs = &sh.hspn;
        d.ds = &sh.dspn;
    }
    d.topology = d.hs ? Topology::patch : Topology::triangle;
    d.scene_vertices = true;

    // Blending.
    const bool exact = k.exact565();
    const bool dw = k.depth_write();
    const std::uint8_t src = k.blend_src(), dst = k.blend_dst();
    d.alpha_to_coverage = k.alpha_to_coverage();
    d.independent_blend = true;
    TargetBlend& t0 = d.blend[0];
    // Source one with destination zero simply overwrites the target, so blending is switched off
    // for that pair; exact mode switches it off for every pair.
    t0.enable = !(src == glide_blend::one && dst == glide_blend::zero) && !exact;
    t0.src = glide_source_factor(src);
    t0.dst = glide_dest_factor(dst);
    // The source colour now enters unscaled while the destination factor stays. With
    // one_minus_src_alpha as destination, this is the blend for a colour already multiplied by its
    // alpha.
    if (k.blend_bias() && !exact && (src & 7u) == glide_blend::src_alpha) t0.src = Factor::one;
    // The extra targets follow the depth buffer: a draw that does not write depth, or an overlay,
    // leaves them untouched, subject to the G-buffer cases below.
    const std::uint8_t others = dw && !k.overlay() ? gpu::write_mask::all : 0;
    for (int t = 1; t < 5; ++t) d.blend[t].write_mask = others;
    bool depth_written = dw;
    if (k.glow_card()) {
        // The source is added to a destination dimmed by the source alpha: 0.2 with alpha 0.5 over
        // 0.6 gives 0.5. The target's alpha, target 1 and the depth keep their values.
        t0 = blended(Factor::one, Factor::inv_src_alpha, Factor::zero, Factor::one);
        t0.write_mask = kRgb;
        d.blend[1].write_mask = 0;
        depth_written = false;
    }
    // Targets 2 to 4 are mixed by source alpha instead of replaced, and keep their own alpha. A
    // glow also closes target 1; otherwise that target keeps the mask chosen above.
    if (gb && dw && (k.gbuffer_glow() || k.gbuffer_blend())) {
        if (k.gbuffer_glow()) d.blend[1].write_mask = 0;
        for (int t = 2; t < 5; ++t) {
            d.blend[t] = blended(Factor::src_alpha, Factor::inv_src_alpha, Factor::zero, Factor::one);
            d.blend[t].write_mask = kRgb;
        }
    }

    d.cull = k.cull_back() ? Cull::back : Cull::none;
    d.front_counter_clockwise = true;
    d.depth_clip = true;
    d.samples = k.samples();
    d.multisample = d.samples > 1;
    d.depth_format = tf::d32;
    // Graphics APIs such as Direct3D write no depth while the depth test is off. A draw that
    // writes without testing therefore keeps the test on and compares with always, which passes
    // every pixel.
    d.depth.test = k.depth_test() || dw;
    d.depth.write = depth_written;
    d.depth.func = k.depth_test() ? gpu::CompareFunc::greater_equal : gpu::CompareFunc::always;
    if (gb) d.targets = {tf::rgba8, tf::rg16f, tf::rgba16f, tf::rgba8, tf::rgba8};
    else d.targets = {tf::rgba8, tf::rg16f};
    return d;
}

ScenePipelineDesc special_pipeline_desc(SpecialPipeline pipeline, const SceneShaderSet& sh, std::uint32_t samples) {
    const std::uint32_t n = number(pipeline);
    ScenePipelineDesc d;
    d.name = "special pipeline " + std::to_string(n);
    d.independent_blend = true;
    d.blend[0] = TargetBlend{};
    // These numbers draw scene meshes or particles with the scene's vertex shader. The others use
    // post_vs, and to_layer_pipeline gives them no vertex layout.
    const bool scene_vs = n == 2 || n == 3 || n == 6 || n == 7 || n == 1000 || n == 1010 || n == 1011 || n == 1021 ||
                          n == 1022 || n == 1023 || n == 1024;
    d.vs = if_present(scene_vs ? sh.vs : sh.post_vs);
    d.scene_vertices = scene_vs;
    if (n == 2 || n == 1000) d.gs = if_present(sh.particle_gs);

    const gpu::DepthState ge_write{true, true, gpu::CompareFunc::greater_equal};
    const gpu::DepthState ge_read{true, false, gpu::CompareFunc::greater_equal};
    const gpu::DepthState always_write{true, true, gpu::CompareFunc::always};
    // Sets the format and the state together; a case that does not call this keeps the
    // description's defaults for both.
    auto depth = [&](gpu::DepthState state) {
        d.depth_format = tf::d32;
        d.depth = state;
    };
    // Four variants share one shader and target list: 1010 and 1011 only test depth, 1022 and 1023
    // also write it, and the second of each pair draws both faces.
    auto water = [&](bool write, bool cull) {
        d.ps = if_present(sh.water);
        d.targets = {tf::rgba16f, tf::rgba16f, tf::rg16f};
        depth(write ? ge_write : ge_read);
        d.cull = cull ? Cull::back : Cull::none;
    };
    switch (n) {
    case 0:
        d.ps = if_present(sh.deliver);
        d.targets = {tf::rgba8, tf::rg16f};
        depth(always_write);
        break;
    case 1:
        d.ps = if_present(sh.smoke);
        d.targets = {tf::rgba8};
        d.samples = samples;
        break;
    case 2:
        d.ps = if_present(sh.accum);
        d.targets = {tf::rgba16f};
        depth(ge_read);
        // Plain addition into a float target: overlapping layers sum up without being clamped at
        // 1, and their order does not matter beyond rounding.
        d.blend[0] = blended(Factor::one, Factor::one, Factor::one, Factor::one);
        d.samples = samples;
        d.multisample = samples > 1;
        break;
    case 3:
        d.ps = if_present(sh.ps);
        d.targets = {tf::rgba8};
        depth(ge_write);
        // Alpha builds up as coverage: 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
        d.blend[0] = blended(Factor::src_alpha, Factor::inv_src_alpha, Factor::one, Factor::inv_src_alpha);
        break;
    case 4:
        d.ps = if_present(sh.down);
        d.targets = {tf::rgba8};
        break;
    case 5:
        // There is no colour target; the always comparison lets each pixel replace the stored
        // depth whatever it was.
        d.ps = if_present(sh.down_depth);
        depth(always_write);
        break;
    case 6:
        d.ps = if_present(sh.ps);
        d.targets = {tf::rgba8};
        depth(ge_read);
        break;
    case 7:
        d.ps = if_present(sh.ps);
        d.targets = {tf::rgba8};
        // Depth is neither tested nor written, but the format is still declared so that the
        // pipeline can be used with a depth buffer bound.
        depth({false, false, gpu::CompareFunc::always});
        break;
    case 8:
    case 9:
        d.ps = if_present(n == 8 ? sh.ratio : sh.smooth);
        d.targets = {tf::rgba16f};
        break;
    case 10:
        d.ps = if_present(sh.apply);
        d.targets = {tf::rgba8};
        // Multiplies the target by the shader's colour, so an output of 0.5 halves what is there;
        // the target's alpha is kept.
        d.blend[0] = blended(Factor::zero, Factor::src_color, Factor::zero, Factor::one);
        d.samples = samples;
        break;
    case 11:
    case 12:
    case 13:
        d.ps = if_present(n == 11 ? sh.bloom_down : n == 12 ? sh.bloom_blur_h : sh.bloom_blur_v);
        d.targets = {tf::r11g11b10f};
        break;
    case 14:
        d.ps = if_present(sh.bloom_add);
        d.targets = {tf::rgba8};
        // A screen blend: 0.5 added to 0.5 gives 0.5 * 0.5 + 0.5 = 0.75, so inputs between 0 and 1
        // never pass 1.
        d.blend[0] = blended(Factor::inv_dest_color, Factor::one, Factor::zero, Factor::one);
        d.samples = samples;
        break;
    case 1000:
    case 1021:
        d.ps = if_present(sh.mask);
        d.targets = {tf::r8};
        if (n == 1000) depth(ge_read);
        // Overlaps keep the strongest value instead of summing. A max operation ignores the
        // factors, so the ones given here only fill the slots.
        d.blend[0] = blended(Factor::one, Factor::one, Factor::one, Factor::one, BlendOperation::max);
        break;
    case 1010: water(false, true); break;
    case 1011: water(false, false); break;
    case 1022: water(true, true); break;
    case 1023: water(true, false); break;
    case 1012:
        d.ps = if_present(sh.water_resolve);
        d.targets = {tf::rgba8};
        break;
    case 1013:
        d.ps = if_present(sh.soft_depth);
        d.targets = {tf::r32f};
        break;
    case 1020:
        d.ps = if_present(sh.lo_refresh);
        d.targets = {tf::rgba8};
        break;
    case 1024:
        d.ps = if_present(sh.ps);
        d.targets = {tf::rgba8};
        depth({false, false, gpu::CompareFunc::always});
        d.blend[0] = blended(Factor::src_alpha, Factor::one, Factor::zero, Factor::one);
        break;
    default: throw std::invalid_argument("special pipeline " + std::to_string(n) + " does not exist");
    }
    return d;
}

std::vector<SpecialPipeline> special_pipeline_order(const SpecialPipelineSwitches& s) {
    using P = SpecialPipeline;
    // Optional pipelines are inserted at fixed places, so the relative order is the same for every
    // switch setting. The list has 14 entries with all switches off and 25 with all on.
    std::vector<P> order = {P::deliver, P::smoke, P::accumulation, P::mask};
    if (s.special_effects) order.push_back(P::node_mask);
    if (s.water_pass)
        order.insert(order.end(), {P::water, P::water_two_sided, P::water_depth, P::water_depth_two_sided,
                                   P::water_resolve});
    if (s.soft_depth) order.push_back(P::soft_depth);
    order.insert(order.end(), {P::layer, P::hud_shimmer, P::smoke_down, P::smoke_down_depth, P::smoke_depth_test,
                               P::smoke_no_depth, P::lo_refresh, P::smoke_ratio, P::smoke_smooth, P::smoke_apply});
    if (s.bloom) order.insert(order.end(), {P::bloom_down, P::bloom_blur_h, P::bloom_blur_v, P::bloom_add});
    return order;
}

// Five blend pairs, two depth tests and four write and cull settings make 40 states; the G-buffer
// pass and the geometry shader each double them. With both and 4 samples that is 160 requests,
// plus 32 alpha-to-coverage copies of the opaque pair.
std::vector<PrebuildRequest> prebuild_requests(bool rt_lighting, bool particle_gs, std::uint32_t samples) {
    static constexpr std::uint8_t pairs[5][2] = {
        {glide_blend::src_alpha, glide_blend::one_minus_src_alpha},
        {glide_blend::one, glide_blend::src_alpha},
        {glide_blend::src_alpha, glide_blend::one},
        {glide_blend::other_colour, glide_blend::zero},
        {glide_blend::one, glide_blend::zero},
    };
    static constexpr bool write_cull[4][2] = {{false, false}, {false, true}, {true, false}, {true, true}};
    std::vector<PrebuildRequest> out;
    for (const auto& pair : pairs) {
        const bool with_a2c = pair[0] == glide_blend::one && pair[1] == glide_blend::zero && samples > 1;
        for (std::uint8_t dt = 0; dt < 2; ++dt)
            for (const auto& wc : write_cull) {
                PrebuildRequest r;
                r.state.blend_src = pair[0];
                r.state.blend_dst = pair[1];
                r.state.depth_test = dt;
                r.state.depth_write = wc[0] ? 1 : 0;
                // The colours are not part of the key, so their values do not affect which
                // pipeline a request creates.
                for (float& c : r.state.c0) c = 1.0f;
                for (float& c : r.state.c1) c = 1.0f;
                r.switches.cull_back = wc[1];
                std::vector<PrebuildRequest> group;
                for (int gs = 0; gs < (particle_gs ? 2 : 1); ++gs) {
                    r.switches.particle_gs = gs != 0;
                    // The reset is needed because r is reused: the round before may have left the
                    // G-buffer flag set.
                    r.gbuffer_pass = false;
                    group.push_back(r);
                    if (rt_lighting) {
                        r.gbuffer_pass = true;
                        group.push_back(r);
                    }
                }
                for (PrebuildRequest g : group) {
                    out.push_back(g);
                    if (with_a2c) {
                        g.switches.alpha_to_coverage = true;
                        out.push_back(g);
                    }
                }
            }
    }
    return out;
}

LayerPipeline to_layer_pipeline(const ScenePipelineDesc& d, gpu::RootSignature root) {
    LayerPipeline out;
    // desc is filled only at the very end, so every early return leaves it empty and `missing`
    // names the first obstacle found.
    auto lacks = [&](std::string what) {
        out.missing = std::move(what);
        return out;
    };
    if (!d.vs || !d.ps) return lacks("shader code");
    if (!d.depth_clip) return lacks("depth clamping");
    if (d.targets.size() > d.blend.size()) return lacks(std::to_string(d.targets.size()) + " render targets");
    // The blend of one target; without independent blending every target
    // takes target 0's.
    auto blend_of = [&](std::size_t target, gpu::Blend& blend, std::uint8_t& mask) -> bool {
        const TargetBlend& b = d.blend[d.independent_blend ? target : 0];
        mask = b.write_mask;
        blend = {};
        // The factors of a disabled blend are not checked, so an unsupported one there does not
        // refuse the description.
        if (!b.enable) return true;
        const Factor factors[4] = {b.src, b.dst, b.src_alpha, b.dst_alpha};
        // All four must pass before the blend is built, since the optionals are dereferenced below
        // without another test.
        for (Factor f : factors)
            if (!layer_factor(f)) {
                out.missing = std::string("blend factor ") + factor_name(f);
                return false;
            }
        blend = {true,
                 *layer_factor(b.src),
                 *layer_factor(b.dst),
                 layer_op(b.op),
                 *layer_factor(b.src_alpha),
                 *layer_factor(b.dst_alpha),
                 layer_op(b.op_alpha)};
        return true;
    };
    gpu::PipelineDesc p;
    p.root = root;
    p.vs = *d.vs;
    p.ps = *d.ps;
    // The two stages go in only as a pair; with just one of them, neither is set and the topology
    // below falls back to triangles.
    if (d.hs && d.ds) {
        p.hs = *d.hs;
        p.ds = *d.ds;
    }
    if (d.gs) p.gs = *d.gs;
    if (d.scene_vertices) {
        p.layout = scene_vertex_layout();
        p.vertex_stride = kSceneVertexStride;
    }
    // Patches of three control points: the hull stages take whole
    // triangles of the scene's meshes.
    p.topology = d.topology == Topology::patch && d.hs && d.ds ? gpu::Topology::patch_list : gpu::Topology::triangle_list;
    p.patch_control_points = 3;
    if (d.targets.empty()) {
        p.target = gpu::Format::unknown;  // depth only
    } else {
        p.target = d.targets[0];
        if (!blend_of(0, p.blend, p.write_mask)) return out;
        // Target 0 uses the pipeline's own fields, so target t ends up at position t - 1 of
        // more_targets.
        for (std::size_t t = 1; t < d.targets.size(); ++t) {
            gpu::ColourTarget c;
            c.format = d.targets[t];
            if (!blend_of(t, c.blend, c.write_mask)) return out;
            p.more_targets.push_back(c);
        }
    }
    p.depth = d.depth_format;
    p.depth_state = d.depth;
    p.cull = d.cull == Cull::back ? gpu::CullMode::back : gpu::CullMode::none;
    p.front_counter_clockwise = d.front_counter_clockwise;
    // The layer rasterises a multisampled pipeline with all its samples, so
    // the sample count alone carries `multisample`.
    p.samples = d.samples;
    p.alpha_to_coverage = d.alpha_to_coverage;
    p.name = d.name;
    out.desc = std::move(p);
    return out;
}

gpu::Pipeline ScenePipelineCache::get(PipelineKey key, const Create& create) {
    // The first pipeline made for a key answers every later request for it, and `create` is not
    // called again.
    if (const auto it = pipelines_.find(key.bits); it != pipelines_.end()) return it->second;
    gpu::Pipeline p;
    try {
        p = create();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("scene pipeline: ") + e.what());
    }
    // Reached only after a successful creation: a failure stores nothing, and the next request for
    // the key tries again.
    pipelines_.emplace(key.bits, p);
    return p;
}

ScenePipelines::ScenePipelines(const SceneShaderSet& shaders, PipelineOptions options, Create create)
    : shaders_(shaders), options_(options), create_(std::move(create)) {}

gpu::Pipeline ScenePipelines::pso(const DrawStateA& state, bool alpha_to_coverage, bool cull_back, bool particle_gs,
                                  const DrawModes& modes) {
    const PipelineKey key = pipeline_key(state, {alpha_to_coverage, cull_back, particle_gs}, modes, options_);
    // The description is built inside the callback, so a hit costs only the key and the lookup.
    return cache_.get(key, [&] { return create_(scene_pipeline_desc(key, shaders_)); });
}

gpu::Pipeline ScenePipelines::make_special(SpecialPipeline pipeline) {
    // Nothing is cached here; each call creates a new pipeline. This line stands outside the try,
    // so an unknown number leaves as std::invalid_argument, while a failed creation is rethrown
    // with the pipeline's name.
    const ScenePipelineDesc desc = special_pipeline_desc(pipeline, shaders_, options_.samples);
    try {
        return create_(desc);
    } catch (const std::exception& e) {
        throw std::runtime_error(desc.name + ": " + e.what());
    }
}

void ScenePipelines::prebuild(bool rt_lighting) {
    // Fills the cache by asking pso and dropping the results. In exact mode the five blend pairs
    // collapse into one key, and the repeats are answered from the cache. Combinations outside the
    // list, such as fluid or slime draws, are created when pso first meets them.
    for (const PrebuildRequest& r : prebuild_requests(rt_lighting, present(shaders_.particle_gs), options_.samples)) {
        DrawModes modes;
        modes.gbuffer_pass = r.gbuffer_pass ? 1 : 0;
        pso(r.state, r.switches.alpha_to_coverage, r.switches.cull_back, r.switches.particle_gs, modes);
    }
}

ScenePipelines::Create layer_creator(gpu::Device& device, gpu::RootSignature root) {
    // The device is captured by reference and must outlive the returned function; the root
    // signature is copied into it.
    return [&device, root](const ScenePipelineDesc& desc) {
        LayerPipeline p = to_layer_pipeline(desc, root);
        // Through pso the cache adds its own prefix, so a description without a pixel shader
        // reports "scene pipeline: the GPU layer cannot draw shader code".
        if (!p.desc) throw std::runtime_error("the GPU layer cannot draw " + p.missing);
        return device.create_pipeline(*p.desc);
    };
}

}  // namespace qel::scene_render
