/*
 * Bends the picture already in the target: init() builds one pipeline, and record() has the scene
 * copied, then draws one quad per queued instance that reads the copy at a shifted position and
 * blends it back. Constants and instances go through the context's upload hook, so the layer keeps
 * no upload buffer of its own. Until init() has succeeded the pipeline is empty and record()
 * returns at once. shutdown() undoes init() and is also its cleanup path.
 */
#include "runtime/special_fx/layers/distortion/distortion_layer.h"

#include <algorithm>
#include <cstring>

#include "runtime/special_fx/layers/gpu/compile.h"
#include "runtime/special_fx/layers/gpu/post_header.h"

namespace qel::spfx {
namespace {

// a.w picks the shape: below 0.5 an expanding ring, below 1.5 a shimmer strongest in the upper
// part of a disc, otherwise an ellipse limited to a depth band, with c.x as its half height. The
// ring's front slows as it grows: at b.x = 0.5 it stands at R * (0.15 + 0.85 * 0.75) = 0.7875 R.
// The quad reaches past the shape, so radius 100 with b.y = 8 gives 125 + 8 + 2 = 135 pixels.
// Alpha is twice the shift plus the fringe, so a shift of half a pixel is already opaque and
// nearly unmoved pixels are discarded.
constexpr const char* kText = R"(
struct DI { float4 a; float4 b; float4 c; };
StructuredBuffer<DI> inst : register(t3);

static const float2 kQuad[6] = {float2(-1, -1), float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, 1), float2(1, -1)};

struct VOut {
    float4 pos : SV_Position;
    nointerpolation uint id : TEXCOORD0;
};

VOut VSDistort(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    DI d = inst[iid];
    float hw = d.a.z * 1.25 + d.b.y + 2.0;
    float hh = (d.a.w > 1.5 ? d.c.x : d.a.z) * 1.25 + d.b.y + 2.0;
    VOut o;
    o.pos = pixel_clip(d.a.xy + kQuad[vid] * float2(hw, hh));
    o.id = iid;
    return o;
}

float4 PSDistort(VOut i) : SV_Target0 {
    DI d = inst[i.id];
    float2 px = i.pos.xy;
    float2 q = px;
    if (tm.z < -0.5) q = floor(px * 0.25) * 4.0 + 2.0;
    else if (tm.z <= 0.5) q = floor(px * 0.5) * 2.0 + 1.0;
    float2 rel = q - d.a.xy;
    float R = max(d.a.z, 1.0);
    float zs = scene_z(int2(q));
    float2 offset = float2(0, 0);
    float edge = 0.0;
    float occlusion = smoothstep(d.b.z - 1.5 * d.b.w, d.b.z - 0.5 * d.b.w, zs);
    if (d.a.w < 0.5) {
        float r = length(rel);
        float2 dir = rel / max(r, 0.001);
        float t = d.b.x;
        float front = R * (0.15 + 0.85 * (1.0 - (1.0 - t) * (1.0 - t)));
        float w = R * (0.10 + 0.12 * t);
        float x = (r - front) / w;
        float g = exp(-x * x);
        float fade = pow(1.0 - t, 1.3) * d.c.z;
        offset = dir * (d.b.y * fade * x * g * 1.7);
        edge = g * fade;
    } else if (d.a.w < 1.5) {
        float2 n = rel / R;
        float m = saturate(1.0 - dot(n, n));
        float up = saturate(0.7 - n.y);
        float2 uv = n * 3.0 + float2(d.c.y, scr.w * 1.6);
        float2 shake = float2(vnoise(uv), vnoise(uv + 17.3)) - 0.5;
        offset = shake * (2.0 * d.b.y * m * m * up * d.c.z);
    } else {
        float2 n = rel / float2(R, max(d.c.x, 1.0));
        float m = saturate(1.0 - dot(n, n));
        float band = 1.0 - smoothstep(0.6, 1.0, abs(zs - d.b.z) / max(d.b.w, 0.001));
        float2 uv = n * float2(5.0, 9.0) + float2(d.c.y, scr.w * 2.2);
        float2 shake = float2(vnoise(uv), vnoise(uv + 9.1)) - 0.5;
        offset = shake * (2.0 * d.b.y * m * band * d.c.z);
        edge = 0.4 * m * band * d.c.z;
        occlusion = 1.0;
    }
    offset *= occlusion;
    float mag = length(offset);
    float fringe = min(1.5, 0.3 * mag) * saturate(3.0 * edge * occlusion);
    float alpha = saturate(2.0 * mag + fringe);
    if (alpha < 0.004) discard;
    float2 dir = mag > 1e-4 ? offset / mag : float2(1, 0);
    float2 p = clamp_window(px + offset);
    float g = tex1.SampleLevel(lin, p * tgt.zw, 0).g;
    float r = tex1.SampleLevel(lin, clamp_window(p + dir * fringe) * tgt.zw, 0).r;
    float b = tex1.SampleLevel(lin, clamp_window(p - dir * fringe) * tgt.zw, 0).b;
    return float4(r, g, b, alpha);
}
)";

}  // namespace

const char* distortion_shader_text() { return kText; }

// Returns false only for a missing device; a failed compile or creation throws after everything
// built so far has been released. Calling it again starts over, because shutdown() runs first.
bool SpfxDistortionLayer::init(const SpfxInitContext& ctx) {
    shutdown();
    if (ctx.device == nullptr) return false;  // no device: the layer cannot exist
    device_ = ctx.device;
    high_ = ctx.high;
    try {
        root_ = make_post_root(*device_);
        const gpu::ShaderCode vs = compile_post_entry(kText, "distort", "VSDistort", "vs_5_0", ctx.samples, ctx.cache);
        const gpu::ShaderCode ps = compile_post_entry(kText, "distort", "PSDistort", "ps_5_0", ctx.samples, ctx.cache);
        pso_ = make_post_pso(*device_, root_, vs, ps, PostBlend::alpha, ctx.color_format, ctx.samples, false);
        timer_.init(*device_);
    } catch (...) {
        shutdown();
        throw;
    }
    return true;
}

void SpfxDistortionLayer::record(const SpfxRecordContext& ctx) {
    if (ctx.list == nullptr || !pso_) return;
    gpu::CommandList& list = *ctx.list;
    timer_.begin(list, ctx.slot);
    if (count_ > 0 && ctx.copy_scene != nullptr && ctx.upload != nullptr && ctx.view != nullptr) {
        const SpfxView& v = *ctx.view;
        BufferSpan cb_at, inst_at;
        // Both uploads must succeed before the scene is copied or any state is set, so a full
        // upload buffer costs the effect for this frame but leaves no half-made draw behind.
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        void* pi = pc != nullptr ? ctx.upload(ctx.user, std::max<std::uint64_t>(16, count_ * sizeof(DistortionInstance)),
                                              &inst_at)
                                 : nullptr;
        if (pi != nullptr) {
            const LayerCB cb = layer_cb(v, quality(), float(count_));
            std::memcpy(pc, &cb, sizeof cb);
            // The instances are copied raw, so DistortionInstance must keep the shader's DI layout
            // of three float4, 48 bytes.
            std::memcpy(pi, instances_, count_ * sizeof(DistortionInstance));
            // The shader cannot sample the target it is drawing to, hence the copy. Viewport,
            // scissor and target are set after it, so the draw does not depend on the state the
            // hook leaves.
            const std::uint32_t copy = ctx.copy_scene(ctx.user);
            list.set_viewport({0, 0, float(v.width), float(v.height)});
            list.set_scissor({std::int32_t(v.clip_x0), std::int32_t(v.clip_y0),
                              std::int32_t(v.clip_x1 ? v.clip_x1 : v.width), std::int32_t(v.clip_y1 ? v.clip_y1 : v.height)});
            list.set_render_targets({&ctx.target, 1}, {});
            list.set_root_signature(root_);
            list.set_descriptor_heap(ctx.heap);
            list.set_constant_buffer(post_root::constants, cb_at.buffer, cb_at.offset);
            list.set_table(post_root::depth, ctx.depth_srv);
            list.set_table(post_root::tex1, copy);
            // The shader samples only tex1; tex2 gets the same view so that the table is not left
            // unset.
            list.set_table(post_root::tex2, copy);
            list.set_shader_resource(post_root::instances, inst_at.buffer, inst_at.offset);
            list.set_pipeline(pso_);
            list.draw(6, count_, 0, 0);
        }
    }
    timer_.end(list, ctx.slot);
}

// Safe to call repeatedly or after a partial init(): empty handles are skipped and then reset.
void SpfxDistortionLayer::shutdown() {
    timer_.release();
    if (device_ != nullptr) {
        if (pso_) device_->destroy(pso_);
        if (root_) device_->destroy(root_);
    }
    pso_ = {};
    root_ = {};
    device_ = nullptr;
}

}  // namespace qel::spfx
