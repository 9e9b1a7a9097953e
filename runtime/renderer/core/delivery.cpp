// A frame without scene content: the scene targets cleared, then the
// delivery (special pipeline 0, the scene shader's delivery entry) into the
// caller's colour, motion and depth.
#include <array>
#include <cstring>
#include <string>

#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/frame/frame_constants.h"

namespace qel::scene_render {

namespace state = gpu::state;

namespace {

// Frame constants of a frame without content: nothing to soften or grade,
// and the DAC curves of gamma 1, which pass every value through, so that
// the delivered colour is the scene colour.
FrameConstants empty_frame_constants(std::uint32_t width, std::uint32_t height) {
    FrameConstants f{};
    DacGammaCache curves;
    for (int k = 0; k < 3; ++k) {
        const std::array<float, 33>& knots = curves.table(k, 1.0f);
        for (int i = 0; i < 33; ++i) {
            const int a = 33 * k + i;
            f.gam[a / 4][a % 4] = knots[static_cast<std::size_t>(i)];
        }
    }
    f.rt[0] = float(width);
    f.rt[1] = float(height);
    return f;
}

}  // namespace

void SceneRenderer::Impl::clear_frame(const OutputTargets& out, const float background[3], FrameInfo* info) {
    try {
        record_clear_frame(out, background);
    } catch (...) {
        release_frame_hold();
        throw;
    }
    fill_plain_info(info);
}

void SceneRenderer::Impl::fill_plain_info(FrameInfo* info) const {
    if (info != nullptr) {
        *info = FrameInfo{};
        info->game_width = levels.game_width;
        const gpu::Rect view = game_area_in_pixels({}, options.width, options.height, levels.game_width,
                                                   options.fill_band != 0);
        info->view_rect[0] = std::uint32_t(view.left);
        info->view_rect[1] = std::uint32_t(view.top);
        info->view_rect[2] = std::uint32_t(view.right);
        info->view_rect[3] = std::uint32_t(view.bottom);
    }
}

void SceneRenderer::Impl::record_clear_frame(const OutputTargets& out, const float background[3]) {
    begin_frame();
    if (resources) {
        install_adopted();
        copy_cache_stats();
    }
    const FrameConstants frame = empty_frame_constants(options.width, options.height);
    std::memcpy(current->frame_constant_ptr, &frame, sizeof frame);
    const float colour[4] = {background[0], background[1], background[2], 1.0f}, zero[4] = {};
    main_targets = 2;  // nothing is traced
    submitter->gbuffer_pass = 0;
    setup_main_pass(colour);
    mark("delivery");
    deliver(out);
    // Nothing of the 2D layer or of the effects: both stay transparent.
    if (out.layer.heap) list->clear_render_target(out.layer.heap, out.layer.slot, zero);
    if (out.mask.heap) list->clear_render_target(out.mask.heap, out.mask.slot, zero);
    end_frame();
}

std::span<const gpu::TargetView> SceneRenderer::Impl::main_views() const {
    static constexpr Rtv kMain[5] = {Rtv::colour, Rtv::motion, Rtv::rt_gbuffer, Rtv::rt_albedo, Rtv::rt_material};
    for (std::uint32_t k = 0; k < 5; ++k) main_view_list[k] = target_view(kMain[k]);
    return {main_view_list, main_targets == 5 ? 5u : 2u};
}

void SceneRenderer::Impl::bind_main_targets() { list->set_render_targets(main_views(), depth_view(Dsv::scene)); }

void SceneRenderer::Impl::setup_main_pass(const float colour[4]) {
    // Main pass set-up: the frame's start time, the scene targets cleared.
    set_graphics_root_signature();
    list->set_constant_buffer(0, current->draw_constants, 0);
    list->set_constant_buffer(1, current->frame_constants, 0);
    list->set_table(4, slot(Srv::destination_copy));
    bound_tables[4] = slot(Srv::destination_copy);
    list->write_timestamp(queries, 0);
    current->marks = 0;
    bind_main_targets();
    const float zero[4] = {};
    list->clear_render_target(rtv, slot(Rtv::colour), colour);
    list->clear_render_target(rtv, slot(Rtv::motion), zero);
    if (main_targets == 5)
        for (std::uint32_t slot : {6u, 7u, 8u}) list->clear_render_target(rtv, slot, zero);
    list->clear_depth(dsv, slot(Dsv::scene), 0.0f);
    const float w = float(options.width), h = float(options.height);
    list->set_viewport({0, 0, w, h});
    set_scissor(false, {});
    list->set_index_buffer(static_indices, 0, std::uint32_t(kStaticIndexBytes));
}

void SceneRenderer::Impl::deliver(const OutputTargets& out) {
    // Delivery: colour, motion and depth into the caller's targets, bound
    // first so that views the caller got wrong fail before any state
    // changes.
    const gpu::TargetView delivered[2] = {out.colour, out.motion};
    list->set_render_targets(delivered, out.depth);
    const SceneTargets& t = targets;
    if (samples > 1) {
        const gpu::Barrier in[4] = {{t.colour, state::render_target, state::resolve_source},
                                    {t.colour_resolve, state::pixel_shader_resource, state::resolve_dest},
                                    {t.motion, state::render_target, state::resolve_source},
                                    {t.motion_resolve, state::pixel_shader_resource, state::resolve_dest}};
        list->barrier(in);
        list->resolve_texture(t.colour_resolve, t.colour);
        list->resolve_texture(t.motion_resolve, t.motion);
        const gpu::Barrier back[4] = {{t.colour, state::resolve_source, state::render_target},
                                      {t.colour_resolve, state::resolve_dest, state::pixel_shader_resource},
                                      {t.motion, state::resolve_source, state::render_target},
                                      {t.motion_resolve, state::resolve_dest, state::pixel_shader_resource}};
        list->barrier(back);
        list->barrier(t.depth, state::depth_write, state::pixel_shader_resource);
    } else {
        const gpu::Barrier in[3] = {{t.colour, state::render_target, state::pixel_shader_resource},
                                    {t.motion, state::render_target, state::pixel_shader_resource},
                                    {t.depth, state::depth_write, state::pixel_shader_resource}};
        list->barrier(in);
    }
    const gpu::Pipeline delivery = special_pipeline(SpecialPipeline::deliver);
    list->set_pipeline(delivery);
    bound_pipeline = delivery;
    list->set_table(2, slot(Srv::colour));
    list->set_table(3, slot(Srv::motion));
    list->set_table(4, slot(Srv::depth));
    bound_tables[2] = slot(Srv::colour);
    bound_tables[3] = slot(Srv::motion);
    bound_tables[4] = slot(Srv::depth);
    list->draw(3, 1, 0, 0);
    if (samples > 1) {
        list->barrier(t.depth, state::pixel_shader_resource, state::depth_write);
    } else {
        const gpu::Barrier back[3] = {{t.colour, state::pixel_shader_resource, state::render_target},
                                      {t.motion, state::pixel_shader_resource, state::render_target},
                                      {t.depth, state::pixel_shader_resource, state::depth_write}};
        list->barrier(back);
    }
    // The colour, motion and depth are draw targets again: no table may stay
    // on them, or the next draw that reads its tables (the mask, the
    // effects) reads a target in a draw state. Every table the delivery set
    // goes to the destination copy, which is always shader-readable, and the
    // submitter forgets what it bound.
    for (const std::uint32_t table : {2u, 3u, 4u}) {
        list->set_table(table, 1);
        bound_tables[table] = 1;
    }
    if (submitter) submitter->invalidate_bindings();
}

}  // namespace qel::scene_render
