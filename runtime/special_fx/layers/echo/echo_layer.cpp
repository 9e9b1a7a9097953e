/*
 * Keeps pictures of parts of the scene in an atlas and draws them back later as tinted glows or
 * dissolving ghosts. record() first renders the queued captures into their atlas tiles, cutting
 * the figure out by a node mask or by depth, and then draws the queued echoes from the atlas. The
 * atlas is not cleared between frames, so a tile stays usable until another capture overwrites it.
 * Both passes share the root signature, the descriptor heap and the constants from fill_cb().
 * Outside record()'s own barriers, the atlas and mask rest in the pixel shader resource state.
 */
#include "runtime/special_fx/layers/echo/echo_layer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/special_fx/layers/gpu/compile.h"
#include "runtime/special_fx/layers/gpu/post_header.h"

namespace qel::spfx {
namespace {

// PSCapture has two ways to cut out a figure. With c.w set it takes the mask and fades out
// surfaces well in front: for c.x = 10 and c.y = 0.5 the fade starts at depth 9.1 and is complete
// at 8.5. Otherwise it keeps a depth band inside the ellipse, minus pixels that belong to another
// active ellipse. In PSEcho a non-ghost returns alpha 0, which premultiplied blending turns into
// pure addition, while a ghost's alpha darkens the scene. Ghost samples are clamped 1.5 texels
// inside the tile so that filtering does not pull in its neighbours.
constexpr const char* kText = R"(
struct EI { float4 a; float4 b; float4 c; float4 d; };
StructuredBuffer<EI> inst : register(t3);

static const float2 kAtlas = float2(1024.0, 2048.0);
static const float2 kCorner[6] = {float2(0, 0), float2(0, 1), float2(1, 1), float2(0, 0), float2(1, 1), float2(1, 0)};

struct VOut {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    nointerpolation uint id : TEXCOORD1;
};

// Capture i is drawn as vertices 6i .. 6i + 5, so it reads record i.
VOut VSCapture(uint vid : SV_VertexID) {
    uint iid = vid / 6;
    EI e = inst[iid];
    float2 c = kCorner[vid % 6];
    float2 p = e.a.xy + c * e.a.z;
    VOut o;
    o.pos = float4(p.x / kAtlas.x * 2.0 - 1.0, 1.0 - p.y / kAtlas.y * 2.0, 0.5, 1.0);
    o.uv = c;
    o.id = iid;
    return o;
}

float4 PSCapture(VOut i) : SV_Target0 {
    EI e = inst[i.id];
    float2 n = i.uv * 2.0 - 1.0;
    float2 sp = e.b.xy + n * e.b.zw;
    if (any(sp < win.xy) || any(sp >= win.zw)) return float4(0, 0, 0, 0);
    float zs = scene_z(int2(sp));
    float3 colour = tex1.SampleLevel(lin, sp * tgt.zw, 0).rgb;
    if (e.c.w > 0.5) {
        float m = tex2.Load(int3(int2(sp), 0)).r;
        float front = smoothstep(0.6, 1.0, (e.c.x - zs) / max(3.0 * e.c.y, 1e-3));
        return float4(colour, m * (1.0 - front));
    }
    float band = 1.0 - smoothstep(0.5, 1.0, abs(zs - e.c.x) / max(e.c.y, 1e-3));
    float ell = saturate(1.0 - dot(n, n));
    float other = 1.0;
    [unroll] for (int k = 0; k < 4; ++k) {
        if (abs(float(k) - e.c.z) < 0.5 || prm[4 + k].z < 0.5) continue;
        float2 q = (sp - prm[k].xy) / max(prm[k].zw, float2(1, 1));
        if (dot(q, q) < 1.0 && abs(zs - prm[4 + k].x) < prm[4 + k].y) other = 0.0;
    }
    return float4(colour, band * other * smoothstep(0.0, 0.35, ell));
}

VOut VSEcho(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    EI e = inst[iid];
    float2 c = kCorner[vid];
    VOut o;
    o.pos = pixel_clip(e.a.xy + (c * 2.0 - 1.0) * e.a.zw);
    o.uv = c;
    o.id = iid;
    return o;
}

float4 PSEcho(VOut i) : SV_Target0 {
    EI e = inst[i.id];
    bool ghost = e.d.z > 0.5;
    float2 lo = e.b.xy + 1.5, hi = e.b.xy + e.b.z - 1.5;
    float2 ap = e.b.xy + i.uv * e.b.z;
    if (ghost) ap = clamp(ap, lo, hi);
    float4 t = tex2.SampleLevel(lin, ap / kAtlas, 0);
    if (t.a < 0.01) discard;
    float zs = scene_z(int2(i.pos.xy));
    float vis = saturate((zs - (e.d.x - 0.15 * e.d.y)) / max(0.15 * e.d.y, 1e-3));
    if (!ghost) {
        float l = dot(t.rgb, float3(0.2126, 0.7152, 0.0722));
        return float4(e.c.rgb * (0.45 + 0.55 * l) * t.a * vis * e.c.w, 0.0);
    }
    float al = tex2.SampleLevel(lin, clamp(ap - float2(3.5, 0), lo, hi) / kAtlas, 0).a;
    float ar = tex2.SampleLevel(lin, clamp(ap + float2(3.5, 0), lo, hi) / kAtlas, 0).a;
    float au = tex2.SampleLevel(lin, clamp(ap - float2(0, 3.5), lo, hi) / kAtlas, 0).a;
    float ad = tex2.SampleLevel(lin, clamp(ap + float2(0, 3.5), lo, hi) / kAtlas, 0).a;
    float rim = saturate((t.a - min(min(al, ar), min(au, ad))) * 2.4);
    float age = saturate(e.d.w);
    float wn = vnoise(i.uv * 7.5 + float2(scr.w * 0.9, -scr.w * 2.2 + e.b.x * 0.03));
    float dissolve = smoothstep(0.8 * age - 0.15, 0.8 * age + 0.32, 0.72 * wn + 0.34 * (1.0 - i.uv.y));
    float mask = t.a * vis * e.c.w * dissolve;
    if (mask <= 0.002) discard;
    float shadow = saturate(0.78 * mask);
    return float4(float3(0.018, 0.020, 0.038) * shadow + e.c.rgb * rim * mask * (0.95 + 0.45 * wn), shadow);
}
)";

// A right or bottom clip edge of 0 stands for the full extent: with width 1920 and clip_x1 = 0 the
// rectangle ends at 1920.
gpu::Rect clip_rect(const SpfxView& v) {
    return {std::int32_t(v.clip_x0), std::int32_t(v.clip_y0), std::int32_t(v.clip_x1 ? v.clip_x1 : v.width),
            std::int32_t(v.clip_y1 ? v.clip_y1 : v.height)};
}

}  // namespace

const char* echo_shader_text() { return kText; }

// Builds the size-independent objects; the mask waits for ensure_mask(), as it needs the view's
// size. The capture pipeline writes the single-sampled RGBA8 atlas, while the echo pipeline must
// match the scene's format and sample count. A failure releases everything and is rethrown.
bool SpfxEchoLayer::init(const SpfxInitContext& ctx) {
    shutdown();
    if (ctx.device == nullptr) return false;  // no device: the layer cannot exist
    device_ = ctx.device;
    high_ = ctx.high;
    try {
        root_ = make_post_root(*device_);
        const gpu::ShaderCode vsc = compile_post_entry(kText, "echo", "VSCapture", "vs_5_0", ctx.samples, ctx.cache);
        const gpu::ShaderCode psc = compile_post_entry(kText, "echo", "PSCapture", "ps_5_0", ctx.samples, ctx.cache);
        const gpu::ShaderCode vse = compile_post_entry(kText, "echo", "VSEcho", "vs_5_0", ctx.samples, ctx.cache);
        const gpu::ShaderCode pse = compile_post_entry(kText, "echo", "PSEcho", "ps_5_0", ctx.samples, ctx.cache);
        capture_pso_ = make_post_pso(*device_, root_, vsc, psc, PostBlend::opaque, gpu::Format::r8g8b8a8_unorm, 1, true);
        echo_pso_ = make_post_pso(*device_, root_, vse, pse, PostBlend::premul, ctx.color_format, ctx.samples, false);
        try {
            atlas_ = device_->create_texture({kAtlasW, kAtlasH, gpu::Format::r8g8b8a8_unorm, true,
                                              gpu::state::pixel_shader_resource, "special fx echo atlas"});
        } catch (const std::exception& e) {
            throw creation_failed("echo atlas", e);
        }
        try {
            rtv_heap_ = device_->create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
        } catch (const std::exception& e) {
            throw creation_failed("echo rtv heap", e);
        }
        // Render target slot 0 belongs to the atlas for good; slot 1 is rewritten by ensure_mask()
        // whenever the mask is rebuilt.
        device_->write_descriptor(rtv_heap_, 0, atlas_);
        timer_.init(*device_);
    } catch (...) {
        shutdown();
        throw;
    }
    return true;
}

// Returns true only when mask_tex_ exists at the view's size. On a size change the current mask is
// retired and the one retired before it is destroyed, so at most two exist. If creation fails,
// mask_tex_ stays empty, captures use the depth key, and the next call tries again.
bool SpfxEchoLayer::ensure_mask(const SpfxRecordContext& ctx) {
    if (ctx.view == nullptr || device_ == nullptr) return false;
    const std::uint32_t w = ctx.view->width, h = ctx.view->height;
    if (w == 0 || h == 0) return false;
    if (mask_tex_ && mask_width_ == w && mask_height_ == h) return true;
    if (old_mask_tex_) device_->destroy(old_mask_tex_);
    old_mask_tex_ = mask_tex_;  // the GPU may still read it this frame
    mask_tex_ = {};
    try {
        mask_tex_ = device_->create_texture({w, h, gpu::Format::r8_unorm, true, gpu::state::pixel_shader_resource,
                                             "special fx echo node mask"});
    } catch (const std::exception&) {
        mask_tex_ = {};
        return false;
    }
    device_->write_descriptor(rtv_heap_, 1, mask_tex_);
    // This must pick the same slot as mask_srv in record(), or the capture shader would read
    // another view.
    device_->write_descriptor(ctx.heap, ctx.srv ? ctx.srv(ctx.user, ctx.layer, 1) : layer_descriptor(ctx.layer, 1),
                              mask_tex_);
    mask_width_ = w, mask_height_ = h;
    return true;
}

// Rows 0 to 3 of prm hold the ellipses' centres and radii, rows 4 to 7 their depth, band width and
// in-use flag, which is how PSCapture tells overlapping figures apart.
void SpfxEchoLayer::fill_cb(const SpfxView& v, void* at) const {
    LayerCB cb = layer_cb(v, high_ ? 1.0f : 0.0f, 0.0f);
    for (std::uint32_t i = 0; i < 8; ++i) std::copy(ellipses_[i], ellipses_[i] + 4, cb.prm[i]);
    std::memcpy(at, &cb, sizeof cb);
}

// Echoes are drawn with whatever target, viewport and scissor are bound, so the caller must have
// set the scene's before the call. Every path after timer_.begin() also reaches timer_.end().
void SpfxEchoLayer::record(const SpfxRecordContext& ctx) {
    if (ctx.list == nullptr || !capture_pso_ || !echo_pso_) return;
    gpu::CommandList& list = *ctx.list;
    timer_.begin(list, ctx.slot);
    const std::uint32_t atlas_srv = ctx.srv ? ctx.srv(ctx.user, ctx.layer, 0) : layer_descriptor(ctx.layer, 0);
    const std::uint32_t mask_srv = ctx.srv ? ctx.srv(ctx.user, ctx.layer, 1) : layer_descriptor(ctx.layer, 1);
    // The shader-visible heap is known only here, so the atlas view is written on the first
    // record() after init(). It is not written again, so heap and slot must stay the same until
    // shutdown().
    if (!atlas_view_made_) {
        device_->write_descriptor(ctx.heap, atlas_srv, atlas_);
        atlas_view_made_ = true;
    }
    if (ctx.view == nullptr || ctx.upload == nullptr) {
        timer_.end(list, ctx.slot);
        return;
    }
    const SpfxView& v = *ctx.view;
    const gpu::Viewport scene_vp{0, 0, float(v.width), float(v.height)};

    if (capture_count_ > 0 && ctx.copy_scene != nullptr) {
        BufferSpan cb_at, inst_at;
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        if (pc != nullptr) fill_cb(v, pc);
        bool ok = false;
        if (ctx.node_mask != nullptr) {
            ok = ensure_mask(ctx);
            if (!ok && env_.log_level >= 3) std::fprintf(stderr, "spfx echo: no node mask (hook %s), depth key\n", "on");
        } else if (env_.log_level >= 3) {
            std::fprintf(stderr, "spfx echo: no node mask (hook %s), depth key\n", "off");
        }
        // The flag becomes the shader's c.w and depends on whether ensure_mask() succeeded, so it
        // has to be set after that call and before the instances are copied for upload.
        for (std::uint32_t i = 0; i < capture_count_; ++i)
            capture_list_[i].c[3] = ok && capture_nodes_[i] != 0 ? 1.0f : 0.0f;
        void* pi = ctx.upload(ctx.user, std::max<std::uint64_t>(16, capture_count_ * sizeof(EchoInstance)), &inst_at);
        if (pc != nullptr && pi != nullptr) {
            std::memcpy(pi, capture_list_, capture_count_ * sizeof(EchoInstance));
            const std::uint32_t s = ctx.copy_scene(ctx.user);
            list.barrier(atlas_, gpu::state::pixel_shader_resource, gpu::state::render_target);
            bool last_masked = false;
            for (std::uint32_t i = 0; i < capture_count_; ++i) {
                const bool masked = ok && capture_nodes_[i] != 0;
                // All captures share one mask texture, so it is cleared and redrawn immediately
                // before the capture that reads it. It is drawn with the scene's viewport because
                // PSCapture loads it at scene pixel coordinates, and it must be back in the shader
                // resource state before that draw.
                if (masked) {
                    static constexpr float kZero[4] = {0, 0, 0, 0};
                    list.barrier(mask_tex_, gpu::state::pixel_shader_resource, gpu::state::render_target);
                    list.clear_render_target(rtv_heap_, 1, kZero);
                    list.set_viewport(scene_vp);
                    list.set_scissor(clip_rect(v));
                    list.set_render_targets({&ctx.target, 1}, {});
                    ctx.node_mask(ctx.user, &capture_nodes_[i], 1, {rtv_heap_, 1});
                    if (env_.log_level >= 3)
                        std::fprintf(stderr, "spfx echo: capture %u from the node mask of %08X\n", i, capture_nodes_[i]);
                    list.barrier(mask_tex_, gpu::state::render_target, gpu::state::pixel_shader_resource);
                }
                // Bindings carry over between unmasked captures but are lost when a mask is drawn.
                // With nodes 0, 0, A, 0 they are set for captures 0, 2 and 3, and capture 1 reuses
                // those of capture 0.
                if (i == 0 || masked || last_masked) {
                    const gpu::TargetView at{rtv_heap_, 0};
                    list.set_render_targets({&at, 1}, {});
                    list.set_viewport({0, 0, float(kAtlasW), float(kAtlasH)});
                    list.set_scissor({0, 0, std::int32_t(kAtlasW), std::int32_t(kAtlasH)});
                    list.set_root_signature(root_);
                    list.set_descriptor_heap(ctx.heap);
                    list.set_constant_buffer(post_root::constants, cb_at.buffer, cb_at.offset);
                    list.set_table(post_root::depth, ctx.depth_srv);
                    list.set_table(post_root::tex1, s);
                    // Without a mask c.w is 0 for all captures and PSCapture does not load tex2,
                    // so the depth view merely fills the table.
                    list.set_table(post_root::tex2, ok ? mask_srv : ctx.depth_srv);
                    list.set_shader_resource(post_root::instances, inst_at.buffer, inst_at.offset);
                    list.set_pipeline(capture_pso_);
                }
                list.draw(6, 1, 6 * i, 0);
                last_masked = masked;
            }
            list.barrier(atlas_, gpu::state::render_target, gpu::state::pixel_shader_resource);
            // The echo pass below sets no target, viewport or scissor itself, so the scene's are
            // put back here.
            list.set_viewport(scene_vp);
            list.set_scissor(clip_rect(v));
            list.set_render_targets({&ctx.target, 1}, {});
        }
    }

    // Running after the captures lets an echo show a tile taken in this same frame. The constants
    // are uploaded again because the capture block may have been skipped.
    if (echo_count_ > 0) {
        BufferSpan cb_at, inst_at;
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        void* pi = pc != nullptr ? ctx.upload(ctx.user, echo_count_ * sizeof(EchoInstance), &inst_at) : nullptr;
        if (pi != nullptr) {
            fill_cb(v, pc);
            std::memcpy(pi, echo_list_, echo_count_ * sizeof(EchoInstance));
            list.set_root_signature(root_);
            list.set_descriptor_heap(ctx.heap);
            list.set_constant_buffer(post_root::constants, cb_at.buffer, cb_at.offset);
            list.set_table(post_root::depth, ctx.depth_srv);
            // PSEcho does not sample tex1; the depth view only keeps the table filled.
            list.set_table(post_root::tex1, ctx.depth_srv);
            list.set_table(post_root::tex2, atlas_srv);
            list.set_shader_resource(post_root::instances, inst_at.buffer, inst_at.offset);
            list.set_pipeline(echo_pso_);
            list.draw(6, echo_count_, 0, 0);
        }
    }
    timer_.end(list, ctx.slot);
}

// Clearing atlas_view_made_ and the mask size along with the handles makes a later init() write
// its views afresh. Both masks go at once, without the delay ensure_mask() gives the old one.
void SpfxEchoLayer::shutdown() {
    timer_.release();
    if (device_ != nullptr) {
        if (capture_pso_) device_->destroy(capture_pso_);
        if (echo_pso_) device_->destroy(echo_pso_);
        if (root_) device_->destroy(root_);
        if (atlas_) device_->destroy(atlas_);
        if (rtv_heap_) device_->destroy(rtv_heap_);
        if (mask_tex_) device_->destroy(mask_tex_);
        if (old_mask_tex_) device_->destroy(old_mask_tex_);
    }
    capture_pso_ = echo_pso_ = {};
    root_ = {};
    atlas_ = mask_tex_ = old_mask_tex_ = {};
    rtv_heap_ = {};
    mask_width_ = mask_height_ = 0;
    atlas_view_made_ = false;
    device_ = nullptr;
}

}  // namespace qel::spfx
