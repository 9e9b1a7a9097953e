// Auto exposure in the frame: the pass made with the shader family when the
// switch is on outside the exact arcade mode; per frame, after the scene and
// its atmosphere, the finished picture is metered from a fresh copy of the
// scene colour, its glow built in the quarter-size glow targets and the
// scene colour toned in place inside the 3D window; the frame's bloom is then
// skipped. A frame that drew no scene geometry is not metered and makes the
// next metered frame adopt its exposure at once. The metering log takes one
// line per metered frame once its state has come back from the GPU.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/renderer/atmosphere/plugs/sky_switches.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::scene_render {

void SceneRenderer::Impl::init_exposure(const gpu::ShaderCache& cache, const Environment& environment) {
    const int wanted = options.auto_exposure;
    if (wanted <= 0 || options.exact565 != 0 || options.effects == 0) return;
    if (!atmosphere_state) atmosphere_state = std::make_unique<AtmosphereState>();
    AtmosphereState& a = *atmosphere_state;
    try {
        a.exposure = std::make_unique<atmosphere::ExposurePass>(*device, cache, srv, kExposureSlotBase, samples);
    } catch (const std::exception& e) {
        if (!gpu::failure_of_the_close(e))
            std::fprintf(stderr, "scene renderer: auto exposure not available: %s\n", e.what());
        return;
    }
    const SkySwitches switches = SkySwitches::read(environment);
    a.exposure_frames = std::make_unique<atmosphere::ExposureFrames>(
        atmosphere::ExposureTuning::from_environment(environment),
        atmosphere::ExposureOverrides::from_environment(environment),
        switches.exposure_no_cut);
    if (!switches.exposure_log.empty()) {
        const char* path = switches.exposure_log.c_str();
        a.exposure_log.reset(open_diagnostic_output(path, "exposure log", OutputMode::append));
    }
}

bool CorePlugs::exposure_apply() {
    if (!r_.atmosphere_state || !r_.atmosphere_state->exposure || r_.request == nullptr) return false;
    AtmosphereState& a = *r_.atmosphere_state;
    const FrameRequest& req = *r_.request;
    const ViewState& view = req.view;
    const bool sync = r_.options.synchronous != 0;
    const std::uint32_t slot = std::uint32_t(r_.frame_slot) & 1u;

    atmosphere::ExposureFrameIn in;
    in.drew_geometry = r_.object_pass->counters.objects + r_.captured->counters.polys +
                           r_.captured->counters.particles >
                       0;
    const gpu::Rect before = r_.scissor;
    if (in.drew_geometry) r_.set_scissor(true, {view.clip_left, view.clip_right, view.clip_top, view.clip_bottom});
    const gpu::Rect window = r_.scissor;
    in.window[0] = float(window.left);
    in.window[1] = float(window.top);
    in.window[2] = float(window.right);
    in.window[3] = float(window.bottom);
    in.width = r_.options.width;
    in.height = r_.options.height;
    std::copy(view.camera.begin(), view.camera.begin() + 9, in.camera.rot);
    std::copy(view.camera.begin() + 9, view.camera.end(), in.camera.pos);
    in.camera.state_word = req.values.game_mode;
    in.camera.frame_counter = req.frame->state.vblank;
    in.camera.time = req.values.time;
    in.interpolated = req.previous != nullptr;
    // The lighting mood writes the level's exposure settings while it is on.
    if (r_.mood.mood > 0 && level_mode(req.values.game_mode)) {
        const int realm = relight::frame_realm(-1, req.values.game_mode, req.ram);
        const relight::Values values =
            relight::resolve(r_.mood.mood, realm, mood_level_id(req.ram), r_.rt_active, r_.mood.named_mood());
        r_.mood.exposure(a.exposure_mood, &values);
    }
    in.mood = a.exposure_mood;
    in.glow_targets = r_.bloom && r_.targets.bloom_a && r_.targets.bloom_b;
    in.dac = r_.dac.present ? &r_.dac : nullptr;

    const atmosphere::ExposureFramePlan plan = a.exposure_frames->begin(in);
    if (!plan.run) {
        if (sync && a.exposure_log) std::fputs("-\n", a.exposure_log.get());
        if (in.drew_geometry) {
            r_.scissor = before;
            r_.list->set_scissor(before);
        }
        return false;
    }
    // The slot about to be reused has completed on the GPU.
    if (!sync) exposure_read();

    r_.copy_destination_for_read();
    atmosphere::ExposureTargets t;
    t.rtv = r_.rtv;
    t.rtv_slot = scene_render::slot(Rtv::colour);
    t.srv = r_.srv;
    t.colour_slot = scene_render::slot(Srv::destination_copy);
    t.viewport = {0, 0, float(r_.options.width), float(r_.options.height)};
    t.scissor = window;
    if (in.glow_targets) {
        t.glow_a = r_.targets.bloom_a;
        t.glow_b = r_.targets.bloom_b;
        t.glow_rtv = r_.rtv;
        t.glow_a_rtv = 9;
        t.glow_b_rtv = 10;
        t.glow_a_slot = scene_render::slot(Srv::bloom_a);
        t.glow_b_slot = scene_render::slot(Srv::bloom_b);
    }
    t.target_height = r_.options.height;
    a.exposure->record(*r_.list, slot, t, plan.constants, plan.tables, bool(a.exposure_log));
    a.exposure_frames->metered(slot, in, plan);
    ++a.exposure_runs;

    // The scene's bindings again.
    r_.restore_main(r_.main_views(), r_.depth_view(Dsv::scene));
    r_.list->set_constant_buffer(0, r_.current->draw_constants, 0);
    r_.list->set_viewport({0, 0, float(r_.options.width), float(r_.options.height)});
    r_.list->set_scissor(r_.scissor);
    r_.submitter->invalidate_bindings();
    return true;
}

void CorePlugs::exposure_read() {
    if (!r_.atmosphere_state || !r_.atmosphere_state->exposure || !r_.atmosphere_state->exposure_log) return;
    AtmosphereState& a = *r_.atmosphere_state;
    const std::uint32_t slot = std::uint32_t(r_.frame_slot) & 1u;
    const std::optional<atmosphere::ExposureState> s = a.exposure->state(slot);
    if (!s) return;
    const std::string line = a.exposure_frames->log_line(slot, *s);
    if (line.empty()) return;
    std::fputs(line.c_str(), a.exposure_log.get());
    std::fflush(a.exposure_log.get());
}

}  // namespace qel::scene_render
