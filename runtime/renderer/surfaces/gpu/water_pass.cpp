/*
 * Draws queued water batches into three intermediate targets, offers them to the host for tracing
 * and resolves them into the picture. `flush` confines this work to the rectangle from
 * `water_rect`, and reaches the renderer's own state through the host. On the way it moves the
 * targets from writable to readable and back, so the next flush finds them as this one did. A
 * flush that draws ends by restoring the caller's targets and scissor and emptying its list.
 */
#include "runtime/renderer/surfaces/gpu/water_pass.h"

#include <algorithm>
#include <cstdlib>

namespace qel::scene_render::surfaces {
namespace {

bool empty(const gpu::Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// Text that does not start with a number also gives 0.
int fluid_debug_mode(const char* text) { return text != nullptr ? std::atoi(text) : 0; }

// Rectangles (10, 10, 50, 40) and (30, 20, 90, 60) join to (10, 10, 90, 60); a scissor of (0, 0,
// 80, 50) cuts that to (10, 10, 80, 50). If the union lies outside the scissor, the result has its
// edges crossed, which `flush` recognises as empty.
gpu::Rect water_rect(std::span<const WaterBatch> batches, const gpu::Rect& scissor) {
    gpu::Rect u{};
    bool any = false;
    for (const WaterBatch& b : batches) {
        if (b.rect.right <= b.rect.left) {
            u = scissor;  // a batch without a rectangle: the whole scissor
            any = true;
            // Later batches cannot add anything, as the result is held within the scissor anyway.
            break;
        }
        if (!any) {
            u = b.rect;
            any = true;
        } else {
            u.left = std::min(u.left, b.rect.left), u.top = std::min(u.top, b.rect.top);
            u.right = std::max(u.right, b.rect.right), u.bottom = std::max(u.bottom, b.rect.bottom);
        }
    }
    if (!any) return {};
    return {std::max(u.left, scissor.left), std::max(u.top, scissor.top), std::min(u.right, scissor.right),
            std::min(u.bottom, scissor.bottom)};
}

// The main list is not touched here; `flush` empties it once its batches have been dealt with.
void WaterPass::begin_frame() {
    list(WaterList::second).clear();
    list(WaterList::solid).clear();
    depth_copied_ = false;
}

void WaterPass::flush(gpu::CommandList& cl, WaterHost& host, std::span<const gpu::TargetView> targets,
                      gpu::TargetView depth, gpu::Rect& scissor, std::uint32_t frame_flag, WaterList which) {
    std::vector<WaterBatch>& batches = list(which);
    // While lighting is pending the batches stay queued, so a later flush can still draw them.
    if (batches.empty() || host.lighting_pending()) return;
    ++flushes_;
    host.copy_destination(cl);

    // The scene depth, copied at most once a frame for depth-reading water.
    const bool reads_depth = std::any_of(batches.begin(), batches.end(), [](const WaterBatch& b) { return b.depth_read; });
    if (!(reads_depth && depth_copied_)) {
        depth_copied_ = reads_depth;
        const gpu::Barrier to_copy[] = {{targets_.depth, gpu::state::depth_write, gpu::state::copy_source},
                                        {targets_.depth_copy, gpu::state::pixel_shader_resource, gpu::state::copy_dest}};
        cl.barrier(to_copy);
        cl.copy_texture_region(targets_.depth_copy, targets_.depth,
                               {0, 0, std::int32_t(targets_.width), std::int32_t(targets_.height)});
        // The depth target must be writable again before it is bound for the water draws, and the
        // copy readable before they sample it.
        const gpu::Barrier back[] = {{targets_.depth, gpu::state::copy_source, gpu::state::depth_write},
                                     {targets_.depth_copy, gpu::state::copy_dest, gpu::state::pixel_shader_resource}};
        cl.barrier(back);
    }

    // Written through the reference, so the caller's empty scissor stays replaced by the whole
    // target.
    if (empty(scissor)) scissor = {0, 0, std::int32_t(targets_.width), std::int32_t(targets_.height)};
    const gpu::Rect saved = scissor;
    const gpu::Rect rect = water_rect(batches, scissor);
    // Nothing has been bound yet, so there are no targets or scissor to restore; the batches cover
    // no visible pixel and are dropped.
    if (empty(rect)) {
        batches.clear();
        return;
    }

    const float zero[4] = {0, 0, 0, 0};
    // The solid list clears the surface target alone; colour and geometry keep what an earlier
    // flush left in them.
    if (which != WaterList::solid) cl.clear_render_target_rect(targets_.rtv, targets_.colour_view, zero, rect);
    cl.clear_render_target_rect(targets_.rtv, targets_.surface_view, zero, rect);
    if (which != WaterList::solid) cl.clear_render_target_rect(targets_.rtv, targets_.geometry_view, zero, rect);

    cl.set_scissor(rect);
    const gpu::TargetView water[] = {{targets_.rtv, targets_.colour_view},
                                     {targets_.rtv, targets_.surface_view},
                                     {targets_.rtv, targets_.geometry_view}};
    cl.set_render_targets(water, depth);
    host.bind_vertex_buffer(cl);
    for (const WaterBatch& b : batches) {
        // The second index is inverted: a set `submit_flag` picks column 0, a clear one column 1.
        const gpu::Pipeline pipeline = pipelines_.draw[b.depth_read ? 1 : 0][b.submit_flag ? 0 : 1];
        // A refusal ends the loop, and the remaining batches are discarded with the list. Those
        // already drawn are still resolved.
        if (!host.submit(cl, b, pipeline, frame_flag)) break;
        cl.draw_indexed(b.index_count, 1, b.start_index, b.base_vertex, 0);
    }

    // The surface target also becomes readable outside pixel shaders, for the tracing that
    // follows.
    const gpu::Barrier to_read[] = {
        {targets_.colour, gpu::state::render_target, gpu::state::pixel_shader_resource},
        {targets_.geometry, gpu::state::render_target, gpu::state::pixel_shader_resource},
        {targets_.surface, gpu::state::render_target,
         gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource}};
    cl.barrier(to_read);

    traced_ = host.trace_water(cl, rect, which != WaterList::solid);
    if (traced_) {
        // Tracing records bindings of its own, so the cached ones must not be trusted for the
        // resolve.
        host.forget_bindings();
        ++traced_runs_;
    }

    const gpu::TargetView picture[] = {{targets_.rtv, targets_.picture_view}};
    cl.set_render_targets(picture, {});
    // Quality 2 with traced water and no debug mode gives (2, 1, 0, 0).
    const std::array<float, 4> relief = {float(quality_), traced_ ? 1.0f : 0.0f, 0.0f, float(debug_)};
    // Three vertices make one triangle over the screen; the scissor is still the water rectangle,
    // so pixels outside it keep their picture. If the submit is refused, the restoring below runs
    // regardless.
    if (host.submit_resolve(cl, pipelines_.resolve, relief, frame_flag)) cl.draw(3, 1, 0, 0);

    // Mirrors the states set before the trace; the clears of the next flush need the targets in
    // the render-target state.
    const gpu::Barrier back[] = {
        {targets_.colour, gpu::state::pixel_shader_resource, gpu::state::render_target},
        {targets_.geometry, gpu::state::pixel_shader_resource, gpu::state::render_target},
        {targets_.surface, gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource,
         gpu::state::render_target}};
    cl.barrier(back);
    cl.set_render_targets(targets, depth);
    cl.set_scissor(saved);
    scissor = saved;
    batches.clear();
    host.forget_bindings();
}

}  // namespace qel::scene_render::surfaces
