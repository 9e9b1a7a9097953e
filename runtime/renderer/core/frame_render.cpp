// The renderer's own routines of a frame's passes (their list is
// frame_pass_list.cpp): the frame's draw order, the sprites between the
// objects, the colour grade, the HUD band, the contact shadows, the 2D
// layer and the effect mask; and the entry that records a frame.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/gpu/movies/movie_overlay.h"
#include "runtime/renderer/atmosphere/screen_space_volume.h"
#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

namespace state = gpu::state;

// Without a guest memory base this answers 0xFFFFFFFF instead of reading through a null pointer;
// colour_grade uses the same fallback for its realm.
std::uint32_t mood_level_id(const scene::GuestRam& ram) {
    return ram.base != nullptr ? ram.u32(0x21CBE8) : 0xFFFFFFFFu;
}

// Wraps record_frame so that `request` is null again once the call is over, whether it returned or
// threw. The callbacks built in build_frame_order outlive a frame and test that pointer before
// using it. The null check stands before the try, so a request without a frame is refused before
// any of this state is touched.
void SceneRenderer::Impl::render(const FrameRequest& req, const OutputTargets& out, FrameInfo* info) {
    if (req.frame == nullptr) throw std::invalid_argument("render: the request names no frame");
    try {
        record_frame(req, out, info);
    } catch (...) {
        // A failed recording also gives up the frame hold, which the normal path does not do here;
        // the exception then goes on to the caller unchanged.
        request = nullptr;
        release_frame_hold();
        throw;
    }
    request = nullptr;
}

// Registers a single opaque white texel under the neutral id. The lookup comes first, so repeated
// calls upload nothing while the cache still has the entry.
void SceneRenderer::Impl::ensure_neutral_texture() {
    TextureCache& cache = resources->textures();
    if (cache.has_world(texture_id::kNeutralWhite)) return;
    const std::uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const Tex t = cache.upload(white, 1, 1, 0, false, false, {});
    if (!t.valid) return;  // tried again next frame
    cache.set_world(texture_id::kNeutralWhite, t);
}

// Collects this frame's ordering rules and lets build_draw_order fill `order` from them. The
// substitute callbacks are set only while props are enabled, and the object filter only while ray
// tracing is active, so the other frames leave those rules at their defaults.
void SceneRenderer::Impl::build_frame_order(const FrameRequest& req) {
    DrawOrderRules order_rules;
    order_rules.rt_active = rt_active;
    const rules::SubstituteServices* props = substitute_services.get();
    order_rules.props_enabled = props != nullptr && props->props_enabled();
    if (order_rules.props_enabled) {
        order_rules.replaced = [props](std::uint32_t node) { return props->in_replaced_set(node); };
        order_rules.late = [props](std::uint32_t node) { return props->in_late_set(node); };
        order_rules.any_replaced = props->any_replaced();
    }
    // The filter object is made in the first ray-traced frame and kept for later ones. Its
    // callbacks therefore capture `this` and look at `request` on each call; a captured `req`
    // would dangle after the first frame.
    if (rt_active) {
        if (!object_filters) {
            ObjectFilters::Facts facts;
            facts.mesh = [this](const scene::SceneObject& o) {
                return request != nullptr ? object_services->mesh_of(request->ram, o) : nullptr;
            };
            // A luminous name alone is not enough: a material with the vapour finish or with a
            // nonzero effect kind is not reported as luminous.
            facts.luminous = [this](std::uint32_t texture) {
                if (!texture_facts) return false;
                const rules::TextureNames n = texture_facts->material_names(texture);
                return n.luminous && n.finish != rules::finish::vapour && n.fx_kind == 0;
            };
            // `partial` is written only on the path that returns true, so a caller must not read
            // it after false. `scratch` gives texture_ref a place for a result and lives just for
            // this call, which is why the alpha value is copied out.
            facts.installed = [this](std::uint32_t texture, float& partial) {
                if (request == nullptr || !resources) return false;
                Tex scratch;
                const Tex* t = resources->textures().texture_ref(request->ram, texture, scratch, true);
                if (t == nullptr || !t->valid) return false;
                partial = t->partial_alpha;
                return true;
            };
            object_filters = std::make_unique<ObjectFilters>(std::move(facts));
        }
        order_rules.filtered = [this](const scene::SceneObject& o) { return object_filters->any(o); };
    }
    build_draw_order(*req.frame, order_rules, order);
}

// Copies the object pass's counters into the frame statistics by assignment, so it has to run
// after the objects are drawn and may be repeated without counting twice.
void SceneRenderer::Impl::surface_draw_stats() {
    const ObjectPassCounters& c = object_pass->counters;
    stats.objects_without_mesh = c.without_mesh;
    stats.blob_shadows_hidden = c.blob_shadows_hidden;
    stats.soft_shafts = c.soft_shafts;
    stats.tessellated_draws = c.tessellated;
    stats.relief_draws = c.materials.relief;
    stats.material_pack_draws = c.materials.material_packs;
    std::copy(std::begin(c.materials.pack_kinds), std::end(c.materials.pack_kinds), stats.pack_kind_draws);
    stats.delit_swaps = c.materials.delit;
    stats.lava_draws = c.lava_draws;
    stats.fluid_draws = c.fluid_draws;
    stats.water_deferred = c.water_deferred;
    stats.ocean_batches = c.ocean_batches;
}

// The sprites farther than a translucent frame object of the late run are
// drawn before it.
void SceneRenderer::Impl::sprites_before(const EntryInfo& e) {
    // Without ray tracing the late run starts at main_length; if that equals frame_order_length
    // there is no separate late run, and translucent frame objects at any index count. With
    // lengths 40 and 50, a translucent object at index 45 drains sprites and one at 12 does not;
    // with 50 and 50, the one at 12 does too. With ray tracing the boundary index decides instead.
    const bool translucent = e.object != nullptr && e.object->deferred != 0;
    if (e.frame_object && translucent &&
        (rt_active ? e.index >= e.boundary : (e.index >= e.main_length || e.main_length == e.frame_order_length)))
        drain_sprites(e.object->sort_key);
}

// Draws the pending sprites up to the given sort key. The captured mask-draw list goes along
// because draw_mask replays it later in the frame.
void SceneRenderer::Impl::drain_sprites(float limit) {
    sprite_drain->drain(limit, audit.on() ? &audit : nullptr, &captured->mask_draws);
}

// The grade of the gameplay modes: the realm's look over the finished
// scene colour, read from its copy. In a frame whose ray-traced lighting
// ran, with ultra character shading and one sample, it also blurs light
// under the characters' skin, read from the material ids and the depth.
bool SceneRenderer::Impl::colour_grade(const FrameRequest& req) {
    // Clearing bit 2 before the comparison lets two modes through, 0x400B and 0x400F.
    if (!grade_pass || (req.values.game_mode & ~0x4u) != 0x400Bu) return false;
    const float strength = atmosphere::grade_strength(levels.color_grading);
    const bool skin = levels.character_shading >= 2 && rt_apply_state.executed && samples == 1 && targets.rt_material;
    // A grade too weak to see is skipped, but not when the skin blur is wanted, since both are
    // done by the same draw.
    if (!skin && strength <= 0.001f) return false;
    // The pass writes the colour target, and a texture cannot be sampled while it is being
    // rendered to, so the copy has to be made before the draw.
    copy_destination_for_read();
    const std::uint32_t realm = req.ram.base != nullptr ? req.ram.u32(0x21CE90) : 0xFFFFFFFFu;
    const atmosphere::GradeConstants c = atmosphere::make_grade_constants(
        options.width, options.height, strength, skin, req.view.near_value, atmosphere::realm_grade_profile(realm));
    atmosphere::GradeTargets t;
    t.rtv = rtv;
    t.rtv_slot = slot(Rtv::colour);
    t.srv = srv;
    t.colour_slot = slot(Srv::destination_copy);
    t.material_slot = skin ? slot(Srv::rt_material) : 0;
    t.depth_slot = skin ? slot(Srv::depth) : 0;
    t.viewport = {0, 0, float(options.width), float(options.height)};
    t.scissor = {0, 0, std::int32_t(options.width), std::int32_t(options.height)};
    const gpu::Barrier reads[2] = {{targets.rt_material, state::render_target, state::pixel_shader_resource},
                                   {targets.depth, state::depth_write, state::pixel_shader_resource}};
    // Material ids and depth are read only for the skin blur. Without it they keep their states,
    // and their slots above are passed as 0.
    if (skin) list->barrier(reads);
    grade_pass->draw(*list, t, c);
    // Exact mirror of the transitions before the draw: later passes expect the material target
    // writable and the depth in its write state. Both blocks must stay under the same condition.
    if (skin) {
        const gpu::Barrier back[2] = {{targets.rt_material, state::pixel_shader_resource, state::render_target},
                                      {targets.depth, state::pixel_shader_resource, state::depth_write}};
        list->barrier(back);
    }
    // The 2D layer draws with the scene's bindings again.
    restore_main(main_views(), depth_view(Dsv::scene));
    // The grade pass bound its own state directly on the list. The constant buffer and scissor are
    // set again, and the submitter must forget what it remembers as bound, or it could skip a bind
    // that is needed.
    list->set_constant_buffer(0, current->draw_constants, 0);
    list->set_scissor(scissor);
    submitter->invalidate_bindings();
    return true;
}

// Maps the strip below the 3D window from the 512 by 384 game picture to target pixels, rounding
// to the nearest. With a game width of 682.67, a side margin of 85.33, clip_bottom 32 and a 1920
// by 1080 target, the scale is 2.8125 and the result is left 240, right 1680, top 990, bottom
// 1080.
gpu::Rect hud_band_rect(float clip_bottom, float game_width, std::uint32_t width, std::uint32_t height) {
    const float x0 = side_margin(game_width);
    // A picture with no side margin, a window with no bottom clip or a target without size gives
    // an empty rectangle, which clear_hud_band skips. The size test also comes before the
    // divisions and scaling below.
    if (x0 <= 0.0f || clip_bottom <= 0.0f || width == 0 || height == 0) return {};
    const float s = float(width) / game_width;
    gpu::Rect r;
    r.left = std::int32_t(std::floor(x0 * s + 0.5f));
    r.right = std::int32_t(std::floor((x0 + 512.0f) * s + 0.5f));
    // clip_bottom is measured upwards from the lower edge, so it is subtracted from 384; capping
    // it at 384 keeps the top from going negative.
    r.top = std::int32_t(std::floor((384.0f - std::min(clip_bottom, 384.0f)) * float(height) / 384.0f + 0.5f));
    r.bottom = std::int32_t(height);
    return r;
}

// Clears the band in colour, motion and depth together, so that no target keeps old contents there
// while the others are reset. Only the colour takes the caller's value; motion and depth become
// zero.
void SceneRenderer::Impl::clear_hud_band(const ViewState& view, const float clear_colour[4]) {
    if (options.fill_band == 0) return;
    const gpu::Rect band = hud_band_rect(view.clip_bottom, levels.game_width, options.width, options.height);
    if (band.left >= band.right || band.top >= band.bottom) return;
    static const float kZero[4] = {0, 0, 0, 0};
    list->clear_render_target_rect(rtv, slot(Rtv::colour), clear_colour, band);
    list->clear_render_target_rect(rtv, slot(Rtv::motion), kZero, band);
    list->clear_depth_rect(dsv, slot(Dsv::scene), 0.0f, band);
}

// The contact shadows over the finished objects: the scene depth is read
// through its shader view, the colour target darkened where the depth
// buffer shows a near occluder towards the key light; the main targets are
// bound again after.
bool SceneRenderer::Impl::contact_screen_space(const FrameRequest& req) {
    // Leaves before any barrier or binding is recorded, so the early return needs no restoring.
    if (!screen_space || req.frame->objects.empty()) return false;
    atmosphere::ScreenSpaceFrame f;
    f.view = screen_space_view(req);
    // One radius per object, in the order of the frame's object list. The vector is a local of
    // this function so that it is still alive when the contact pass uses the radii.
    std::vector<float> radii;
    radii.reserve(req.frame->objects.size());
    for (const scene::SceneObject& o : req.frame->objects) radii.push_back(o.model_04);
    f.radii = radii;
    f.has_objects = true;
    f.has_previous = req.previous != nullptr;
    frame_volume_extras(req, f.extras);
    f.samples = samples;
    f.exact = options.exact565 != 0;
    f.mode = req.values.game_mode;
    // The pass draws inside the 3D window; under adaptive sampling a scale
    // below one half runs it at the low level.
    atmosphere::FogPassTargets t = scene_fog_targets();
    const std::array<std::uint32_t, 4> window = atmosphere::screen_window(f.view);
    t.scissor = {std::int32_t(window[0]), std::int32_t(window[1]), std::int32_t(window[2]), std::int32_t(window[3])};
    const gpu::Barrier in[1] = {{targets.depth, state::depth_write, state::pixel_shader_resource}};
    list->barrier(in);
    const bool ran =
        screen_space->contact(*list, t, f, options.contact_shadows, options.adaptive_samples != 0, sample_scale);
    // The pass's timings (read back two frames late) feed the frame's statistics.
    if (ran) volume_stats = screen_space->passes().times();
    // The depth goes back to its write state whether or not the pass ran, because the transition
    // before it was unconditional. The bindings below are restored on the same terms.
    const gpu::Barrier out[1] = {{targets.depth, state::pixel_shader_resource, state::depth_write}};
    list->barrier(out);
    // The passes bound their own root signature, heap and pipeline.
    restore_main(main_views(), depth_view(Dsv::scene));
    list->set_constant_buffer(0, current->draw_constants, 0);
    submitter->invalidate_bindings();
    return ran;
}

// Draws the frame's blits, either into a separate layer target or over the scene, and returns true
// in the first case. The layer's targets, viewport and scissor are set before the blit pass; the
// statistics and the HUD shimmer need its result and follow it.
bool SceneRenderer::Impl::draw_2d_layer(const FrameRequest& req, const OutputTargets& out, FrameInfo* info) {
    // Stored before any condition, so a frame without blits renews the time stamp as well.
    movies::renderer_heartbeat_ms.store(movies::steady_ms());
    const bool exact = options.exact565 != 0;
    const LayerMapping mapping = layer_mapping(bool(out.layer.heap), exact, options.layer_width, options.layer_height,
                                               options.width, options.height, levels.game_width);
    if (mapping.active) {
        if (!layer_depth || layer_depth_width != mapping.width || layer_depth_height != mapping.height) {
            // The old depth texture goes to the current frame's retire list instead of being
            // released at once, since commands already recorded may still refer to it. The handle
            // is then emptied: if making the new texture throws, the next call finds none and
            // tries again.
            if (layer_depth) current->retire.push_back(layer_depth);
            layer_depth = {};
            gpu::TextureDesc d{mapping.width, mapping.height, gpu::Format::d32_float, true, state::depth_write,
                               "2D layer depth"};
            layer_depth = made_texture(d);
            layer_depth_width = mapping.width;
            layer_depth_height = mapping.height;
            device->write_descriptor(dsv, slot(Dsv::layer), layer_depth);
        }
        const gpu::TargetView layer[1] = {out.layer};
        list->set_render_targets(layer, depth_view(Dsv::layer));
        // The layer starts fully transparent, so pixels that no blit covers carry neither colour
        // nor alpha.
        const float zero[4] = {};
        list->clear_render_target(out.layer.heap, out.layer.slot, zero);
        list->clear_depth(dsv, slot(Dsv::layer), 0.0f);
        if (mapping.own_size) {
            list->set_viewport({0, 0, float(mapping.width), float(mapping.height)});
            list->set_scissor({0, 0, std::int32_t(mapping.width), std::int32_t(mapping.height)});
        }
    }
    // An own-size layer has just been given a scissor of its full extent, which this call must not
    // replace.
    if (options.blits != 0 && !req.frame->blits.empty() && !mapping.own_size) set_scissor(false, {});
    BlitPassInput bin;
    bin.frame = req.frame;
    bin.view = &req.view;
    bin.mapping = mapping;
    bin.game_width = levels.game_width;
    bin.blits = options.blits != 0;
    bin.exact565 = exact;
    if (mapping.active) bin.layer_pipeline = special_pipeline(SpecialPipeline::layer);
    bin.ram = req.ram.base != nullptr ? &req.ram : nullptr;
    bin.hud = hud_gates();
    bin.kill_counters = &kill_counters;
    std::string blit_trace;
    if (levels.blit_trace) bin.trace = &blit_trace;
    const BlitPassResult r = blit_pass->draw(bin);
    if (!blit_trace.empty()) std::fputs(blit_trace.c_str(), stderr);
    if (hud_shimmer) spfx_hud_shimmer(req, r.hud_rects, mapping.active, bin.layer_pipeline);
    submitter->forced_pipeline = {};
    stats.blits = r.blits;
    stats.blit_coverage = r.covered ? 1 : 0;
    stats.blits_undescribed = r.not_describable;
    stats.blits_not_ready = r.not_ready;
    std::copy(r.missing_ids.begin(), r.missing_ids.end(), stats.blit_missing_ids);
    // Added to what the counter already holds, unlike the blit fields around it, which are
    // overwritten.
    stats.dyn_dropped += r.dyn_dropped;
    if (info != nullptr && r.layer_rect) std::copy(r.layer_rect->begin(), r.layer_rect->end(), info->layer_rect);
    // Undoes the layer's own viewport, so that what follows draws at the output size again.
    if (mapping.own_size) list->set_viewport({0, 0, float(options.width), float(options.height)});
    return mapping.active;
}

// Replays the draws captured by drain_sprites into the mask target with the mask pipeline, then
// lets the effect subsystems add theirs. It has to run after the sprites are drained, and does
// nothing when the output has no mask.
void SceneRenderer::Impl::draw_mask(const OutputTargets& out, const ViewState* view) {
    if (!out.mask.heap) return;
    const gpu::TargetView mask[1] = {out.mask};
    list->set_render_targets(mask, out.depth);
    const float zero[4] = {};
    list->clear_render_target(out.mask.heap, out.mask.slot, zero);
    list->set_viewport({0, 0, float(options.width), float(options.height)});
    // Without a view the scissor stays as the last pass left it. With one, the member is updated
    // along with the list, because other passes set the scissor again from it.
    if (view != nullptr) {
        const auto r = view_rect(*view, levels.game_width, options.width, options.height, options.fill_band != 0);
        scissor = {std::int32_t(r[0]), std::int32_t(r[1]), std::int32_t(r[2]), std::int32_t(r[3])};
        list->set_scissor(scissor);
    }
    // The captured first_vertex values index the upload vertices, so that buffer has to be bound
    // before the replay.
    sink->bind_upload_vertices();
    submitter->forced_pipeline = special_pipeline(SpecialPipeline::mask);
    submitter->invalidate_bindings();
    for (const MaskDraw& m : captured->mask_draws) {
        const Tex tex = captured_services->texture(m.texture);
        // A refused submit ends the replay, dropping the remaining captured draws; the forced
        // pipeline is still cleared and the plugs still draw.
        if (!submitter->submit(m.state, m.constants, &tex, nullptr, false, false)) break;
        sink->draw(m.first_vertex, m.vertex_count);
    }
    submitter->forced_pipeline = {};
    plugs->fx_particle_mask(out);
    plugs->pfx_mask(out);
    plugs->spfx_mask(out);
}

}  // namespace qel::scene_render
