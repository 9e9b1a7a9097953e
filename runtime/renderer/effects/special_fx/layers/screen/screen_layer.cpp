/*
 * Records the screen layer's draws from the state prepare leaves behind: first the light shafts as
 * one instanced draw, then at most one full-screen pass. mode_ selects that pass, either an
 * additive flash or an opaque composition that reads a copy of the scene. The two steps upload
 * their own constants, so a failed upload in one doesn't stop the other.
 */
#include "runtime/renderer/effects/special_fx/layers/screen/screen_layer.h"

#include <algorithm>
#include <cstring>

#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.h"

namespace qel::spfx {
namespace {

// The layer's shader text, from its shader file (the post header included).
const std::string& layer_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/effects/special_fx/layers/screen/screen.hlsl");
    return text;
}

}  // namespace

const char* screen_shader_text() { return layer_text().c_str(); }

SpfxScreenLayer::SpfxScreenLayer() : SpfxPostLayer(layer_text(), "screen"), env_(layer_env()) {}

bool SpfxScreenLayer::init(const SpfxInitContext& ctx) {
    return init_post(ctx, [&] {
        // The flash and the composition share this vertex shader and differ in pixel shader and
        // blend: the flash adds to the target, while the composition overwrites it.
        const gpu::ShaderCode vs = entry("VSScreen", "vs_5_0");
        flash_ = scene_pipeline(vs, entry("PSFlash", "ps_5_0"), PostBlend::add);
        compose_ = scene_pipeline(vs, entry("PSCompose", "ps_5_0"), PostBlend::opaque);
        shaft_pso_ = scene_pipeline(entry("VSShafts", "vs_5_0"), entry("PSShafts", "ps_5_0"), PostBlend::add);
    });
}

void SpfxScreenLayer::record(const SpfxRecordContext& ctx) {
    if (ctx.list == nullptr || !compose_ || ctx.view == nullptr) return;
    gpu::CommandList& list = *ctx.list;
    const SpfxView& v = *ctx.view;
    auto bind_common = [&](const BufferSpan& cb) {
        bind_view(list, ctx, v);
        bind_root(list, ctx, cb);
    };
    timer_.begin(list, ctx.slot);
    if (shaft_count_ > 0 && ctx.upload != nullptr) {
        BufferSpan cb_at, inst_at;
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        // Requested only if the first block was granted, so a non-null pi means both blocks can be
        // written.
        void* pi = pc ? ctx.upload(ctx.user, shaft_count_ * sizeof(ShaftInstance), &inst_at) : nullptr;
        if (pi != nullptr) {
            const LayerCB cb = layer_cb(v, high_ ? 1.0f : 0.0f, float(shaft_count_));
            std::memcpy(pc, &cb, sizeof cb);
            std::memcpy(pi, shafts_, shaft_count_ * sizeof(ShaftInstance));
            bind_common(cb_at);
            list.set_table(post_root::tex1, ctx.depth_srv);
            list.set_table(post_root::tex2, ctx.depth_srv);
            list.set_shader_resource(post_root::instances, inst_at.buffer, inst_at.offset);
            list.set_pipeline(shaft_pso_);
            // Six vertices per shaft, with the instance buffer supplying the rest: three shafts
            // make 18 vertices in one call.
            list.draw(6, shaft_count_, 0, 0);
        }
    }
    // Mode 2 reads the scene it replaces, so it needs the copy callback; mode 1 only adds light
    // and can do without.
    const bool compose = mode_ == 2 && ctx.copy_scene != nullptr;
    if ((mode_ == 1 || compose) && ctx.upload != nullptr) {
        BufferSpan cb_at;
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        if (pc != nullptr) {
            LayerCB cb = layer_cb(v, high_ ? 1.0f : 0.0f, 0.0f);
            std::memcpy(cb.prm, prm_, sizeof prm_);
            std::memcpy(pc, &cb, sizeof cb);
            // The copy is requested after the shafts are recorded and before bind_common, so the
            // bindings for this draw are set after anything the callback records.
            const std::uint32_t tex = compose ? ctx.copy_scene(ctx.user) : ctx.depth_srv;
            bind_common(cb_at);
            list.set_table(post_root::tex1, tex);
            list.set_table(post_root::tex2, tex);
            // This pass has no instances, so the slot is given the constant block.
            list.set_shader_resource(post_root::instances, cb_at.buffer, cb_at.offset);
            list.set_pipeline(compose ? compose_ : flash_);
            list.draw(3, 1, 0, 0);
        }
    }
    timer_.end(list, ctx.slot);
}

void SpfxScreenLayer::shutdown() { release_post({&flash_, &compose_, &shaft_pso_}); }

}  // namespace qel::spfx
