// The game's multiply smoke in the frame. On the arcade grid (mode 2) the
// smoke cards are drawn on the arcade's own pixel grid through the exact
// 5-6-5 path and carried back to the scene colour as a ratio; the grid run
// is made with the passes over the renderer's special pipelines (4, 5,
// 1020, 8, 9, 10); the captured draws open, refresh and close it, the cards
// draw through special pipeline 6 (7 without a depth test). In the replay
// mode (1) each smoke draw is accumulated at full resolution through
// special pipeline 2 (per channel the sum of -log2 of the layers' factors,
// and the layer count) and replayed onto the scene colour with the
// arcade's per-layer arithmetic through special pipeline 1. The scene's
// bindings come back after each step.
#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

int SceneRenderer::Impl::init_smoke_grid() {
    if (!atmosphere_state) atmosphere_state = std::make_unique<AtmosphereState>();
    AtmosphereState& a = *atmosphere_state;
    a.smoke.reset();
    const int mode = options.smoke_grid;
    if ((mode != 1 && mode != 2) || options.exact565 != 0 || !targets.accumulation) return 0;
    if (mode == 2 && !targets.arcade_colour) return 0;
    atmosphere::SmokeGridPipelines p;
    p.down = special_pipeline(SpecialPipeline::smoke_down);
    p.down_depth = special_pipeline(SpecialPipeline::smoke_down_depth);
    p.lo_refresh = special_pipeline(SpecialPipeline::lo_refresh);
    p.ratio = special_pipeline(SpecialPipeline::smoke_ratio);
    p.smooth = special_pipeline(SpecialPipeline::smoke_smooth);
    p.apply = special_pipeline(SpecialPipeline::smoke_apply);
    p.smoke = special_pipeline(SpecialPipeline::smoke);
    a.smoke = std::make_unique<atmosphere::SmokeGrid>(
        p, [this](gpu::CommandList&) { copy_destination_for_read(); },
        [this](gpu::CommandList&, const char* name) { mark(name); });
    return mode;
}

atmosphere::SmokeGridTargets SceneRenderer::Impl::smoke_grid_targets() const {
    atmosphere::SmokeGridTargets t;
    t.rtv = rtv;
    t.dsv = dsv;
    t.srv = srv;
    t.rt_scene = slot(Rtv::colour);
    t.rt_arcade = slot(Rtv::arcade_colour);
    t.rt_arcade_copy = slot(Rtv::arcade_destination_copy);
    t.rt_ratio = slot(Rtv::arcade_ratio);
    t.rt_smooth = slot(Rtv::arcade_smooth_ratio);
    t.ds_arcade = slot(Dsv::arcade);
    t.sr_colour_copy = slot(Srv::destination_copy);
    t.sr_depth = slot(Srv::depth);
    t.sr_arcade = slot(Srv::arcade_colour);
    t.sr_arcade_copy = slot(Srv::arcade_destination_copy);
    t.sr_base = slot(Srv::arcade_base);
    t.sr_ratio = slot(Srv::arcade_ratio);
    t.sr_smooth = slot(Srv::arcade_smooth_ratio);
    t.sr_accumulation = slot(Srv::accumulation);
    t.scene_colour = targets.colour;
    t.colour_copy = targets.destination_copy;
    t.scene_depth = targets.depth;
    t.arcade_colour = targets.arcade_colour;
    t.arcade_copy = targets.arcade_destination_copy;
    t.arcade_base = targets.arcade_base;
    t.arcade_ratio = targets.arcade_ratio;
    t.arcade_smooth = targets.arcade_smooth_ratio;
    t.arcade_depth = targets.arcade_depth;
    t.accumulation = targets.accumulation;
    t.accumulation_copy = targets.accumulation_resolve;
    t.samples = samples;
    t.lo_w = arcade_width;
    t.lo_h = arcade_height;
    t.game_width = levels.game_width;
    return t;
}

void SceneRenderer::Impl::smoke_lo_begin(const ViewState& view) {
    if (!atmosphere_state || !atmosphere_state->smoke) return;
    atmosphere::SmokeView v;
    v.left = view.clip_left;
    v.right = view.clip_right;
    v.top = view.clip_top;
    v.bottom = view.clip_bottom;
    v.margin = side_margin(levels.game_width);
    v.fill_band = options.fill_band != 0;
    atmosphere_state->smoke->begin(*list, smoke_grid_targets(), v);
    bound_tables[4] = slot(Srv::arcade_destination_copy);
    submitter->invalidate_bindings();
}

void SceneRenderer::Impl::smoke_lo_copy(std::span<const SmokeBox> boxes) {
    if (!atmosphere_state || !atmosphere_state->smoke || !atmosphere_state->smoke->open()) return;
    std::vector<gpu::Rect>& rects = atmosphere_state->smoke_rects;
    rects.clear();
    for (const SmokeBox& b : boxes)
        rects.push_back({std::int32_t(b.left), std::int32_t(b.top), std::int32_t(b.right), std::int32_t(b.bottom)});
    atmosphere_state->smoke->copy(*list, smoke_grid_targets(), rects);
    submitter->invalidate_bindings();
}

void SceneRenderer::Impl::smoke_lo_source(bool no_depth_test) {
    if (!atmosphere_state || !atmosphere_state->smoke || !atmosphere_state->smoke->open()) return;
    submitter->forced_pipeline = special_pipeline(no_depth_test ? SpecialPipeline::smoke_no_depth : SpecialPipeline::smoke_depth_test);
}

void SceneRenderer::Impl::smoke_lo_end() {
    if (!atmosphere_state || !atmosphere_state->smoke || !atmosphere_state->smoke->open()) return;
    submitter->forced_pipeline = {};
    const gpu::Viewport viewport{0, 0, float(options.width), float(options.height)};
    atmosphere_state->smoke->end(*list, smoke_grid_targets(), viewport, scissor);
    restore_main(main_views(), depth_view(Dsv::scene));
    list->set_constant_buffer(0, current->draw_constants, 0);
    list->set_viewport(viewport);
    list->set_scissor(scissor);
    submitter->invalidate_bindings();
}

void SceneRenderer::Impl::smoke_full_begin() {
    if (!atmosphere_state || !atmosphere_state->smoke) return;
    // The accumulation alone, tested against the scene depth (not written).
    const gpu::TargetView accumulation[1] = {target_view(Rtv::accumulation)};
    list->set_render_targets(accumulation, depth_view(Dsv::scene));
    static const float kZero[4] = {0, 0, 0, 0};
    list->clear_render_target(rtv, slot(Rtv::accumulation), kZero);
    submitter->forced_pipeline = special_pipeline(SpecialPipeline::accumulation);
    submitter->invalidate_bindings();
}

void SceneRenderer::Impl::smoke_full_end() {
    if (!atmosphere_state || !atmosphere_state->smoke) return;
    submitter->forced_pipeline = {};
    atmosphere_state->smoke->resolve(*list, smoke_grid_targets());
    ++atmosphere_state->smoke_resolves;
    restore_main(main_views(), depth_view(Dsv::scene));
    list->set_constant_buffer(0, current->draw_constants, 0);
    submitter->invalidate_bindings();
}

}  // namespace qel::scene_render
