// The traced volume light and contact shadows in a traced frame: right
// after the lighting, the frame's levels decide the volume tier and the
// contact mode (a living-fog frame lights no volume), the volume record is
// built from the lighting's block and the frame, and the volume object
// (made on first use) lays its passes over the lit colour target. Its
// contact shadows stand in for the screen-space ones in that frame, and a
// living-fog frame's fog follows it there, its injection lit by rays
// through the same scene.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "runtime/renderer/atmosphere/gpu/volume_path.h"
#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::scene_render {

static_assert(kRtVolumeFirstSlot + rt::RtVolume::kSlots <= kSrvSlots, "the traced volume's block fits in the heap");
static_assert(kRtVolumeFirstSlot >= kRtFirstSlot + rt::RtLighting::kSlots, "the traced volume follows the lighting");

bool SceneRenderer::Impl::ensure_volume() {
    if (rt_volume) return true;
    if (rt_volume_failed || !rt_shader_code) return false;
    try {
        rt_volume = std::make_unique<rt::RtVolume>(*device, srv, kRtVolumeFirstSlot, options.width, options.height,
                                                   rt_shader_code, samples);
        return true;
    } catch (const gpu::DeviceLost&) {
        throw;
    } catch (const std::exception& e) {
        if (!gpu::failure_of_the_close(e))
            std::fprintf(stderr, "scene renderer: volumetric fog / contact shadows not available: %s\n", e.what());
        rt_volume_failed = true;
        return false;
    }
}

void SceneRenderer::Impl::rt_volume_apply(const rt::Params& p) {
    if (request == nullptr || !rt_lighting) return;
    const FrameRequest& req = *request;
    const std::uint32_t mode = req.values.game_mode;
    const bool exact = options.exact565 != 0;
    const atmosphere::LivingFog* fog = atmosphere_state ? atmosphere_state->fog.get() : nullptr;
    const bool fog_unavailable = fog == nullptr || fog->unavailable();
    const bool living = !fog_unavailable && options.living_fog > 0 && options.effects != 0 && !exact &&
                        ((mode & ~4u) == kModeLevel || fog->front_state(mode));
    // The renderer has no dynamic resolution: the levels are the options'.
    const int tier = living ? 0 : std::clamp(options.rt_volumetrics, 0, 3);
    const int contact = std::clamp(options.contact_shadows, 0, 2);
    if ((living || tier > 0 || contact > 0) && ensure_volume()) record_volume(p, tier, contact);
    // A living-fog frame's fog is laid over the lit picture here, after the
    // volume, instead of after the objects.
    if (living) {
        rt_apply_state.volume_fog = true;
        living_fog_run(req, true);
    }
    mark("rt_volume");
}

rt::VolumeScene SceneRenderer::Impl::traced_volume_scene() const {
    const rt::AccelStructures& accel = rt_lighting->accel();
    return {accel.tlas(), accel.records(), static_vertices, static_indices};
}

void SceneRenderer::Impl::record_volume(const rt::Params& p, int tier, int contact) {
    const FrameRequest& req = *request;
    atmosphere::VolumeParams vp;
    vp.tier = tier;
    vp.contact = contact;
    vp.level = p.debug_view;
    vp.width = std::uint32_t(std::max(p.width, 0));
    vp.height = std::uint32_t(std::max(p.height, 0));
    for (int i = 0; i < 4; ++i) vp.window[i] = std::uint32_t(std::max(p.window[std::size_t(i)], 0));
    std::copy(p.viewp.begin(), p.viewp.end(), vp.viewp);
    std::copy(p.screen.begin(), p.screen.begin() + 3, vp.screen);
    std::copy(p.jitter.begin(), p.jitter.end(), vp.jitter);
    std::copy(p.light.begin(), p.light.end(), vp.light);
    std::copy(p.shade.begin(), p.shade.end(), vp.shade);
    std::copy(p.view_rot.begin(), p.view_rot.end(), vp.view_rot);
    std::copy(p.cam_up.begin(), p.cam_up.end(), vp.cam_up);
    vp.scale = p.scale;
    vp.light_count = std::min(p.light_count, 24u);
    std::copy(p.lights.begin(), p.lights.begin() + vp.light_count, vp.lights);
    vp.history = p.history;
    std::copy(p.srv.begin(), p.srv.end(), vp.srv);
    vp.srv_extra = p.srv_extra[1];
    frame_volume_extras(req, vp);

    atmosphere::record_traced_volume(*list, *rt_volume, vp, traced_volume_scene(), device->info().timestamp_frequency,
                                     atmosphere::contact_density_option());
    volume_stats = rt_volume->times();
    rt_apply_state.volume_contact = contact > 0;
}

}  // namespace qel::scene_render
