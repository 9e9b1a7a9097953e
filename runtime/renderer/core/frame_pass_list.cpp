// One captured frame as its pass list, from the frame begin to the
// submission behind the fence: each named step below is one routine of the
// renderer, run in order with the frame's pass context. The steps of
// subsystems that are not part of the renderer go through its plug points
// (FramePlugs), in the order and under the conditions of the frame.
#include "runtime/renderer/core/frame_pass_list.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

namespace {

using Impl = SceneRenderer::Impl;

constexpr std::uint32_t kModeHub = 0x400C;

constexpr FramePass kFramePasses[] = {
    {"frame_begin", &Impl::frame_begin_pass},
    {"scene_state", &Impl::scene_state_pass},
    {"main_pass", &Impl::main_pass},
    {"draw_order", &Impl::draw_order_pass},
    {"opaque", &Impl::opaque_pass},
    {"traced_light", &Impl::traced_light_pass},
    {"composite", &Impl::composite_pass},
    {"aerial", &Impl::aerial_pass},
    {"gore", &Impl::gore_pass},
    {"translucent", &Impl::translucent_pass},
    {"late_water", &Impl::late_water_pass},
    {"sprites", &Impl::sprites_pass},
    {"polygons", &Impl::polygons_pass},
    {"particles", &Impl::particles_pass},
    {"gpu_effects", &Impl::gpu_effects_pass},
    {"realm_hub", &Impl::realm_hub_pass},
    {"screen_space", &Impl::screen_space_pass},
    {"overlay_effects", &Impl::overlay_effects_pass},
    {"exposure_bloom", &Impl::exposure_bloom_pass},
    {"grade", &Impl::grade_pass_step},
    {"hud_2d", &Impl::hud_2d_pass},
    {"delivery", &Impl::delivery_pass},
    {"mask", &Impl::mask_pass},
    {"frame_end", &Impl::frame_end_pass},
};
static_assert(std::size(kFramePasses) <= kMaxFramePasses, "every pass has its record");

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

std::span<const FramePass> frame_passes() { return kFramePasses; }

void SceneRenderer::Impl::record_frame(const FrameRequest& req, const OutputTargets& out, FrameInfo* info) {
    request = &req;
    const ViewState* previous = req.previous_view != nullptr ? req.previous_view : (req.previous ? &req.view : nullptr);
    FramePassContext c(req, out, *list, targets, frame_cb, previous);
    c.start = std::chrono::steady_clock::now();
    c.level = level_number(req.values.level_number, req.values.game_mode, req.ram.base ? &req.ram : nullptr);
    c.effects = options.effects != 0;
    c.exact = options.exact565 != 0;
    c.audit = audit.on() ? &audit : nullptr;
    // Each pass by reference, not by index: GCC 12's bounds check of an
    // indexed member-function call reads a copy of the index it never set.
    std::size_t k = 0;
    for (const FramePass& pass : kFramePasses) pass_writes[k++] = (this->*pass.run)(c);
    if (info != nullptr) *info = c.report;
}

// What the scene draws write: the colour and motion, the depth, and in a
// traced frame the G-buffer.
Wrote SceneRenderer::Impl::scene_writes() const {
    const Wrote scene = Wrote::colour | Wrote::motion | Wrote::depth;
    return main_targets == 5 ? scene | Wrote::gbuffer : scene;
}

Wrote SceneRenderer::Impl::frame_begin_pass(FramePassContext& c) {
    const FrameRequest& req = c.req;
    begin_frame();
    plugs->sky_begin_frame();
    plugs->character_begin_frame(req.ram);
    // Ray tracing traces this frame when the lighting exists, the
    // enhancements are on outside the exact arcade mode and any of the
    // lighting, indirect-light and path-tracing levels asks for it.
    rt_active = rt_lighting != nullptr && c.effects && !c.exact && traced_levels();
    rt_apply_state = {};
    rr_begin_frame();
    // The realm hub's scenery: QEL_SCENE_REALM_HUB_FX at 1 or more, or left
    // unset with the realm-atmosphere enhancement on.
    const bool hub_gate = hub_fx_gate > 0 || (hub_fx_gate < 0 && (options.enhancements & 0x08) != 0);
    hub_on = c.effects && !c.exact && req.values.game_mode == kModeHub && hub_gate;
    // A traced frame's scene draws also write the G-buffer the lighting reads.
    main_targets = rt_active && targets.rt_gbuffer && targets.rt_albedo && targets.rt_material ? 5 : 2;
    submitter->gbuffer_pass = main_targets == 5 ? 1 : 0;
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
    captured->set_mask_recording(bool(c.out.mask.heap));
    object_pass->counters = {};
    sprite_drain->counters = {};
    ensure_neutral_texture();
    plugs->ensure_neutral_materials();
    install_adopted();
    copy_cache_stats();
    return Wrote::nothing;
}

// The per-frame scene state and the frame constants.
Wrote SceneRenderer::Impl::scene_state_pass(FramePassContext& c) {
    const FrameRequest& req = c.req;
    const scene::SceneFrame& frame = *req.frame;
    const ViewState& view = c.view;
    if (water) {
        water->begin_frame();
        water->list(surfaces::WaterList::main).clear();
    }
    water_draws.clear();
    fluid_frame_step(req, c.level);
    plugs->fluid_frame_begin(req.ram, frame, view, c.level);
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
    fin.prev_view = c.previous_view;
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
    FrameInfo& report = c.report;
    fill_frame_constants(fin, frame_state, frame_cb, &report);
    frame_jitter[0] = report.jitter[0];
    frame_jitter[1] = report.jitter[1];
    slime_constants(req, view);
    fill_view_info(report, view, c.previous_view, levels.game_width, options.width, options.height,
                   options.fill_band != 0);
    report.game_width = levels.game_width;
    fog_on = frame_state.fog_switch != 0;
    std::memcpy(current->frame_constant_ptr, &frame_cb, sizeof frame_cb);
    if (level_mode(req.values.game_mode) && plugs->ripple_execute())
        std::memcpy(current->frame_constant_ptr, &frame_cb, sizeof frame_cb);
    return Wrote::constants;
}

// The scene targets cleared to the background, the sky prepared.
Wrote SceneRenderer::Impl::main_pass(FramePassContext& c) {
    const F4 clear = background_clear(c.req.values.background, c.exact);
    c.clear_colour[0] = clear[0];
    c.clear_colour[1] = clear[1];
    c.clear_colour[2] = clear[2];
    c.clear_colour[3] = 1.0f;
    setup_main_pass(c.clear_colour);
    if (plugs->sky_present())
        plugs->sky_prepare(c.req.ram, *c.req.frame, c.view, c.report.jitter[0], c.report.jitter[1]);
    mark("setup_sky");
    return Wrote::colour | Wrote::motion | Wrote::depth;
}

// The late scans, the frame's draw order cut into its runs, and the inputs
// of the object walk and the sprites.
Wrote SceneRenderer::Impl::draw_order_pass(FramePassContext& c) {
    if (!c.effects) return Wrote::nothing;
    const FrameRequest& req = c.req;
    const scene::SceneFrame& frame = *req.frame;
    const ViewState& view = c.view;
    set_scissor(true, {view.clip_left, view.clip_right, view.clip_top, view.clip_bottom});
    // The pickup, special-effects, barrel, prop and ray-traced world scans.
    late_scans(req, view);
    build_frame_order(req);
    c.segments = cut_draw_order(order, frame, rt_active);
    SpriteDrainInput sin;
    sin.frame = &frame;
    sin.view = &view;
    sin.previous_view = c.previous_view;
    sin.game_width = levels.game_width;
    sin.mask_recording = captured->mask_recording();
    sprite_drain->begin(sin);
    if (rt_active) {
        object_radii.clear();
        for (const scene::SceneObject& o : frame.objects)
            if (o.model_04 > 0.0f && o.model_04 < 100000.0f) object_radii.push_back(o.model_04);
    }
    ObjectPassInput& oin = c.objects;
    oin.frame = &frame;
    oin.previous = req.previous;
    oin.partners = req.partners;
    oin.view = &view;
    oin.previous_view = c.previous_view;
    oin.ram = req.ram;
    oin.tuning = req.tuning;
    oin.flows = req.flows;
    oin.frame_time = req.values.time;
    oin.fog_on = fog_on;
    oin.displacement_budget = relief_budget;
    oin.pn_budget = tess_budget;
    oin.level = c.level;
    oin.rt_active = rt_active;
    oin.mood_on = mood.mood > 0;
    oin.mood_size = mood.frame_scale;
    oin.rt_shadows = rt_active && levels.rt_level >= 1;
    oin.hub_on = hub_on;
    object_pass->begin(oin);
    return Wrote::nothing;
}

Wrote SceneRenderer::Impl::object_run(FramePassContext& c, OrderRange run) {
    if (!c.effects || run.empty()) return Wrote::nothing;
    const std::uint32_t before = object_pass->counters.batches_drawn;
    object_pass->draw(c.objects, order, run, c.audit);
    return object_pass->counters.batches_drawn != before ? scene_writes() : Wrote::nothing;
}

Wrote SceneRenderer::Impl::opaque_pass(FramePassContext& c) { return object_run(c, c.segments.opaque); }

// The ray-traced lighting before the first late draw (at the end of the
// order when there is none, with no blended object to come).
Wrote SceneRenderer::Impl::traced_light_pass(FramePassContext& c) {
    if (!c.effects || !rt_active) return Wrote::nothing;
    maybe_rt_apply(!c.segments.translucent.empty());
    return rt_apply_state.executed ? Wrote::colour : Wrote::nothing;
}

// The composite: the water lists, the decals and the special effects'
// surface stage over the opaque scene. With no late run the fluid resolve
// list is drawn here too, as the late water would.
Wrote SceneRenderer::Impl::composite_pass(FramePassContext& c) {
    if (!c.effects) return Wrote::nothing;
    flush_water(0);
    flush_water(1);
    if (c.segments.translucent.empty()) flush_water(2);
    plugs->fx_decals();
    plugs->spfx_stage(EffectStage::surface);
    return Wrote::colour;
}

// The aerial perspective over the opaque scene.
Wrote SceneRenderer::Impl::aerial_pass(FramePassContext& c) {
    if (!c.effects || !plugs->sky_present() || !plugs->sky_aerial_pending()) return Wrote::nothing;
    plugs->sky_aerial_apply();
    return Wrote::colour;
}

// The gore of the play mode, drawn as an overlay; the exact arcade picture
// keeps the game's own.
Wrote SceneRenderer::Impl::gore_pass(FramePassContext& c) {
    if (!c.effects || c.exact || c.req.values.game_mode != kModeLevelAlt) return Wrote::nothing;
    plugs->draw_gore();
    return Wrote::colour;
}

Wrote SceneRenderer::Impl::translucent_pass(FramePassContext& c) { return object_run(c, c.segments.translucent); }

// The water the late objects queued.
Wrote SceneRenderer::Impl::late_water_pass(FramePassContext& c) {
    if (!c.effects || c.segments.translucent.empty()) return Wrote::nothing;
    flush_water(0);
    flush_water(1);
    flush_water(2);
    return Wrote::colour;
}

// The sprites nearer than every translucent object.
Wrote SceneRenderer::Impl::sprites_pass(FramePassContext& c) {
    if (!c.effects) return Wrote::nothing;
    drain_sprites(-1.0f);
    mark("objects");
    return Wrote::colour;
}

Wrote SceneRenderer::Impl::polygons_pass(FramePassContext& c) {
    if (!c.effects) return Wrote::nothing;
    CapturedDrawInput& cin = c.captured;
    cin.frame = c.req.frame;
    cin.previous = c.req.previous;
    cin.view = &c.view;
    cin.previous_view = c.previous_view;
    cin.ram = c.req.ram;
    cin.fog_on = fog_on;
    captured->draw_polygons(cin, c.audit);
    mark("polys");
    return scene_writes();
}

// The captured particles, drawn as an overlay.
Wrote SceneRenderer::Impl::particles_pass(FramePassContext& c) {
    Wrote wrote = Wrote::nothing;
    if (c.effects) {
        captured->draw_particles(c.captured, c.audit);
        wrote = Wrote::colour | Wrote::motion;
    }
    mark("particles");
    return wrote;
}

// The renderer's own particle effects, then the special effects' stage
// after them.
Wrote SceneRenderer::Impl::gpu_effects_pass(FramePassContext& c) {
    if (c.effects) {
        plugs->fx_particles();
        plugs->pfx_draw();
        plugs->spfx_stage(EffectStage::effects);
    }
    mark("gpu_fx");
    return c.effects ? Wrote::colour : Wrote::nothing;
}

// The realm hub's scenery; its layer 0 was drawn after the backdrop ring
// already when the walk met one.
Wrote SceneRenderer::Impl::realm_hub_pass(FramePassContext&) {
    if (!hub_on) return Wrote::nothing;
    plugs->realm_hub_pass(object_pass->counters.hub_layer0_drawn ? 0xFEu : 0xFFu);
    return Wrote::colour;
}

// The HUD band, the contact shadows and the living fog in screen space.
Wrote SceneRenderer::Impl::screen_space_pass(FramePassContext& c) {
    if (c.effects) {
        set_scissor(false, {});
        clear_hud_band(c.view, c.clear_colour);
        // A traced frame's volume drew the contact shadows already.
        if (!rt_apply_state.volume_contact && !contact_screen_space(c.req)) plugs->contact_screen_space();
        if (!rt_apply_state.volume_fog) plugs->living_fog_screen_space();
    }
    mark("contact_ss");
    return c.effects ? Wrote::colour | Wrote::motion | Wrote::depth : Wrote::nothing;
}

// The special effects' stage after the screen-space fog.
Wrote SceneRenderer::Impl::overlay_effects_pass(FramePassContext& c) {
    if (!c.effects) return Wrote::nothing;
    plugs->spfx_stage(EffectStage::overlay);
    return Wrote::colour;
}

// The exposure, or without it the emissive bloom.
Wrote SceneRenderer::Impl::exposure_bloom_pass(FramePassContext& c) {
    Wrote wrote = Wrote::nothing;
    if (c.effects) {
        if (plugs->exposure_apply()) {
            wrote = Wrote::colour;
        } else if (options.materials != 0 && !c.exact) {
            plugs->bloom_pass();
            bind_main_targets();
            wrote = Wrote::colour;
        }
    }
    mark("bloom");
    return wrote;
}

Wrote SceneRenderer::Impl::grade_pass_step(FramePassContext& c) {
    const bool graded = c.effects && !c.exact && colour_grade(c.req);
    mark("grade");
    return graded ? Wrote::colour : Wrote::nothing;
}

Wrote SceneRenderer::Impl::hud_2d_pass(FramePassContext& c) {
    const bool own_layer = draw_2d_layer(c.req, c.out, &c.report);
    mark("hud_2d");
    return own_layer ? Wrote::layer : Wrote::colour;
}

Wrote SceneRenderer::Impl::delivery_pass(FramePassContext& c) {
    set_scissor(false, {});
    deliver(c.out);
    return Wrote::output;
}

Wrote SceneRenderer::Impl::mask_pass(FramePassContext& c) {
    draw_mask(c.out, &c.view);
    return c.out.mask.heap ? Wrote::mask : Wrote::nothing;
}

// The frame's statistics, the audit totals, the frame end and the read-backs.
Wrote SceneRenderer::Impl::frame_end_pass(FramePassContext& c) {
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
        audit.end_frame(current->fence_value, c.req.values.time, audit_append_requested());
    }
    stats.rt_level_shown = rt_apply_state.executed ? std::uint32_t(std::max(rt_params.level, 0)) : 0;
    stats.pt_level_shown = rt_apply_state.executed ? std::uint32_t(std::max(rt_params.pt_level, 0)) : 0;
    const bool traced = rt_apply_state.executed && rt_lighting;
    stats.rt_instances = traced ? rt_lighting->accel().instance_count() : 0;
    stats.rt_blas = traced ? std::uint32_t(rt_lighting->accel().blas_count()) : 0;
    stats.rt_offscreen_casters = traced ? rt_world.hits : 0;
    stats.rt_trace_ms = traced ? rt_lighting->phase_ms()[2] : 0.0;
    if (rt_active && rr_active && rt_guides_ready) publish_guides(c.req.view);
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
    stats.cpu_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c.start).count();
    return Wrote::nothing;
}

}  // namespace qel::scene_render
