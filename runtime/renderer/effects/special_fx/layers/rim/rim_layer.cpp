/*
 * Turns the frame's emitters into at most one glowing outline per hero, then draws those outlines
 * one hero after another. prepare picks a gain and colour for a hero and fills instances_ and
 * nodes_ in parallel, with count_ as their shared length; record reads what the last prepare left
 * there. The heroes share a single mask texture, so record redraws it before each quad.
 * ensure_mask creates that texture on demand and recreates it when the view's size changes.
 */
#include "runtime/renderer/effects/special_fx/layers/rim/rim_layer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.h"

namespace qel::spfx {
namespace {

// The layer's shader text, from its shader file (the post header included).
const std::string& layer_text() {
    // Loaded once, on the first call. The string lives as long as the program, so the pointer
    // handed out by rim_shader_text stays valid.
    static const std::string text = gpu::shader_text("runtime/renderer/effects/special_fx/layers/rim/rim.hlsl");
    return text;
}

}  // namespace

const char* rim_shader_text() { return layer_text().c_str(); }

SpfxRimLayer::SpfxRimLayer() : SpfxPostLayer(layer_text(), "rim"), env_(layer_env()) {}

void SpfxRimLayer::prepare(const SpfxFrame& frame, const SpfxView& view) {
    count_ = 0;
    const SpfxHero* heroes = held_.choose(frame);
    float gain[4][2] = {};
    float colour[4][2][3] = {};
    const std::uint32_t n = std::min<std::uint32_t>(frame.count, kMaxEmitters);
    for (std::uint32_t i = 0; i < n; ++i) {
        const SpfxEmitter& e = frame.emitters[i];
        // The owner range is checked here because owner indexes heroes, gain and colour below. The
        // negated comparison also turns away a NaN rim strength.
        if (!(e.flags & kEmitterVirtual) || e.recipe == nullptr || (e.recipe->layers & kLayerLights) == 0 ||
            !(e.recipe->hero_rim > 0.0f) || e.owner < 0 || e.owner > 3)
            continue;
        const SpfxHero& h = heroes[e.owner];
        if (h.active != 1 || h.node == 0) continue;
        // Even a zero or negative intensity keeps 35% of the gain. With hero_rim 1, scale 1 and
        // intensity 0.5, k is 0.675 and g is 0.27.
        const float k = e.intensity < 0.0f ? 0.35f : 0.35f + 0.65f * std::min(e.intensity, 1.0f);
        const float g = e.recipe->hero_rim * 0.4f * k * std::clamp(e.scale, 0.0f, 1.0f);
        // Power-ups compete in slot 0 and other categories in slot 1, so a strong aura of another
        // kind can't push out a power-up before the choice below.
        const int slot = e.category == std::uint8_t(Category::powerup) ? 0 : 1;
        // The strongest emitter wins its slot and a tie keeps the earlier one. A NaN gain fails
        // the test too.
        if (!(g > gain[e.owner][slot])) continue;
        gain[e.owner][slot] = g;
        const float* rim = e.palette.rim;
        const float peak = std::max(0.001f, std::max(rim[0], std::max(rim[1], rim[2])));
        // Scales the colour to its peak channel, then lifts it so no channel falls below 0.4: a
        // rim of (2, 1, 0) becomes (1.0, 0.7, 0.4). The floor on peak prevents a division by zero
        // for a black rim.
        for (int c = 0; c < 3; ++c)
            colour[e.owner][slot][c] = rim[c] < 0.0f ? 0.4f : std::min(1.0f, rim[c] / peak * 0.6f + 0.4f);
    }
    const float W = float(view.width), H = float(view.height);
    for (std::uint32_t s = 0; s < kHeroCount; ++s) {
        // A power-up wins whenever both slots are visible, even if it is weaker: gains of 0.05 and
        // 0.4 pick slot 0. With 0.005 and 0.4 the power-up is too faint, so slot 1 is picked.
        const int pick = gain[s][0] >= 0.01f && gain[s][1] >= 0.01f ? 0 : (gain[s][1] > gain[s][0] ? 1 : 0);
        const float g = gain[s][pick];
        if (!(g >= 0.01f)) continue;
        const SpfxHero& h = heroes[s];
        const float hh = hero_height(h, frame.unit);
        // Aims at the middle of the body, half the height above the feet, so the quad extends
        // evenly up and down.
        const float world[3] = {h.feet[0], h.feet[1] + 0.5f * hh, h.feet[2]};
        float v[3];
        to_view(view, world, v);
        // Must come before the pixel scales and the projection, which are meant for points in
        // front of the near plane.
        if (!(v[2] > view.near)) continue;
        const float sx = pixel_scale_x(view, v[2]), sy = pixel_scale_y(view, v[2]);
        // Half extents with 4 px of padding, leaving room around the silhouette: a hero 200 px
        // tall gets hy = 174.
        const float hx = 0.75f * hh * sx + 4.0f, hy = 0.85f * hh * sy + 4.0f;
        if (hx < 2.0f || hy < 2.0f || hx > 2.0f * W || hy > 2.0f * H) continue;
        const Pixel p = pixel_of(view, v);
        RimInstance& r = instances_[count_];
        // The silhouette offset is 4% of the hero's height in pixels, held between 1.5 and 6: 100
        // px gives 4, while 20 px would give 0.8 and is raised to 1.5.
        r = RimInstance{{p.x, p.y, hx, hy},
                        {colour[s][pick][0] * g, colour[s][pick][1] * g, colour[s][pick][2] * g, v[2]},
                        {0.6f * hh, std::clamp(0.04f * hh * sy, 1.5f, 6.0f), 0.0f, 0.0f},
                        {}};
        // The node goes in at the same index as its instance, because record pairs the two arrays
        // by index.
        nodes_[count_++] = h.node;
        if (env_.log_level >= 2)
            std::fprintf(stderr, "spfx rim: hero %d gain %.3f tint %.2f %.2f %.2f at %.0f,%.0f half %.0fx%.0f px%s\n",
                         int(s), double(g), double(colour[s][pick][0]), double(colour[s][pick][1]),
                         double(colour[s][pick][2]), double(p.x), double(p.y), double(hx), double(hy), "");
    }
}

bool SpfxRimLayer::init(const SpfxInitContext& ctx) {
    return init_post(ctx, [&] {
        pso_ = scene_pipeline(entry("VSRim", "vs_5_0"), entry("PSRim", "ps_5_0"), PostBlend::screen);
        try {
            // One descriptor is enough for the single mask; ensure_mask rewrites it when the
            // texture is replaced.
            rtv_ = device_->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        } catch (const std::exception& e) {
            throw creation_failed("rim rtv heap", e);
        }
    });
}

bool SpfxRimLayer::ensure_mask(const SpfxRecordContext& ctx) {
    if (ctx.view == nullptr || ctx.view->width == 0 || ctx.view->height == 0) return false;
    const std::uint32_t w = ctx.view->width, h = ctx.view->height;
    // The handle is tested as well as the size, because after a failed creation mask_size_ still
    // holds the previous size. An empty handle makes the next call try again.
    if (mask_ && mask_size_[0] == w && mask_size_[1] == h) return true;
    // Only one old mask is held back, so the one from the previous replacement goes now.
    if (retired_) device_->destroy(retired_);
    retired_ = mask_;  // the GPU may still read it
    mask_ = {};
    try {
        // Created in the shader resource state, which is the state the first barrier in record
        // expects.
        mask_ = device_->create_texture(
            {w, h, gpu::Format::r8_unorm, true, gpu::state::pixel_shader_resource, "special fx rim node mask"});
    } catch (const std::exception&) {
        mask_ = {};
        return false;
    }
    // Both the target descriptor and the shader descriptor still name the old texture, so both are
    // rewritten.
    device_->write_descriptor(rtv_, 0, mask_);
    device_->write_descriptor(ctx.heap, ctx.srv ? ctx.srv(ctx.user, ctx.layer, 0) : layer_descriptor(ctx.layer, 0), mask_);
    mask_size_[0] = w, mask_size_[1] = h;
    return true;
}

void SpfxRimLayer::record(const SpfxRecordContext& ctx) {
    if (ctx.list == nullptr || !pso_) return;
    gpu::CommandList& list = *ctx.list;
    timer_.begin(list, ctx.slot);
    // ensure_mask comes last, so no texture is created while there is nothing to draw. It also
    // returns false for a null view, which makes the dereference below valid.
    if (count_ > 0 && ctx.node_mask != nullptr && ctx.upload != nullptr && ensure_mask(ctx)) {
        const SpfxView& v = *ctx.view;
        // Each instance is bound at its own offset: every one gets its own
        // upload block, whose start (256 bytes) meets any device's storage
        // buffer offset alignment.
        BufferSpan cb_at;
        BufferSpan inst_at[kHeroCount];
        // The uploads are requested before any drawing is recorded. If one returns null, the layer
        // draws no hero this frame rather than some of them.
        void* pc = ctx.upload(ctx.user, sizeof(LayerCB), &cb_at);
        bool uploaded = pc != nullptr;
        for (std::uint32_t i = 0; uploaded && i < count_; ++i) {
            void* pi = ctx.upload(ctx.user, sizeof(RimInstance), &inst_at[i]);
            if (pi == nullptr) {
                uploaded = false;
            } else {
                std::memcpy(pi, &instances_[i], sizeof(RimInstance));
            }
        }
        if (uploaded) {
            const LayerCB cb = layer_cb(v, 0.0f, float(count_));
            std::memcpy(pc, &cb, sizeof cb);
            const std::uint32_t srv = ctx.srv ? ctx.srv(ctx.user, ctx.layer, 0) : layer_descriptor(ctx.layer, 0);
            const float zero[4] = {0, 0, 0, 0};
            for (std::uint32_t i = 0; i < count_; ++i) {
                list.barrier(mask_, gpu::state::pixel_shader_resource, gpu::state::render_target);
                // Without the clear, the previous hero's silhouette would remain in the shared
                // mask and be lit again with this hero's colour.
                list.clear_render_target(rtv_, 0, zero);
                bind_view(list, ctx, v);
                ctx.node_mask(ctx.user, &nodes_[i], 1, {rtv_, 0});
                list.barrier(mask_, gpu::state::render_target, gpu::state::pixel_shader_resource);
                // The mask was the render target until now, so the scene target, root bindings and
                // pipeline are set again in each pass.
                list.set_render_targets({&ctx.target, 1}, {});
                bind_root(list, ctx, cb_at);
                list.set_table(post_root::tex1, srv);
                list.set_table(post_root::tex2, srv);
                list.set_shader_resource(post_root::instances, inst_at[i].buffer, inst_at[i].offset);
                list.set_pipeline(pso_);
                list.draw(6, 1, 0, 0);
            }
            bind_view(list, ctx, v);
        }
    }
    timer_.end(list, ctx.slot);
}

// Also called by the destructor. Clearing the handles after destroying them makes a second call
// harmless to them.
void SpfxRimLayer::shutdown() {
    if (device_ != nullptr) {
        if (mask_) device_->destroy(mask_);
        if (retired_) device_->destroy(retired_);
        if (rtv_) device_->destroy(rtv_);
    }
    mask_ = retired_ = {};
    rtv_ = {};
    mask_size_[0] = mask_size_[1] = 0;
    release_post({&pso_});
}

}  // namespace qel::spfx
