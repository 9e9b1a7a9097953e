// One captured frame, from the frame begin to the submission behind the
// fence: the frame state and constants, the main pass, the objects with the
// boundary passes, the polygons and particles, the passes after them, the
// 2D layer, the delivery with the effect mask, and the frame end. The steps
// of subsystems that are not part of the renderer go through its plug
// points (FramePlugs), in the order and under the conditions of the frame.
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
#include "runtime/renderer/core/plugs/atmosphere/atmosphere_plug.h"
#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

namespace state = gpu::state;

namespace {

constexpr std::uint32_t kModeHub = 0x400C;

FrameSettings frame_settings(const SceneRenderer::Impl& r) {
    const RenderOptions& o = r.options;
    FrameSettings s;
    s.width = o.width;
    s.height = o.height;
    s.aspect = o.aspect;
    s.effects = o.effects != 0;
    s.exact565 = o.exact565 != 0;
    s.fog = o.fog != 0;
    s.signed_fog = o.signed_fog != 0;
    s.enhancements = o.enhancements & 0x7BFu;
    s.dac_gamma = o.dac_gamma != 0;
    s.layer_gamma = o.layer_gamma != 0;
    s.blend_bias = o.blend_bias != 0;
    s.snap = o.snap != 0;
    s.dof = o.dof != 0;
    s.fill_band = o.fill_band != 0;
    s.particles = o.particles;
    s.materials = o.materials;
    s.pbr_textures = o.pbr_textures;
    s.transparency = o.transparency;
    s.environment = o.environment;
    s.jitter = o.jitter != 0;
    s.jitter_phases = o.jitter_phases;
    s.upscale_ratio = o.upscale_ratio;
    s.jitter_offset = o.jitter_offset;
    s.smoke_upsample = o.smoke_upsample;
    s.smoke_grid_width = r.arcade_width;
    s.smoke_grid_height = r.arcade_height;
    s.water_quality = r.levels.water;
    s.water_pass = r.water_pass;
    s.weathering = r.levels.weathering;
    s.weather = r.levels.weather;
    s.living_fog = o.living_fog;
    s.lightning_test = r.levels.lightning_test;
    s.draw_distance = r.levels.draw_distance;
    s.lighting_mood = r.mood.mood;
    s.lighting_mood_debug = r.mood.debug;
    s.sky = r.atmosphere_state ? r.atmosphere_state->sky_level : 0;
    return s;
}

std::uint64_t clock_ms() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

std::uint32_t mood_level_id(const scene::GuestRam& ram) {
    return ram.base != nullptr ? ram.u32(0x21CBE8) : 0xFFFFFFFFu;
}

void SceneRenderer::Impl::render(const FrameRequest& req, const OutputTargets& out, FrameInfo* info) {
    if (req.frame == nullptr) throw std::invalid_argument("render: the request names no frame");
    try {
        record_frame(req, out, info);
    } catch (...) {
        request = nullptr;
        release_frame_hold();
        throw;
    }
    request = nullptr;
}

void SceneRenderer::Impl::ensure_neutral_texture() {
    TextureCache& cache = resources->textures();
    if (cache.has_world(texture_id::kNeutralWhite)) return;
    const std::uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const Tex t = cache.upload(white, 1, 1, 0, false, false, {});
    if (!t.valid) return;  // tried again next frame
    cache.set_world(texture_id::kNeutralWhite, t);
}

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
    if (rt_active) {
        if (!object_filters) {
            ObjectFilters::Facts facts;
            facts.mesh = [this](const scene::SceneObject& o) {
                return request != nullptr ? object_services->mesh_of(request->ram, o) : nullptr;
            };
            facts.luminous = [this](std::uint32_t texture) {
                if (!texture_facts) return false;
                const rules::TextureNames n = texture_facts->material_names(texture);
                return n.luminous && n.finish != rules::finish::vapour && n.fx_kind == 0;
            };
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

void SceneRenderer::Impl::boundary_before(const EntryInfo& e) {
    const bool translucent = e.object != nullptr && e.object->deferred != 0;
    // A traced frame's late part begins at the boundary; other frames mark
    // it by the translucent flag.
    const bool late = rt_active ? e.index >= e.boundary : translucent;
    // a. The ray-traced lighting before the first late draw.
    if (rt_active && late) maybe_rt_apply(true);
    // b. The composite: water lists, decals and the first special-effects
    // stage at the first late object.
    if (!composite_done && late) {
        flush_water(0);
        flush_water(1);
        plugs->fx_decals();
        plugs->spfx_stage(1);
        composite_done = true;
    }
    // c. The aerial perspective.
    if (plugs->sky_present() && plugs->sky_aerial_pending() && late && (!rt_active || rt_apply_state.applied))
        plugs->sky_aerial_apply();
    // d. The gore, once the aerial perspective has run.
    if (composite_done && !gore_handled && !(plugs->sky_present() && plugs->sky_aerial_pending())) {
        gore_handled = true;
        if (options.exact565 == 0 && request != nullptr && request->values.game_mode == kModeLevelAlt) {
            const std::uint8_t overlay = submitter->modes.overlay_mode;
            submitter->modes.overlay_mode = 1;
            plugs->draw_gore();
            submitter->modes.overlay_mode = overlay;
        }
    }
    // e. The sprites farther than a translucent frame object, before it.
    if (e.frame_object && translucent &&
        (rt_active ? e.index >= e.boundary : (e.index >= e.main_length || e.main_length == e.frame_order_length)))
        drain_sprites(e.object->sort_key);
}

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

void SceneRenderer::Impl::drain_sprites(float limit) {
    sprite_drain->drain(limit, audit.on() ? &audit : nullptr, &captured->mask_draws);
}

void SceneRenderer::Impl::boundary_after() {
    maybe_rt_apply(false);
    flush_water(0);
    flush_water(1);
    flush_water(2);
    if (!composite_done) {
        plugs->fx_decals();
        plugs->spfx_stage(1);
        composite_done = true;
    }
    if (plugs->sky_present() && plugs->sky_aerial_pending()) plugs->sky_aerial_apply();
    if (!gore_handled && options.exact565 == 0 && request != nullptr && request->values.game_mode == kModeLevelAlt) {
        const std::uint8_t overlay = submitter->modes.overlay_mode;
        submitter->modes.overlay_mode = 1;
        plugs->draw_gore();
        submitter->modes.overlay_mode = overlay;
    }
    gore_handled = true;
    drain_sprites(-1.0f);
}

void SceneRenderer::Impl::record_frame(const FrameRequest& req, const OutputTargets& out, FrameInfo* info) {
    const scene::SceneFrame& frame = *req.frame;
    request = &req;
    // A. Frame begin.
    const auto start = std::chrono::steady_clock::now();
    begin_frame();
    plugs->sky_begin_frame();
    plugs->character_begin_frame(req.ram);
    // Ray tracing traces this frame when the lighting exists, the
    // enhancements are on outside the exact arcade mode and any of the
    // lighting, indirect-light and path-tracing levels asks for it.
    rt_active = rt_lighting != nullptr && options.effects != 0 && options.exact565 == 0 && traced_levels();
    rt_apply_state = {};
    rr_begin_frame();
    // The realm hub's scenery: QEL_SCENE_REALM_HUB_FX at 1 or more, or left
    // unset with the realm-atmosphere enhancement on.
    const bool hub_gate = hub_fx_gate > 0 || (hub_fx_gate < 0 && (options.enhancements & 0x08) != 0);
    hub_on = options.effects != 0 && options.exact565 == 0 && req.values.game_mode == kModeHub && hub_gate;
    // A traced frame's scene draws also write the G-buffer the lighting reads.
    main_targets = rt_active && targets.rt_gbuffer && targets.rt_albedo && targets.rt_material ? 5 : 2;
    submitter->modes.gbuffer_pass = main_targets == 5 ? 1 : 0;
    ++frame_counter;
    if (rt_active) {
        // The world's counters and build requests are this frame's: a frame
        // without a world list adds no casters.
        rt_world.hits = rt_world.builds = 0;
        rt_world.draw.clear();
        rt_lighting->begin_frame(std::uint32_t(frame_slot), device->info().timestamp_frequency);
        rt_lighting->set_character_composite(levels.character_shading > 0);
    }
    ring = VertexRing(reinterpret_cast<std::byte*>(current->vertex_ptr), kDynamicVertexBytes);
    submitter->set_ring(reinterpret_cast<std::byte*>(current->draw_constant_ptr));
    submitter->begin_frame();
    submitter->soft_depth_stale = true;
    soft_depth_stale = true;
    const bool refined = options.geometry >= 3;
    relief_budget = refined ? 160 : 48;
    tess_budget = refined ? 160 : 0;
    captured->mask_draws.clear();
    captured->counters = {};
    captured->set_mask_recording(bool(out.mask.heap));
    object_pass->counters = {};
    sprite_drain->counters = {};
    ensure_neutral_texture();
    plugs->ensure_neutral_materials();
    install_adopted();
    copy_cache_stats();

    // B. Per-frame scene state and the main pass.
    const ViewState& view = req.view;
    const ViewState* prev_view = req.previous_view != nullptr ? req.previous_view : (req.previous ? &view : nullptr);
    const int level = level_number(req.values.level_number, req.values.game_mode, req.ram.base ? &req.ram : nullptr);
    if (water) {
        water->begin_frame();
        water->list(surfaces::WaterList::main).clear();
    }
    water_draws.clear();
    fluid_frame_step(req, level);
    plugs->fluid_frame_begin(req.ram, frame, view, level);
    plugs->world_sound_scan(req.ram, frame);
    plugs->slime_frame_begin(req.ram, frame, view);
    // The event trackers, then the effect frame.
    effect_tracker_scans(req, view);
    gore_stains_begin();
    hit_flash_begin();
    const FrameSettings settings = frame_settings(*this);
    FrameConstantsInput fin;
    fin.settings = &settings;
    fin.scene = &req.values;
    fin.view = &view;
    fin.prev_view = prev_view;
    fin.fluids = &fluid_values;
    fin.title_finish = title_weight;
    fin.sample_scale = sample_scale;
    fin.clock_ms = clock_ms();
    fin.dac = &dac;
    surfaces_frame(req, fin);
    // The lighting mood of the frame's realm and level, with the frame's
    // dynamic lights when the mood's lights are on and ray tracing, which
    // takes them otherwise, does not run.
    fin.rt_active = rt_active;
    // The sky-size threshold of the object pass follows every frame's own
    // objects (zero with the mood and its measurement view off), in level
    // frames or not, so no frame draws with another frame's threshold.
    mood.frame_objects(frame.objects);
    mood_fog = 1.0f;
    mood_art = 0.0f;
    if (mood.mood > 0 && level_mode(req.values.game_mode)) {
        const int realm = relight::frame_realm(-1, req.values.game_mode, req.ram);
        const relight::Values values = mood.values(realm, mood_level_id(req.ram), rt_active);
        mood_fog = values.fog;
        mood_art = values.art;
        const rt::Params* lights = nullptr;
        if (mood.lights && frame_lights && !rt_active) {
            mood_lights = rt::Params{};
            mood_lights.level = 2;
            frame_lights->gather(req, mood_lights);
            lights = &mood_lights;
        }
        mood_values = mood.frame_mood(values, lights);
        fin.mood = &mood_values;
    }
    atmosphere_frame_values(req, fin);
    FrameInfo report;
    fill_frame_constants(fin, frame_state, frame_cb, &report);
    frame_jitter[0] = report.jitter[0];
    frame_jitter[1] = report.jitter[1];
    slime_constants(req, view);
    fill_view_info(report, view, prev_view, levels.game_width, options.width, options.height, options.fill_band != 0);
    report.game_width = levels.game_width;
    fog_on = frame_state.fog_switch != 0;
    std::memcpy(current->frame_constant_ptr, &frame_cb, sizeof frame_cb);
    if (level_mode(req.values.game_mode) && plugs->ripple_execute())
        std::memcpy(current->frame_constant_ptr, &frame_cb, sizeof frame_cb);

    const F4 clear = background_clear(req.values.background, options.exact565 != 0);
    const float clear_colour[4] = {clear[0], clear[1], clear[2], 1.0f};
    setup_main_pass(clear_colour);
    if (plugs->sky_present()) plugs->sky_prepare(req.ram, frame, view, report.jitter[0], report.jitter[1]);
    mark("setup_sky");

    // C. Objects and the passes after them.
    const bool effects = options.effects != 0;
    const bool exact = options.exact565 != 0;
    composite_done = gore_handled = false;
    AuditLog* log = audit.on() ? &audit : nullptr;
    if (effects) {
        set_scissor(true, {view.clip_left, view.clip_right, view.clip_top, view.clip_bottom});
        // The pickup, special-effects, barrel, prop and ray-traced world scans.
        late_scans(req, view);
        build_frame_order(req);
        SpriteDrainInput sin;
        sin.frame = &frame;
        sin.view = &view;
        sin.previous_view = prev_view;
        sin.game_width = levels.game_width;
        sin.mask_recording = captured->mask_recording();
        sprite_drain->begin(sin);
        if (rt_active) {
            object_radii.clear();
            for (const scene::SceneObject& o : frame.objects)
                if (o.model_04 > 0.0f && o.model_04 < 100000.0f) object_radii.push_back(o.model_04);
        }
        ObjectPassInput oin;
        oin.frame = &frame;
        oin.previous = req.previous;
        oin.partners = req.partners;
        oin.view = &view;
        oin.previous_view = prev_view;
        oin.ram = req.ram;
        oin.tuning = req.tuning;
        oin.flows = req.flows;
        oin.frame_time = req.values.time;
        oin.fog_on = fog_on;
        oin.displacement_budget = relief_budget;
        oin.pn_budget = tess_budget;
        oin.level = level;
        oin.rt_active = rt_active;
        oin.mood_on = mood.mood > 0;
        oin.mood_size = mood.frame_scale;
        oin.rt_shadows = rt_active && levels.rt_level >= 1;
        oin.hub_on = hub_on;
        object_pass->draw(oin, order, log);
        boundary_after();
        mark("objects");

        CapturedDrawInput cin;
        cin.frame = &frame;
        cin.previous = req.previous;
        cin.view = &view;
        cin.previous_view = prev_view;
        cin.ram = req.ram;
        cin.fog_on = fog_on;
        captured->draw_polygons(cin, log);
        mark("polys");
        const std::uint8_t overlay = submitter->modes.overlay_mode;
        submitter->modes.overlay_mode = 1;
        captured->draw_particles(cin, log);
        submitter->modes.overlay_mode = overlay;
    }
    mark("particles");
    if (effects) {
        plugs->fx_particles();
        plugs->pfx_draw();
        plugs->spfx_stage(2);
    }
    mark("gpu_fx");
    // Layer 0 of the hub scenery was drawn after the backdrop ring already.
    if (hub_on) plugs->realm_hub_pass(object_pass->counters.hub_layer0_drawn ? 0xFEu : 0xFFu);
    bool exposure = false;
    if (effects) {
        set_scissor(false, {});
        clear_hud_band(view, clear_colour);
        // A traced frame's volume drew the contact shadows already.
        if (!rt_apply_state.volume_contact && !contact_screen_space(req)) plugs->contact_screen_space();
        if (!rt_apply_state.volume_fog) plugs->living_fog_screen_space();
    }
    mark("contact_ss");
    if (effects) {
        plugs->spfx_stage(4);
        exposure = plugs->exposure_apply();
        if (options.materials != 0 && !exact && !exposure) {
            plugs->bloom_pass();
            bind_main_targets();
        }
    }
    mark("bloom");
    if (effects && !exact) colour_grade(req);
    mark("grade");

    draw_2d_layer(req, out, &report);
    mark("hud_2d");
    set_scissor(false, {});
    deliver(out);
    draw_mask(out, &view);

    // D. Frame end.
    stats.objects = object_pass->counters.objects;
    stats.triangles = object_pass->counters.triangles;
    stats.mesh_decodes = object_pass->counters.mesh_decodes;
    stats.mesh_decode_ms = object_pass->counters.mesh_decode_ms;
    stats.polys = captured->counters.polys;
    stats.particles = captured->counters.particles;
    stats.draws = submitter->draws();
    stats.draws_dropped = submitter->draws_dropped();
    stats.dyn_dropped += captured->counters.upload_overflows;
    stats.dyn_dropped += sprite_drain->counters.dyn_dropped;
    stats.dyn_dropped += object_pass->counters.morphs_dropped;
    stats.morphs = object_pass->counters.morphs;
    stats.morph_mismatches = object_pass->counters.morph_mismatches;
    surface_draw_stats();
    plugs->sky_end_frame();
    end_frame();
    if (fx) {
        const std::uint32_t flags = fx->pass_flags[std::uint32_t(frame_slot) & 1u];
        if ((flags & 1u) != 0) {
            stats.fx_groups = fx->last_groups;
            stats.fx_spawned = fx->last_spawned;
        }
        if ((flags & 2u) != 0) stats.fx_decals = fx->decals_drawn;
    }
    if (audit.on()) {
        AuditTotals t;
        t.objects = stats.objects;
        t.draws = stats.draws;
        t.triangles = stats.triangles;
        t.particles = stats.particles;
        t.polys = stats.polys;
        t.blits = stats.blits;
        t.textures = stats.textures;
        t.missing = stats.missing;
        t.srv_used = stats.srv_used;
        t.srv_capacity = stats.srv_capacity;
        t.draws_dropped = stats.draws_dropped;
        t.dyn_dropped = stats.dyn_dropped;
        t.fx_groups = stats.fx_groups;
        t.fx_spawned = stats.fx_spawned;
        t.fx_decals = stats.fx_decals;
        audit.totals(t);
        audit.end_frame(current->fence_value, req.values.time, audit_append_requested());
    }
    stats.rt_level_shown = rt_apply_state.executed ? std::uint32_t(std::max(rt_params.level, 0)) : 0;
    stats.pt_level_shown = rt_apply_state.executed ? std::uint32_t(std::max(rt_params.pt_level, 0)) : 0;
    const bool traced = rt_apply_state.executed && rt_lighting;
    stats.rt_instances = traced ? rt_lighting->accel().instance_count() : 0;
    stats.rt_blas = traced ? std::uint32_t(rt_lighting->accel().blas_count()) : 0;
    stats.rt_offscreen_casters = traced ? rt_world.hits : 0;
    stats.rt_trace_ms = traced ? rt_lighting->phase_ms()[2] : 0.0;
    if (rt_active && rr_active && rt_guides_ready) publish_guides(req.view);
    rt_was_active = rt_active;
    rt_jitter_prev[0] = frame_jitter[0];
    rt_jitter_prev[1] = frame_jitter[1];
    plugs->pfx_read();
    plugs->spfx_read();
    if (fx && options.synchronous != 0) {
        const std::array<double, 2> ms = fx->pass_ms(std::uint32_t(frame_slot) & 1u, device->info().timestamp_frequency);
        stats.fx_particles_gpu_ms = ms[0];
        stats.fx_decals_gpu_ms = ms[1];
    }
    if (options.synchronous) plugs->exposure_read();
    stats.cpu_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (info != nullptr) *info = report;
}

// The grade of the gameplay modes: the realm's look over the finished
// scene colour, read from its copy. In a frame whose ray-traced lighting
// ran, with ultra character shading and one sample, it also blurs light
// under the characters' skin, read from the material ids and the depth.
bool SceneRenderer::Impl::colour_grade(const FrameRequest& req) {
    if (!grade_pass || (req.values.game_mode & ~0x4u) != 0x400Bu) return false;
    const float strength = atmosphere::grade_strength(levels.color_grading);
    const bool skin = levels.character_shading >= 2 && rt_apply_state.executed && samples == 1 && targets.rt_material;
    if (!skin && strength <= 0.001f) return false;
    copy_destination_for_read();
    const std::uint32_t realm = req.ram.base != nullptr ? req.ram.u32(0x21CE90) : 0xFFFFFFFFu;
    const atmosphere::GradeConstants c = atmosphere::make_grade_constants(
        options.width, options.height, strength, skin, req.view.near_value, atmosphere::realm_grade_profile(realm));
    atmosphere::GradeTargets t;
    t.rtv = rtv;
    t.rtv_slot = 0;
    t.srv = srv;
    t.colour_slot = 1;
    t.material_slot = skin ? 13 : 0;  // the material ids' shader view
    t.depth_slot = skin ? 4 : 0;      // the scene depth's
    t.viewport = {0, 0, float(options.width), float(options.height)};
    t.scissor = {0, 0, std::int32_t(options.width), std::int32_t(options.height)};
    const gpu::Barrier reads[2] = {{targets.rt_material, state::render_target, state::pixel_shader_resource},
                                   {targets.depth, state::depth_write, state::pixel_shader_resource}};
    if (skin) list->barrier(reads);
    grade_pass->draw(*list, t, c);
    if (skin) {
        const gpu::Barrier back[2] = {{targets.rt_material, state::pixel_shader_resource, state::render_target},
                                      {targets.depth, state::pixel_shader_resource, state::depth_write}};
        list->barrier(back);
    }
    // The 2D layer draws with the scene's bindings again.
    const gpu::TargetView main[2] = {{rtv, 0}, {rtv, 1}};
    restore_main(main, {dsv, 0});
    list->set_constant_buffer(0, current->draw_constants, 0);
    list->set_scissor(scissor);
    submitter->invalidate_bindings();
    return true;
}

gpu::Rect hud_band_rect(float clip_bottom, float game_width, std::uint32_t width, std::uint32_t height) {
    const float x0 = side_margin(game_width);
    if (x0 <= 0.0f || clip_bottom <= 0.0f || width == 0 || height == 0) return {};
    const float s = float(width) / game_width;
    gpu::Rect r;
    r.left = std::int32_t(std::floor(x0 * s + 0.5f));
    r.right = std::int32_t(std::floor((x0 + 512.0f) * s + 0.5f));
    r.top = std::int32_t(std::floor((384.0f - std::min(clip_bottom, 384.0f)) * float(height) / 384.0f + 0.5f));
    r.bottom = std::int32_t(height);
    return r;
}

void SceneRenderer::Impl::clear_hud_band(const ViewState& view, const float clear_colour[4]) {
    if (options.fill_band == 0) return;
    const gpu::Rect band = hud_band_rect(view.clip_bottom, levels.game_width, options.width, options.height);
    if (band.left >= band.right || band.top >= band.bottom) return;
    static const float kZero[4] = {0, 0, 0, 0};
    list->clear_render_target_rect(rtv, 0, clear_colour, band);
    list->clear_render_target_rect(rtv, 1, kZero, band);
    list->clear_depth_rect(dsv, 0, 0.0f, band);
}

// The contact shadows over the finished objects: the scene depth is read
// through its shader view, the colour target darkened where the depth
// buffer shows a near occluder towards the key light; the main targets are
// bound again after.
bool SceneRenderer::Impl::contact_screen_space(const FrameRequest& req) {
    if (!screen_space || req.frame->objects.empty()) return false;
    atmosphere::ScreenSpaceFrame f;
    f.view = screen_space_view(req);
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
    const gpu::Barrier out[1] = {{targets.depth, state::pixel_shader_resource, state::depth_write}};
    list->barrier(out);
    // The passes bound their own root signature, heap and pipeline.
    const gpu::TargetView main[2] = {{rtv, 0}, {rtv, 1}};
    restore_main(main, {dsv, 0});
    list->set_constant_buffer(0, current->draw_constants, 0);
    submitter->invalidate_bindings();
    return ran;
}

void SceneRenderer::Impl::draw_2d_layer(const FrameRequest& req, const OutputTargets& out, FrameInfo* info) {
    movies::renderer_heartbeat_ms.store(movies::steady_ms());
    const bool exact = options.exact565 != 0;
    const LayerMapping mapping = layer_mapping(bool(out.layer.heap), exact, options.layer_width, options.layer_height,
                                               options.width, options.height, levels.game_width);
    if (mapping.active) {
        if (!layer_depth || layer_depth_width != mapping.width || layer_depth_height != mapping.height) {
            if (layer_depth) current->retire.push_back(layer_depth);
            layer_depth = {};
            gpu::TextureDesc d{mapping.width, mapping.height, gpu::Format::d32_float, true, state::depth_write,
                               "2D layer depth"};
            layer_depth = made_texture(d);
            layer_depth_width = mapping.width;
            layer_depth_height = mapping.height;
            device->write_descriptor(dsv, 2, layer_depth);
        }
        const gpu::TargetView layer[1] = {out.layer};
        list->set_render_targets(layer, {dsv, 2});
        const float zero[4] = {};
        list->clear_render_target(out.layer.heap, out.layer.slot, zero);
        list->clear_depth(dsv, 2, 0.0f);
        if (mapping.own_size) {
            list->set_viewport({0, 0, float(mapping.width), float(mapping.height)});
            list->set_scissor({0, 0, std::int32_t(mapping.width), std::int32_t(mapping.height)});
        }
    }
    if (options.blits != 0 && !req.frame->blits.empty() && !mapping.own_size) set_scissor(false, {});
    BlitPassInput bin;
    bin.frame = req.frame;
    bin.view = &req.view;
    bin.mapping = mapping;
    bin.game_width = levels.game_width;
    bin.blits = options.blits != 0;
    bin.exact565 = exact;
    if (mapping.active) bin.layer_pipeline = special_pipeline(3);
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
    stats.dyn_dropped += r.dyn_dropped;
    if (info != nullptr && r.layer_rect) std::copy(r.layer_rect->begin(), r.layer_rect->end(), info->layer_rect);
    if (mapping.own_size) list->set_viewport({0, 0, float(options.width), float(options.height)});
}

void SceneRenderer::Impl::draw_mask(const OutputTargets& out, const ViewState* view) {
    if (!out.mask.heap) return;
    const gpu::TargetView mask[1] = {out.mask};
    list->set_render_targets(mask, out.depth);
    const float zero[4] = {};
    list->clear_render_target(out.mask.heap, out.mask.slot, zero);
    list->set_viewport({0, 0, float(options.width), float(options.height)});
    if (view != nullptr) {
        const auto r = view_rect(*view, levels.game_width, options.width, options.height, options.fill_band != 0);
        scissor = {std::int32_t(r[0]), std::int32_t(r[1]), std::int32_t(r[2]), std::int32_t(r[3])};
        list->set_scissor(scissor);
    }
    sink->bind_upload_vertices();
    submitter->forced_pipeline = special_pipeline(1000);
    submitter->invalidate_bindings();
    for (const MaskDraw& m : captured->mask_draws) {
        const Tex tex = captured_services->texture(m.texture);
        if (!submitter->submit(m.state, m.constants, &tex, nullptr, false, false)) break;
        sink->draw(m.first_vertex, m.vertex_count);
    }
    submitter->forced_pipeline = {};
    plugs->fx_particle_mask(out);
    plugs->pfx_mask(out);
    plugs->spfx_mask(out);
}

}  // namespace qel::scene_render
