/*
 * Draws light shafts as instanced quads and then at most one pass over the whole view, either an
 * added flash or an opaque compose that rewrites the picture from a scene copy. init makes the
 * three pipelines on one shared root signature, and record picks among them by shaft_count_ and
 * mode_. The shafts go first, so the copy that compose reads already holds them. shutdown releases
 * everything and also cleans up a failed init.
 */
#include "runtime/renderer/effects/attack_effects/layers/screen/screen_layer.h"

#include <algorithm>
#include <cstring>

#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/effects/attack_effects/layers/gpu/compile.h"
#include "runtime/renderer/effects/attack_effects/layers/gpu/post_header.h"

namespace qel::spfx {
namespace {

// The layer's shader text, from its shader file (the post header included).
const std::string& layer_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/effects/attack_effects/layers/screen/screen.hlsl");
    return text;
}

}  // namespace

const char* screen_shader_text() { return layer_text().c_str(); }

bool SpfxScreenLayer::init(const SpfxInitContext& ctx) {
    shutdown();
    if (ctx.device == nullptr) return false;  // no device: the layer cannot exist
    device_ = ctx.device;
    high_ = ctx.high;
    try {
        root_ = make_post_root(*device_);
        // The five entry points share the text, sample count and cache, so only the name and
        // profile vary.
        auto one = [&](const char* entry, const char* profile) {
            return compile_post_entry(layer_text(), "screen", entry, profile, ctx.samples, ctx.cache);
        };
        const gpu::ShaderCode vs = one("VSScreen", "vs_5_0"), flash = one("PSFlash", "ps_5_0"),
                              compose = one("PSCompose", "ps_5_0"), vss = one("VSShafts", "vs_5_0"),
                              pss = one("PSShafts", "ps_5_0");
        flash_ = make_post_pso(*device_, root_, vs, flash, PostBlend::add, ctx.color_format, ctx.samples, false);
        compose_ = make_post_pso(*device_, root_, vs, compose, PostBlend::opaque, ctx.color_format, ctx.samples, false);
        shaft_pso_ = make_post_pso(*device_, root_, vss, pss, PostBlend::add, ctx.color_format, ctx.samples, false);
        timer_.init(*device_);
    } catch (...) {
        shutdown();
        throw;
    }
    return true;
}

void SpfxScreenLayer::record(const SpfxRecordContext& ctx) {
    // Testing compose_ is enough for all three pipelines: a failed init clears them together, so a
    // set compose_ means the others were made too.
    if (ctx.list == nullptr || !compose_ || ctx.view == nullptr) return;
    gpu::CommandList& list = *ctx.list;
    const SpfxView& v = *ctx.view;
    // Both passes bind through this, each with its own constants. Texture slots, the instance
    // buffer and the pipeline differ and are set by the pass afterwards.
    auto bind_common = [&](const BufferSpan& cb) {
        list.set_viewport({0, 0, float(v.width), float(v.height)});
        list.set_scissor({std::int32_t(v.clip_x0), std::int32_t(v.clip_y0), std::int32_t(v.clip_x1 ? v.clip_x1 : v.width),
                          std::int32_t(v.clip_y1 ? v.clip_y1 : v.height)});
        list.set_render_targets({&ctx.target, 1}, {});
        list.set_root_signature(root_);
        list.set_descriptor_heap(ctx.heap);
        list.set_constant_buffer(post_root::constants, cb.buffer, cb.offset);
        list.set_table(post_root::depth, ctx.depth_srv);
    };
    timer_.begin(list, ctx.slot);
    if (shaft_count_ > 0 && ctx.upload != nullptr) {
        BufferSpan cb_at, inst_at;
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        void* pi = pc ? ctx.upload(ctx.user, shaft_count_ * sizeof(ShaftInstance), &inst_at) : nullptr;
        if (pi != nullptr) {
            const LayerCB cb = layer_cb(v, high_ ? 1.0f : 0.0f, float(shaft_count_));
            std::memcpy(pc, &cb, sizeof cb);
            std::memcpy(pi, shafts_, shaft_count_ * sizeof(ShaftInstance));
            bind_common(cb_at);
            // The shafts need no scene copy, so both texture slots take the depth view.
            list.set_table(post_root::tex1, ctx.depth_srv);
            list.set_table(post_root::tex2, ctx.depth_srv);
            list.set_shader_resource(post_root::instances, inst_at.buffer, inst_at.offset);
            list.set_pipeline(shaft_pso_);
            list.draw(6, shaft_count_, 0, 0);
        }
    }
    // Mode 2 without a copy callback draws nothing here; it does not fall back to the flash.
    const bool compose = mode_ == 2 && ctx.copy_scene != nullptr;
    if ((mode_ == 1 || compose) && ctx.upload != nullptr) {
        BufferSpan cb_at;
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        if (pc != nullptr) {
            LayerCB cb = layer_cb(v, high_ ? 1.0f : 0.0f, 0.0f);
            // Replaces the prm values that layer_cb filled in, so this must come before cb is
            // copied to the upload memory. cb.prm has to be at least as large as prm_.
            std::memcpy(cb.prm, prm_, sizeof prm_);
            std::memcpy(pc, &cb, sizeof cb);
            // The copy is requested only after the upload succeeded and the shafts were recorded.
            // The flash reads no scene and passes the depth view instead.
            const std::uint32_t tex = compose ? ctx.copy_scene(ctx.user) : ctx.depth_srv;
            bind_common(cb_at);
            list.set_table(post_root::tex1, tex);
            list.set_table(post_root::tex2, tex);
            // This pass has no instances, so the constant buffer fills the instance slot.
            list.set_shader_resource(post_root::instances, cb_at.buffer, cb_at.offset);
            list.set_pipeline(compose ? compose_ : flash_);
            // One triangle of three vertices, with no vertex buffer bound here.
            list.draw(3, 1, 0, 0);
        }
    }
    timer_.end(list, ctx.slot);
}

void SpfxScreenLayer::shutdown() {
    timer_.release();
    if (device_ != nullptr) {
        for (auto p : {flash_, compose_, shaft_pso_})
            if (p) device_->destroy(p);
        if (root_) device_->destroy(root_);
    }
    flash_ = compose_ = shaft_pso_ = {};
    root_ = {};
    device_ = nullptr;
}

}  // namespace qel::spfx
