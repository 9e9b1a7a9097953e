/*
 * Holds the shared steps of a post layer's life: compiling its entries, making pipelines for the
 * scene target, binding the state a draw starts from, and releasing it all. The values init_post
 * stores (device, samples, format, cache) feed the compile and pipeline steps, so those work only
 * after it has set them.
 */
#include "runtime/renderer/effects/special_fx/layers/gpu/post_layer.h"

namespace qel::spfx {

gpu::Viewport view_viewport(const SpfxView& view) { return {0, 0, float(view.width), float(view.height)}; }

// The values are edges, not sizes. On a 1920x1080 target, a clip rectangle of all zeros gives 0,
// 0, 1920, 1080.
gpu::Rect view_scissor(const SpfxView& view) {
    return {std::int32_t(view.clip_x0), std::int32_t(view.clip_y0),
            std::int32_t(view.clip_x1 ? view.clip_x1 : view.width),
            std::int32_t(view.clip_y1 ? view.clip_y1 : view.height)};
}

gpu::ShaderCode SpfxPostLayer::entry(const char* name, const char* profile) const {
    return compile_post_entry(text_, shader_name_, name, profile, samples_, cache_);
}

gpu::Pipeline SpfxPostLayer::scene_pipeline(const gpu::ShaderCode& vs, const gpu::ShaderCode& ps,
                                            PostBlend blend) const {
    return make_post_pso(*device_, root_, vs, ps, blend, format_, samples_, false);
}

void SpfxPostLayer::bind_view(gpu::CommandList& list, const SpfxRecordContext& ctx, const SpfxView& view) {
    list.set_viewport(view_viewport(view));
    list.set_scissor(view_scissor(view));
    list.set_render_targets({&ctx.target, 1}, {});
}

void SpfxPostLayer::bind_root(gpu::CommandList& list, const SpfxRecordContext& ctx, const BufferSpan& cb) const {
    // Comes before the constants and the table because setting a new root signature discards
    // earlier root arguments. tex1, tex2 and the instance buffer are left for the layer to bind if
    // its shader reads them.
    list.set_root_signature(root_);
    list.set_descriptor_heap(ctx.heap);
    list.set_constant_buffer(post_root::constants, cb.buffer, cb.offset);
    list.set_table(post_root::depth, ctx.depth_srv);
}

void SpfxPostLayer::release_post(std::initializer_list<gpu::Pipeline*> pipelines) {
    timer_.release();
    for (gpu::Pipeline* p : pipelines) {
        // The device is null before the first init, when init_post already calls shutdown().
        // Clearing each handle makes a repeated release harmless.
        if (device_ != nullptr && *p) device_->destroy(*p);
        *p = {};
    }
    if (device_ != nullptr && root_) device_->destroy(root_);
    root_ = {};
    device_ = nullptr;
}

}  // namespace qel::spfx
