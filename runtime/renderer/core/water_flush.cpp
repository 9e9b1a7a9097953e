// The renderer's side of the water pass: the queued water draws are kept as
// records that the pass's lists name, and the pass submits them (and its
// resolve) through the renderer's draw submission.
#include <algorithm>

#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

namespace {

// First slot of the four consecutive ones that submit_resolve hands over as a single table; their
// order in Srv has to match t3 to t6.
constexpr std::uint32_t kWaterResolveTable = slot(Srv::water_depth_copy);

// Any value other than 0 and 1 gives the solid list, so callers check the range 0 to 2 first.
surfaces::WaterList water_list(int which) {
    return which == 0 ? surfaces::WaterList::main
                      : which == 1 ? surfaces::WaterList::second : surfaces::WaterList::solid;
}

// Lets the water pass call back into the renderer that owns it. It keeps only a reference, and
// flush_water makes it once and reuses it for later flushes.
class RendererWaterHost final : public surfaces::WaterHost {
public:
    explicit RendererWaterHost(SceneRenderer::Impl& r) : r_(r) {}

    // A traced frame's water waits until the lighting was laid over the picture.
    bool lighting_pending() override { return r_.rt_active && !r_.rt_apply_state.applied; }
    void copy_destination(gpu::CommandList&) override { r_.copy_destination(); }
    // The static vertices are bound through the sink, so the remembered buffer is reset to -1
    // rather than left naming an earlier one.
    void bind_vertex_buffer(gpu::CommandList&) override {
        r_.bound_vb = -1;
        r_.sink->bind_static_vertices();
    }
    bool submit(gpu::CommandList&, const surfaces::WaterBatch& batch, gpu::Pipeline pipeline,
                std::uint32_t frame_flag) override {
        // batch.draw is the position queue_water stored, so water_draws must keep its order until
        // the lists are flushed; at() throws on an index past its end.
        const WaterDraw& d = r_.water_draws.at(batch.draw);
        RequestModes modes;
        modes.pipeline = pipeline;
        return r_.submitter->submit(d.state, d.constants, d.has_texture ? &d.texture : nullptr,
                                    d.has_lightmap ? &d.lightmap : nullptr, d.cull, frame_flag != 0, modes);
    }
    bool submit_resolve(gpu::CommandList&, gpu::Pipeline pipeline, const std::array<float, 4>& relief,
                        std::uint32_t frame_flag) override {
        DrawConstants cb{};
        std::copy(relief.begin(), relief.end(), cb.relief);
        Tex colour, surface;
        // These two textures come from fixed slots and not from a texture lookup, so they are
        // marked valid by hand.
        colour.valid = surface.valid = 1;
        colour.srv = slot(Srv::water_colour);
        surface.srv = slot(Srv::water_surface);
        // The resolve reads t3-t6 from the one table that starts at the
        // water depth copy: the depth copy, the traced reflection and
        // refraction, the water geometry.
        colour.material_srv = kWaterResolveTable;
        DrawStateA plain;
        plain.depth_test = 0;
        plain.depth_write = 0;
        RequestModes modes;
        modes.pipeline = pipeline;
        return r_.submitter->submit(plain, cb, &colour, &surface, false, frame_flag != 0, modes);
    }
    bool trace_water(gpu::CommandList& cl, const gpu::Rect& rect, bool both) override {
        return r_.trace_rt_water(cl, rect, both);
    }
    void forget_bindings() override {
        // The resolve's table holds the water targets, which go back to
        // being drawn into: the neutral maps take its place again.
        r_.list->set_table(scene_root::material_maps, kNeutralMaterialMaps);
        // The table was set on the list directly, behind the submitter's back; without this it
        // could skip a binding it still believes is in place.
        r_.submitter->invalidate_bindings();
        r_.bound_vb = -1;
    }

private:
    SceneRenderer::Impl& r_;
};

}  // namespace

// Projects the eight corners of the draw's bounds and returns the pixel rectangle around them. An
// empty rectangle means no usable one: no bounds, a corner not beyond the near plane, or nothing
// left on the target.
gpu::Rect water_draw_rect(const WaterDraw& draw, const ViewState& view, std::uint32_t width, std::uint32_t height,
                          float game_width) {
    if (!draw.has_bounds) return {};
    const float near = view.near_value > 0.0f ? view.near_value : 1.0f;
    // Starts inside out, so the first corner sets all four sides.
    GameArea area{1e30f, -1e30f, -1e30f, 1e30f};
    for (int k = 0; k < 8; ++k) {
        // The bits of k pick the corner: k = 5 takes the maximum x, the minimum y and the maximum
        // z.
        const float corner[3] = {(k & 1) ? draw.bounds_max[0] : draw.bounds_min[0],
                                 (k & 2) ? draw.bounds_max[1] : draw.bounds_min[1],
                                 (k & 4) ? draw.bounds_max[2] : draw.bounds_min[2]};
        float p[3];
        for (int r = 0; r < 3; ++r)
            p[r] = draw.constants.mv[r][0] * corner[0] + draw.constants.mv[r][1] * corner[1] +
                   draw.constants.mv[r][2] * corner[2] + draw.constants.mv[r][3];
        // One such corner gives up the whole rectangle, as dividing by a depth near zero or
        // negative would throw its projection far off or mirror it. The negated test also catches
        // a depth that is not a number.
        if (!(p[2] > near)) return {};
        const float x = p[0] / p[2] * view.x_scale + view.x_centre;
        const float y = p[1] / p[2] * view.y_scale + view.y_centre;
        area.left = std::min(area.left, x), area.right = std::max(area.right, x);
        area.bottom = std::min(area.bottom, y), area.top = std::max(area.top, y);
    }
    gpu::Rect r = game_area_in_pixels(area, width, height, game_width, false);
    // Two pixels of slack on each side, held to the target: a left edge of 1 becomes 0, and a
    // right edge of 1919 on a 1920 wide target becomes 1920.
    r.left = std::max(r.left - 2, 0);
    r.top = std::max(r.top - 2, 0);
    r.right = std::min(r.right + 2, std::int32_t(width));
    r.bottom = std::min(r.bottom + 2, std::int32_t(height));
    if (r.left >= r.right || r.top >= r.bottom) return {};
    return r;
}

void SceneRenderer::Impl::queue_water(int which, const WaterDraw& draw) {
    if (!water || which < 0 || which > 2) return;
    surfaces::WaterBatch b;
    // Taken before the push_back below, so it is the index this draw is about to get.
    b.draw = water_draws.size();
    b.submit_flag = draw.cull;
    b.index_count = draw.index_count;
    b.start_index = draw.first_index;
    b.base_vertex = draw.base_vertex;
    b.rect = {draw.rect[0], draw.rect[1], draw.rect[2], draw.rect[3]};
    // A rectangle supplied with the draw wins; an empty one is worked out from the bounds, which
    // needs the view of the current request.
    if (b.rect.left >= b.rect.right && request != nullptr)
        b.rect = water_draw_rect(draw, request->view, options.width, options.height, levels.game_width);
    water_draws.push_back(draw);
    water->list(water_list(which)).push_back(b);
}

bool SceneRenderer::Impl::water_pending(int which) {
    return water && which >= 0 && which <= 2 && !water->list(water_list(which)).empty();
}

void SceneRenderer::Impl::flush_water(int which) {
    if (water_pending(which)) {
        if (!water_host) water_host = std::make_unique<RendererWaterHost>(*this);
        water->flush(*list, *water_host, main_views(), depth_view(Dsv::scene), scissor, fog_on ? 1u : 0u, water_list(which));
        object_pass->water_drawn();
    }
    // Runs even when the list was empty, since the plugs may hold water of their own.
    plugs->flush_water(which, fog_on);
}

}  // namespace qel::scene_render
