// The deferred water of the frame: the queued water batches drawn into the
// water targets (colour, surface, geometry) over the scene's depth, then
// resolved into the scene colour with one full-screen draw.
#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

namespace state = gpu::state;

void SceneRenderer::Impl::flush_water(int which) {
    std::vector<WaterBatch>& list = water_lists[which];
    if (!list.empty()) {
        if (water_pass && targets.water_colour) draw_water(list);
        list.clear();
        object_pass->water_drawn();
    }
    plugs->flush_water(which, fog_on);
}

void SceneRenderer::Impl::draw_water(std::vector<WaterBatch>& batches) {
    // What the water refracts: the picture and the depth as they stand.
    copy_destination();
    const gpu::Barrier depth_in[2] = {{targets.depth, state::depth_write, state::copy_source},
                                      {targets.water_depth_copy, state::pixel_shader_resource, state::copy_dest}};
    list->barrier(depth_in);
    list->copy_texture_region(targets.water_depth_copy, targets.depth,
                                    {0, 0, std::int32_t(options.width), std::int32_t(options.height)});
    const gpu::Barrier depth_out[2] = {{targets.depth, state::copy_source, state::depth_write},
                                       {targets.water_depth_copy, state::copy_dest, state::pixel_shader_resource}};
    list->barrier(depth_out);

    // The rectangle: the union of the batches' own, the whole scissor as
    // soon as one is not known.
    const gpu::Rect whole{0, 0, std::int32_t(options.width), std::int32_t(options.height)};
    const gpu::Rect frame_scissor = scissor.right > scissor.left ? scissor : whole;
    gpu::Rect r{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (const WaterBatch& b : batches) {
        if (b.rect[2] <= b.rect[0]) {
            r = frame_scissor;
            break;
        }
        r = {std::min(r.left, b.rect[0]), std::min(r.top, b.rect[1]), std::max(r.right, b.rect[2]),
             std::max(r.bottom, b.rect[3])};
    }
    r = {std::max(r.left, frame_scissor.left), std::max(r.top, frame_scissor.top),
         std::min(r.right, frame_scissor.right), std::min(r.bottom, frame_scissor.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return;

    static const float kClear[4] = {0, 0, 0, 0};
    for (std::uint32_t slot : {11u, 12u, 13u}) list->clear_render_target_rect(rtv, slot, kClear, r);
    list->set_scissor(r);
    const gpu::TargetView water[3] = {{rtv, 11}, {rtv, 12}, {rtv, 13}};
    list->set_render_targets(water, {dsv, 0});
    submitter->invalidate_bindings();
    bound_vb = -1;
    for (const WaterBatch& b : batches) {
        submitter->forced_pipeline = special_pipeline(b.cull ? 1010 : 1011);
        const bool ok = submitter->submit(b.state, b.constants, b.has_texture ? &b.texture : nullptr,
                                          b.has_lightmap ? &b.lightmap : nullptr, b.cull, fog_on);
        if (!ok) break;
        sink->bind_static_vertices();
        sink->draw_indexed(b.first_index, b.index_count, b.base_vertex);
    }
    const gpu::Barrier to_read[3] = {
        {targets.water_colour, state::render_target, state::pixel_shader_resource},
        {targets.water_surface, state::render_target, state::pixel_shader_resource | state::non_pixel_shader_resource},
        {targets.water_geometry, state::render_target, state::pixel_shader_resource}};
    list->barrier(to_read);

    // The resolve into the scene colour.
    const gpu::TargetView scene[1] = {{rtv, 0}};
    list->set_render_targets(scene, {});
    submitter->forced_pipeline = special_pipeline(1012);
    DrawConstants cb{};
    cb.relief[0] = float(levels.water);
    Tex colour, surface;
    colour.valid = surface.valid = 1;
    colour.srv = 20;
    surface.srv = 21;
    DrawStateA plain;
    plain.depth_test = 0;
    plain.depth_write = 0;
    if (submitter->submit(plain, cb, &colour, &surface, false, fog_on)) sink->draw(0, 3);
    submitter->forced_pipeline = {};

    const gpu::Barrier to_target[3] = {
        {targets.water_colour, state::pixel_shader_resource, state::render_target},
        {targets.water_surface, state::pixel_shader_resource | state::non_pixel_shader_resource, state::render_target},
        {targets.water_geometry, state::pixel_shader_resource, state::render_target}};
    list->barrier(to_target);
    const gpu::TargetView main[2] = {{rtv, 0}, {rtv, 1}};
    restore_main(main, {dsv, 0});
    list->set_constant_buffer(0, current->draw_constants, 0);
    list->set_scissor(scissor);
    submitter->invalidate_bindings();
}

}  // namespace qel::scene_render
