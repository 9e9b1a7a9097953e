/*
 * Draws the distortion instances over the scene, reading the picture from a copy because the
 * target cannot be sampled while it is being written. The base class supplies the shared setup,
 * bindings and release, and this class adds one pipeline and its instance buffer. Recording
 * uploads the constants and instances first, then takes the copy, binds and draws.
 */
#include "runtime/renderer/effects/special_fx/layers/distortion/distortion_layer.h"

#include <algorithm>
#include <cstring>

#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.h"

namespace qel::spfx {
namespace {

// The layer's shader text, from its shader file (the post header included).
const std::string& layer_text() {
    // Loaded once on first use and kept for the whole run, so the pointer from
    // distortion_shader_text stays valid.
    static const std::string text = gpu::shader_text("runtime/renderer/effects/special_fx/layers/distortion/distortion.hlsl");
    return text;
}

}  // namespace

const char* distortion_shader_text() { return layer_text().c_str(); }

SpfxDistortionLayer::SpfxDistortionLayer() : SpfxPostLayer(layer_text(), "distort"), env_(layer_env()) {}

bool SpfxDistortionLayer::init(const SpfxInitContext& ctx) {
    return init_post(ctx, [&] {
        pso_ = scene_pipeline(entry("VSDistort", "vs_5_0"), entry("PSDistort", "ps_5_0"), PostBlend::alpha);
    });
}

void SpfxDistortionLayer::record(const SpfxRecordContext& ctx) {
    if (ctx.list == nullptr || !pso_) return;
    gpu::CommandList& list = *ctx.list;
    // Begun and ended even when nothing is drawn, so each recorded slot gets a complete timing
    // pair.
    timer_.begin(list, ctx.slot);
    if (count_ > 0 && ctx.copy_scene != nullptr && ctx.upload != nullptr && ctx.view != nullptr) {
        const SpfxView& v = *ctx.view;
        BufferSpan cb_at, inst_at;
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        // The second request is made only if the first succeeded, so testing pi alone covers both.
        void* pi = pc != nullptr ? ctx.upload(ctx.user, std::max<std::uint64_t>(16, count_ * sizeof(DistortionInstance)),
                                              &inst_at)
                                 : nullptr;
        if (pi != nullptr) {
            const LayerCB cb = layer_cb(v, quality(), float(count_));
            std::memcpy(pc, &cb, sizeof cb);
            std::memcpy(pi, instances_, count_ * sizeof(DistortionInstance));
            // Copied only once both uploads have succeeded, so a frame that cannot draw does not
            // pay for it. The view and root bindings follow the copy and are therefore the ones in
            // force at the draw.
            const std::uint32_t copy = ctx.copy_scene(ctx.user);
            bind_view(list, ctx, v);
            bind_root(list, ctx, cb_at);
            list.set_table(post_root::tex1, copy);
            list.set_table(post_root::tex2, copy);
            list.set_shader_resource(post_root::instances, inst_at.buffer, inst_at.offset);
            list.set_pipeline(pso_);
            // Six vertices make the two triangles of one quad per instance.
            list.draw(6, count_, 0, 0);
        }
    }
    timer_.end(list, ctx.slot);
}

void SpfxDistortionLayer::shutdown() { release_post({&pso_}); }

}  // namespace qel::spfx
