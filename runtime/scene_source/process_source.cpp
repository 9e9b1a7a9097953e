// The program's live scene source and its hook-up.
#include "runtime/scene_source/process_source.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <thread>

#include "runtime/cpu/pc_events.h"
#include "runtime/gpu/device/gpu_context.h"
#include "runtime/gpu/device/gpu_switches.h"
#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/platform/memory/guest_ram.h"
#include "runtime/platform/process/processors.h"
#include "runtime/audio/design/world/world_sound_sources.h"
#include "runtime/renderer/driver/draw_distance.h"
#include "runtime/renderer/frame/captured_frame.h"
#include "runtime/scene/gore/capture_gore.h"
#include "runtime/renderer/lighting/rt_world.h"
#include "runtime/rt/device_support.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "runtime/scene_source/renderer/core_renderer.h"
#include "runtime/scene_source/process_facts.h"
#include "runtime/scene_source/content/content_batches.h"
#include "runtime/scene_source/content/scene_preparer.h"
#include "runtime/scene_source/settings_bridge.h"
#include "runtime/scene_source/source_run.h"
#include "runtime/scene_source/live_source_switches.h"

namespace qel::scene_source {

namespace {

// Everything the program's source draws on, kept until after the source.
// The shared device, first asked for by the first renderer build. The
// source then goes at exit before the shared context does (handlers
// registered after a static was made run before it is destroyed), so that
// its renderer gives its objects back to a device that still exists.
constexpr std::uint32_t kFrameEndWaitMs = 5000;
// The wait for a presenter's frame at a close: one frame of a CPU device.
constexpr std::uint32_t kClosingFrameEndWaitMs = 500;
constexpr int kLateFrameMs = 20;

gpu::Device& shared_device(SceneSourceRun& run) {
    gpu::Device& device = *gpu::shared_context().device;
    run.stop_at_process_exit([&run] { stop_process_source(run); });
    return device;
}

// The gore tracker's neighbours in the program: its sound cues go to the
// sound-design engine; the ground probe, the limb split and the scene-node
// walks (carried gore, combat cues) are the services' own.
struct ProcessGoreServices final : gore::GoreServices {
    void push_cue(const char* name, const float pos[3], float time) override { push_gore_cue(name, pos, time); }
};

struct ProcessParts {
    explicit ProcessParts(SceneSourceRun& run)
        : factory([&run]() -> gpu::Device& { return shared_device(run); },
                  [] { gpu::wait_for_queue_idle(gpu::shared_context()); }) {
        factory.set_files(&disk.files());
        // The renderers' HD packs follow the record the settings hand the run.
        factory.set_pack_switches([&run] { return run.overlay().pack_switches(); });
        gore.tracker().set_services(&gore_services);
        install_capture_gore(live, gore);
    }
    ~ProcessParts() {
        live.sink = nullptr;
        live.sink_user = nullptr;
        live.scene_capture().gore_tracker().set_hooks(nullptr);
    }
    // The gore tracker outlives the capture that calls it.
    ProcessGoreServices gore_services;
    gore::CaptureGore gore;
    scene::SceneLive live;
    ProcessPresenterFacts facts;
    SceneLiveFeed feed{live};
    SceneDisk disk;
    CoreRendererFactory factory;
    std::unique_ptr<ScenePreparer> preparer;
};

// Whether the device traces rays, tested once per process before the first
// renderer plan; the menu and the plan read the answer.
void probe_ray_tracing(SceneSourceRun& run, gpu::Device& device) {
    if (run.ray_tracing(nullptr) >= 0) return;
    std::string why;
    const bool supported = rt::device_supported(&device, &why);
    run.set_ray_tracing_support(supported ? 1 : 0, supported ? std::string() : why);
}

}  // namespace

ScenePreparer::Options preparer_options(const ProcessSwitches& switches, unsigned hardware_threads) {
    ScenePreparer::Options po;
    po.prepare = switches.prepare;
    po.prewarm = switches.prewarm;
    po.prewarm_check = switches.prewarm_check;
    po.lightmap_cache_on = switches.lightmap_cache;
    po.prepare_threads = prepare_thread_count(hardware_threads);
    return po;
}

void install_capture_gore(scene::SceneLive& live, gore::CaptureGore& gore) {
    live.scene_capture().gore_tracker().set_hooks(&gore);
}

WorldSelectors world_selectors() {
    WorldSelectors s;
    s.collect_rt_world = [](const scene::GuestRam& ram, scene::SceneFrame& frame, float radius, std::uint32_t limit,
                            bool own_selection, float aspect) {
        scene_render::collect_frame_rt_world(&ram, frame, radius, limit, own_selection, aspect);
    };
    s.draw_distance = [](const scene::GuestRam& ram, scene::SceneFrame& frame, float aspect, float margin,
                         bool fill_band, std::int32_t level) {
        scene_render::select_draw_distance(ram, frame, scene_render::view_of_frame(frame), aspect, margin, fill_band,
                                           level);
    };
    s.wide = [](const scene::GuestRam& ram, scene::SceneFrame& frame, float aspect, float margin, bool fill_band) {
        scene_render::select_wide(ram, frame, scene_render::view_of_frame(frame), aspect, nullptr, margin, fill_band);
    };
    return s;
}

std::unique_ptr<LiveSceneSource> make_process_source(SceneSourceRun& run) {
    auto parts = std::make_shared<ProcessParts>(run);
    scene::SceneLive& live = parts->live;
    live.set_ram_snapshot(scene::SceneLive::kEveryCapture);
    const ProcessSwitches switches = read_process_switches(run.overlay());
    if (!switches.ram_full) {
        live.written_pages = &qel_guest_ram_written_pages;
        live.verify_snapshots = switches.ram_verify;
    }
    parts->preparer = std::make_unique<ScenePreparer>(&parts->disk.files(), Clock(steady_now_ns),
                                                      preparer_options(switches, usable_processors()));

    SourceDeps d;
    d.factory = &parts->factory;
    d.facts = &parts->facts;
    d.feed = &parts->feed;
    d.preparer = parts->preparer.get();
    d.overlay = &run.overlay();
    d.texture_revision = [&run] { return run.overlay().pack_switches().revision; };
    d.disk_path = [&run] { return run.disk_path(); };
    d.pacing_pressure = [&run] { return run.pacing_pressure(); };
    d.install_hud_aliases = [](HudAliasMap aliases) { textures::set_hud_aliases(std::move(aliases)); };
    // The statistics' video memory: the shared device's own account (asked
    // only once a renderer was installed, so the device exists by then).
    run.set_video_memory_query([&run](std::uint64_t* usage, std::uint64_t* budget) {
        return shared_device(run).video_memory(usage, budget);
    });
    d.probe_device = [&run] { probe_ray_tracing(run, shared_device(run)); };
    d.selectors = world_selectors();
    d.live = &live;
    d.disk = &parts->disk;
    const gpu::GpuSwitches gpu_switches = gpu::read_gpu_switches();
    d.data_root = gpu_switches.data_root;
    d.launcher_data = gpu_switches.launcher_data;
    d.owned = parts;
    return std::make_unique<LiveSceneSource>(std::move(d));
}

LiveSceneSource* start_process_source(SceneSourceRun& run) {
    run.set_source_maker([&run] { return make_process_source(run); });
    const bool first = run.live_source() == nullptr;
    LiveSceneSource* source = run.start_source();
    // The run's start decides once: a source is hooked up at the call that
    // made it.
    if (source && first) {
        // The capture's sink and the pc events reach the source from the
        // run thread; the presenter asks it for pictures from its own.
        if (scene::SceneLive* live = source->live()) {
            live->sink_user = source;
            live->sink = &LiveSceneSource::capture_sink;
        }
        qel_set_pc_event_handler(&LiveSceneSource::guest_event, source);
        gpu::set_scene_source(source);
    }
    return source;
}

void stop_process_source(SceneSourceRun& run) {
    LiveSceneSource* running = run.live_source();
    // At a close the builds are stopped: a frame that compiles ends only
    // with the driver's compile, which the close does not wait for.
    const bool closing = gpu::pipeline_builds_stopped();
    const std::uint32_t frame_wait = closing ? kClosingFrameEndWaitMs : kFrameEndWaitMs;
    bool frame_open = false;
    if (running && gpu::scene_source() == running) {
        gpu::set_scene_source(nullptr);
        // A presenter that is still running (the window's, at exit) may be
        // inside a frame of the source, or about to start one with the
        // pointer it read: let that frame end before the source goes.
        running->wait_until_no_frame(frame_wait);
        std::this_thread::sleep_for(std::chrono::milliseconds(kLateFrameMs));
        frame_open = !running->wait_until_no_frame(frame_wait);
    }
    // A frame still open, or a renderer still built beside the presenter:
    // destroying the source would wait for the compile, or pull the source
    // from under it. At the shutdown the source is let go instead, and the
    // program ends without it.
    if (running && closing && !SceneSourceRun::process_exiting() && (frame_open || running->build_running())) {
        // With no frame open its counters are still: the report as a
        // destroyed source gives it.
        if (!frame_open) running->report_at_let_go();
        run.let_go_of_source();
        return;
    }
    run.stop_source();
}

void install_process_bridge_target(SceneSourceRun& run) {
    // Every member looks the source up when it runs: the bridge may be
    // called before the source starts, or after it was stopped.
    BridgeTarget target;
    target.start = [&run]() -> SourceControl* {
        LiveSceneSource* source = start_process_source(run);
        return source ? &source->control() : nullptr;
    };
    target.running = [&run]() -> SourceControl* {
        LiveSceneSource* source = run.live_source();
        return source ? &source->control() : nullptr;
    };
    target.enabled_changed = [&run] {
        if (LiveSceneSource* source = run.live_source()) source->enabled_changed();
    };
    target.set_enhancements = [&run](std::uint32_t mask) {
        if (LiveSceneSource* source = run.live_source(); source && source->live()) source->live()->enhancements = mask;
    };
    target.set_gore_level = [&run](std::uint8_t level) {
        if (LiveSceneSource* source = run.live_source(); source && source->live()) source->live()->gore_level = level;
    };
    run.set_bridge_target(std::move(target));
}

}  // namespace qel::scene_source
