/*
 * Makes the ribbon layer's one additive pipeline and draws the finished strips with it. record()
 * copies the vertices that prepare() left in verts_ into upload memory and issues a single draw.
 * Since addition does not depend on order, the strips need no sorting. prepare() must run before
 * record() in a frame, as verts_ and count_ carry its result.
 */
#include "runtime/renderer/effects/special_fx/layers/ribbons/ribbon_layer.h"

#include <algorithm>
#include <cstring>

#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.h"

namespace qel::spfx {
namespace {

// The layer's shader text, from its shader file (the post header included).
const std::string& layer_text() {
    // Loaded once and kept, so the pointer from ribbon_shader_text() stays valid.
    static const std::string text = gpu::shader_text("runtime/renderer/effects/special_fx/layers/ribbons/ribbon.hlsl");
    return text;
}

}  // namespace

const char* ribbon_shader_text() { return layer_text().c_str(); }

// Room for 48 ribbons of 12 segments with 6 vertices each; tethers can make the vector grow.
SpfxRibbonLayer::SpfxRibbonLayer() : SpfxPostLayer(layer_text(), "ribbon"), env_(layer_env()) { verts_.reserve(3456); }

bool SpfxRibbonLayer::init(const SpfxInitContext& ctx) {
    return init_post(ctx, [&] {
        pso_ = scene_pipeline(entry("VSRibbon", "vs_5_0"), entry("PSRibbon", "ps_5_0"), PostBlend::add);
    });
}

void SpfxRibbonLayer::record(const SpfxRecordContext& ctx) {
    if (ctx.list == nullptr || !pso_) return;
    gpu::CommandList& list = *ctx.list;
    timer_.begin(list, ctx.slot);
    if (!verts_.empty() && ctx.upload != nullptr && ctx.view != nullptr) {
        BufferSpan cb_at, v_at;
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        void* pv = pc ? ctx.upload(ctx.user, std::max<std::uint64_t>(16, verts_.size() * sizeof(RibbonVertex)), &v_at)
                      : nullptr;
        // Both uploads must have succeeded; otherwise nothing is drawn, but the timer still
        // closes.
        if (pv != nullptr) {
            const LayerCB cb = layer_cb(*ctx.view, high_ ? 1.0f : 0.0f, float(count_));
            std::memcpy(pc, &cb, sizeof cb);
            std::memcpy(pv, verts_.data(), verts_.size() * sizeof(RibbonVertex));
            bind_root(list, ctx, cb_at);
            list.set_table(post_root::tex1, ctx.depth_srv);
            list.set_table(post_root::tex2, ctx.depth_srv);
            list.set_shader_resource(post_root::instances, v_at.buffer, v_at.offset);
            list.set_pipeline(pso_);
            list.draw(std::uint32_t(verts_.size()), 1, 0, 0);
        }
    }
    timer_.end(list, ctx.slot);
}

void SpfxRibbonLayer::shutdown() { release_post({&pso_}); }

}  // namespace qel::spfx
