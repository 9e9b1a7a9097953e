// The effect runtime in the frame: made with the shader family (its pool's
// unordered-access view in shader slot 11), opened and gathered at the
// frame begin, the decals at the composite and the particles after the
// captured ones, both drawn into the scene colour while the scene depth is
// read through its shader view; the particles into the reactive mask after
// the delivery; the pass stamps resolved at the frame end.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/effects/remade_game_effects/plugs/fx_drawables.h"
#include "runtime/renderer/effects/remade_game_effects/plugs/fx_frame_inputs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/remade_game_effects/fx_constants.h"
#include "runtime/scene/gore/gore_state.h"

namespace qel::scene_render {

namespace state = gpu::state;

namespace {

void world_to_view(const ViewState& v, float out[3][4]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[r][c] = v.view[std::size_t(3 * c + r)];
        out[r][3] = v.view[std::size_t(9 + r)];
    }
}

}  // namespace

void SceneRenderer::Impl::init_effects(const gpu::ShaderCache& cache, const Environment& environment) {
    effects::FxInitInput in;
    in.fx_level = int(options.gpu_fx);
    in.decals_level = int(options.decals);
    in.weather_level = levels.weather;
    in.exact = options.exact565 != 0;
    in.samples = samples;
    in.target = gpu::Format::r8g8b8a8_unorm;
    in.heap = srv;
    in.pool_slot = kFxPoolSlot;
    const effects::EnvReader env = [&environment](const char* name) -> std::optional<std::string> {
        const char* v = environment(name);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    };
    in.chimney = effects::fx_chimney(options.chimney_smoke != 0, env);
    fx = std::make_unique<effects::FxRuntime>();
    // The particle system runs on compute: a device without it (the
    // recording device of the tests unless it offers compute) draws no GPU
    // effects, as with effects off.
    const bool usable = options.effects != 0 && device->ray_tracing() != nullptr;
    fx->init(usable ? device.get() : nullptr, cache, in, env);
    // The effect classes of the texture sets, named as the renderer names
    // them while a frame is recorded.
    fx->classes = std::make_unique<effects::FxTextureClasses>([this](std::uint32_t set) {
        return texture_facts ? texture_facts->names_of(set) : std::vector<std::string>{};
    });
}

effects::FxConstants SceneRenderer::Impl::fx_frame_constants() const {
    effects::FxConstantsInput in;
    if (request != nullptr) {
        const ViewState& v = request->view;
        world_to_view(v, in.world_to_view);
        in.x_scale = v.x_scale;
        in.y_scale = v.y_scale;
        in.x_centre = v.x_centre;
        in.y_centre = v.y_centre;
        in.near = v.near_value;
    }
    in.wide_offset = side_margin(levels.game_width);
    in.game_width = levels.game_width;
    in.samples = samples;
    in.target_width = float(options.width);
    in.target_height = float(options.height);
    in.fx_level = int(options.gpu_fx);
    // The effect frame's own clock: its test step added, its step clamped
    // (a jump in time clears the pool rather than advancing it).
    in.time = fx->frame.now;
    in.dt = fx->frame.dt;
    // This frame's projection jitter, and the scene wind the last effect
    // frame wrote (its first values until then).
    in.jitter_x = frame_jitter[0];
    in.jitter_y = frame_jitter[1];
    const effects::SceneWindState& wind = effects::scene_wind_state();
    in.wind[0] = wind.dir_x;
    in.wind[1] = wind.dir_z;
    in.wind[2] = wind.speed;
    const std::array<float, 3> target = frame_camera_target();
    std::copy(target.begin(), target.end(), in.camera_target);
    in.gbuffer = main_targets == 5;
    // The floor under the heroes, as the gore tracker keeps it.
    if (request != nullptr && request->gore.state != nullptr && request->gore.state->ground_valid) {
        in.floor_valid = true;
        in.floor = request->gore.state->ground_y;
    }
    return effects::fx_constants(in, fx->frame);
}

// In a traced frame the effect shaders also read the G-buffer: its normal
// target and its material target, by their shader views.
effects::FxViews SceneRenderer::Impl::fx_views() const {
    effects::FxViews views;
    views.frame = current->frame_constants;
    views.depth_slot = slot(Srv::depth);
    if (main_targets == 5) {
        views.normal_slot = slot(Srv::rt_gbuffer);
        views.material_slot = slot(Srv::rt_material);
    }
    return views;
}

// The scene colour alone bound, the depth (and in a traced frame the
// G-buffer's normal and material) readable in their shader views; the main
// pass comes back after the draw.
void SceneRenderer::Impl::fx_begin_draw() {
    const bool traced = main_targets == 5;
    const gpu::Barrier in[3] = {{targets.depth, state::depth_write, state::pixel_shader_resource},
                                {targets.rt_gbuffer, state::render_target, state::pixel_shader_resource},
                                {targets.rt_material, state::render_target, state::pixel_shader_resource}};
    list->barrier(std::span<const gpu::Barrier>(in, traced ? 3 : 1));
    const gpu::TargetView colour[1] = {target_view(Rtv::colour)};
    list->set_render_targets(colour, {});
}

void SceneRenderer::Impl::fx_end_draw() {
    const bool traced = main_targets == 5;
    const gpu::Barrier out[3] = {{targets.depth, state::pixel_shader_resource, state::depth_write},
                                 {targets.rt_gbuffer, state::pixel_shader_resource, state::render_target},
                                 {targets.rt_material, state::pixel_shader_resource, state::render_target}};
    list->barrier(std::span<const gpu::Barrier>(out, traced ? 3 : 1));
    // Every main target of the frame again (five in a traced frame).
    restore_main(main_views(), depth_view(Dsv::scene));
    list->set_constant_buffer(0, current->draw_constants, 0);
    list->set_scissor(scissor);
    submitter->invalidate_bindings();
}

void CorePlugs::fx_begin_frame(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view) {
    if (!r_.fx || r_.request == nullptr) return;
    const FrameRequest& req = *r_.request;
    const float now = req.values.time;
    effects::FxRuntime& fx = *r_.fx;
    effects::FxGatherInput g;
    g.gates.fx_level = fx.fx_level;
    g.gates.has_particles = fx.gpu && fx.gpu->particles();
    g.gates.chimney_allowed = fx.chimney;
    g.gates.decals_level = int(r_.options.decals);
    g.gates.has_decals = fx.gpu && fx.gpu->decals();
    g.gates.mode = req.values.game_mode;
    g.gates.boost = fx.options.boost;
    g.gates.load_scale = r_.sample_scale;  // the particle budgets follow the renderer's load
    g.game_time = now;
    g.mode = req.values.game_mode;
    g.test = fx.options.test;
    g.test_count = fx.options.test_count;
    fill_fx_frame_inputs({&frame, ram, &view, req.values.game_mode, r_.levels.weather}, g);
    // The event trackers' outputs of this frame (updated just before).
    g.deaths = r_.effect_trackers.deaths;
    g.teleports = r_.effect_trackers.sites;
    g.traps = r_.effect_trackers.traps;
    g.living_air = fx.options.living_air;
    // The decal test pattern (a diagnostic) reads the view and the objects.
    std::vector<effects::FloorProbe> probes;
    if (fx.options.test) {
        fill_fx_test_inputs(&frame, &view, r_.levels.game_width, side_margin(r_.levels.game_width), probes, g);
        g.test_extra_y = fx.options.test_y;
    }
    FxGoreRecords gore;
    const std::uint64_t epoch = fill_fx_gore_inputs(req.gore.state, req.gore.level, &frame, gore, g);
    // The drawables: the objects of the draw order with their meshes and
    // held items, over the renderer's texture names.
    if (!fx_drawables_) fx_drawables_ = std::make_shared<FxDrawableStore>();
    FxDrawableStore& drawables = *fx_drawables_;
    std::optional<FxDrawableTextures> textures;
    FxFogCover fog_cover;
    if (fx.gpu && fx.classes && r_.texture_facts && r_.object_services) {
        textures.emplace(*fx.classes, *r_.texture_facts, &r_.effect_trackers.trap.ids, r_.object_services.get(), ram);
        const FxDrawableSource source{&frame, ram, &view, side_margin(r_.levels.game_width),
                                      r_.resources && r_.resources->supply() != nullptr};
        fill_fx_drawables(source, *r_.object_services, *textures, drawables, g);
        // The trap tracker's objects are left to its own effects.
        g.drawables.traps_tracked = !r_.effect_trackers.trap.emitters.empty();
        std::copy(&g.view_to_world[0][0], &g.view_to_world[0][0] + 12, &g.drawable_env.view_to_world[0][0]);
        g.drawable_env.realm = g.realm;
        const atmosphere::LivingFog* fog = r_.atmosphere_state ? r_.atmosphere_state->fog.get() : nullptr;
        const bool fog_runs = fx_fog_runs(fog, r_.options.effects != 0 && r_.options.exact565 == 0, req.values.game_mode);
        set_fx_fog_cover(fog_runs ? &fog->smoke() : nullptr, now, fog_cover, g.drawable_env);
    }
    // The lights phase: the renderer's dynamic-light gatherer into a scratch
    // list with its defaults, of which the first 16 are kept.
    if (r_.frame_lights) {
        rt::Params scratch;
        r_.frame_lights->gather(req, scratch);
        effect_lights(scratch, g.lights);
    }
    fx.run_frame({now, epoch}, std::uint32_t(r_.frame_slot), g, g.camera_target);
}

void CorePlugs::fx_decals() {
    if (!r_.fx || !r_.fx->gpu || !r_.fx->gpu->decals() || r_.options.decals == 0) return;
    effects::DecalView view;
    if (r_.request != nullptr) {
        world_to_view(r_.request->view, view.world_to_view);
        view.x_scale = r_.request->view.x_scale;
        view.x_centre = r_.request->view.x_centre;
        view.near = r_.request->view.near_value;
    }
    view.wide_offset = side_margin(r_.levels.game_width);
    view.game_width = r_.levels.game_width;
    const effects::FxConstants constants = r_.fx_frame_constants();
    r_.fx_begin_draw();
    r_.fx->draw_decals(*r_.list, std::uint32_t(r_.frame_slot), view, int(r_.options.decals), constants,
                       r_.fx_views());
    r_.fx_end_draw();
}

void CorePlugs::fx_particles() {
    if (!r_.fx || !r_.fx->gpu) return;
    const std::uint32_t slot = std::uint32_t(r_.frame_slot);
    if (!r_.fx->simulate_particles(*r_.list, slot, r_.fx_frame_constants())) return;
    r_.fx_begin_draw();
    r_.fx->gpu->draw_particles(*r_.list, slot, r_.fx_views());
    r_.fx->particles_drawn(*r_.list, slot);
    r_.fx_end_draw();
}

void CorePlugs::fx_particle_mask(const OutputTargets& out) {
    const std::uint32_t slot = std::uint32_t(r_.frame_slot);
    if (!r_.fx || !out.mask.heap || (r_.fx->pass_flags[slot & 1] & 1u) == 0) return;
    // The mask alone: its pipeline writes no depth.
    const gpu::TargetView mask[1] = {out.mask};
    r_.list->set_render_targets(mask, {});
    const gpu::Barrier in[1] = {{r_.targets.depth, state::depth_write, state::pixel_shader_resource}};
    r_.list->barrier(in);
    r_.fx->draw_mask(*r_.list, slot, r_.fx_views());
    const gpu::Barrier back[1] = {{r_.targets.depth, state::pixel_shader_resource, state::depth_write}};
    r_.list->barrier(back);
}

void CorePlugs::fx_resolve_stamps() {
    if (r_.fx) r_.fx->resolve_stamps(*r_.list, std::uint32_t(r_.frame_slot));
}

}  // namespace qel::scene_render
