/*
 * Draws a batch of distortion instances over the scene, each reading a copy of the picture drawn
 * so far. init builds the root signature, the pipeline and the timer from one shader text. record
 * then uploads constants and instances, takes the scene copy and issues a single instanced draw
 * from count_ and instances_, which it only reads. shutdown undoes init, and init also calls it to
 * start afresh and to tidy up after a failure.
 */
#include "runtime/renderer/effects/attack_effects/layers/distortion/distortion_layer.h"

#include <algorithm>
#include <cstring>

#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/effects/attack_effects/layers/gpu/compile.h"
#include "runtime/renderer/effects/attack_effects/layers/gpu/post_header.h"

namespace qel::spfx {
namespace {

// The layer's shader text, from its shader file (the post header included).
const std::string& layer_text() {
    // Loaded on the first call and kept for the life of the program, so the pointer from
    // distortion_shader_text stays valid.
    static const std::string text = gpu::shader_text("runtime/renderer/effects/attack_effects/layers/distortion/distortion.hlsl");
    return text;
}

}  // namespace

const char* distortion_shader_text() { return layer_text().c_str(); }

bool SpfxDistortionLayer::init(const SpfxInitContext& ctx) {
    shutdown();
    if (ctx.device == nullptr) return false;  // no device: the layer cannot exist
    device_ = ctx.device;
    high_ = ctx.high;
    try {
        root_ = make_post_root(*device_);
        const gpu::ShaderCode vs = compile_post_entry(layer_text(), "distort", "VSDistort", "vs_5_0", ctx.samples, ctx.cache);
        const gpu::ShaderCode ps = compile_post_entry(layer_text(), "distort", "PSDistort", "ps_5_0", ctx.samples, ctx.cache);
        pso_ = make_post_pso(*device_, root_, vs, ps, PostBlend::alpha, ctx.color_format, ctx.samples, false);
        timer_.init(*device_);
    } catch (...) {
        // Frees whatever was made before the throw and leaves pso_ empty, so a later record
        // returns at once.
        shutdown();
        throw;
    }
    return true;
}

void SpfxDistortionLayer::record(const SpfxRecordContext& ctx) {
    if (ctx.list == nullptr || !pso_) return;
    gpu::CommandList& list = *ctx.list;
    timer_.begin(list, ctx.slot);
    // With nothing to draw, the timer still gets its begin and end, as no path returns between
    // them.
    if (count_ > 0 && ctx.copy_scene != nullptr && ctx.upload != nullptr && ctx.view != nullptr) {
        const SpfxView& v = *ctx.view;
        BufferSpan cb_at, inst_at;
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        void* pi = pc != nullptr ? ctx.upload(ctx.user, std::max<std::uint64_t>(16, count_ * sizeof(DistortionInstance)),
                                              &inst_at)
                                 : nullptr;
        if (pi != nullptr) {
            const LayerCB cb = layer_cb(v, quality(), float(count_));
            std::memcpy(pc, &cb, sizeof cb);
            std::memcpy(pi, instances_, count_ * sizeof(DistortionInstance));
            // Taken only once both uploads have succeeded, so a failed upload costs no scene copy,
            // and before the bindings, so they are set after whatever the callback records.
            const std::uint32_t copy = ctx.copy_scene(ctx.user);
            list.set_viewport({0, 0, float(v.width), float(v.height)});
            // A right or bottom clip edge of 0 means the full view: clip_x1 0 with width 1920
            // gives 1920.
            list.set_scissor({std::int32_t(v.clip_x0), std::int32_t(v.clip_y0),
                              std::int32_t(v.clip_x1 ? v.clip_x1 : v.width), std::int32_t(v.clip_y1 ? v.clip_y1 : v.height)});
            list.set_render_targets({&ctx.target, 1}, {});
            list.set_root_signature(root_);
            list.set_descriptor_heap(ctx.heap);
            list.set_constant_buffer(post_root::constants, cb_at.buffer, cb_at.offset);
            list.set_table(post_root::depth, ctx.depth_srv);
            list.set_table(post_root::tex1, copy);
            list.set_table(post_root::tex2, copy);
            list.set_shader_resource(post_root::instances, inst_at.buffer, inst_at.offset);
            list.set_pipeline(pso_);
            list.draw(6, count_, 0, 0);
        }
    }
    timer_.end(list, ctx.slot);
}

void SpfxDistortionLayer::shutdown() {
    timer_.release();
    if (device_ != nullptr) {
        if (pso_) device_->destroy(pso_);
        if (root_) device_->destroy(root_);
    }
    // Emptied handles make a repeated shutdown harmless.
    pso_ = {};
    root_ = {};
    device_ = nullptr;
}

}  // namespace qel::spfx
