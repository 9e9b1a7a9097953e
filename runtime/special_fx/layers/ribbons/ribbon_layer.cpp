/*
 * Draws glowing ribbons over the scene from vertices already built in verts_. record() uploads
 * them with the frame constants and issues one draw, in which the vertex shader fetches its
 * records from a structured buffer instead of a vertex buffer. Colour is added to the target with
 * alpha 0, and depth is tested in the pixel shader. init() must have succeeded, or record() does
 * nothing.
 */
#include "runtime/special_fx/layers/ribbons/ribbon_layer.h"

#include <algorithm>
#include <cstring>

#include "runtime/special_fx/layers/gpu/compile.h"
#include "runtime/special_fx/layers/gpu/post_header.h"

namespace qel::spfx {
namespace {

// uvs.x runs across the ribbon with its edges at -1 and 1, and uvs.y is the opacity. The depth
// fade is soft: at depth 10 it spans 0.5, so a surface at 9.75 hides the ribbon, one at 10 halves
// it and one at 10.25 leaves it whole. The core colour drops with the cube of the distance from
// the edge, so halfway out only 0.125 of it remains against the rim.
constexpr const char* kText = R"(
struct RV { float4 pos_v; float4 uvs; float4 core; float4 rim; };
StructuredBuffer<RV> verts : register(t3);

struct VOut {
    float4 pos : SV_Position;
    float3 vp : TEXCOORD0;
    float2 uv : TEXCOORD1;
    float3 core : TEXCOORD2;
    float3 rim : TEXCOORD3;
    float3 accent : TEXCOORD4;
};

VOut VSRibbon(uint vid : SV_VertexID) {
    RV r = verts[vid];
    VOut o;
    o.pos = project(r.pos_v.xyz);
    o.vp = r.pos_v.xyz;
    o.uv = r.uvs.xy;
    o.core = r.core.rgb;
    o.rim = r.rim.rgb;
    o.accent = float3(r.core.a, r.rim.a, r.uvs.z);
    return o;
}

float4 PSRibbon(VOut i) : SV_Target0 {
    float v = abs(i.uv.x);
    float a = i.uv.y;
    if (a <= 0.002 || v >= 1.0) return float4(0, 0, 0, 0);
    float zs = scene_z(int2(i.pos.xy));
    float soft = max(0.15, 0.05 * i.vp.z);
    float fade = saturate((zs - i.vp.z) / soft + 0.5);
    float c3 = saturate(1.0 - v);
    float3 colour = lerp(i.rim, i.core, c3 * c3 * c3);
    float edge = smoothstep(0.72, 0.95, v) * (1.0 - smoothstep(0.95, 1.0, v));
    float peak = max(colour.r, max(colour.g, colour.b));
    colour = lerp(colour, i.accent * peak, 0.35 * edge);
    float profile = pow(saturate(1.0 - v * v), 1.5);
    return float4(colour * profile * a * fade, 0);
}
)";

}  // namespace

const char* ribbon_shader_text() { return kText; }

bool SpfxRibbonLayer::init(const SpfxInitContext& ctx) {
    shutdown();
    if (ctx.device == nullptr) return false;  // no device: the layer cannot exist
    device_ = ctx.device;
    high_ = ctx.high;
    try {
        root_ = make_post_root(*device_);
        const gpu::ShaderCode vs = compile_post_entry(kText, "ribbon", "VSRibbon", "vs_5_0", ctx.samples, ctx.cache);
        const gpu::ShaderCode ps = compile_post_entry(kText, "ribbon", "PSRibbon", "ps_5_0", ctx.samples, ctx.cache);
        pso_ = make_post_pso(*device_, root_, vs, ps, PostBlend::add, ctx.color_format, ctx.samples, false);
        timer_.init(*device_);
    } catch (...) {
        shutdown();
        throw;
    }
    return true;
}

// Target, viewport and scissor are not set here and must already be the scene's. No scene copy is
// needed, since the shader reads only depth.
void SpfxRibbonLayer::record(const SpfxRecordContext& ctx) {
    if (ctx.list == nullptr || !pso_) return;
    gpu::CommandList& list = *ctx.list;
    timer_.begin(list, ctx.slot);
    if (!verts_.empty() && ctx.upload != nullptr && ctx.view != nullptr) {
        BufferSpan cb_at, v_at;
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        // RibbonVertex is copied raw and must match the shader's RV, four float4 or 64 bytes. If
        // either upload fails, nothing is drawn.
        void* pv = pc ? ctx.upload(ctx.user, std::max<std::uint64_t>(16, verts_.size() * sizeof(RibbonVertex)), &v_at)
                      : nullptr;
        if (pv != nullptr) {
            const LayerCB cb = layer_cb(*ctx.view, high_ ? 1.0f : 0.0f, float(count_));
            std::memcpy(pc, &cb, sizeof cb);
            std::memcpy(pv, verts_.data(), verts_.size() * sizeof(RibbonVertex));
            list.set_root_signature(root_);
            list.set_descriptor_heap(ctx.heap);
            list.set_constant_buffer(post_root::constants, cb_at.buffer, cb_at.offset);
            list.set_table(post_root::depth, ctx.depth_srv);
            // The shader samples neither tex1 nor tex2; the depth view fills both tables.
            list.set_table(post_root::tex1, ctx.depth_srv);
            list.set_table(post_root::tex2, ctx.depth_srv);
            list.set_shader_resource(post_root::instances, v_at.buffer, v_at.offset);
            list.set_pipeline(pso_);
            list.draw(std::uint32_t(verts_.size()), 1, 0, 0);
        }
    }
    timer_.end(list, ctx.slot);
}

// init() calls this first and again on failure, so empty handles are skipped.
void SpfxRibbonLayer::shutdown() {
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
