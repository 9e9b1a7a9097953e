// The presenter's frame: picture selection (scene or arcade), upscale, the
// built-in composition (picture pass, ambient light, 2D layer) or a post
// stage, the held picture, the menu overlay, HDR10 encoding, present, and
// the captures, dumps and trace rows that need the finished frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/gpu/device/presentation/picture_placement.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/presenter/gpu_presenter.h"
#include "runtime/gpu/presenter/compose/frame_composer.h"
#include "runtime/gpu/presenter/presenter_error.h"
#include "runtime/platform/process/steady_clock.h"

namespace qel::gpu {
namespace {

// Render-target view 3 names the window's image a frame draws into.
constexpr std::uint32_t kWindowImageRtv = 3, kCompositeRtv = 4;
constexpr std::uint32_t kLinearRtv = 5, kLinearSrv = 30, kUiRtv = 6, kHudFreeRtv = 7;
// The state the HUD-free textures rest in between passes. Each barrier on them starts from or
// returns to it, so the two sides have to name the same pair of states.
constexpr ResourceStates kShaderReadable = state::pixel_shader_resource | state::non_pixel_shader_resource;
constexpr std::uint32_t kAmbientRtv = 8, kAmbientSrv = 31, kHeldSrv = 32;
// The shader views are laid out by number: 0 to 2 hold each slot's picture, 3 to 26 the overlay
// textures, 27 to 29 each slot's layer, and 30 to 32 the single views named above. Slot numbers
// are added to the first and third group, so this layout holds only while there are at most three
// slots.
constexpr std::uint32_t kFirstOverlaySrv = 3, kFirstLayerSrv = 27;
// Offsets of the constant blocks inside one slot, 0x200 bytes apart. Draws recorded in the same
// list read their constants when the list runs, so passes with different values need different
// blocks.
constexpr std::uint32_t kPictureBlock = 0x000, kOverlayBlock = 0x200, kLayerBlock = 0x400;
constexpr std::uint32_t kGridBlock = 0x600, kAmbientBlock = 0x800, kHeldBlock = 0xA00;

Rect whole(std::uint32_t w, std::uint32_t h) { return {0, 0, std::int32_t(w), std::int32_t(h)}; }

// One and a half times the need, but at least 65536 bytes, so a slowly growing menu does not
// replace its buffer on each frame. 40000 bytes give 65536; 100000 give 150000.
std::uint64_t overlay_buffer_capacity(std::uint64_t bytes) { return 3 * bytes > 131073 ? 3 * bytes / 2 : 65536; }

}  // namespace

// The time for animation and display prediction, which an injected clock can replace. The wait and
// trace measurements read steady_seconds directly instead.
double GpuPresenter::frame_seconds() const { return clock_ ? clock_->now() : steady_seconds(); }

// Writes at once, while the draws that read the block run later on the GPU. The slot must
// therefore have been waited for in reuse_slot, and a block must not be rewritten for a second
// draw in the same frame.
void GpuPresenter::write_constants(std::uint32_t s, std::uint32_t offset, const Constants& c) {
    std::memcpy(constants_ + std::uint64_t(s) * kSlotConstantBytes + offset, &c, sizeof c);
}

// Restores the heap, root signature and target after a pass or an outside stage that may have
// bound its own. Pipeline, viewport and scissor are not restored; the next pass sets those.
void GpuPresenter::bind_frame(const RenderTarget& t) {
    list_->set_descriptor_heap(srv_heap_);
    list_->set_root_signature(root_signature_);
    list_->set_render_target(rtv_heap_, t.rtv_slot);
}

// ---- built-in composition ------------------------------------------------

void GpuPresenter::builtin_post(const GpuImage& p, std::uint32_t s, const RenderTarget& t, const PresentOptions& o) {
    // Leaves the target as compose_frame cleared it, black, and the image sizes in the statistics
    // unchanged.
    if (!p.texture || p.width == 0 || p.height == 0) return;
    const std::uint32_t rw = t.width, rh = t.height;
    const CompositionOutput out{output_, paper_white_nits_, peak_nits_, srgb_decode_};
    const CompositionLayout layout = compose_layout(p, rw, rh, source_a_width_, source_a_height_, o, env_.sharpen_once);
    const bool layer = p.layer && p.layer_width != 0 && p.layer_height != 0;

    write_constants(s, kPictureBlock, picture_constants(p, layout, out, o));
    // The view is indexed by slot, so writing it does not disturb a view that an earlier frame
    // still in flight is reading.
    device_.write_descriptor(srv_heap_, s, p.texture);
    if (layer) device_.write_descriptor(srv_heap_, kFirstLayerSrv + s, p.layer);
    const PictureRect& r = layout.picture;
    // The provider takes unsigned values, so a picture that starts outside the window is reported
    // from 0: x = -12.5 becomes 0. The size is rounded but not reduced by the part cut off.
    device_provider().picture_rect(static_cast<std::uint32_t>(std::max(r.x, 0.0f)),
                                   static_cast<std::uint32_t>(std::max(r.y, 0.0f)),
                                   static_cast<std::uint32_t>(std::lroundf(r.width)),
                                   static_cast<std::uint32_t>(std::lroundf(r.height)));
    list_->set_pipeline(pipelines_.blit);
    // The crop is rounded outwards so that partly covered edge pixels stay: a layer at x = 240.5
    // that is 1439 wide keeps columns 240 up to 1680.
    if (layout.crop)
        list_->set_scissor({static_cast<std::int32_t>(std::floor(layout.layer.x)),
                            static_cast<std::int32_t>(std::floor(layout.layer.y)),
                            static_cast<std::int32_t>(std::ceil(layout.layer.x + layout.layer.width)),
                            static_cast<std::int32_t>(std::ceil(layout.layer.y + layout.layer.height))});
    else
        list_->set_scissor(whole(rw, rh));
    list_->set_table(kImageTableParameter, s);
    list_->set_constant_buffer(kConstantsParameter, constant_buffer_, std::uint64_t(s) * kSlotConstantBytes + kPictureBlock);
    list_->set_viewport({r.x, r.y, r.width, r.height});
    list_->draw(3, 1, 0, 0);
    if (layout.crop) list_->set_scissor(whole(rw, rh));

    if (o.ambient_light) ambient_light(p, layout, s, t, o, out);
    // Taken at this point because the target now holds the picture and its ambient bars but not
    // yet the 2D layer.
    if (hud_free_frame_ && hud_free_picture_) hud_free_copy(t);

    if (layer) {
        write_constants(s, kLayerBlock, layer_constants(p, layout, out, o));
        // Reads the layer block written just above, so it has to follow that write. It binds the
        // frame's target again before it returns, and the layer pass below relies on that.
        if (hud_free_frame_ && hud_free_picture_ && ui_layer_target_) draw_ui_layer(p, layout, s, t);
        list_->set_pipeline(pipelines_.layer);
        list_->set_table(kImageTableParameter, kFirstLayerSrv + s);
        list_->set_constant_buffer(kConstantsParameter, constant_buffer_, std::uint64_t(s) * kSlotConstantBytes + kLayerBlock);
        list_->set_viewport({layout.layer.x, layout.layer.y, layout.layer.width, layout.layer.height});
        list_->set_scissor(whole(rw, rh));
        list_->draw(3, 1, 0, 0);
    }
    // The statistics are shared under `mutex_`; the lock covers just these two fields and not the
    // recording above.
    std::lock_guard lock(mutex_);
    stats_.image_width = p.width;
    stats_.image_height = p.height;
}

// Works in two passes: the source's edges are drawn into a small grid that is kept between frames,
// then the bars beside the picture are lit from that grid. It runs after the picture pass and
// leaves the frame's target bound with a full scissor.
void GpuPresenter::ambient_light(const GpuImage& p, const CompositionLayout& layout, std::uint32_t s,
                                   const RenderTarget& t, const PresentOptions& o, const CompositionOutput& out) {
    const AmbientSource src = ambient_source(p, layout);
    if (!src.lit || !pipelines_.ambient || !pipelines_.ambient_grid) return;
    const std::vector<ScissorRect> bars = ambient_bars(src.rect, t.width, t.height);
    // With no bars to light, the grid and `ambient_time_` stay untouched, so the next lit frame
    // measures the whole gap as its elapsed time.
    if (bars.empty()) return;
    // Made on first use in the render-target state so that it can be cleared at once. It then
    // moves to the shader state that the barriers below expect at the start of each frame.
    if (!ambient_grid_) {
        ambient_grid_ = new_texture(kAmbientGridWidth, kAmbientGridHeight, Format::r16g16b16a16_float, true,
                                    state::render_target, "ambient grid");
        device_.write_descriptor(rtv_heap_, kAmbientRtv, ambient_grid_);
        device_.write_descriptor(srv_heap_, kAmbientSrv, ambient_grid_);
        const float zero[4] = {0, 0, 0, 0};
        list_->clear_render_target(rtv_heap_, kAmbientRtv, zero);
        list_->barrier(ambient_grid_, state::render_target, state::pixel_shader_resource);
        // A negative time marks a grid without history.
        ambient_time_ = -1.0;
    }
    const double now = frame_seconds();
    // With no earlier frame there is no interval to measure, so a huge one stands in for it.
    // Otherwise it is the time since the grid was last updated, which makes the blend depend on
    // time and not on the frame rate.
    const double dt = ambient_time_ < 0 ? 1e9 : now - ambient_time_;
    ambient_time_ = now;
    const std::uint32_t source_view = src.from_layer ? kFirstLayerSrv + s : s;
    const std::uint64_t block = std::uint64_t(s) * kSlotConstantBytes;

    // Sample the source's edges into the grid, blended over the last frames'.
    write_constants(s, kGridBlock, ambient_grid_constants(src, ambient_blend_weight(dt)));
    list_->barrier(ambient_grid_, state::pixel_shader_resource, state::render_target);
    list_->set_render_target(rtv_heap_, kAmbientRtv);
    list_->set_viewport({0, 0, float(kAmbientGridWidth), float(kAmbientGridHeight)});
    list_->set_scissor(whole(kAmbientGridWidth, kAmbientGridHeight));
    list_->set_pipeline(pipelines_.ambient_grid);
    list_->set_constant_buffer(kConstantsParameter, constant_buffer_, block + kGridBlock);
    list_->set_table(kImageTableParameter, source_view);
    list_->draw(3, 1, 0, 0);
    list_->barrier(ambient_grid_, state::render_target, state::pixel_shader_resource);
    // The grid pass replaced the render target; without this the bars would be drawn into the
    // grid, which has just become a shader resource.
    bind_frame(t);

    // Light the bars from the grid.
    write_constants(s, kAmbientBlock, ambient_draw_constants(src, t.width, t.height, out, o));
    // The viewport stays the whole target and the scissor alone selects a bar, so the bars share
    // one coordinate system and one constant block.
    list_->set_viewport({0, 0, float(t.width), float(t.height)});
    list_->set_pipeline(pipelines_.ambient);
    list_->set_constant_buffer(kConstantsParameter, constant_buffer_, block + kAmbientBlock);
    list_->set_table(kImageTableParameter, kAmbientSrv);
    for (const ScissorRect& b : bars) {
        list_->set_scissor({b.left, b.top, b.right, b.bottom});
        list_->draw(3, 1, 0, 0);
    }
    list_->set_scissor(whole(t.width, t.height));
}

// ---- post-stage composite ----------------------------------------------------

GpuImage GpuPresenter::composite_layer(const GpuImage& p, std::uint32_t s, Slot& slot, const PresentOptions& o) {
    // Draws the layer into the picture at the picture's own size, because the post stage takes a
    // single image. The key names what can change the result without a fresh picture: the two
    // textures, the identity and the HUD opacity.
    const CompositeKey key{p.texture.id, p.layer.id, p.identity, o.hud_opacity};
    // The result keeps the picture's other facts but drops the layer, which is now part of the
    // texture and must not be drawn a second time.
    GpuImage out = p;
    out.format = Format::r16g16b16a16_float;
    out.layer = {};
    out.layer_width = out.layer_height = 0;
    out.layer_aspect = 0.0f;
    // A repeated picture reuses the earlier result when size and key both match. If the HUD
    // opacity changes from 1 to 0.5 while the picture repeats, the key differs and it is drawn
    // again.
    if (!p.fresh && composite_target_ && composite_width_ == p.width && composite_height_ == p.height &&
        composite_key_ == key) {
        out.texture = composite_target_;
        return out;  // unchanged since it was drawn
    }
    composite_key_ = key;
    if (!composite_target_ || composite_width_ != p.width || composite_height_ != p.height) {
        // Earlier frames may still be reading the old target. Retired resources are destroyed in
        // reuse_slot, after the fence of the frame recorded in this slot has passed.
        if (composite_target_) slot.retired.push_back(composite_target_);
        // Cleared before the allocation, so that a throw leaves no target instead of one that is
        // also on the retired list.
        composite_target_ = {};
        composite_target_ = new_texture(p.width, p.height, Format::r16g16b16a16_float, true, state::pixel_shader_resource,
                                        "composite target");
        composite_width_ = p.width;
        composite_height_ = p.height;
    }
    device_.write_descriptor(rtv_heap_, kCompositeRtv, composite_target_);
    // Placed in the picture's pixels, not the window's; the post stage scales picture and layer
    // together afterwards.
    const hud_layout::Rect lr = hud_layout::layer_rect(
        {0, 0, float(p.width), float(p.height)}, {p.layer_width, p.layer_height, p.layer_aspect, p.aspect, p.layer_integer});
    // The texture may be larger than the picture in it, and the texel step has to follow the
    // texture: a picture 1280 wide in a texture 2048 wide gives 1/2048. A size of 0 means that the
    // two are equal.
    const std::uint32_t tw = p.texture_width ? p.texture_width : p.width;
    const std::uint32_t th = p.texture_height ? p.texture_height : p.height;
    Constants pc;
    pc.sizes[0] = pc.sizes[2] = float(p.width);
    pc.sizes[1] = pc.sizes[3] = float(p.height);
    pc.effect[1] = 1;
    pc.extra[0] = float(p.height);
    pc.extra[1] = 1.0f / float(tw);
    pc.extra[2] = 1.0f / float(th);
    write_constants(s, kPictureBlock, pc);
    Constants lc;
    for (int i = 0; i < 4; ++i) lc.uv_rect[i] = p.logo_rect[std::size_t(i)];
    lc.sizes[0] = float(p.layer_width);
    lc.sizes[1] = float(p.layer_height);
    lc.sizes[2] = lr.width;
    lc.sizes[3] = lr.height;
    lc.effect[0] = float(p.layer_filter);
    lc.effect[1] = 1;
    lc.extra[0] = float(p.layer_height);
    lc.extra[1] = 1.0f / float(p.layer_width);
    lc.extra[2] = 1.0f / float(p.layer_height);
    // An opacity is passed on only during play and strictly between 0 and 1. 0.6 in play arrives
    // as 0.6; 0, 1, or 0.6 outside play arrive as 0.
    lc.assist[1][3] = p.hud_in_play && o.hud_opacity > 0 && o.hud_opacity < 1 ? o.hud_opacity : 0.0f;
    write_constants(s, kLayerBlock, lc);
    device_.write_descriptor(srv_heap_, s, p.texture);
    device_.write_descriptor(srv_heap_, kFirstLayerSrv + s, p.layer);

    const std::uint64_t block = std::uint64_t(s) * kSlotConstantBytes;
    list_->barrier(composite_target_, state::pixel_shader_resource, state::render_target);
    list_->set_render_target(rtv_heap_, kCompositeRtv);
    list_->set_pipeline(pipelines_.composite);
    list_->set_table(kImageTableParameter, s);
    list_->set_constant_buffer(kConstantsParameter, constant_buffer_, block + kPictureBlock);
    list_->set_viewport({0, 0, float(p.width), float(p.height)});
    if (p.layer_aspect > 0.1f && p.crop_to_layer)
        list_->set_scissor({static_cast<std::int32_t>(std::floor(lr.x)), static_cast<std::int32_t>(std::floor(lr.y)),
                            static_cast<std::int32_t>(std::ceil(lr.x + lr.width)),
                            static_cast<std::int32_t>(std::ceil(lr.y + lr.height))});
    else
        list_->set_scissor(whole(p.width, p.height));
    list_->draw(3, 1, 0, 0);
    list_->set_pipeline(pipelines_.composite_layer);
    list_->set_table(kImageTableParameter, kFirstLayerSrv + s);
    list_->set_constant_buffer(kConstantsParameter, constant_buffer_, block + kLayerBlock);
    list_->set_viewport({lr.x, lr.y, lr.width, lr.height});
    list_->set_scissor(whole(p.width, p.height));
    list_->draw(3, 1, 0, 0);
    // Back to the resting state, which the early return above depends on when it hands the same
    // texture out again.
    list_->barrier(composite_target_, state::render_target, state::pixel_shader_resource);
    out.texture = composite_target_;
    return out;
}

// ---- HUD-free inputs -------------------------------------------------------

void GpuPresenter::prepare_hud_free(Slot& slot) {
    const bool sdr = output_ == OutputFormat::sdr8;
    // The last test compares whether a UI target exists with whether this output uses one, so a
    // switch between SDR and an HDR output rebuilds the textures even at the same size and format.
    if (hud_free_picture_ && hud_free_width_ == width_ && hud_free_height_ == height_ &&
        hud_free_format_ == back_buffer_format_ && bool(ui_layer_target_) == sdr)
        return;
    if (hud_free_picture_) slot.retired.push_back(hud_free_picture_);
    if (ui_layer_target_) slot.retired.push_back(ui_layer_target_);
    // Both handles are dropped before anything is allocated; the old textures now belong to the
    // slot's retired list.
    hud_free_picture_ = ui_layer_target_ = {};
    // Has the back buffer's size and format, so hud_free_copy can copy into it without a
    // conversion.
    hud_free_picture_ = new_texture(width_, height_, back_buffer_format_, true, kShaderReadable, "hud-free picture");
    device_.write_descriptor(rtv_heap_, kHudFreeRtv, hud_free_picture_);
    if (sdr) {
        ui_layer_target_ = new_texture(width_, height_, Format::r8g8b8a8_unorm, true, kShaderReadable, "UI layer target");
        device_.write_descriptor(rtv_heap_, kUiRtv, ui_layer_target_);
    }
    hud_free_width_ = width_;
    hud_free_height_ = height_;
    hud_free_format_ = back_buffer_format_;
}

// Keeps the picture as it stands before the 2D layer is drawn. Both branches end with the frame's
// target back in the render-target state, since the layer, the menu and possibly a held copy still
// follow.
void GpuPresenter::hud_free_copy(const RenderTarget& t) {
    // In HDR10 the frame is drawn into a linear target of another format, so a plain copy would
    // not match the back buffer. The picture is encoded with the same pipeline that encode_hdr10
    // uses.
    if (output_ == OutputFormat::hdr10) {
        // The picture in the back buffer's encoding: PQ from the linear target.
        list_->barrier(linear_target_, state::render_target, state::pixel_shader_resource);
        list_->barrier(hud_free_picture_, kShaderReadable, state::render_target);
        list_->set_render_target(rtv_heap_, kHudFreeRtv);
        list_->set_viewport({0, 0, float(width_), float(height_)});
        list_->set_scissor(whole(width_, height_));
        list_->set_pipeline(pipelines_.pq_encode);
        list_->set_table(kImageTableParameter, kLinearSrv);
        list_->draw(3, 1, 0, 0);
        list_->barrier(hud_free_picture_, state::render_target, kShaderReadable);
        // The frame continues in the linear target, and encode_hdr10 later names this state as its
        // starting point.
        list_->barrier(linear_target_, state::pixel_shader_resource, state::render_target);
        bind_frame(t);
    } else {
        list_->barrier(t.resource, state::render_target, state::copy_source);
        list_->barrier(hud_free_picture_, kShaderReadable, state::copy_dest);
        list_->copy_texture_region(hud_free_picture_, t.resource, whole(width_, height_));
        list_->barrier(hud_free_picture_, state::copy_dest, kShaderReadable);
        list_->barrier(t.resource, state::copy_source, state::render_target);
    }
    // Marks the texture as belonging to this frame. The capture and the upscale stage look at the
    // flag, because the texture itself outlives the frame.
    hud_free_flags_[0] = true;
}

// Draws the 2D layer alone, with the constants and viewport of the normal layer pass, so that it
// lines up with the HUD-free picture. The caller must have written the layer block and the layer's
// view first.
void GpuPresenter::draw_ui_layer(const GpuImage&, const CompositionLayout& layout, std::uint32_t s,
                                   const RenderTarget& t) {
    list_->barrier(ui_layer_target_, kShaderReadable, state::render_target);
    list_->set_render_target(rtv_heap_, kUiRtv);
    // Transparent, so that pixels the layer does not cover carry no colour and no alpha.
    const float clear[4] = {0, 0, 0, 0};
    list_->clear_render_target(rtv_heap_, kUiRtv, clear);
    list_->set_pipeline(pipelines_.ui_layer);
    list_->set_table(kImageTableParameter, kFirstLayerSrv + s);
    list_->set_constant_buffer(kConstantsParameter, constant_buffer_, std::uint64_t(s) * kSlotConstantBytes + kLayerBlock);
    list_->set_viewport({layout.layer.x, layout.layer.y, layout.layer.width, layout.layer.height});
    list_->set_scissor(whole(t.width, t.height));
    list_->draw(3, 1, 0, 0);
    list_->barrier(ui_layer_target_, state::render_target, kShaderReadable);
    bind_frame(t);
    hud_free_flags_[1] = true;
}

// ---- menu overlay and held picture ----------------------------------------

void GpuPresenter::draw_overlay(const OverlayFrame& f, const RenderTarget& t, Slot& slot, std::uint32_t s) {
    if (f.commands.empty()) return;
    // Written as negated comparisons so that a not-a-number display size is refused as well as
    // zero and negative ones.
    if (f.vertices.empty() || f.indices.empty() || !(f.display_size[0] > 0) || !(f.display_size[1] > 0)) return;
    // `vertices` is a list of bytes. An incomplete vertex at its end is not counted, so an index
    // that names it drops its command.
    const std::size_t vertex_count = f.vertices.size() / sizeof(OverlayVertex);

    // The device draws without index buffers: each command's triangles are
    // expanded into the slot's vertex buffer. Indices outside the lists
    // drop that command instead of reading beyond them.
    struct Run {
        std::uint32_t first = 0, count = 0;
    };
    // One entry per command, in the same order. A dropped command keeps its entry with a count of
    // 0, which the copy and draw loops below skip.
    std::vector<Run> runs(f.commands.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < f.commands.size(); ++i) {
        const OverlayCommand& c = f.commands[i];
        // Added in 64 bits: in 32 bits a first index of 0xFFFFFFFF with 6 elements would wrap to 5
        // and pass.
        if (std::uint64_t(c.first_index) + c.element_count > f.indices.size()) continue;
        bool inside = true;
        for (std::uint32_t k = 0; k < c.element_count && inside; ++k) {
            // Signed, because the vertex offset can move an index below zero: index 2 with offset
            // -3 gives -1 and drops the command.
            const std::int64_t v = std::int64_t(f.indices[c.first_index + k]) + c.vertex_offset;
            inside = v >= 0 && std::uint64_t(v) < vertex_count;
        }
        if (!inside) continue;
        // Runs lie end to end in the vertex buffer. Commands of 6, 3 and 12 elements with the
        // second one dropped start at 0 and 6, and the total is 18.
        runs[i] = {static_cast<std::uint32_t>(total), c.element_count};
        total += c.element_count;
    }
    const std::uint64_t bytes = total * sizeof(OverlayVertex);
    if (bytes == 0) return;
    if (!slot.vertex_buffer || slot.vertex_capacity < bytes) {
        if (slot.vertex_buffer) slot.retired.push_back(slot.vertex_buffer);
        slot.vertex_buffer = {};
        slot.vertices_mapped = nullptr;
        // Recorded with the new buffer, so later frames in this slot reuse it until a menu needs
        // more than this.
        slot.vertex_capacity = overlay_buffer_capacity(bytes);
        slot.vertex_buffer = gpu_step("upload buffer", [&] {
            return device_.create_buffer({slot.vertex_capacity, HeapType::upload, state::generic_read, "overlay vertices"});
        });
    }
    // The mapping is kept with the buffer and taken again only after the buffer is replaced.
    // Writing through it is possible because reuse_slot has waited for the slot's last frame.
    if (!slot.vertices_mapped)
        slot.vertices_mapped = static_cast<std::uint8_t*>(gpu_step("Map", [&] { return device_.map(slot.vertex_buffer); }));
    // Second walk over the commands. The indices were checked above, so each copy stays within
    // both the source list and the sized buffer.
    for (std::size_t i = 0; i < f.commands.size(); ++i) {
        const OverlayCommand& c = f.commands[i];
        for (std::uint32_t k = 0; k < runs[i].count; ++k) {
            const std::size_t v = std::size_t(std::int64_t(f.indices[c.first_index + k]) + c.vertex_offset);
            std::memcpy(slot.vertices_mapped + (std::size_t(runs[i].first) + k) * sizeof(OverlayVertex),
                        f.vertices.data() + v * sizeof(OverlayVertex), sizeof(OverlayVertex));
        }
    }

    // Two blocks with the same projection. The held picture is a copy of the frame's target and
    // already has its encoding, so its block goes without the HDR values that menu colours need.
    Constants overlay, held;
    overlay_projection(f.display_pos, f.display_size, overlay.projection);
    std::memcpy(held.projection, overlay.projection, sizeof held.projection);
    if (output_ != OutputFormat::sdr8) {
        // The levels are given in scRGB units, where 1.0 is 80 nits: a paper white of 200 nits
        // becomes 2.5. Levels below 1 nit count as 1.
        overlay.hdr[0] = 1;
        overlay.hdr[1] = std::max(1.0f, paper_white_nits_) / 80;
        overlay.hdr[2] = std::max(1.0f, peak_nits_) / 80;
        overlay.hdr[3] = srgb_decode_ ? 1.0f : 0.0f;
    }
    write_constants(s, kHeldBlock, held);
    write_constants(s, kOverlayBlock, overlay);
    const std::uint64_t block = std::uint64_t(s) * kSlotConstantBytes;
    list_->set_pipeline(pipelines_.overlay);
    list_->set_constant_buffer(kConstantsParameter, constant_buffer_, block + kOverlayBlock);
    list_->set_viewport({0, 0, float(t.width), float(t.height)});
    list_->set_vertex_buffer(slot.vertex_buffer, 0, static_cast<std::uint32_t>(bytes), kOverlayVertexStride);

    for (std::size_t i = 0; i < f.commands.size(); ++i) {
        const OverlayCommand& c = f.commands[i];
        std::uint32_t view = 0;
        bool held_draw = false;
        if (c.texture_key == kHeldPictureKey) {
            // After a change of output the held copy is still in the old format and encoding, so
            // the command is skipped until a new copy exists.
            if (!held_picture_ || held_format_ != t.format) continue;
            view = kHeldSrv;
            held_draw = true;
        } else if (auto found = overlay_textures_.find(c.texture_key); found != overlay_textures_.end()) {
            view = kFirstOverlaySrv + found->second.descriptor;
        } else {
            OverlayTextureSource* source = overlay_texture_source();
            const Resource texture = source ? source->texture(c.texture_key) : Resource{};
            // A key that is neither held, nor an own texture, nor known to the source draws
            // nothing; the other commands go on.
            if (!texture) continue;
            // The source owns its textures; the table only names them.
            const OverlayDescriptorTable::Resolved r = descriptors_.resolve_external(c.texture_key, texture, frame_index_);
            if (!r.descriptor) continue;  // counted; drawn once a descriptor is free
            if (r.write_view) device_.write_descriptor(srv_heap_, kFirstOverlaySrv + *r.descriptor, texture);
            view = kFirstOverlaySrv + *r.descriptor;
        }
        const std::optional<ScissorRect> sc = overlay_scissor(f, c, t.width, t.height);
        // A command that is clipped away, or that was dropped during the expansion above, records
        // no draw.
        if (!sc || runs[i].count == 0) continue;
        list_->set_scissor({sc->left, sc->top, sc->right, sc->bottom});
        // The held picture's constants apply to this one draw. The overlay block is set again
        // right after it, as the other commands rely on it.
        if (held_draw) list_->set_constant_buffer(kConstantsParameter, constant_buffer_, block + kHeldBlock);
        list_->set_table(kImageTableParameter, view);
        list_->draw(runs[i].count, 1, runs[i].first, 0);
        if (held_draw) list_->set_constant_buffer(kConstantsParameter, constant_buffer_, block + kOverlayBlock);
    }
}

// Copies the composed frame once for each new value of the request counter, and publishes that
// value as ready. It runs before the menu is drawn, so the copy holds no menu. A resize without a
// new request leaves the old copy in place.
void GpuPresenter::hold_picture(const RenderTarget& t, Slot& slot) {
    const std::uint64_t request = picture::hold_request.load();
    if (request == held_request_) return;
    if (!held_picture_ || held_width_ != t.width || held_height_ != t.height || held_format_ != t.format) {
        // Withdrawn before the texture is replaced, so nobody takes the old ready number for the
        // new, still empty texture.
        picture::hold_ready.store(0);
        if (held_picture_) slot.retired.push_back(held_picture_);
        held_picture_ = new_texture(t.width, t.height, t.format, false, state::pixel_shader_resource, "held picture");
        device_.write_descriptor(srv_heap_, kHeldSrv, held_picture_);
        held_width_ = t.width;
        held_height_ = t.height;
        held_format_ = t.format;
    }
    list_->barrier(t.resource, state::render_target, state::copy_source);
    list_->barrier(held_picture_, state::pixel_shader_resource, state::copy_dest);
    list_->copy_texture_region(held_picture_, t.resource, whole(t.width, t.height));
    list_->barrier(held_picture_, state::copy_dest, state::pixel_shader_resource);
    list_->barrier(t.resource, state::copy_source, state::render_target);
    held_request_ = request;
    // Published once the copy is recorded, not when it has run. Draws recorded later follow it on
    // the GPU, so they see the finished copy.
    picture::hold_ready.store(request);
}

// ---- captures and dumps ----------------------------------------------------

Resource GpuPresenter::capture_copy(Resource back, Footprint& fp, const char* step) {
    // Records a copy of the finished frame into a new read-back buffer that the caller owns. The
    // bytes are there only after the frame's fence has passed, which finish_capture waits for.
    fp = place_footprint(0, back_buffer_format_, width_, height_);
    const Resource buffer = gpu_step(step, [&] {
        return device_.create_buffer({fp.total, HeapType::readback, state::copy_dest, step});
    });
    // Starts from the render-target state and ends in the present state, so nothing may be drawn
    // into the back buffer after this call.
    list_->barrier(back, state::render_target, state::copy_source);
    list_->copy_texture_to_buffer(buffer, 0, fp.row_pitch, back);
    list_->barrier(back, state::copy_source, state::present);
    return buffer;
}

// Runs after submit_frame, when `fence_value_` is the value of the frame that holds the copies. It
// waits for the GPU, writes the files, destroys the buffers and then reports the result to whoever
// waits for the capture.
void GpuPresenter::finish_capture(const std::string& path, Resource buffer, const Footprint& fp, Resource hud_free,
                                    Resource ui) {
    bool ok = false;
    std::string error;
    auto release = [&] {
        for (Resource r : {buffer, hud_free, ui})
            if (r) device_.destroy(r);
    };
    try {
        // Mapping before this fence would read a buffer that the GPU has not filled yet.
        wait_for(fence_value_);
        const auto* data = static_cast<const std::uint8_t*>(device_.map(buffer));
        if (data) {
            std::vector<std::uint8_t> turned;
            const CapturedPixels pixels =
                in_rgba_order({data, fp.width, fp.height, fp.row_pitch, back_buffer_format_}, turned);
            ok = write_guarded_file(path, kCaptureRole, guard_,
                                    capture_file_bytes(path, pixels, output_, paper_white_nits_), &error);
        }
        if (hud_free && ui) {
            // The HUD separation beside the capture; these do not change the result.
            const std::pair<Resource, const char*> files[] = {
                {hud_free, ".hudless.rgba"}, {ui, ".ui.rgba"}, {buffer, ".back.rgba"}};
            for (const auto& [resource, suffix] : files) {
                const auto* bytes = static_cast<const std::uint8_t*>(device_.map(resource));
                if (!bytes) continue;
                std::vector<std::uint8_t> turned;
                // The UI layer target is made as RGBA, while the other two follow the back buffer,
                // so a blue-first window needs its channels turned for those two alone.
                const Format format = resource == ui ? Format::r8g8b8a8_unorm : back_buffer_format_;
                write_guarded_file(hud_free_file_name(path, frame_index_, suffix), kCaptureRole, guard_,
                                   rgba_file_bytes(in_rgba_order({bytes, fp.width, fp.height, fp.row_pitch, format}, turned)));
            }
        }
    } catch (...) {
        // The buffers belong to this call, so they are destroyed on a failed wait, mapping or
        // write as well, and the exception then goes on to the caller.
        release();
        throw;
    }
    release();
    if (!ok && !error.empty()) std::fprintf(stderr, "presenter: capture %s not written: %s\n", path.c_str(), error.c_str());
    {
        // The result is set under the lock before the notification, so a waiter that wakes up sees
        // a complete result.
        std::lock_guard lock(mutex_);
        capture_done_ = true;
        capture_ok_ = ok;
        capture_path_.clear();
    }
    capture_cv_.notify_all();
}

void GpuPresenter::open_frame_dump() {
    if (dump_tried_ || env_.dump_path.empty()) return;
    // Set before the attempt, so a refused path is reported once instead of on each frame.
    dump_tried_ = true;
    try {
        dump_ = std::make_unique<FrameDump>(env_.dump_path, env_.dump_scale, guard_);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "presenter: no frame dump: %s\n", e.what());
    }
}

// Gives the fence values that have passed since the last call the present time. The time is when
// the presenter noticed, so it can be later than the GPU's real finish. It does nothing without a
// trace, which keeps the list from growing.
void GpuPresenter::note_fence_times() {
    if (env_.trace_path.empty()) return;
    const std::uint64_t done = device_.completed_value(fence_);
    if (done <= fence_seen_) return;
    const double now = steady_seconds();
    // Indexed directly by fence value, which is how a trace row's `gpu_done` finds its time.
    if (fence_times_.size() <= done) fence_times_.resize(done + 1, 0.0);
    // Values that passed together share one time: with 10 seen and 12 done, both 11 and 12 get
    // `now`.
    for (std::uint64_t v = fence_seen_ + 1; v <= done; ++v) fence_times_[v] = now;
    fence_seen_ = done;
}

// ---- the frame -------------------------------------------------------------

void GpuPresenter::read_slot_timestamps(std::uint32_t s) {
    // Takes the row out of the slot so that the same times are not read twice; -1 means that the
    // slot's last frame recorded none. The caller must have waited for the slot's fence.
    const std::int64_t row = std::exchange(slot_trace_row_[s], -1);
    if (row < 0 || !timestamp_readback_) return;
    const auto* words = static_cast<const std::uint8_t*>(device_.map(timestamp_readback_));
    std::uint64_t t[4];
    // Four marks of 8 bytes make 32 bytes per slot, so slot 2 starts at byte 64.
    std::memcpy(t, words + 32ull * s, sizeof t);
    // Times that cannot be used leave the row as it is. The row test also covers runs that time
    // frames for the pixel trace but add no trace rows.
    if (static_cast<std::size_t>(row) >= trace_rows_.size() || timestamp_frequency_ == 0 || t[3] <= t[0]) return;
    const double to_ms = 1000.0 / double(timestamp_frequency_);
    // Ticks to milliseconds: 25000 ticks at 10 MHz are 2.5 ms. Marks in the wrong order give -1
    // instead of a huge unsigned difference.
    auto span = [&](std::uint64_t from, std::uint64_t to) { return to < from ? -1.0 : double(to - from) * to_ms; };
    TraceRow& r = trace_rows_[static_cast<std::size_t>(row)];
    r.list_gpu_ms = span(t[0], t[3]);
    r.source_gpu_ms = span(t[0], t[1]);
    r.upscale_gpu_ms = span(t[1], t[2]);
    r.post_gpu_ms = span(t[2], t[3]);
}

// The heap and its read-back buffer are made on the first timed frame and shared by the slots. A
// failure is remembered, so it is not tried again and frames go on without times.
void GpuPresenter::begin_slot_timestamps(std::uint32_t s) {
    if (!timestamp_heap_ && !timing_failed_) {
        try {
            timestamp_heap_ = device_.create_timestamp_heap(4 * kSlotCount);
            timestamp_readback_ =
                device_.create_buffer({32ull * kSlotCount, HeapType::readback, state::copy_dest, "timestamp read-back"});
            timestamp_frequency_ = device_.info().timestamp_frequency;
        } catch (const std::exception&) {
            // Timing is a diagnostic: without timestamps the trace has none.
            if (timestamp_readback_) device_.destroy(timestamp_readback_);
            timestamp_readback_ = {};
            timestamp_heap_ = {};
            timing_failed_ = true;
        }
    }
    write_slot_timestamp(s, 0);
}

// Four queries per slot: mark 2 of slot 1 is query 6. Without a heap this does nothing, so callers
// need not test for one.
void GpuPresenter::write_slot_timestamp(std::uint32_t s, std::uint32_t mark) {
    if (timestamp_heap_) list_->write_timestamp(timestamp_heap_, 4 * s + mark);
}

// Copies the options under the lock, so the whole frame works with one consistent set while others
// may change them. A `sync` of 0 asks for vsync.
bool GpuPresenter::render_and_present() {
    PresentOptions options;
    {
        std::lock_guard lock(mutex_);
        options = options_;
    }
    return render_and_present(options, options.sync == 0);
}

// Records, submits and shows one frame; the steps share their results through `f` and depend on
// this order. The return value tells whether there was a picture to show, not whether the window
// accepted it.
bool GpuPresenter::render_and_present(const PresentOptions& options, bool vsync) {
    // Without back buffers or with an empty window there is nothing to draw into, and the frame is
    // not counted.
    if (back_buffer_count_ == 0 || width_ == 0 || height_ == 0) return false;
    device_provider().begin_frame(static_cast<std::uint32_t>(frame_index_));
    FrameWork f(options, vsync);
    f.timing = !env_.trace_path.empty() || env_.trace_pixels;
    f.ft = frame_time(options, vsync);
    f.s = static_cast<std::uint32_t>(frame_index_ % kSlotCount);
    f.slot = &slots_[f.s];
    // Comes before anything that writes to the slot's memory or records commands: it waits for the
    // slot's previous frame and resets the list.
    reuse_slot(f);
    upload_offset_ = 0;
    size_frame_uploads(*f.slot, f.mapped);
    select_picture(f);
    device_provider().marker(static_cast<FrameMarker>(1));
    device_provider().marker(static_cast<FrameMarker>(2));
    bind_render_target(f);
    upscale_picture(f);
    // Mark 1 falls after picture selection and upscale, mark 2 after the composition. What follows
    // up to mark 3 is the overlay, the HDR10 encoding and the read-back copies.
    if (f.timing) write_slot_timestamp(f.s, 1);
    compose_frame(f);
    if (f.timing) write_slot_timestamp(f.s, 2);
    // Before the overlay is drawn, so that descriptors due for release can serve the textures it
    // is about to name.
    descriptors_.release_due(frame_index_);
    draw_menu_overlay(f);
    // After the menu, because in HDR10 the menu is drawn into the linear target and has to be
    // encoded together with the picture.
    encode_hdr10(f);
    copy_finished_back_buffer(f);
    end_recording(f);
    submit_frame(f);
    present_frame(f);
    count_frame(f);
    finish_frame_files(f);
    return note_frame_statistics(f);
}

// Predicts the display time as one frame period from now; with a period of 1/60 s that is about
// 16.7 ms ahead. The scene, the upscaler and the post stage all get this same record.
FrameTime GpuPresenter::frame_time(const PresentOptions& options, bool vsync) const {
    FrameTime ft;
    ft.frame = frame_index_;
    ft.refresh_hz = refresh_hz_;
    ft.vsync = vsync;
    ft.period = frame_period({refresh_hz_, vsync, false, options.frame_cap, smoothed_interval_});
    ft.display_time = frame_seconds() + ft.period;
    return ft;
}

// Makes the slot free for a new frame. The wait comes first because everything after it reads,
// destroys or overwrites what the slot's last frame was using.
void GpuPresenter::reuse_slot(FrameWork& f) {
    Slot& slot = *f.slot;
    const double wait_start = steady_seconds();
    wait_for(slot.fence_value);
    f.slot_wait_ms = (steady_seconds() - wait_start) * 1000.0;
    // Before begin_slot_timestamps below, which starts the slot's next set of marks.
    if (f.timing) read_slot_timestamps(f.s);
    note_fence_times();
    finish_strip(strips_[f.s]);
    // The slot's previous frame was the last that could use these; its fence has passed, and with
    // it those of the frames submitted before it.
    for (Resource r : slot.retired) device_.destroy(r);
    slot.retired.clear();
    list_ = slot.allocator.get();
    // From here `list_` is the slot's open list, until submit_frame closes it and clears the
    // pointer.
    gpu_step("list Reset", [&] { list_->reset(); return 0; });
    if (f.timing) begin_slot_timestamps(f.s);
}

void GpuPresenter::select_picture(FrameWork& f) {
    // The scene when its source has one, else the arcade.
    Slot& slot = *f.slot;
    f.scene = scene_source();
    if (f.scene) {
        GpuImage request;
        request.output_width = width_;
        request.output_height = height_;
        request.upscaler = upscale_stage();
        request.frame_generation_swap_chain = swap_chain_kind_ == SwapChainKind::fsr_frame_generation;
        request.keeps_window_live = swap_chain_ != nullptr;
        // The source fills in `request` itself, and it becomes the frame's picture only on
        // success. On false the partly filled record is dropped and the arcade is asked.
        if (f.scene->image_for(f.ft, list_, request)) {
            f.picture = request;
            f.shown = true;
            source_a_width_ = f.picture.source_width;
            source_a_height_ = f.picture.source_height;
            GpuImage scratch;
            source_a(slot, upload_offset_, f.mapped, scratch);  // the arcade source is consumed all the same
            // Stored again so that the scene's source size, and not one left by the call above,
            // reaches compose_layout.
            source_a_width_ = f.picture.source_width;
            source_a_height_ = f.picture.source_height;
            // A picture that is not live is shown but not counted as the scene's: `from_b` stays
            // false, which also rules out the HUD-free pass for it.
            if (!f.picture.not_live) {
                picture::shown_state.store(picture::state.load());
                picture::shown_b.fetch_add(1);
                f.from_b = true;
            }
        }
    }
    if (!f.shown) {
        picture::b_suppresses_a.store(false);
        f.shown = source_a(slot, upload_offset_, f.mapped, f.picture);
    }
}

// Chooses what the passes draw into: the linear target for HDR10, else the back buffer itself. The
// chosen resource enters the render-target state here.
void GpuPresenter::bind_render_target(FrameWork& f) {
    Slot& slot = *f.slot;
    f.record_start = steady_seconds();
    // The presenter's own back buffer is the default; acquire_window_image replaces it and its
    // view when the window gives an image.
    f.index = static_cast<std::uint32_t>(frame_index_ % back_buffer_count_);
    f.back = back_buffers_[f.index];
    f.back_rtv = f.index;
    acquire_window_image(f);
    f.hdr10 = output_ == OutputFormat::hdr10;
    RenderTarget& target = f.target;
    target.rtv_heap = rtv_heap_;
    target.width = width_;
    target.height = height_;
    if (f.hdr10) {
        if (!linear_target_ || linear_width_ != width_ || linear_height_ != height_) {
            if (linear_target_) slot.retired.push_back(linear_target_);
            linear_target_ = new_texture(width_, height_, Format::r16g16b16a16_float, true, state::pixel_shader_resource,
                                         "HDR linear target");
            linear_width_ = width_;
            linear_height_ = height_;
            device_.write_descriptor(rtv_heap_, kLinearRtv, linear_target_);
            device_.write_descriptor(srv_heap_, kLinearSrv, linear_target_);
        }
        // In HDR10 the back buffer is left in the present state; encode_hdr10 makes its barrier
        // from there.
        list_->barrier(linear_target_, state::pixel_shader_resource, state::render_target);
        target.resource = linear_target_;
        target.rtv_slot = kLinearRtv;
        target.format = Format::r16g16b16a16_float;
        target.colour_space = 1;
    } else {
        list_->barrier(f.back, state::present, state::render_target);
        target.resource = f.back;
        target.rtv_slot = f.back_rtv;
        target.format = back_buffer_format_;
        // 1 stands for the linear outputs, scRGB and the HDR10 linear target, and 0 for SDR.
        target.colour_space = output_ == OutputFormat::scrgb ? 1 : 0;
    }
}

void GpuPresenter::acquire_window_image(FrameWork& f) {
    // With a bench value of 4 and no vsync, frames 0, 4, 8 and so on are presented and the others
    // are just rendered. Values 0 and 1 present each frame, as does vsync.
    f.presents = swap_chain_ && (env_.bench < 2 || f.vsync || frame_index_ % env_.bench == 0);
    if (!f.presents || !window_images_) return;
    // Before the frame's passes are recorded: the list waits for the image
    // when it runs. An out-of-date window, or one resized before the
    // presenter followed, gives none; the frame then takes its own back
    // buffer and the copy (which scales it to the window).
    const Resource image = gpu_step("AcquireNextImage", [&] {
        return swap_chain_->acquire(*list_, width_, height_, f.vsync ? 1 : 0, present_tears(f.vsync),
                                    present_timeout_ms_);
    });
    if (!image) return;
    gpu_step("window image view", [&] { device_.write_descriptor(rtv_heap_, kWindowImageRtv, image); return 0; });
    f.back = image;
    f.back_rtv = kWindowImageRtv;
    // Tells present_frame to show the acquired image instead of copying a back buffer into the
    // window.
    f.into_window = true;
}

// Replaces the picture with the upscaler's result. That result is a new record, so what must
// survive the upscale is copied by hand below; a new layer field that the composition reads has to
// be added there too.
void GpuPresenter::upscale_picture(FrameWork& f) {
    if (!f.shown) return;
    UpscaleStage* upscale = upscale_stage();
    if (!upscale) return;
    // The layer block and the scene's facts stay those of the input picture.
    const GpuImage& picture = f.picture;
    GpuImage up = upscale->evaluate(f.ft, list_, picture);
    up.layer = picture.layer;
    up.layer_width = picture.layer_width;
    up.layer_height = picture.layer_height;
    up.layer_filter = picture.layer_filter;
    up.layer_integer = picture.layer_integer;
    up.layer_aspect = picture.layer_aspect;
    up.crop_to_layer = picture.crop_to_layer;
    up.hud_in_play = picture.hud_in_play;
    up.logo_rect = picture.logo_rect;
    up.scene = picture.scene;
    // Last, because `picture` refers to this same record and the copies above still read the input
    // from it.
    f.picture = up;
}

// Draws everything below the menu into the target. It needs the target chosen by
// bind_render_target and the upscaled picture.
void GpuPresenter::compose_frame(FrameWork& f) {
    Slot& slot = *f.slot;
    const RenderTarget& target = f.target;
    const PresentOptions& options = f.options;
    DeviceProvider& provider = device_provider();
    // Cleared per frame, so textures kept from an earlier frame are not taken for this one's.
    hud_free_flags_ = {false, false};
    PostStage* post = post_stage();
    bind_frame(target);
    // The separation is made for a live scene picture drawn by the built-in composition with no
    // menu over it, and only when the test hook or frame generation asks for it.
    hud_free_frame_ = !post && f.shown && f.scene && !f.picture.not_live && f.from_b &&
                      !(overlay_ && !overlay_->empty()) && (env_.test_hudfree || provider.frame_generation_requested());
    if (hud_free_frame_) {
        prepare_hud_free(slot);
        bind_frame(target);
    }
    const float black[4] = {0, 0, 0, 1};
    // Done even with nothing to show, so such a frame is black and not the buffer's old content.
    // It also supplies the borders around a smaller picture.
    list_->clear_render_target(rtv_heap_, target.rtv_slot, black);
    if (!f.shown) return;
    if (post) {
        post_stage_frame(f, *post);
    } else {
        builtin_post(f.picture, f.s, target, options);
    }
    // Before the menu overlay, so that the held picture can later be drawn beneath a menu without
    // containing one.
    hold_picture(target, slot);
}

void GpuPresenter::post_stage_frame(FrameWork& f, PostStage& post) {
    const RenderTarget& target = f.target;
    const PresentOptions& options = f.options;
    GpuImage& picture = f.picture;
    // If either composite pipeline is absent, the picture goes to the stage with its layer still
    // separate.
    if (picture.layer && picture.layer_width && picture.layer_height && pipelines_.composite &&
        pipelines_.composite_layer) {
        picture = composite_layer(picture, f.s, *f.slot, options);
        bind_frame(target);
    }
    RenderTarget rt = target;
    // A gamma of zero or less counts as 1, which leaves the stage a usable value.
    rt.gamma = options.gamma > 0 ? options.gamma : 1.0f;
    rt.saturation = options.saturation;
    rt.brightness = options.brightness;
    rt.contrast = options.contrast;
    rt.sharpness = options.sharpness;
    rt.colour_assist = options.colour_assist;
    rt.assist_matrix = options.assist_matrix;
    rt.integer_scale = options.integer_scale;
    rt.stretch = options.stretch;
    if (picture.width && picture.height) {
        // Where the post stage draws the picture, by the stage's own rule.
        const float a = picture.aspect > 0 ? picture.aspect : float(picture.width) / float(picture.height);
        const std::array<float, 4> r =
            place_picture({a, picture.height, options.integer_scale, options.stretch}, width_, height_);
        // `r` holds left, top, right and bottom, so the size is the difference: 240, 0, 1680, 1080
        // reports a rectangle of 1440 by 1080 at 240, 0.
        device_provider().picture_rect(static_cast<std::uint32_t>(r[0]), static_cast<std::uint32_t>(r[1]),
                                       static_cast<std::uint32_t>(r[2] - r[0]), static_cast<std::uint32_t>(r[3] - r[1]));
    }
    // The first picture is null when it is a repeat, which lets the stage tell a new picture from
    // one shown again; the second is passed in both cases.
    post.frame(f.ft, list_, picture.fresh ? &picture : nullptr, picture, rt);
    // The stage may have bound its own heap, signature and target, while the menu overlay expects
    // the frame's.
    bind_frame(target);
}

void GpuPresenter::draw_menu_overlay(FrameWork& f) {
    Slot& slot = *f.slot;
    // The source steps on every frame, not only while the interface draws:
    // a picture it makes (the select screen's heroes) must stay ready for
    // the frames in which no menu or title is up.
    if (OverlayTextureSource* source = overlay_texture_source()) {
        source->frame(width_, height_);
        // The source records into the same list and may change the bindings that the overlay draws
        // need.
        bind_frame(f.target);
    }
    if (overlay_ && !overlay_->empty()) {
        draw_overlay(*overlay_, f.target, slot, f.s);
    } else if (env_.hold_test && f.shown) {
        // The hold test runs in cycles: frame 0 asks for a held picture, the next frame's
        // composition copies it, and the following frames draw it over the live one. It draws only
        // when the ready number is the test's own request.
        const auto n = static_cast<std::uint32_t>(frame_index_ % kHoldTestCycle);
        if (n == 0) {
            // fetch_add returns the value before the step, so adding 1 gives the number of this
            // request.
            hold_test_request_ = picture::hold_request.fetch_add(1) + 1;
        } else if (n <= kHoldTestFrames && hold_test_request_ != 0 && picture::hold_ready.load() == hold_test_request_) {
            draw_overlay(hold_test_overlay(n, width_, height_), f.target, slot, f.s);
        }
    }
}

// Converts the finished linear frame, menu included, into the back buffer. Afterwards the back
// buffer is in the render-target state, as it is for the other outputs, and the linear target in
// the state in which the next frame expects it.
void GpuPresenter::encode_hdr10(FrameWork& f) {
    if (!f.hdr10) return;
    list_->barrier(linear_target_, state::render_target, state::pixel_shader_resource);
    list_->barrier(f.back, state::present, state::render_target);
    list_->set_render_target(rtv_heap_, f.back_rtv);
    list_->set_pipeline(pipelines_.pq_encode);
    list_->set_viewport({0, 0, float(width_), float(height_)});
    list_->set_scissor(whole(width_, height_));
    list_->set_table(kImageTableParameter, kLinearSrv);
    list_->set_constant_buffer(kConstantsParameter, constant_buffer_, std::uint64_t(f.s) * kSlotConstantBytes);
    list_->draw(3, 1, 0, 0);
}

void GpuPresenter::copy_finished_back_buffer(FrameWork& f) {
    // A capture, else a dump, else a strip; then the move to present.
    Slot& slot = *f.slot;
    const Resource back = f.back;
    {
        // The path is copied under the lock, so a request made later in the frame waits for the
        // next one.
        std::lock_guard lock(mutex_);
        if (!capture_done_) f.capture_path = capture_path_;
    }
    open_frame_dump();
    if (f.into_window && read_back_wanted_) record_read_back(back);
    // The dump stream and the HUD-free files hold 8-bit RGBA, so they are left out for scRGB and
    // HDR10 back buffers.
    const bool eight_bit = back_buffer_format_ == Format::r8g8b8a8_unorm || back_buffer_format_ == Format::b8g8r8a8_unorm;
    if (!f.capture_path.empty()) {
        f.capture_buffer = capture_copy(back, f.capture_footprint, "capture buffer");
        // Both flags must be set, which proves that both textures were drawn in this very frame.
        if (env_.test_hudfree && hud_free_flags_[0] && hud_free_flags_[1] && hud_free_picture_ && ui_layer_target_ &&
            eight_bit) {
            for (auto [texture, out] :
                 {std::pair{hud_free_picture_, &f.hud_free_buffer}, std::pair{ui_layer_target_, &f.ui_buffer}}) {
                *out = gpu_step("hud-free capture buffer", [&] {
                    // The capture's footprint fits these textures too: they have the window's size
                    // and, with an 8-bit back buffer, the same four bytes per pixel.
                    return device_.create_buffer({f.capture_footprint.total, HeapType::readback, state::copy_dest,
                                                  "hud-free capture buffer"});
                });
                list_->barrier(texture, kShaderReadable, state::copy_source);
                list_->copy_texture_to_buffer(*out, 0, f.capture_footprint.row_pitch, texture);
                list_->barrier(texture, state::copy_source, kShaderReadable);
            }
        }
    } else if (dump_ && eight_bit) {
        const Footprint fp = place_footprint(0, back_buffer_format_, width_, height_);
        // A single buffer serves the dumps and is replaced only when the frame no longer fits.
        // That works because finish_frame_files waits for the GPU and reads it before the next
        // frame is recorded.
        if (!dump_buffer_ || dump_capacity_ < fp.total) {
            if (dump_buffer_) slot.retired.push_back(dump_buffer_);
            dump_buffer_ = {};
            dump_buffer_ = gpu_step("dump buffer", [&] {
                return device_.create_buffer({fp.total, HeapType::readback, state::copy_dest, "dump buffer"});
            });
            dump_capacity_ = fp.total;
        }
        list_->barrier(back, state::render_target, state::copy_source);
        list_->copy_texture_to_buffer(dump_buffer_, 0, fp.row_pitch, back);
        list_->barrier(back, state::copy_source, state::present);
        f.dump_pending = true;
    } else if (env_.trace_pixels) {
        record_strip(strips_[f.s], back);
    } else {
        list_->barrier(back, state::render_target, state::present);
    }
}

void GpuPresenter::end_recording(FrameWork& f) {
    // The source is told of the frame's end even when its picture was not used. The flag also
    // covers a shown picture that is not live, which `from_b` leaves out.
    if (f.scene) f.scene->end_frame(list_, f.from_b || (f.shown && f.picture.not_live));
    f.cpu_present_ms = f.timing ? (steady_seconds() - f.record_start) * 1000.0 : -1.0;
    if (f.timing && timestamp_heap_) {
        // The last mark has to be recorded before the resolve that copies the slot's four times
        // out.
        write_slot_timestamp(f.s, 3);
        list_->resolve_timestamps(timestamp_heap_, 4 * f.s, 4, timestamp_readback_, 32ull * f.s);
        // The size before count_frame adds this frame's row is that row's index. The times are
        // filled in when the slot comes round again.
        slot_trace_row_[f.s] = static_cast<std::int64_t>(trace_rows_.size());
    }
    if (UpscaleStage* upscale = upscale_stage()) {
        FrameUiInputs ui;
        ui.list = list_;
        // Without a copy made in this frame the inputs keep their defaults, so the stage is not
        // handed textures from an earlier frame.
        if (hud_free_flags_[0]) {
            ui.hud_free = hud_free_picture_;
            ui.ui = hud_free_flags_[1] ? ui_layer_target_ : Resource{};
            ui.format = back_buffer_format_;
            ui.frame = frame_index_;
        }
        upscale->set_frame_ui(ui);
    }
}

// Closes and runs the list, then signals its fence value. The order matters: a value signalled
// before the list would let a wait end while the GPU is still working.
void GpuPresenter::submit_frame(FrameWork& f) {
    DeviceProvider& provider = device_provider();
    // Frame generation pauses while an interface overlay is shown.
    provider.frame_conditions(overlay_ && !overlay_->empty());
    // While the list is still open, so the provider can add commands of its own.
    provider.before_execute(*list_);
    gpu_step("list Close", [&] { list_->close(); return 0; });
    gpu_step("ExecuteCommandLists", [&] { device_.execute(*list_); return 0; });
    ++fence_value_;
    gpu_step("Signal", [&] { device_.signal(fence_, fence_value_); return 0; });
    // reuse_slot waits for this value before the slot's memory and list are used again.
    f.slot->fence_value = fence_value_;
    provider.marker(static_cast<FrameMarker>(3));
    provider.marker(static_cast<FrameMarker>(4));
    // The list is closed; reuse_slot of the next frame sets the pointer again.
    list_ = nullptr;
}

// Runs after submission, as the image shown must already have its drawing queued. `submit` and
// `done` are taken around it and so include the time that Present blocks.
void GpuPresenter::present_frame(FrameWork& f) {
    f.submit = steady_seconds();
    // The flag is cleared here, so a wait that was put off until after submission happens once.
    if (wait_latency_late_) {
        wait_latency_late_ = false;
        if (swap_chain_) wait_on_latency(exclusive_active_ ? 100 : 40);
    }
    const bool vsync = f.vsync;
    if (f.presents) {
        // Interval 1 waits for the vertical blank (vsync); 0 does not, and
        // may tear where tearing is supported outside exclusive fullscreen.
        // A frame drawn into the window's image shows that image; any other
        // is copied into the window.
        const PresentResult r = gpu_step("Present", [&] {
            return f.into_window ? swap_chain_->present_acquired(present_timeout_ms_)
                                 : swap_chain_->present(f.back, vsync ? 1 : 0, present_tears(vsync), present_timeout_ms_);
        });
        if (f.into_window) ++frames_into_window_;
        if (r == PresentResult::out_of_date) ++out_of_date_presents_;
        // The two sources use separate bits, so the first image of each is reported once,
        // whichever comes first.
        const std::uint32_t shown_source = f.from_b ? 2 : f.shown ? 1 : 0;
        if (env_.boot_probe && shown_source != 0 && !(first_images_reported_ & shown_source)) {
            first_images_reported_ |= shown_source;
            std::fprintf(stderr, "Timing: presenter showed the first %s image%c",
                         shown_source == 2 ? "scene (source B)" : "arcade (source A)", '\n');
        }
    }
    // Taken on frames that are not presented as well, so their trace rows have an end time too.
    f.done = steady_seconds();
    device_provider().marker(static_cast<FrameMarker>(5));
}

// Moves on to the next frame number. It must come after submission and presentation, which still
// use `frame_index_` for this frame; later steps find the old number in `f.frame`.
void GpuPresenter::count_frame(FrameWork& f) {
    f.frame = frame_index_;
    ++frame_index_;
    if (env_.trace_pixels) trace_pixel_rows_.push_back(-1);
    if (env_.trace_path.empty()) return;
    TraceRow row;
    row.frame = f.frame;
    row.wake = wake_seconds_;
    row.submit = f.submit;
    row.done = f.done;
    row.fresh = f.shown && f.picture.fresh;
    row.from_b = f.from_b;
    row.vsync = f.vsync;
    // A fence value, not a time: the time is looked up under it in `fence_times_` once the GPU has
    // passed it.
    row.gpu_done = fence_value_;
    row.slot_wait_ms = f.slot_wait_ms;
    row.cpu_present_ms = f.cpu_present_ms;
    trace_rows_.push_back(row);
}

void GpuPresenter::finish_frame_files(FrameWork& f) {
    if (f.capture_buffer)
        finish_capture(f.capture_path, f.capture_buffer, f.capture_footprint, f.hud_free_buffer, f.ui_buffer);
    if (!f.dump_pending) return;
    // Holds the CPU until this frame is finished, so the mapped bytes are complete and the shared
    // dump buffer is free for the next frame.
    wait_for(fence_value_);
    const Footprint fp = place_footprint(0, back_buffer_format_, width_, height_);
    if (const auto* data = static_cast<const std::uint8_t*>(device_.map(dump_buffer_))) {
        DumpRecordInfo info;
        info.frame = static_cast<std::uint32_t>(f.frame);
        info.time = steady_seconds();
        info.state = picture::state.load();
        info.field = picture::field.load();
        info.fresh = f.shown && f.picture.fresh;
        // A black frame without a picture is recorded with identity 0 and as not fresh.
        info.identity = f.shown ? f.picture.identity : 0;
        std::vector<std::uint8_t> turned;
        dump_->append(info, in_rgba_order({data, fp.width, fp.height, fp.row_pitch, back_buffer_format_}, turned));
    }
}

// Counts the frame under the lock that guards the statistics. A frame without a picture counts as
// a repeat, and the result is what render_and_present returns.
bool GpuPresenter::note_frame_statistics(const FrameWork& f) {
    std::lock_guard lock(mutex_);
    ++stats_.presents;
    if (f.shown && f.picture.fresh)
        ++stats_.new_images;
    else
        ++stats_.repeats;
    return f.shown;
}

}  // namespace qel::gpu
