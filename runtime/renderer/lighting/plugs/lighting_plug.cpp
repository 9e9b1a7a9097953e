// The ray-traced lighting in the frame: the frame's own objects handed to
// the acceleration structures as the object loop draws them, and rt_apply
// at the first blended draw (or after the objects): the parameter block
// from the view, the frame, the options and the lighting mood, the frame's
// lights, the copy of the opaque picture, then the lighting recorded over
// the scene colour with the depth and the auxiliary targets read as shader
// resources, and the main pass bound again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "runtime/renderer/atmosphere/sky/sky_constants.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/remade_game_effects/sources/fx_gather.h"
#include "runtime/renderer/frame/frame_info.h"
#include "runtime/renderer/lighting/rt_world.h"
#include "runtime/renderer/passes/sprite_drain.h"
#include "runtime/renderer/rules/rt_registration.h"

namespace qel::scene_render {

namespace state = gpu::state;

namespace {

constexpr gpu::ResourceStates kShaderRead = state::non_pixel_shader_resource | state::pixel_shader_resource;

// The lighting's structures as the world's instances.
class LightingInstances final : public WorldInstances {
public:
    explicit LightingInstances(rt::RtLighting& rt) : rt_(rt) {}
    bool has_blas(const void* mesh) const override { return rt_.accel().find(mesh) != nullptr; }
    void add_instance(const void* mesh, const float object_to_view[12], const rt::GeoRecord* records,
                      std::uint32_t count, std::uint8_t mask, std::uint8_t alpha) override {
        rt_.add_instance(mesh, object_to_view, records, count, mask, alpha != 0);
    }

private:
    rt::RtLighting& rt_;
};

// The records of a traced object: the lighting's geometry record of each
// batch with what the registration reads of it.
struct TracedRecord : rt::GeoRecord {
    float rtclass = 3;
    float cutout = 0;
};

// The registration's view of the lighting, the world and the churn list
// for one object.
class Registration final : public rules::RtServices<TracedRecord> {
public:
    Registration(SceneRenderer::Impl& r, const scene::SceneObject& o, const GpuMesh& gpu, bool light_carrying,
                 bool requested)
        : r_(r), o_(o), gpu_(gpu), light_carrying_(light_carrying), requested_(requested) {}
    bool has_mesh(const void* mesh) const override { return r_.rt_lighting->accel().find(mesh) != nullptr; }
    // The pool may be full this frame; the object is then not traced.
    bool add_mesh(const void* mesh) override {
        std::vector<rt::MeshBatch> batches;
        batches.reserve(gpu_.batches.size());
        for (const Batch& b : gpu_.batches)
            batches.push_back({b.first_index, b.index_count, std::uint8_t(light_carrying_ ? 1 : 0)});
        return r_.rt_lighting->add_mesh(mesh, gpu_.first_vertex, gpu_.vertex_count, batches);
    }
    void add_instance(const void* mesh, const std::array<float, 12>& rows, std::span<const TracedRecord> records,
                      std::uint8_t mask, bool cutouts) override {
        plain_.assign(records.begin(), records.end());
        r_.rt_lighting->add_instance(mesh, rows.data(), plain_.data(), std::uint32_t(plain_.size()), mask, cutouts);
        if (r_.levels.rt_churn) r_.churn_ids.push_back(o_.node);
        mesh_ = mesh;
    }
    void world_remember(bool cutouts, bool appended) override {
        r_.rt_world.remember(o_, mesh_, cutouts, requested_ || appended, plain_.data(), std::uint32_t(plain_.size()),
                             false, false, r_.frame_counter);
    }

private:
    SceneRenderer::Impl& r_;
    const scene::SceneObject& o_;
    const GpuMesh& gpu_;
    bool light_carrying_, requested_;
    const void* mesh_ = nullptr;
    std::vector<rt::GeoRecord> plain_;
};

}  // namespace

void CorePlugs::rt_apply() { r_.run_rt_apply(); }

void SceneRenderer::Impl::maybe_rt_apply(bool blended_follow) {
    if (!rt_active || rt_apply_state.applied) return;
    // The blended objects still to come cast their shadows into the lit
    // picture too: they join the frame's instances before it is built.
    if (blended_follow && request != nullptr && rt_lighting) {
        const scene::SceneFrame& frame = *request->frame;
        for (std::size_t n = order.main_length; n < order.entries.size(); ++n) {
            const std::size_t i = order.entries[n];
            if (i >= frame.objects.size()) continue;
            const scene::SceneObject& o = frame.objects[i];
            const scene::Mesh* mesh = object_services->mesh_of(request->ram, o);
            if (mesh == nullptr || mesh->tris.empty()) continue;
            const GpuMesh& gpu = object_services->gpu_mesh(request->ram, mesh);
            const MeshTraits traits = object_services->traits(request->ram, *mesh);
            const DrawStateA state = object_state(object_state_input(o, traits), o.view[11], request->tuning);
            // What the object pass leaves out of the traced scene stays out
            // here too: blob shadows the traced shadows replace, and the
            // backdrop ring.
            const bool writes_depth = state.depth_write != 0;
            if (levels.rt_level >= 1 && hides_blob_shadow(o, traits.kind, writes_depth)) continue;
            if (writes_depth && mesh->lightmaps.empty() && backdrop_entry(*mesh, o.view, &gpu, false, o.node))
                continue;
            rt_instance(o, *mesh, gpu, state, undrawn_batches(gpu));
        }
    }
    rt_world_requests();
    plugs->rt_apply();
    // A plug that did not run the lighting still closes the frame's call.
    rt_apply_state.applied = true;
}

// The world's build requests: objects of the world list without remembered
// geometry go through the instancing of the object loop (never drawn into
// the picture) after the frame's own objects, and are remembered for the
// frames after.
void SceneRenderer::Impl::rt_world_requests() {
    if (!rt_lighting || request == nullptr || levels.rt_world <= 0 || rt_apply_state.applied) return;
    const std::size_t own = request->frame->objects.size();
    for (std::size_t k = 0; k < rt_world.draw.size() && own + k < 65535; ++k) {
        const scene::SceneObject& o = rt_world.draw[k];
        const scene::Mesh* mesh = object_services->mesh_of(request->ram, o);
        if (mesh == nullptr || mesh->tris.empty()) continue;
        const GpuMesh& gpu = object_services->gpu_mesh(request->ram, mesh);
        const MeshTraits traits = object_services->traits(request->ram, *mesh);
        const DrawStateA state = object_state(object_state_input(o, traits), o.view[11], request->tuning);
        // The level's backdrop ring around the camera casts nothing.
        if (state.depth_write != 0 && options.exact565 == 0 && mesh->lightmaps.empty() &&
            backdrop_entry(*mesh, o.view, &gpu, levels.render_debug, o.node))
            continue;
        rt_instance(o, *mesh, gpu, state, undrawn_batches(gpu), true);
    }
}

std::vector<TracedBatch> SceneRenderer::Impl::undrawn_batches(const GpuMesh& gpu) {
    std::vector<TracedBatch> out;
    out.reserve(gpu.batches.size());
    for (const Batch& b : gpu.batches) {
        Tex scratch;
        const Tex* t = object_services->texture_ref(request->ram, b.texture_id, scratch);
        out.push_back({lighting_class(b.lightmap_index >= 0, gpu.shade_mode), t != nullptr && t->valid && t->has_cutout});
    }
    return out;
}

void SceneRenderer::Impl::rt_instance(const scene::SceneObject& o, const scene::Mesh& mesh, const GpuMesh& gpu,
                                      const DrawStateA& draw, std::span<const TracedBatch> written, bool requested) {
    // Once the lighting ran, the frame's top level is built.
    if (!rt_lighting || request == nullptr || gpu.batches.empty() || rt_apply_state.applied) return;
    // A draw that writes depth is an opaque instance; one that does not
    // carries light (its shadows are coloured and see-through) when the
    // translucent shadows are on, and is not traced otherwise; a world
    // object never drawn must write depth.
    const bool light_carrying = draw.depth_write == 0;
    if (light_carrying && (requested || options.translucent_shadows < 1)) return;
    // process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
    thread_local std::vector<TracedRecord> records;
    records.clear();
    for (std::size_t k = 0; k < written.size() && k < gpu.batches.size(); ++k) {
        const Batch& b = gpu.batches[k];
        TracedRecord g;
        g.vbase = gpu.first_vertex;
        g.ibase = b.first_index;
        Tex scratch;
        const Tex* t = object_services->texture_ref(request->ram, b.texture_id, scratch);
        g.tex = t != nullptr && t->valid ? t->srv : 0;
        g.lm = 0;
        g.uvs = {1.0f / 256.0f, 1.0f / 256.0f};
        g.lms = {1.0f, 1.0f};
        g.uvx = {1, 0, 0, 1};
        g.c0 = {draw.c0[0], draw.c0[1], draw.c0[2], draw.c0[3]};
        g.tint = {1, 1, 1, light_carrying ? draw.c0[3] : 0.0f};
        g.material = {1, 0, 0, 0};
        g.rtclass = float(written[k].rtclass);
        g.cutout = written[k].cutout ? 1.0f : 0.0f;
        records.push_back(g);
    }
    rules::RtObjectFacts facts;
    facts.key = (std::uint64_t(o.node) << 32) | o.serial;
    facts.node = o.node;
    facts.mesh = &mesh;
    facts.world = o.world;
    facts.traced = o.view;  // the frame is traced in view space
    facts.batch_count = gpu.batches.size();
    facts.frame_object = !requested;
    facts.light_carrying = light_carrying;
    facts.world_mode = levels.rt_world;
    facts.frame_has_world_list = request->frame->rt_world != nullptr;
    facts.frame_number = frame_counter;
    Registration services(*this, o, gpu, light_carrying, requested);
    rules::register_traced(facts, std::span<TracedRecord>(records), services, rt_ghosts);
}

void SceneRenderer::Impl::forget_traced_mesh(const scene::Mesh* mesh) {
    if (!rt_lighting) return;
    rt_lighting->forget_mesh(mesh);
    for (auto it = rt_ghosts.begin(); it != rt_ghosts.end();) it = it->second.mesh == mesh ? rt_ghosts.erase(it) : ++it;
}

void SceneRenderer::Impl::rt_world_prepass(const scene::SceneFrame& frame, const ViewState& view) {
    if (!rt_lighting || levels.rt_world <= 0 || !frame.rt_world) return;
    LightingInstances instances(*rt_lighting);
    rt_world.prepass(frame, view, options.aspect, frame_counter, instances, levels.rt_churn ? &churn_ids : nullptr);
}

// The light sources over the renderer's meshes, light maps, texture names
// and the emitter classifier: 1 a self-luminous texture, 2 the warm additive
// glow of a small object; the heroes from the capture's hero records.
void SceneRenderer::Impl::add_light_sources(const FrameRequest& req, rt::Params& list) {
    const scene::GuestRam& ram = req.ram;
    TextureSupply* supply = resources ? resources->supply() : nullptr;
    LightSourceHooks hooks;
    hooks.mesh = [&](const scene::SceneObject& o) { return object_services->mesh_of(ram, o); };
    hooks.facts = [&](const scene::SceneObject& o) {
        LightSourceHooks::ObjectFacts f;
        if (const scene::Mesh* mesh = object_services->mesh_of(ram, o)) {
            const MeshTraits t = object_services->traits(ram, *mesh);
            f.light_mapped = t.kind == 7 || t.lit;
        }
        f.movement = o.moved;
        f.replacement = o.extra_texture;
        f.replaced_index = o.node_2c;
        f.radius = o.model_04;
        return f;
    };
    if (supply != nullptr) {
        hooks.load_lightmap = [&, supply](const scene::LightMapDesc& d, scene::Image& image) {
            return supply->load_lightmap(ram, d, image);
        };
        hooks.texture_names = [&, supply](std::uint32_t set) { return supply->texture_names(ram, set); };
    }
    hooks.classify = [&](std::uint32_t texture, const scene::SceneObject& o) {
        rt_glue::EmitterFacts f;
        f.luminous = texture_facts && texture_facts->material_names(texture).luminous;
        f.radius = o.model_04;
        const scene::Mesh* mesh = object_services->mesh_of(ram, o);
        f.has_mesh = mesh != nullptr;
        if (mesh != nullptr) {
            const MeshTraits traits = object_services->traits(ram, *mesh);
            f.mesh_kind = std::uint8_t(traits.kind);
            const DrawStateA state = object_state(object_state_input(o, traits), o.view[11], req.tuning);
            f.blend_src = state.blend_src;
            f.blend_dst = state.blend_dst;
        }
        Tex scratch;
        if (const Tex* t = object_services->texture_ref(ram, texture, scratch); t != nullptr && t->valid)
            std::copy(std::begin(t->mean_color), std::begin(t->mean_color) + 3, f.mean);
        return rt_glue::classify_emitter(f);
    };
    // A shown sprite emits when its texture is named self-luminous.
    hooks.sprite_emits = [&](const scene::SpriteNode& node) {
        const SpriteFields f = sprite_fields(node);
        return f.visible && texture_facts && texture_facts->material_names(f.texture).luminous;
    };
    LightSourceFrame info;
    info.time = req.values.time;
    info.mode = req.values.game_mode;
    // The living flames lean with the scene wind the frame's effects wrote.
    const effects::SceneWindState& wind = effects::scene_wind_state();
    info.wind[0] = wind.dir_x;
    info.wind[1] = wind.dir_z;
    info.wind[2] = wind.speed;
    hero_light_inputs(*req.frame, info);
    info.mood_scale = mood.mood > 1 ? 1.0f : mood.mood == 1 ? 0.75f : 0.5f;
    light_sources.apply(*req.frame, req.view, info, hooks, list, false);
}

// A hero carries its light while its record is valid (a known class, a body
// node) and it is in play (the record's state word is 1), at its recorded
// place (x, floor height, z). The capture keeps no base point apart from
// that place, so the light has no up vector to be lifted along.
void hero_light_inputs(const scene::SceneFrame& frame, LightSourceFrame& info) {
    info.heroes_valid = frame.heroes_valid;
    for (std::size_t k = 0; k < info.heroes.size(); ++k) {
        const scene::HeroRecord& h = frame.heroes[k];
        LightSourceFrame::Hero& out = info.heroes[k];
        out = LightSourceFrame::Hero{};
        out.present = frame.heroes_valid && h.valid != 0 && h.b_c8 == 1;
        out.hero_class = h.hero_class;
        const std::array<float, 3> place = scene::hero_place(h);
        std::copy(place.begin(), place.end(), out.pos);
        std::copy(place.begin(), place.end(), out.base);
        out.height = 0;
    }
}

rt_glue::FrameInputs SceneRenderer::Impl::rt_frame_inputs(const FrameRequest& req) const {
    rt_glue::FrameInputs in;
    in.rt_level = levels.rt_level;
    in.gi_level = levels.rt_gi_level;
    in.pt_level = levels.pt_level;
    in.pt_adapt = options.pt_adapt != 0;
    in.debug_view = options.rt_debug;
    in.width = std::int32_t(options.width);
    in.height = std::int32_t(options.height);
    in.game_width = levels.game_width;
    in.extension = side_margin(levels.game_width);
    in.fill_band = options.fill_band != 0;
    in.jitter[0] = frame_jitter[0];
    in.jitter[1] = frame_jitter[1];
    in.jitter_prev[0] = rt_jitter_prev[0];
    in.jitter_prev[1] = rt_jitter_prev[1];
    in.ray_reconstruction = rr_active;
    in.shadow_lights = levels.rt_shadow_lights;
    in.reflection_option = options.rt_reflections;
    in.view_scale = req.view.screen_depth;
    return in;
}

void SceneRenderer::Impl::forget_traced_history() {
    if (rt_lighting) rt_lighting->invalidate_history();
    if (rt_volume) rt_volume->reset_history();
    drop_fog_history();
}

void SceneRenderer::Impl::run_rt_apply() {
    if (!rt_lighting || request == nullptr) return;
    mark("rt_begin");
    const FrameRequest& req = *request;
    const scene::SceneFrame& frame = *req.frame;
    const rt::AccelStructures& accel = rt_lighting->accel();
    const bool gameplay = level_mode(req.values.game_mode);

    RtApplySwitches sw;
    sw.world_mode = levels.rt_world;
    sw.churn = levels.rt_churn;
    sw.debug = levels.rt_debug;
    sw.previous_frame = req.previous != nullptr;
    sw.traced_before = rt_was_active;
    sw.own_rt_level = levels.rt_level;
    sw.own_pt_level = levels.pt_level;
    ghost_instances = 0;
    sw.instances = accel.instance_count();
    sw.blas = std::uint32_t(accel.blas_count());

    RtApplyHooks h;
    h.ready = [&] { return accel.current() >= 0 && accel.instance_count() > 0; };
    // The host times of the frame's work up to the lighting, and of its
    // lights (reported only while the lighting's profile is on).
    std::optional<rt::RtLighting::HostTimer> apply_timer, lights_timer;
    h.started = [&] { apply_timer.emplace(*rt_lighting, "host_apply"); };
    h.lights_begin = [&] { lights_timer.emplace(*rt_lighting, "host_lights"); };
    h.lights_end = [&] { lights_timer.reset(); };
    // Nothing to trace: every temporal history restarts at the next frame
    // that traces.
    h.discard_history = [&] { forget_traced_history(); };
    h.world_sweep = [&] { rt_world.sweep(frame_counter); };
    h.ghosts = [&] {
        const float radius = levels.rt_world_radius > 0.0f ? levels.rt_world_radius : rt_world_default_radius();
        ghost_instances = rt_glue::ghost_pass(
            rt_ghosts, frame_counter, levels.rt_world, radius, frame.rt_world != nullptr, req.view,
            [&](const void* mesh) { return accel.find(mesh) != nullptr; },
            [&](const rt_glue::Ghost& g, const scene::Mat34& to_view) {
                const std::array<float, 12> rows = rules::instance_rows(to_view);
                rt_lighting->add_instance(g.mesh, rows.data(), g.records.data(), std::uint32_t(g.records.size()), g.mask,
                                          g.alpha != 0);
                if (levels.rt_churn) churn_ids.push_back(g.node);
            });
    };
    h.churn = [&] { churn_count = rt_glue::churn_update(churn_ids, churn_prev_ids, churn_diff); };
    h.fill = [&](rt::Params& p) {
        const rt_glue::FrameInputs in = rt_frame_inputs(req);
        const ViewState* prev = req.previous == nullptr ? nullptr
                                : req.previous_view != nullptr ? req.previous_view : &req.view;
        rt_glue::fill_params(p, in, req.view, prev, frame);
        // The frame's ambient colour is the traced sky light (the sky may
        // tint it below), and its four shade values go with it.
        float ambient[4];
        argb_to_rgba(req.values.background, ambient);
        p.sky = {ambient[0], ambient[1], ambient[2]};
        std::copy(std::begin(req.values.shadeg), std::end(req.values.shadeg), p.shade.begin());
    };
    // The renderer has no dynamic resolution: the caps never apply.
    h.cap_levels = [&](rt::Params& p) { rt_glue::cap_levels(p, false, sample_scale, options.rt_reflections); };
    h.mood = [&](rt::Params::Relight& m) {
        const int realm = relight::frame_realm(-1, req.values.game_mode, req.ram);
        mood.fill_rt(m, mood.values(realm, mood_level_id(req.ram), true), gameplay);
    };
    h.options = [&](rt::Params& p) {
        rt_glue::BounceOptions b;
        b.bounce_quality = options.bounce_quality;
        b.bounce_depth = options.bounce_depth;
        b.translucent_shadows = options.translucent_shadows;
        rt_glue::apply_options(p, b, *record, levels.rt_level, levels.pt_level, mood.mood);
    };
    h.scale = [&](float& s) {
        if (object_radii.empty()) return false;
        const auto mid = object_radii.begin() + std::ptrdiff_t(object_radii.size() / 2);
        std::nth_element(object_radii.begin(), mid, object_radii.end());
        s = *mid;
        return true;
    };
    // The sky's environment colour tints the traced sky light once the sky
    // has measured its table.
    const AtmosphereState* air = atmosphere_state.get();
    sw.sky = air != nullptr && air->sky_level != 0;
    h.sky = [&](std::array<float, 3>& sky) {
        if (!air->sky || !air->sky_table_valid) return;
        const int realm = relight::frame_realm(-1, req.values.game_mode, req.ram);
        atmosphere::sky_environment(sky.data(), realm, air->sky_table);
    };
    h.dynamic_lights = [&](rt::Params& p) {
        if (frame_lights) frame_lights->gather(req, p);
    };
    h.effect_lights = [&](rt::Params& p) { spfx_rt_lights(p); };
    // The traced water's share of the frame's lighting, for its draws.
    sw.water = rt_water != nullptr;
    h.water = [&](const rt::Params& p) { prepare_water_params(p); };
    sw.light_sources = light_sources.baked > 0 || light_sources.hero > 0 || light_sources.flames > 0;
    h.light_sources = [&](rt::Params& p) { add_light_sources(req, p); };
    h.copy_picture = [&] {
        const auto& w = rt_params.window;
        copy_destination(std::uint32_t(std::max(w[0], 0)), std::uint32_t(std::max(w[1], 0)),
                         std::uint32_t(std::max(w[2], 0)), std::uint32_t(std::max(w[3], 0)));
    };
    h.debug = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
    gpu::Barrier reads[5];
    std::size_t read_count = 0;
    h.execute = [&](const rt::Params& p) {
        apply_timer.reset();
        // The depth and the auxiliary targets become shader resources; the
        // lighting composites over the scene colour alone, inside the game
        // window.
        reads[read_count++] = {targets.depth, state::depth_write, kShaderRead};
        for (gpu::Resource t : {targets.motion, targets.rt_gbuffer, targets.rt_albedo, targets.rt_material})
            if (t) reads[read_count++] = {t, state::render_target, kShaderRead};
        list->barrier(std::span<const gpu::Barrier>(reads, read_count));
        const gpu::TargetView colour[1] = {target_view(Rtv::colour)};
        list->set_render_targets(colour, {});
        list->set_viewport({0, 0, float(options.width), float(options.height)});
        scissor = {p.window[0], p.window[1], p.window[2], p.window[3]};
        list->set_scissor(scissor);
        rt_lighting->execute(*list, p);
        mark("rt_lighting");
    };
    h.volume = [&](const rt::Params& p) { rt_volume_apply(p); };
    const bool ran = rt_apply_steps(rt_apply_state, sw, h, rt_params);
    rr_after_lighting();
    if (!ran || read_count == 0) return;

    gpu::Barrier back[5];
    for (std::size_t i = 0; i < read_count; ++i) back[i] = {reads[i].resource, reads[i].after, reads[i].before};
    list->barrier(std::span<const gpu::Barrier>(back, read_count));
    // Every main target of the frame again: the G-buffer targets too.
    restore_main(main_views(), depth_view(Dsv::scene));
    list->set_constant_buffer(0, current->draw_constants, 0);
    submitter->invalidate_bindings();
}

}  // namespace qel::scene_render
