/*
 * Supplies what the layers over the post header build their draws from: header text, constants,
 * root signature, shader code and pipelines. A layer makes the root signature first, compiles its
 * entries against the same description, and passes both to make_post_pso. The description
 * functions touch no device; the make functions wrap them and turn a device exception into the
 * special fx error text.
 */
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.h"

#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"

namespace qel::spfx {
namespace {

// A size of 0 gives 1.0 instead of a division by zero; 1920 gives 1/1920.
float recip(std::uint32_t v) { return 1.0f / float(v == 0 ? 1u : v); }

}  // namespace

const std::string& post_header() {
    // Loaded on the first call and kept for the life of the program, so the returned reference
    // stays valid. If loading throws, the next call tries again.
    static const std::string text = gpu::shader_text("runtime/renderer/effects/special_fx/layers/gpu/post_header.hlsli");
    return text;
}

LayerCB layer_cb(const SpfxView& v, float quality, float count) {
    LayerCB cb{};
    const float w = float(v.width), h = float(v.height);
    const float c[5][4] = {
        {v.proj_x, v.proj_y, v.proj_off_x, v.proj_off_y},
        {v.ref_w, v.ref_h, v.near, v.time},
        {w, h, recip(v.width), recip(v.height)},
        {v.jitter_x, v.jitter_y, quality, count},
        {float(v.clip_x0), float(v.clip_y0), v.clip_x1 == 0 ? w : float(v.clip_x1),
         v.clip_y1 == 0 ? h : float(v.clip_y1)},
    };
    // The rows stand in the same order as those of `c`, so the two lists must change together.
    // `prm` is not among them and keeps the zeros from `LayerCB{}` until a layer fills it.
    float* rows[5] = {cb.vproj, cb.scr, cb.tgt, cb.tm, cb.win};
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < 4; ++i) rows[r][i] = c[r][i];
    return cb;
}

gpu::RootSignatureDesc post_root_desc() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    // The position in this list is the root parameter index, so the order must match the constants
    // in post_root: entry 4, for example, is the instance buffer at t3.
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::table, 0, 1, gpu::Visibility::pixel},
                    {Kind::table, 1, 1, gpu::Visibility::pixel},
                    {Kind::table, 2, 1, gpu::Visibility::pixel},
                    {Kind::shader_resource, 3, 1, gpu::Visibility::all}};
    gpu::StaticSampler s;
    s.reg = 0;
    s.filter = gpu::Filter::linear;
    s.address = gpu::AddressMode::clamp;
    s.visibility = gpu::Visibility::pixel;
    d.samplers = {s};
    return d;
}

gpu::RootSignature make_post_root(gpu::Device& device) {
    try {
        return device.create_root_signature(post_root_desc());
    } catch (const std::exception& e) {
        throw creation_failed("root signature", e);
    }
}

gpu::ShaderCode compile_post_entry(std::string_view source, const char* name, const char* entry,
                                   const char* profile, std::uint32_t samples, const gpu::ShaderCache* cache) {
    // Rebuilt from the same function make_post_root uses, so the shader's bindings agree with the
    // real root signature. The request only points at this local, which lives until the compile
    // returns.
    const gpu::RootSignatureDesc rd = post_root_desc();
    ShaderRequest r;
    r.family = ShaderFamily::post;
    r.source = source;
    r.name = name;
    r.entry = entry;
    r.profile = profile;
    r.samples = samples;
    r.cache = cache;
    r.root = &rd;
    return compile_layer_shader(r);
}

gpu::Blend post_blend(PostBlend mode) {
    using F = gpu::BlendFactor;
    gpu::Blend b;
    b.enable = mode != PostBlend::opaque;
    // Factors 0 and 1 give alpha = source * 0 + destination * 1, so the target's alpha survives
    // even when the pipeline writes it.
    b.src_alpha = F::zero;
    b.dst_alpha = F::one;
    switch (mode) {
        case PostBlend::add: b.src = F::one, b.dst = F::one; break;
        case PostBlend::alpha: b.src = F::src_alpha, b.dst = F::inv_src_alpha; break;
        // Replaces the whole description, including the alpha factors set above, with the default
        // one.
        case PostBlend::opaque: b = gpu::Blend{}; break;
        // The source colour is already multiplied by its alpha: 0.5 with alpha 0.25 over 0.4 gives
        // 0.5 + 0.4 * 0.75 = 0.8.
        case PostBlend::premul: b.src = F::one, b.dst = F::inv_src_alpha; break;
        // Gives s * (1 - d) + d, which stays within 1 for inputs from 0 to 1: 0.5 over 0.4 gives
        // 0.3 + 0.4 = 0.7.
        case PostBlend::screen: b.src = F::inv_dest_color, b.dst = F::one; break;
    }
    return b;
}

gpu::PipelineDesc post_pso_desc(gpu::RootSignature root, const gpu::ShaderCode& vs, const gpu::ShaderCode& ps,
                                PostBlend blend, gpu::Format format, std::uint32_t samples, bool write_alpha) {
    gpu::PipelineDesc p;
    p.root = root;
    p.vs = vs;
    p.ps = ps;
    p.target = format;
    p.blend = post_blend(blend);
    p.write_mask = write_alpha ? gpu::write_mask::all
                               : std::uint8_t(gpu::write_mask::red | gpu::write_mask::green | gpu::write_mask::blue);
    p.cull = gpu::CullMode::none;
    // Must equal the sample count of the target it draws into.
    p.samples = samples == 0 ? 1 : samples;
    p.name = "special fx " + ps.entry;
    return p;
}

gpu::Pipeline make_post_pso(gpu::Device& device, gpu::RootSignature root, const gpu::ShaderCode& vs,
                            const gpu::ShaderCode& ps, PostBlend blend, gpu::Format format, std::uint32_t samples,
                            bool write_alpha) {
    try {
        return device.create_pipeline(post_pso_desc(root, vs, ps, blend, format, samples, write_alpha));
    } catch (const std::exception& e) {
        throw creation_failed("pipeline", e);
    }
}

}  // namespace qel::spfx
