/*
 * Draws smoke on a low-resolution copy of the scene and carries the change back to the full-size
 * target. begin() shrinks colour and depth and keeps an untouched base, the caller then draws,
 * copy() refreshes what those draws may read, and end() compares the result with the base and
 * applies it. resolve() is a separate path that draws an accumulation target over the scene. The
 * methods expect the textures in fixed states and put them back, so a skipped or doubled call
 * breaks the next barrier.
 */
#include "runtime/renderer/atmosphere/gpu/smoke_grid.h"

#include <algorithm>
#include <cmath>

namespace qel::atmosphere {
namespace {

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
std::int32_t round_half(float v) { return std::int32_t(std::floor(v + 0.5f)); }

void colour_and_depth(gpu::CommandList& list, const SmokeGridTargets& t) {
    list.set_render_target_and_depth(t.rtv, t.rt_arcade, t.dsv, t.ds_arcade);
}

}  // namespace

// The view counts y upwards from the bottom of a 384-high picture and the scissor counts
// downwards, so top 368 and bottom 16 become rows 16 to 368. With a margin of 64, a right edge of
// 512 becomes 2 * 64 + 512 = 640, cut to lo_w. With fill_band and a margin the bottom is always
// row 384.
gpu::Rect smoke_grid_scissor(const SmokeView& v, std::uint32_t lo_w) {
    const float bottom = v.fill_band && v.margin > 0 ? 0.0f : std::max(v.bottom, 0.0f);
    gpu::Rect r;
    r.left = round_half(std::max(v.left, 0.0f));
    r.top = round_half(384 - std::min(v.top, 384.0f));
    r.right = std::min(std::int32_t(lo_w), round_half(2 * v.margin + std::min(v.right, 512.0f)));
    r.bottom = round_half(384 - bottom);
    return r;
}

void SmokeGrid::whole_grid(gpu::CommandList& list, const SmokeGridTargets& t) const {
    list.set_viewport({0, 0, float(t.lo_w), float(t.lo_h)});
    list.set_scissor({0, 0, std::int32_t(t.lo_w), std::int32_t(t.lo_h)});
}

// Leaves the low-resolution targets bound, but also the pipeline of the depth pass, so the caller
// has to set its own before drawing. arcade_copy is not filled here: a draw that reads the
// destination needs copy() over its area first.
void SmokeGrid::begin(gpu::CommandList& list, const SmokeGridTargets& t, const SmokeView& view) {
    namespace st = gpu::state;
    if (t.samples > 1) {
        list.barrier(t.scene_colour, st::render_target, st::resolve_source);
        list.barrier(t.colour_copy, st::pixel_shader_resource, st::resolve_dest);
        list.resolve_texture(t.colour_copy, t.scene_colour);
        list.barrier(t.colour_copy, st::resolve_dest, st::pixel_shader_resource);
        list.barrier(t.scene_colour, st::resolve_source, st::render_target);
    } else if (copy_destination_) {
        copy_destination_(list);
    }
    list.barrier(t.scene_depth, st::depth_write, st::pixel_shader_resource);
    whole_grid(list, t);

    list.set_render_target(t.rtv, t.rt_arcade);
    list.set_pipeline(p_.down);
    list.set_table(p_.source_table, t.sr_colour_copy);
    list.draw(3, 1, 0, 0);

    // Depth only: with no colour target bound, this draw writes nothing but the low-resolution
    // depth.
    list.set_render_targets({}, gpu::TargetView{t.dsv, t.ds_arcade});
    list.set_pipeline(p_.down_depth);
    // PSDownDepth reads the scene depth through the destination table (t2).
    list.set_table(p_.destination_table, t.sr_depth);
    list.draw(3, 1, 0, 0);
    list.barrier(t.scene_depth, st::pixel_shader_resource, st::depth_write);

    const gpu::Rect all{0, 0, std::int32_t(t.lo_w), std::int32_t(t.lo_h)};
    // The base has to be taken before the first smoke draw, since end() finds the smoke by
    // comparing against it.
    list.barrier(t.arcade_colour, st::render_target, st::copy_source);
    list.barrier(t.arcade_base, st::pixel_shader_resource, st::copy_dest);
    list.copy_texture_region(t.arcade_base, t.arcade_colour, all);
    list.barrier(t.arcade_base, st::copy_dest, st::pixel_shader_resource);
    list.barrier(t.arcade_colour, st::copy_source, st::render_target);
    ++copies_;

    // Kept in members because copy() changes both and has to put them back.
    viewport_ = {0, 0, t.game_width, 384};
    scissor_ = smoke_grid_scissor(view, t.lo_w);
    list.set_viewport(viewport_);
    list.set_scissor(scissor_);
    colour_and_depth(list, t);
    list.set_table(p_.destination_table, t.sr_arcade_copy);
    mark(list, "smoke_begin");
    open_ = true;
}

// Valid between begin() and end() only. Targets, viewport, scissor and destination table are
// restored, but the pipeline and source table are not, so the caller sets them again.
void SmokeGrid::copy(gpu::CommandList& list, const SmokeGridTargets& t, std::span<const gpu::Rect> boxes) {
    namespace st = gpu::state;
    list.barrier(t.arcade_colour, st::render_target, st::pixel_shader_resource);
    list.barrier(t.arcade_copy, st::pixel_shader_resource, st::render_target);
    list.set_render_target(t.rtv, t.rt_arcade_copy);
    list.set_viewport({0, 0, float(t.lo_w), float(t.lo_h)});
    list.set_pipeline(p_.lo_refresh);
    list.set_table(p_.source_table, t.sr_arcade);
    // The destination copy is the target now: no table may name it.
    list.set_table(p_.destination_table, t.sr_colour_copy);
    // One draw per box, limited by the scissor. An empty list still records the barriers but
    // changes no pixels.
    for (const gpu::Rect& b : boxes) {
        list.set_scissor(b);
        list.draw(3, 1, 0, 0);
    }
    list.barrier(t.arcade_copy, st::render_target, st::pixel_shader_resource);
    list.barrier(t.arcade_colour, st::pixel_shader_resource, st::render_target);
    colour_and_depth(list, t);
    list.set_table(p_.destination_table, t.sr_arcade_copy);
    list.set_viewport(viewport_);
    list.set_scissor(scissor_);
    copies_ += boxes.size();
}

// Leaves the scene bound without a depth target, so later draws that test depth have to bind it
// again.
void SmokeGrid::end(gpu::CommandList& list, const SmokeGridTargets& t, const gpu::Viewport& viewport,
                    const gpu::Rect& window_scissor) {
    namespace st = gpu::state;
    mark(list, "smoke_draw");
    whole_grid(list, t);
    list.barrier(t.arcade_colour, st::render_target, st::pixel_shader_resource);
    list.barrier(t.arcade_ratio, st::pixel_shader_resource, st::render_target);
    list.set_render_target(t.rtv, t.rt_ratio);
    list.set_pipeline(p_.ratio);
    list.set_table(p_.source_table, t.sr_arcade);
    list.set_table(p_.second_table, t.sr_base);
    list.draw(3, 1, 0, 0);

    list.barrier(t.arcade_smooth, st::pixel_shader_resource, st::render_target);
    // The first pass's output becomes the second's input; both textures then stay readable for the
    // apply draw.
    list.barrier(t.arcade_ratio, st::render_target, st::pixel_shader_resource);
    list.set_render_target(t.rtv, t.rt_smooth);
    list.set_pipeline(p_.smooth);
    list.set_table(p_.source_table, t.sr_ratio);
    list.draw(3, 1, 0, 0);
    list.barrier(t.arcade_smooth, st::render_target, st::pixel_shader_resource);
    list.barrier(t.arcade_colour, st::pixel_shader_resource, st::render_target);

    list.set_viewport(viewport);
    list.set_scissor(window_scissor);
    list.set_render_target(t.rtv, t.rt_scene);
    list.set_pipeline(p_.apply);
    list.set_table(p_.source_table, t.sr_ratio);
    list.set_table(p_.second_table, t.sr_smooth);
    list.draw(3, 1, 0, 0);
    list.set_table(p_.destination_table, t.sr_colour_copy);
    ++ended_;
    mark(list, "smoke_end");
    open_ = false;
}

// Sets no viewport or scissor, so the caller's apply. With several samples sr_accumulation has to
// view accumulation_copy, as accumulation itself is a render target again by the time of the draw.
void SmokeGrid::resolve(gpu::CommandList& list, const SmokeGridTargets& t) {
    namespace st = gpu::state;
    const bool ms = t.samples > 1;
    if (ms) {
        list.barrier(t.scene_colour, st::render_target, st::resolve_source);
        list.barrier(t.colour_copy, st::pixel_shader_resource, st::resolve_dest);
        list.barrier(t.accumulation, st::render_target, st::resolve_source);
        list.barrier(t.accumulation_copy, st::pixel_shader_resource, st::resolve_dest);
        list.resolve_texture(t.colour_copy, t.scene_colour);
        list.resolve_texture(t.accumulation_copy, t.accumulation);
        list.barrier(t.accumulation_copy, st::resolve_dest, st::pixel_shader_resource);
        list.barrier(t.accumulation, st::resolve_source, st::render_target);
        list.barrier(t.colour_copy, st::resolve_dest, st::pixel_shader_resource);
        list.barrier(t.scene_colour, st::resolve_source, st::render_target);
    } else {
        if (copy_destination_) copy_destination_(list);
        list.barrier(t.accumulation, st::render_target, st::pixel_shader_resource);
    }
    list.set_render_target(t.rtv, t.rt_scene);
    list.set_pipeline(p_.smoke);
    list.set_table(p_.source_table, t.sr_accumulation);
    list.set_table(p_.destination_table, t.sr_colour_copy);
    list.draw(3, 1, 0, 0);
    // Without multisampling the draw reads accumulation directly, so it can go back to being a
    // target only now.
    if (!ms) list.barrier(t.accumulation, st::pixel_shader_resource, st::render_target);
}

}  // namespace qel::atmosphere
