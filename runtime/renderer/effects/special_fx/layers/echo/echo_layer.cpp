/*
 * Turns the capture and echo lists left by prepare into GPU work, and owns the pipelines, atlas
 * and mask this needs. Captures are drawn into the atlas first, then the echoes sample it over the
 * scene. Between uses the atlas and the mask rest in the pixel shader resource state, and each
 * pass that renders into one is enclosed by a pair of barriers. Slot 0 belongs to the atlas and
 * slot 1 to the mask, both in the render target heap and among the layer's shader descriptors.
 * Recording does nothing until init has made both pipelines.
 */
#include "runtime/renderer/effects/special_fx/layers/echo/echo_layer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.h"

namespace qel::spfx {
namespace {

// The layer's shader text, from its shader file (the post header included).
const std::string& layer_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/effects/special_fx/layers/echo/echo.hlsl");
    return text;
}

}  // namespace

// The pointer stays valid after the call because the string behind it is a function-local static,
// loaded on first use.
const char* echo_shader_text() { return layer_text().c_str(); }

SpfxEchoLayer::SpfxEchoLayer() : SpfxPostLayer(layer_text(), "echo"), env_(layer_env()) {}

bool SpfxEchoLayer::init(const SpfxInitContext& ctx) {
    return init_post(ctx, [&] {
        const gpu::ShaderCode vsc = entry("VSCapture", "vs_5_0"), psc = entry("PSCapture", "ps_5_0");
        // The atlas is single-sampled and keeps the captured alpha.
        capture_pso_ = make_post_pso(*device_, root_, vsc, psc, PostBlend::opaque, gpu::Format::r8g8b8a8_unorm, 1, true);
        echo_pso_ = scene_pipeline(entry("VSEcho", "vs_5_0"), entry("PSEcho", "ps_5_0"), PostBlend::premul);
        // Each creation has its own try block so that the error names the resource that failed.
        try {
            atlas_ = device_->create_texture({kAtlasW, kAtlasH, gpu::Format::r8g8b8a8_unorm, true,
                                              gpu::state::pixel_shader_resource, "special fx echo atlas"});
        } catch (const std::exception& e) {
            throw creation_failed("echo atlas", e);
        }
        try {
            // Slot 0 is filled below; slot 1 has to wait for ensure_mask, since the mask's size
            // depends on the view.
            rtv_heap_ = device_->create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
        } catch (const std::exception& e) {
            throw creation_failed("echo rtv heap", e);
        }
        device_->write_descriptor(rtv_heap_, 0, atlas_);
    });
}

bool SpfxEchoLayer::ensure_mask(const SpfxRecordContext& ctx) {
    if (ctx.view == nullptr || device_ == nullptr) return false;
    const std::uint32_t w = ctx.view->width, h = ctx.view->height;
    if (w == 0 || h == 0) return false;
    if (mask_tex_ && mask_width_ == w && mask_height_ == h) return true;
    // Textures retire one resize late: going from size A to B to C, A is destroyed at the second
    // change while B is kept as the old one.
    if (old_mask_tex_) device_->destroy(old_mask_tex_);
    old_mask_tex_ = mask_tex_;  // the GPU may still read it this frame
    mask_tex_ = {};
    try {
        mask_tex_ = device_->create_texture({w, h, gpu::Format::r8_unorm, true, gpu::state::pixel_shader_resource,
                                             "special fx echo node mask"});
    } catch (const std::exception&) {
        // The empty handle makes the reuse test above fail on the next call, so creation is tried
        // again even though the stored size is unchanged.
        mask_tex_ = {};
        return false;
    }
    // Both descriptors still refer to the replaced texture, so both are rewritten whenever a new
    // one is made.
    device_->write_descriptor(rtv_heap_, 1, mask_tex_);
    device_->write_descriptor(ctx.heap, ctx.srv ? ctx.srv(ctx.user, ctx.layer, 1) : layer_descriptor(ctx.layer, 1),
                              mask_tex_);
    mask_width_ = w, mask_height_ = h;
    return true;
}

void SpfxEchoLayer::fill_cb(const SpfxView& v, void* at) const {
    LayerCB cb = layer_cb(v, high_ ? 1.0f : 0.0f, 0.0f);
    // Rows i and i + 4 describe the same hero, as place_hero_ellipses lays them out; rows of zeros
    // mean no ellipse.
    for (std::uint32_t i = 0; i < 8; ++i) std::copy(ellipses_[i], ellipses_[i] + 4, cb.prm[i]);
    std::memcpy(at, &cb, sizeof cb);
}

void SpfxEchoLayer::record(const SpfxRecordContext& ctx) {
    if (ctx.list == nullptr || !capture_pso_ || !echo_pso_) return;
    gpu::CommandList& list = *ctx.list;
    // Each way out after this point must reach timer_.end, including the early return below.
    timer_.begin(list, ctx.slot);
    const std::uint32_t atlas_srv = ctx.srv ? ctx.srv(ctx.user, ctx.layer, 0) : layer_descriptor(ctx.layer, 0);
    const std::uint32_t mask_srv = ctx.srv ? ctx.srv(ctx.user, ctx.layer, 1) : layer_descriptor(ctx.layer, 1);
    // The atlas keeps its size, so its descriptor is written once and again only after shutdown
    // clears the flag.
    if (!atlas_view_made_) {
        device_->write_descriptor(ctx.heap, atlas_srv, atlas_);
        atlas_view_made_ = true;
    }
    if (ctx.view == nullptr || ctx.upload == nullptr) {
        timer_.end(list, ctx.slot);
        return;
    }
    const SpfxView& v = *ctx.view;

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
        // The mask flag is filled in here rather than in prepare, because only now is it known
        // whether the mask texture exists. A target with node 0 gets 0 even when the mask is
        // there.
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
                if (masked) {
                    static constexpr float kZero[4] = {0, 0, 0, 0};
                    // One mask texture serves all captures in turn: it is cleared, filled with a
                    // single node and made readable before that capture's draw. This is why the
                    // captures cannot share one draw call.
                    list.barrier(mask_tex_, gpu::state::pixel_shader_resource, gpu::state::render_target);
                    list.clear_render_target(rtv_heap_, 1, kZero);
                    bind_view(list, ctx, v);
                    ctx.node_mask(ctx.user, &capture_nodes_[i], 1, {rtv_heap_, 1});
                    if (env_.log_level >= 3)
                        std::fprintf(stderr, "spfx echo: capture %u from the node mask of %08X\n", i, capture_nodes_[i]);
                    list.barrier(mask_tex_, gpu::state::render_target, gpu::state::pixel_shader_resource);
                }
                // The mask pass changes the render target and bindings, so the capture state is
                // set again after it. For captures unmasked, masked, unmasked, unmasked it is set
                // for the first three and reused by the fourth.
                if (i == 0 || masked || last_masked) {
                    const gpu::TargetView at{rtv_heap_, 0};
                    list.set_render_targets({&at, 1}, {});
                    list.set_viewport({0, 0, float(kAtlasW), float(kAtlasH)});
                    list.set_scissor({0, 0, std::int32_t(kAtlasW), std::int32_t(kAtlasH)});
                    bind_root(list, ctx, cb_at);
                    list.set_table(post_root::tex1, s);
                    list.set_table(post_root::tex2, ok ? mask_srv : ctx.depth_srv);
                    list.set_shader_resource(post_root::instances, inst_at.buffer, inst_at.offset);
                    list.set_pipeline(capture_pso_);
                }
                // The start vertex tells the captures apart: capture 2 covers vertices 12 to 17.
                list.draw(6, 1, 6 * i, 0);
                last_masked = masked;
            }
            list.barrier(atlas_, gpu::state::render_target, gpu::state::pixel_shader_resource);
            // Returns from the atlas to the scene target; the echo pass below does not bind a view
            // itself and depends on this.
            bind_view(list, ctx, v);
        }
    }

    if (echo_count_ > 0) {
        BufferSpan cb_at, inst_at;
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        // The second upload is requested only if the first succeeded, so one null check covers
        // both. On failure the echoes are skipped for this frame.
        void* pi = pc != nullptr ? ctx.upload(ctx.user, echo_count_ * sizeof(EchoInstance), &inst_at) : nullptr;
        if (pi != nullptr) {
            fill_cb(v, pc);
            std::memcpy(pi, echo_list_, echo_count_ * sizeof(EchoInstance));
            bind_root(list, ctx, cb_at);
            list.set_table(post_root::tex1, ctx.depth_srv);
            list.set_table(post_root::tex2, atlas_srv);
            list.set_shader_resource(post_root::instances, inst_at.buffer, inst_at.offset);
            list.set_pipeline(echo_pso_);
            list.draw(6, echo_count_, 0, 0);
        }
    }
    timer_.end(list, ctx.slot);
}

void SpfxEchoLayer::shutdown() {
    if (device_ != nullptr) {
        if (atlas_) device_->destroy(atlas_);
        if (rtv_heap_) device_->destroy(rtv_heap_);
        if (mask_tex_) device_->destroy(mask_tex_);
        if (old_mask_tex_) device_->destroy(old_mask_tex_);
    }
    // Clearing the handles lets the destructor call shutdown again after an explicit call without
    // destroying anything twice.
    atlas_ = mask_tex_ = old_mask_tex_ = {};
    rtv_heap_ = {};
    mask_width_ = mask_height_ = 0;
    atlas_view_made_ = false;
    release_post({&capture_pso_, &echo_pso_});
}

}  // namespace qel::spfx
