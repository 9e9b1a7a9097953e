// The living fog in the frame: made once with the shader family (the froxel
// passes on a device that computes, in the heap block from kFogSlotBase;
// the full-screen fog pass otherwise), then each frame after the contact
// shadows: the frame's volume record from the view and the captured frame,
// the fog's frame state from the frame's records, and its passes over the
// scene colour while the scene depth is read through its shader view. A
// frame with nothing in it to fog drops the fog's history, so that the next
// frame with objects starts afresh.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "runtime/renderer/atmosphere/screen_space_volume.h"
#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/lighting/plugs/volume_extras.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/rules/mesh_repairs.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::scene_render {

namespace state = gpu::state;

namespace {

constexpr std::uint32_t kRealmWord = 0x21CE90;

}  // namespace

// The fog's texture names come from the renderer's name tables (the sets of
// the frame being recorded); the content test reads the texture cache's
// record of the texture (its content key and mean colour) during a frame.
class FogTextureNames final : public atmosphere::FogTextureSource {
public:
    explicit FogTextureNames(SceneRenderer::Impl& r) : r_(r) {}
    std::vector<std::string> texture_names(std::uint32_t file) override {
        return r_.texture_facts ? r_.texture_facts->names_of(file) : std::vector<std::string>{};
    }
    atmosphere::FogTextureFacts texture(std::uint32_t id) override {
        atmosphere::FogTextureFacts out;
        if (r_.request == nullptr || r_.resources == nullptr) return out;
        Tex scratch;
        const Tex* t = r_.resources->textures().texture_ref(r_.request->ram, id, scratch, true);
        if (t == nullptr || !t->valid) return out;
        out.decoded = true;
        out.content_hash = t->content_key;
        std::copy(t->mean_color, t->mean_color + 3, out.mean);
        return out;
    }

private:
    SceneRenderer::Impl& r_;
};

std::int32_t frame_realm(const scene::GuestRam& ram) {
    if (ram.base == nullptr) return -1;
    const std::uint32_t w = ram.u32(kRealmWord);
    return w < 256 ? std::int32_t(w) : -1;
}

atmosphere::FogPassTargets SceneRenderer::Impl::scene_fog_targets() const {
    atmosphere::FogPassTargets t;
    t.rtv = rtv;
    t.rtv_slot = slot(Rtv::colour);
    t.srv = srv;
    t.depth_slot = slot(Srv::depth);
    t.viewport = {0, 0, float(options.width), float(options.height)};
    t.scissor = {0, 0, std::int32_t(options.width), std::int32_t(options.height)};
    return t;
}

void SceneRenderer::Impl::frame_volume_extras(const FrameRequest& req, atmosphere::VolumeParams& out) const {
    VolumeExtrasInput x;
    x.frame = req.frame;
    x.values = &req.values;
    x.view = &req.view;
    x.previous_view = req.previous_view;
    x.ram = req.ram;
    // The capture carries neither a realm number nor a floor byte: the
    // guest's words stand in for them in gameplay.
    x.realm = -1;
    x.floor_known = false;
    x.extension = side_margin(levels.game_width);
    x.fog_option = true;
    x.draw_distance = levels.draw_distance;
    x.exact = options.exact565 != 0;
    x.living_fog = options.living_fog > 0 && options.effects != 0 && !x.exact;
    x.front_fog = x.living_fog;
    x.god_rays = options.god_rays;
    volume_extras(out, x);
}

atmosphere::ScreenSpaceView SceneRenderer::Impl::screen_space_view(const FrameRequest& req) const {
    const ViewState& v = req.view;
    atmosphere::ScreenSpaceView view;
    view.width = options.width;
    view.height = options.height;
    view.game_width = levels.game_width;
    view.ext = (levels.game_width - 512.0f) * 0.5f;
    view.widescreen = levels.game_width > 512.0f;
    view.x0 = v.clip_left;
    view.x1 = v.clip_right;
    view.y0 = v.clip_bottom;
    view.y1 = v.clip_top;
    view.fx = v.x_scale;
    view.fy = v.y_scale;
    view.cx = v.x_centre;
    view.cy = v.y_centre;
    view.near_value = v.near_value;
    for (int c = 0; c < 3; ++c) view.key_light[c] = req.values.light[c];
    view.key_intensity = req.values.light[3];
    for (int c = 0; c < 4; ++c) view.shade[c] = req.values.shadeg[c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) view.view_rot[3 * r + c] = v.view[std::size_t(3 * c + r)];
    return view;
}

void SceneRenderer::Impl::init_living_fog(const gpu::ShaderCache& cache) {
    if (!atmosphere_state) atmosphere_state = std::make_unique<AtmosphereState>();
    AtmosphereState& a = *atmosphere_state;
    if (options.living_fog <= 0 || options.exact565 != 0 || options.effects == 0) return;
    try {
        a.fog_names = std::make_unique<FogTextureNames>(*this);
        a.fog = std::make_unique<atmosphere::LivingFog>(a.fog_names.get());
        if (device->ray_tracing() != nullptr)
            a.fog_compute = std::make_unique<atmosphere::FogCompute>(*device, cache, options.width, options.height,
                                                                      kFogSlotBase);
        else if (screen_space)
            a.fog_passes = &screen_space->passes();
        else {
            a.own_fog_passes = std::make_unique<atmosphere::FogPasses>(*device, cache, options.width, options.height,
                                                                        0, gpu::Format::r8g8b8a8_unorm, samples);
            a.fog_passes = a.own_fog_passes.get();
        }
    } catch (const std::exception& e) {
        if (!gpu::failure_of_the_close(e))
            std::fprintf(stderr, "scene renderer: living fog not available: %s\n", e.what());
        a.fog.reset();
        a.fog_compute.reset();
        a.own_fog_passes.reset();
        a.fog_passes = nullptr;
    }
}

void SceneRenderer::Impl::drop_fog_history() {
    if (!atmosphere_state) return;
    AtmosphereState& a = *atmosphere_state;
    if (a.fog_compute) a.fog_compute->builder().drop_history();
    if (a.fog_passes) a.fog_passes->builder().drop_history();
    ++a.fog_history_drops;
}

void SceneRenderer::Impl::living_fog_forget() {
    if (screen_space) screen_space->living_fog().forget();
    if (!atmosphere_state) return;
    AtmosphereState& a = *atmosphere_state;
    if (a.fog) a.fog->forget();
    a.fog_inputs.forget_meshes();
}

bool SceneRenderer::Impl::living_fog_screen_space(const FrameRequest& req) { return living_fog_run(req, false); }

bool SceneRenderer::Impl::living_fog_run(const FrameRequest& req, bool inside_traced) {
    if (!atmosphere_state || !atmosphere_state->fog) return false;
    AtmosphereState& a = *atmosphere_state;
    atmosphere::LivingFog& fog = *a.fog;
    const std::uint32_t mode = req.values.game_mode;
    if (fog.unavailable() || options.exact565 != 0 || options.effects == 0) return false;
    if ((mode & ~4u) != kModeLevel && !fog.front_state(mode)) return false;
    if (req.frame->objects.empty()) {
        drop_fog_history();
        return false;
    }
    // The volume record of the frame.
    atmosphere::ScreenSpaceView view = screen_space_view(req);
    view.jitter[0] = a.jitter[0];
    view.jitter[1] = a.jitter[1];
    a.radii.clear();
    for (const scene::SceneObject& o : req.frame->objects) a.radii.push_back(o.model_04);
    std::vector<float> scratch;
    auto built = atmosphere::screen_space_fog_volume(view, atmosphere::median_radius(a.radii, scratch),
                                                     req.previous != nullptr);
    if (!built) return false;
    atmosphere::VolumeParams& vp = *built;
    // The frame's dynamic lights (torches, lava, the effects' lights) glow
    // in the fog: the first 24 of them, gathered at the fog's scale.
    if (frame_lights) {
        rt::Params& lights = a.fog_lights;
        lights = rt::Params{};
        lights.level = 3;
        lights.scale = vp.scale;
        frame_lights->gather(req, lights);
        vp.light_count = std::min<std::uint32_t>(lights.light_count, 24);
        std::copy(lights.lights.begin(), lights.lights.begin() + vp.light_count, vp.lights);
    }
    frame_volume_extras(req, vp);

    // The fog's frame state.
    FogFrameSource src;
    src.frame = req.frame;
    src.previous = req.previous;
    src.ram = req.ram;
    src.view = &req.view;
    src.values = &req.values;
    src.fluids = &fluid_values;
    src.previous_time = a.previous_time;
    src.mesh_of = [this, &req](const scene::SceneObject& o) { return object_services->mesh_of(req.ram, o); };
    src.mesh_kind = [this, &req](const scene::Mesh& m) {
        return std::uint8_t(object_services->traits(req.ram, m).kind);
    };
    src.weapons_model = [this, &req](const scene::Mesh& m) { return ooze_rule && ooze_rule->ooze_model(req.ram, m); };
    src.trackers = &effect_trackers;
    const atmosphere::LivingFogFrame& ff = a.fog_inputs.gather(src);
    atmosphere::LivingFogSettings settings;
    settings.exact = options.exact565 != 0;
    settings.living_level = std::clamp(options.living_fog, 0, 2);
    settings.volumetric_level = options.rt_volumetrics;
    settings.dynamic_resolution = options.adaptive_samples != 0;
    settings.resolution_scale = sample_scale;
    settings.lighting_mood = mood.mood;
    settings.mood_fog = mood_fog;
    settings.mood_art = mood_art;
    settings.lightning = frame_state.flash;
    // Death sprays make blood mist while the frame draws gore.
    settings.blood = req.gore.state != nullptr && req.gore.level > 0;
    atmosphere::FogParams fp = fog.run(vp, ff, settings);
    fp.samples = samples;

    // The passes, with the depth readable by the compute and pixel shaders.
    atmosphere::FogPassTargets t = scene_fog_targets();
    t.scissor = {std::int32_t(vp.window[0]), std::int32_t(vp.window[1]), std::int32_t(vp.window[2]),
                 std::int32_t(vp.window[3])};
    const gpu::ResourceStates readable = state::pixel_shader_resource | state::non_pixel_shader_resource;
    const gpu::Barrier in[1] = {{targets.depth, state::depth_write, readable}};
    if (!inside_traced) list->barrier(in);
    bool ran = false;
    try {
        if (a.fog_compute) {
            // Inside a traced frame the injection traces its light through the frame's scene.
            const std::optional<rt::VolumeScene> traced =
                inside_traced && rt_lighting ? std::optional(traced_volume_scene()) : std::nullopt;
            ran = a.fog_compute->record(*list, {t, targets.colour}, vp, fp, traced ? &*traced : nullptr).run;
            stats.rt_fog_traced = ran && traced.has_value();
        }
        else if (a.fog_passes) ran = a.fog_passes->record_fog(*list, t, vp, fp).run;
    } catch (const std::exception& e) {
        if (!gpu::failure_of_the_close(e))
            std::fprintf(stderr, "scene renderer: living fog not available: %s\n", e.what());
        fog.set_unavailable();
        ran = false;
    }
    a.previous_time = req.values.time;
    if (ran) ++a.fog_frames;
    if (inside_traced) return ran;
    const gpu::Barrier out[1] = {{targets.depth, readable, state::depth_write}};
    list->barrier(out);
    // The fog bound its own root signature, heap and pipeline.
    restore_main(main_views(), depth_view(Dsv::scene));
    list->set_constant_buffer(0, current->draw_constants, 0);
    list->set_scissor(scissor);
    submitter->invalidate_bindings();
    return ran;
}

void CorePlugs::living_fog_screen_space() {
    if (r_.request != nullptr) r_.living_fog_screen_space(*r_.request);
}

}  // namespace qel::scene_render
