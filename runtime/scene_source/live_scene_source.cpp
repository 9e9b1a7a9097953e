// The live scene source's refresh: hand-overs, sizes, renderer generations,
// taking prepared captures, the freshness check, rendering or holding, the
// trace row and the exit report.
#include "runtime/scene_source/live_scene_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <tuple>

#include "runtime/cpu/context.h"
#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/platform/process/process_threads.h"
#include "runtime/scene_source/renderer/renderer_plan.h"
#include "runtime/settings/bridge/scene_picture_hold.h"

namespace qel::scene_source {

namespace shared {
// process-wide: facts the scene source shares with the presenter and the board's picture, on threads that meet nowhere else
std::atomic<bool> force_a{false};
// Outcome of the latest refresh: 0 for a drawn picture, 5 for a held one or one drawn through a
// stretch without swaps, 6 when the arcade picture is forced, otherwise the code a refresh was
// declined with. 9 is the starting value, before any refresh has reported.
std::atomic<int> last_result{9};
// Set from start_build until the background build is taken, dropped or joined at destruction. An
// abandoned build that still compiles does not count here; build_running covers those as well.
std::atomic<bool> rebuilding{false};
std::atomic<bool> building{false};
// Running average of the renderer's GPU milliseconds, updated by render for newly drawn frames.
// 0.0 means no measurement yet, so the first one is taken whole.
std::atomic<double> recent_gpu_ms{0.0};
std::atomic<std::uint64_t> creations{0};
// Game state, field number and capture field as last seen by the presenter. They are separate
// atomics, so a reader may see values from two neighbouring captures.
std::atomic<std::uint32_t> take_state{0}, take_vbl{0}, last_cap_vbl{0};
std::atomic<std::uint64_t> take_count{0};
std::atomic<bool> title_camera_shown{false};

// Puts the shared facts back to their initial values one by one. The group is not changed
// atomically: a thread reading meanwhile can see a mixture of old and new.
void reset() {
    force_a = false;
    last_result = 9;
    rebuilding = false;
    building = false;
    recent_gpu_ms = 0.0;
    creations = 0;
    take_state = take_vbl = last_cap_vbl = 0;
    take_count = 0;
    title_camera_shown = false;
}
}  // namespace shared

// The default clock when the dependencies bring none. The steady clock does not jump with the wall
// time, so differences between two readings are real durations.
std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

constexpr double kFieldRate = 60.386;  // the game's fields per second
// Arcade frames that may be published after the current capture before freshness calls it stale:
// 12 are still accepted, 13 are not.
constexpr std::uint32_t kStaleFrames = 13;


// The world callback is handed over instead of a copy of the settings, so the workers can ask for
// values that take_handovers changes later.
PrepWorkers::Options worker_options(const SourceDeps& deps, const SourceSwitches& switches,
                                    std::function<WorldSettings()> world) {
    PrepWorkers::Options o;
    o.texture_revision = deps.texture_revision;
    o.pacing_pressure = deps.pacing_pressure;
    o.trace = switches.trace;
    o.prewarm_low = switches.prewarm_low;
    o.world = std::move(world);
    o.selectors = deps.selectors;
    return o;
}

}  // namespace

// One background renderer build. The build thread writes the result fields while it runs and the
// presenter reads them after done is true. The owner must join the thread before destroying this
// object, since the thread holds a plain pointer to it.
struct LiveSceneSource::PendingBuild {
    RendererPlan plan;
    // The value of flush_generation_ when the build began. A different value at the end means
    // settings or textures changed meanwhile and the result is out of date.
    std::uint64_t generation = 0;
    float aspect = 0.0f;
    std::int64_t started_ns = 0;
    // Stored after built, error and ms, so whoever reads true here also sees those three complete.
    std::atomic<bool> done{false};
    std::shared_ptr<SceneRendererApi> built;
    std::exception_ptr error;
    double ms = 0.0;
    std::thread thread;
};

// Members are initialised in the order the class declares them, not the order written here.
// overlay_ needs own_overlay_, switches_ needs overlay_, and workers_ needs the switches and the
// clock, so the declarations have to keep that order.
LiveSceneSource::LiveSceneSource(SourceDeps deps)
    : deps_(std::move(deps)),
      own_overlay_(deps_.overlay ? nullptr : std::make_unique<SettingsOverlay>()),
      overlay_(deps_.overlay ? deps_.overlay : own_overlay_.get()),
      switches_(read_source_switches(*overlay_)),
      clock_(deps_.clock ? deps_.clock : Clock(steady_now_ns)),
      workers_(*deps_.feed, *deps_.facts, deps_.preparer, clock_,
               worker_options(deps_, switches_, [this] { return world_settings(); })) {
    started_ns_ = now();
}

// The steps depend on each other: builds end first because their threads use the factory, the
// workers stop before their counters are reported, and the report still needs renderer_, which
// therefore goes last.
LiveSceneSource::~LiveSceneSource() {
    deps_.facts->set_b_suppresses_a(false);
    if (pending_build_) {
        if (pending_build_->thread.joinable()) pending_build_->thread.join();
        pending_build_.reset();
        shared::rebuilding = false;
    }
    // Waits for every abandoned build, however long it still compiles. This comes before the
    // workers stop, because discard_renderer hands a finished renderer to their retire thread only
    // while they run.
    reap_abandoned_builds(true);
    workers_.stop_and_join();
    exit_report();
    if (!switches_.trace_path.empty()) write_trace(switches_.trace_path, trace_, deps_.guard);
    // The GPU may still be using the targets and caches, so it is waited for before they are
    // released. A failure here must not leave the destructor, where it would end the program
    // abruptly.
    if (renderer_) {
        try {
            renderer_->wait_for_gpu();
        } catch (...) {
            // The process is ending; the GPU objects go with it.
        }
    }
    // The capture and the installation, whose driver and targets belong to the renderer, are let
    // go before the source's own hold on the renderer.
    current_.reset();
    installation_ = Installation{};
    renderer_.reset();
}

// The arcade picture is not needed while the source has a picture of its
// own to show (drawn or held); before the renderer's first picture it is.
void LiveSceneSource::set_b_suppresses_a() {
    // install clears last_image_valid_, so each new renderer makes the arcade picture needed again
    // until render has succeeded once. That is why frame calls this both near its start and after
    // a drawn picture. The scanout_fallback test matches the one in fallback: with it set, no held
    // picture could stand in.
    deps_.facts->set_b_suppresses_a(control_.enabled.load() && !stopped_ && !switches_.pairs &&
                                    !shared::force_a.load() && switches_.scanout_fallback == 0.0 && last_image_valid_);
}

void LiveSceneSource::enabled_changed() {
    // Switching off takes effect at once, because frame returns early while disabled and would not
    // lift the suppression. Switching on needs nothing here: the next frame sets it.
    if (!control_.enabled.load()) deps_.facts->set_b_suppresses_a(false);
}

bool LiveSceneSource::image_for(const gpu::FrameTime& time, gpu::CommandList* list, gpu::GpuImage& image) {
    // One presenter's frame at a time: a second presenter that asks while
    // another's frame is open (from image_for to its end_frame) is declined
    // at once and shows the arcade picture for that frame.
    const std::thread::id self = std::this_thread::get_id();
    // A failed exchange writes the present owner into this variable. Comparing it with self
    // afterwards therefore lets the owning thread ask again within its own open frame, while
    // another thread is declined.
    std::thread::id free{};
    if (!frame_owner_.compare_exchange_strong(free, self) && free != self) return false;
    try {
        return frame(time, list, image);
    } catch (const std::exception& e) {
        if (gpu::pipeline_builds_stopped())
            std::fprintf(stderr, "scene source stopped: the program closes while its renderer was built\n");
        else
            std::fprintf(stderr, "scene source stopped (%s); showing the Voodoo-level picture\n", e.what());
        // frame and fallback both test this flag, so after an exception the source neither draws
        // nor holds a picture. The frame stays owned by this thread until its end_frame, even
        // though false is returned.
        stopped_ = true;
        deps_.facts->set_b_suppresses_a(false);
        return false;
    }
}

// Reads the starting settings, once, at the first refresh. The order matters at the end: wide_
// follows from the aspect, and update_rt_world reads wide_ to decide what the captures must
// collect.
void LiveSceneSource::configure() {
    configured_ = true;
    const SourceSettings o = read_source_settings(*overlay_);
    msaa_ = o.msaa;
    stats_from_ = o.stats_from;
    stats_to_ = o.stats_to;
    interpolate_ = o.interpolate;
    latency_ = o.latency;
    latency_override_ms_ = o.latency_budget_ms;
    prepare_ = o.prepare;
    cull_margin_ = o.cull_margin;
    use_dac_ = o.dac;
    if (o.aspect) aspect_setting_ = *o.aspect;
    if (deps_.live) {
        deps_.live->enhancements = o.enhancements;
        deps_.live->exact_picture = o.exact_picture;
        deps_.live->gore_level = std::uint8_t(o.gore);
    }
    internal_size_ = o.internal_size;
    hud_choice_ = o.hud;
    hud_ = hud_words(hud_choice_);
    // An aspect of 0 means that the display's own shape is followed. It may be wide, so it is
    // treated as wide here before the display's size is known.
    wide_ = aspect_setting_ > kWideAspect || aspect_setting_ == 0.0f;
    update_rt_world();
    set_b_suppresses_a();
    if (switches_.present_log)
        std::fprintf(stderr,
                     "SCENE SOURCE: settings at the first refresh: internal size %s, MSAA %u, HUD style %u, draw "
                     "distance %d, enhancements 0x%X\n",
                     record_words(internal_size_).c_str(), msaa_, hud_.style, int(draw_distance_.load()),
                     deps_.live ? unsigned(deps_.live->enhancements.load()) : 0u);
}

// Called back by the workers, so it reads atomics and takes no lock. Each field is current on its
// own; a change arriving midway can leave new and old fields in one result.
WorldSettings LiveSceneSource::world_settings() const {
    WorldSettings w;
    w.world_radius = world_radius_.load();
    w.world_limit = world_limit_.load();
    w.wide = wide_.load();
    w.draw_distance = draw_distance_.load();
    w.view_aspect = view_aspect_.load();
    w.cull_margin = cull_margin_.load();
    w.fill_band = fill_band_.load();
    return w;
}

// Derives what the captures must collect from the ray tracing and draw distance settings. It runs
// at configuration, after changed settings and after each installation, since only an installed
// renderer can tell whether it is able to trace.
void LiveSceneSource::update_rt_world() {
    const SourceSettings o = read_source_settings(*overlay_);
    const bool rt = o.traced;
    rt_world_ = int(o.rt_world);
    rt_world_radius_ = o.rt_world_radius.value_or(140.0f);
    world_limit_ = rt_world_ == 2 ? 4096u : 1536u;
    // The world list serves only a renderer that traces: once one is
    // installed that cannot, the capture collects none.
    const bool traces = rt && (!renderer_ || renderer_->rt_available());
    // 0 collects no world list and mode 2 uses a radius so large that it excludes practically
    // nothing. Otherwise a quarter is added to the chosen radius: the default of 140 collects out
    // to 175.
    world_radius_ = (!traces || rt_world_ < 1) ? 0.0f : rt_world_ == 2 ? 1e9f : rt_world_radius_ * 1.25f;
    draw_distance_ = int(o.draw_distance);
    // Each of the three needs objects beyond the ordinary view, so one of them is enough to turn
    // on the full capture. wide_ must be up to date before this line.
    if (deps_.live) deps_.live->capture_all = wide_ || world_radius_ > 0.0f || draw_distance_ > 0;
}

void LiveSceneSource::take_handovers() {
    // The flag is cleared by the same step that reads it, so a request raised afterwards is not
    // lost but met at the next refresh.
    if (control_.flush_request.exchange(false)) {
        flush_requested_ = true;
        // The higher generation marks a build already running as out of date. check_renderer
        // discards its result when it ends, even if flush_requested_ was cleared in between.
        ++flush_generation_;
    }
    // The flag is lowered before the plan is copied. A setter that stores its plan and then raises
    // the flag during this block is seen again at the next refresh, where equal values cause no
    // second rebuild.
    if (control_.settings_changed.exchange(false)) {
        PendingPlan p;
        {
            std::lock_guard lock(control_.settings_mutex);
            p = control_.pending_plan;
        }
        // Set when a value that the renderer is built from really differs. Sending the same
        // settings again therefore costs no rebuild.
        bool changed = false;
        if (p.size && *p.size != internal_size_) {
            internal_size_ = *p.size;
            changed = true;
        }
        if (p.aspect && *p.aspect != aspect_setting_) {
            aspect_setting_ = *p.aspect;
            changed = true;
        }
        // A sample count of 0 is ignored, so the present count stays.
        if (p.samples && *p.samples != 0 && *p.samples != msaa_) {
            msaa_ = *p.samples;
            changed = true;
        }
        if (p.interpolate && *p.interpolate != interpolate_) {
            interpolate_ = *p.interpolate;
            changed = true;
        }
        if (p.latency && *p.latency != latency_) {
            latency_ = *p.latency;
            changed = true;
        }
        // The margin does not mark a change: the workers read it through world_settings, and no
        // renderer has to be rebuilt for it.
        if (p.cull_margin) cull_margin_ = *p.cull_margin;
        wide_ = aspect_setting_ > kWideAspect || aspect_setting_ == 0.0f;
        update_rt_world();
        // One rebuild covers all the changes taken together, and the new generation invalidates a
        // build that began with the old values.
        if (changed) {
            flush_requested_ = true;
            ++flush_generation_;
        }
        if (switches_.present_log)
            std::fprintf(stderr,
                         "SCENE SOURCE: running settings taken: internal size %s, aspect %.3f, MSAA %u, interpolate "
                         "%d, latency %.1f%s\n",
                         record_words(internal_size_).c_str(), double(aspect_setting_), msaa_, int(interpolate_), double(latency_),
                         changed ? "; the renderer is rebuilt" : "");
    }
    if (control_.hud_changed.exchange(false)) {
        PendingHud h;
        {
            std::lock_guard lock(control_.hud_mutex);
            h = control_.pending_hud;
        }
        // An unset field keeps its setting.
        if (h.style) hud_choice_.style = *h.style;
        if (h.scale) hud_choice_.scale = *h.scale;
        if (h.filter) hud_choice_.filter = *h.filter;
        // Scale and filter take effect through hud_, which fill_image reads for each picture. Only
        // the style is part of the renderer's plan, so only a different style calls for a new
        // renderer.
        const std::uint32_t old_style = hud_.style;
        hud_ = hud_words(hud_choice_);
        if (hud_.style != old_style) {
            // No requested size has a width of 0, so check_renderer finds that the renderer no
            // longer fits and has one built with the new style.
            render_width_ = 0;
            if (switches_.present_log)
                std::fprintf(stderr, "SCENE SOURCE: HUD style %u taken (was %u)\n", hud_.style, old_style);
        }
    }
}

// One refresh from start to end. It returns true when image holds a scene picture, newly drawn or
// held, and false when the presenter should show the arcade picture.
bool LiveSceneSource::frame(const gpu::FrameTime& time, gpu::CommandList* list, gpu::GpuImage& image) {
    if (!control_.enabled.load() || stopped_) return false;
    const std::int64_t refresh_start = now();
    // A fresh row for each refresh, with result 9 standing until some step gives a reason or a
    // picture. The helpers called below write into this row.
    row_ = TraceRow{};
    row_.result = 9;
    row_.frame = time.frame;
    row_.t0 = double(refresh_start) * 1e-9;
    // The forced arcade picture ends the refresh before settings or captures are touched, so
    // hand-overs stay queued until the force is lifted. The arcade side must be told first that
    // its picture is needed.
    if (shared::force_a.load()) {
        deps_.facts->set_b_suppresses_a(false);
        shared::last_result = 6;
        return false;
    }
    set_b_suppresses_a();
    // A new texture revision makes the renderer's cached textures out of date, so a new renderer
    // is asked for and a build begun under the old revision will be discarded.
    const std::uint64_t revision = deps_.texture_revision ? deps_.texture_revision() : 0;
    if (revision != texture_revision_) {
        texture_revision_ = revision;
        flush_requested_ = true;
        ++flush_generation_;
    }
    // The starting settings come before the hand-overs. The other way round, configure would
    // overwrite a change that was queued before the first refresh.
    if (!configured_) configure();
    take_handovers();
    // The game rests under the pause menu or the PC menu: the last picture
    // stands, with nothing drawn anew (until its size or its renderer
    // changes, or settings that change it were applied or previewed).
    if (gpu::scene_picture_held() && !pending_build_ && fallback(list, image)) {
        // fallback stood last in the condition because it fills image when it succeeds; it must
        // not run while the picture is not held or a build is pending. The row is finished here
        // since this path returns before the common end.
        ++counters_.paused_refreshes;
        // Said as the picture begins to stand (under a menu, or again after
        // the refreshes a change of settings was owed).
        if (!resting_ && switches_.present_log)
            std::fprintf(stderr, "SCENE SOURCE: the picture is held while the game rests (renderer %llu)\n",
                         (unsigned long long)counters_.renderer_creations);
        resting_ = true;
        if (!switches_.trace_path.empty()) {
            row_.ms = double(now() - refresh_start) * 1e-6;
            finish_row(true, true);
        }
        return true;
    }
    // Cleared by each refresh that goes on to draw, so the next rest is announced again.
    resting_ = false;

    // Sizes.
    const std::uint32_t W = image.output_width, H = image.output_height;
    // The height is raised to at least 1 to avoid dividing by zero, and a window narrower than 4:3
    // counts as 4:3. A 1080x1920 window gives 1.333, not 0.5625.
    const float display_aspect = std::max(float(W) / float(std::max<std::uint32_t>(H, 1)), kAspect43);
    float a = aspect_setting_ > 0.0f ? aspect_setting_ : display_aspect;
    // With pillarboxing off, a wide setting narrower than the display gives way to the display's
    // shape. The factor 1.004 leaves a setting alone when the display is wider by less than about
    // 0.4 per cent.
    if (aspect_setting_ > kWideAspect && aspect_setting_ * 1.004f < display_aspect && switches_.pillarbox_off)
        a = display_aspect;
    std::uint32_t scene_w = 0, scene_h = 0;
    // Fits the largest picture of aspect a into the output. At 1920x1080 and 4:3 the width is
    // 1440, which fits, so the scene is 1440x1080. At 1080x1920 the width would be 2560, so the
    // full width is used and the height becomes 810.
    if (std::lround(double(H) * a) <= long(W)) {
        scene_w = std::uint32_t(std::lround(double(H) * a));
        scene_h = H;
    } else {
        scene_w = W;
        scene_h = std::uint32_t(std::lround(double(W) / a));
    }
    const double elapsed = double(refresh_start - started_ns_) * 1e-9;
    // The statistics cover a stretch of the run, in seconds since construction; the start belongs
    // to it and the end does not.
    const bool in_window = stats_from_ <= elapsed && elapsed < stats_to_;
    bool returned = false, held = false;
    // Records why nothing new was drawn, then tries to hold the last picture. Codes 1 to 5 are
    // counted within the window even if holding succeeds, in which case finish_row replaces the
    // row's reason with 0.
    auto decline = [&](std::uint32_t result) {
        row_.result = result;
        if (result >= 1 && result <= 5 && in_window) ++counters_.shown_as_a;
        returned = fallback(list, image);
        held = returned;
    };

    // An output without width or height has nothing to draw into. Code 9 lies outside 1 to 5, so
    // it is not counted as a refresh shown by the arcade side.
    if (scene_w == 0 || scene_h == 0) {
        decline(9);
    } else if (!renderer_ && !(switches_.disk && !switches_.disk->empty()) &&
               (!deps_.disk_path || deps_.disk_path().empty())) {
        // The disk is the one the run opened, however long its start takes;
        // until the run names it there is nothing to draw from.
        decline(1);
    } else {
        std::uint32_t width = scene_w, height = scene_h, jitter = 0;
        bool active = false;
        // The upscaler may ask for a render size different from the scene's. An answer with a zero
        // side is ignored, leaving the scene size and no jitter.
        if (image.upscaler) {
            const gpu::RenderRequest r = image.upscaler->render_request(scene_w, scene_h);
            if (r.width != 0 && r.height != 0) {
                width = r.width;
                height = r.height;
                active = r.valid;
                jitter = r.jitter_phase_count;
            }
        }
        // The internal size setting applies only where the upscaler neither changed the size nor
        // is active; otherwise the upscaler's request decides.
        if (width == scene_w && height == scene_h && !active)
            std::tie(width, height) = scene_render_size(internal_size_, scene_w, scene_h, a);
        const bool ready = check_renderer(width, height, a, active, scene_w, scene_h, active ? jitter : 0,
                                          image.keeps_window_live);
        // Stays false without a renderer, and result then keeps its 1. With one, freshness
        // supplies both values.
        bool draw = false;
        int result = 1;  // no renderer yet: nothing to draw with
        if (ready) {
            // Reached on every ready refresh, not just the first. Captures are taken before the
            // freshness check, so that it judges the newest one available.
            workers_.start();
            take_items(now());
            result = freshness(&draw);
        }
        if (!draw) {
            decline(std::uint32_t(result));
        } else if (!render(time, list, image, elapsed, in_window)) {
            decline(4);
        } else {
            returned = true;
            set_b_suppresses_a();  // the first picture of an installation
            // A picture owed after a change is the one the settings make:
            // while a new renderer for them is built the old one draws, and
            // those refreshes are not counted.
            if (!pending_build_ && !flush_requested_) gpu::held_scene_picture_redrawn();
        }
    }
    // A returned picture has already reported itself in render or fallback; only a refused refresh
    // still has to publish its reason.
    if (!returned) shared::last_result = int(row_.result);
    if (!switches_.trace_path.empty()) {
        row_.ms = double(now() - refresh_start) * 1e-6;
        finish_row(returned, held);
    }
    return returned;
}

// Gathers all that a build needs into one value on the calling thread. It reads the scene size,
// upscaling and jitter from members, so check_renderer must have stored the new sizes before this
// is called.
RendererPlan LiveSceneSource::plan(std::uint32_t width, std::uint32_t height, float a) const {
    if (deps_.probe_device) deps_.probe_device();
    RendererPlan p;
    p.width = width;
    p.height = height;
    p.aspect = a;
    p.msaa = msaa_;
    p.interpolate = interpolate_;
    p.latency = latency_;
    p.hud_style = hud_.style;
    p.upscaled = upscaled_;
    PlanInputs in;
    in.width = width;
    in.height = height;
    in.aspect = a;
    in.msaa = msaa_;
    in.upscaled = upscaled_;
    in.jitter_phases = jitter_phases_;
    in.scene_width = scene_width_;
    in.scene_height = scene_height_;
    in.hud_style = hud_.style;
    in.rt_world = rt_world_;
    in.rt_world_radius = rt_world_radius_;
    in.data_root = deps_.data_root;
    in.launcher_data = deps_.launcher_data;
    // The settings record is copied once and travels with the plan. A background build thus keeps
    // the settings it was planned with, even if the overlay changes while it runs.
    auto record = std::make_shared<const RendererRecord>(overlay_->record());
    const PlanSwitches switches = read_plan_switches(*overlay_);
    const LayerPlan layer = plan_layer(in, switches);
    p.layer_width = layer.width;
    p.layer_height = layer.height;
    p.layer_aspect = layer.aspect;
    p.fill_band = layer.fill_band;
    p.options = plan_render_options(in, *record, switches);
    p.record = std::move(record);
    return p;
}

bool LiveSceneSource::check_renderer(std::uint32_t width, std::uint32_t height, float a, bool upscaled,
                                     std::uint32_t scene_w, std::uint32_t scene_h, std::uint32_t jitter,
                                     bool keep_presenting) {
    // The jitter phase count matters only while upscaling; without it a different count forces no
    // rebuild.
    const bool sizes = scene_width_ == scene_w && scene_height_ == scene_h && upscaled_ == upscaled &&
                       (!upscaled || jitter_phases_ == jitter);
    // False without a renderer as well, so the very first build and a change of size take the same
    // path.
    const bool fits = renderer_ && render_width_ == width && render_height_ == height && sizes;
    // A renderer for new sizes: whatever was being built for the old ones
    // goes, and the sizes are the new ones from now on.
    const auto take_sizes = [&] {
        drop_pending_build();
        scene_width_ = scene_w;
        scene_height_ = scene_h;
        upscaled_ = upscaled;
        jitter_phases_ = upscaled ? jitter : 0;
        // The build about to start uses the current settings, so a flush asked for earlier is
        // satisfied by it and must not cause a second build.
        flush_requested_ = false;
    };
    reap_abandoned_builds(false);
    if (!fits && keep_presenting && switches_.async_rebuild) {
        // The first renderer, or one for a new size, for a presenter that
        // keeps a window live: on a CPU device its pipelines compile for a
        // minute, and the window must go on showing the arcade picture and
        // the interface (the loading caption, the menu a key opens)
        // meanwhile. It is built beside the presenter; until it is installed
        // there is nothing to draw with at this size.
        const bool building = pending_build_ && pending_build_->plan.width == width &&
                              pending_build_->plan.height == height && sizes;
        // The refreshes that follow find the same build pending and do not start another. Only a
        // different size replaces it.
        if (!building) {
            take_sizes();
            start_build(width, height, a);
        }
        if (!pending_build_->done.load()) return false;
    } else if (!fits) {
        // Builds within this refresh and blocks until the renderer is installed. A failure leaves
        // by exception and stops the source in image_for.
        take_sizes();
        create(width, height, a);
        return true;
    }
    // A finished build is taken here, on the presenter's thread, since installing it replaces
    // members that frame uses without a lock.
    if (pending_build_ && pending_build_->done.load()) {
        if (pending_build_->thread.joinable()) pending_build_->thread.join();
        std::unique_ptr<PendingBuild> build = std::move(pending_build_);
        shared::rebuilding = false;
        // An error from the build thread continues here as if the build had run in this refresh,
        // and reaches the handler in image_for. rebuilding is already cleared by then.
        if (build->error) std::rethrow_exception(build->error);
        // Accepts the result only if nothing changed since it began. A build started at generation
        // 3 is discarded if a setting raised the count to 4 meanwhile; the flush requested in its
        // place starts another with the current values.
        if (build->generation == flush_generation_ && build->aspect == a) {
            if (switches_.present_log || build->ms > 250.0)
                std::fprintf(stderr, "SCENE SOURCE: new renderer built in the background in %.0f ms\n", build->ms);
            install(build->plan, std::move(build->built));
        } else {
            ++counters_.discarded_builds;
            discard_renderer(std::move(build->built));
            flush_requested_ = true;
        }
    }
    // A rebuild at an unchanged size. While a build is pending the request stays set and is met
    // after that one ends, so no two wanted builds run side by side. With background builds the
    // old renderer goes on drawing.
    if (flush_requested_ && !pending_build_) {
        flush_requested_ = false;
        if (switches_.async_rebuild)
            start_build(width, height, a);
        else
            create(width, height, a);
    }
    return renderer_ != nullptr;
}

// Gives up the build that is no longer wanted without waiting for a compile. Only a build that has
// reported itself done is joined here, which takes next to no time.
void LiveSceneSource::drop_pending_build() {
    if (!pending_build_) return;
    if (pending_build_->done.load()) {
        if (pending_build_->thread.joinable()) pending_build_->thread.join();
        discard_renderer(std::move(pending_build_->built));
    } else {
        // Still compiling (seconds, a minute on a CPU device): the presenter
        // goes on, and the build is let go when it ends.
        abandoned_builds_.push_back(std::move(pending_build_));
    }
    pending_build_.reset();
    shared::rebuilding = false;
}

// Lets go of abandoned builds that have ended. Without wait the unfinished ones are skipped and
// looked at again in the next check_renderer; with it each is joined, however long that takes.
void LiveSceneSource::reap_abandoned_builds(bool wait) {
    for (auto it = abandoned_builds_.begin(); it != abandoned_builds_.end();) {
        PendingBuild& build = **it;
        if (!wait && !build.done.load()) {
            ++it;
            continue;
        }
        if (build.thread.joinable()) build.thread.join();
        // A build that failed has no renderer, which discard_renderer accepts. Its error is
        // dropped with it, since nobody waits for this result any more.
        discard_renderer(std::move(build.built));
        it = abandoned_builds_.erase(it);
    }
}

// Counts abandoned builds too: they are of no further use to the picture, but their threads still
// run.
bool LiveSceneSource::build_running() const {
    if (pending_build_ && !pending_build_->done.load()) return true;
    for (const std::unique_ptr<PendingBuild>& build : abandoned_builds_)
        if (!build->done.load()) return true;
    return false;
}

void LiveSceneSource::discard_renderer(std::shared_ptr<SceneRendererApi> renderer) {
    if (!renderer) return;
    // The factory is told while the renderer is still alive, before the retire thread may destroy
    // it.
    deps_.factory->discard(renderer);
    // Its GPU objects may still be in flight: the retire thread lets go of
    // them, off the presenter thread, when it runs.
    if (workers_.running()) workers_.retire(std::move(renderer));
}

// The disk is opened with the first build and then kept. Its path may not be known at
// construction; frame declines until a path has been named, so a build does not come too early.
void LiveSceneSource::open_disk() {
    if (!deps_.disk || deps_.disk->opened()) return;
    deps_.disk->open(
        scene_disk_choice(word(switches_.disk), deps_.disk_path ? deps_.disk_path() : std::string()),
        switches_.disk_positional);
}

void LiveSceneSource::create(std::uint32_t width, std::uint32_t height, float a) {
    open_disk();
    const RendererPlan p = plan(width, height, a);
    if (deps_.publish_staged) overlay_->publish_staged();
    // A build in this refresh (the first renderer, a new size) is a rebuild
    // to those who ask, as a background one is.
    struct Building {
        // Set and cleared by an object's lifetime, so that the flag is also cleared when planning,
        // building or installing throws.
        Building() { shared::building = true; }
        ~Building() { shared::building = false; }
    } building;
    install(p, deps_.factory->build(p));
}

// The plan is made here, on the presenter's thread, because it reads members that later refreshes
// change. The build thread gets its own build object, the factory and a copy of the clock, but not
// this source.
void LiveSceneSource::start_build(std::uint32_t width, std::uint32_t height, float a) {
    open_disk();
    if (deps_.publish_staged) overlay_->publish_staged();
    auto build = std::make_unique<PendingBuild>();
    build->plan = plan(width, height, a);
    build->generation = flush_generation_;
    build->aspect = a;
    build->started_ns = now();
    shared::rebuilding = true;
    // Moving the unique_ptr to pending_build_ and perhaps on to the abandoned list leaves the
    // object where it is, so this pointer stays valid until an owner has joined the thread and
    // destroys it.
    PendingBuild* b = build.get();
    RendererFactory* factory = deps_.factory;
    Clock clock = clock_;
    build->thread = std::thread([b, factory, clock] {
        // Counted while it runs, so that the close knows a build is under
        // way; the count's end is the thread's last touch of anything.
        const gpu::BuildThread counted;
        // Named, so that a look at the process tells the build's work (and
        // the shader compiles it starts, which take the name) from the
        // game's and the presenter's.
        name_this_thread("qel scene build");
        try {
            b->built = factory->build(b->plan);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is stored and
            // thrown again in check_renderer.
            b->error = std::current_exception();
        }
        b->ms = double(clock() - b->started_ns) * 1e-6;
        b->done.store(true);
    });
    pending_build_ = std::move(build);
}

// Puts a renderer into use. Everything that can be rejected is checked before a member changes, so
// a refused renderer leaves the old one in place.
void LiveSceneSource::install(const RendererPlan& p, std::shared_ptr<SceneRendererApi> renderer) {
    if (!renderer) throw std::runtime_error("scene source: the renderer build gave no renderer");
    Installation next = deps_.factory->install(p, *renderer);
    if (!next.driver || !next.targets) throw std::runtime_error("scene source: the renderer has no targets");
    if (renderer_) {
        // The GPU may still work with the old installation's targets, which are destroyed when
        // installation_ is replaced below.
        renderer_->wait_for_gpu();
        if (target_readable_) target_readable_ = false;
    }
    // Objects the renderer gives up later go to the workers' retire thread, so their release does
    // not delay a refresh. The pointer requires workers_ to outlive the renderer's use of this
    // sink.
    renderer->set_retire_sink([w = &workers_](std::shared_ptr<void> object) { w->retire(std::move(object)); });
    installation_ = std::move(next);
    installation_.driver->set_display_callback(
        [this](std::uint64_t seq_a, std::uint64_t seq_b) { aliases_for_display(seq_a, seq_b); });
    renderer_ = renderer;
    // The workers keep their own share of the renderer, which therefore stays alive while they use
    // it, even after renderer_ moves on.
    workers_.set_renderer(std::move(renderer));
    render_width_ = p.width;
    render_height_ = p.height;
    aspect_ = p.aspect;
    view_aspect_ = p.aspect;
    view_aspect_valid_ = true;
    fill_band_ = p.fill_band;
    aux_readable_ = false;
    target_readable_ = false;
    // Pictures and cached frames of the old renderer refer to targets that are gone. Clearing both
    // flags stops fallback and the reuse path from showing them.
    last_image_valid_ = false;
    cached_frame_valid_ = false;
    // The new driver has received no capture. render submits the current one again, so that
    // drawing does not have to wait for the game's next capture.
    resubmit_ = current_ != nullptr;
    // Version 0 stands for no tables sent, so the next render sends the current ones to the new
    // renderer.
    dac_version_sent_ = 0;
    update_rt_world();
    ++counters_.renderer_creations;
    shared::creations.fetch_add(1);
    if (switches_.present_log)
        std::fprintf(stderr,
                     "SCENE SOURCE: renderer installed with targets of %ux%u, HUD style %u, draw distance %d, "
                     "anisotropy %u, lighting mood %d, highlights %.2f\n",
                     p.width, p.height, p.hud_style, int(draw_distance_.load()), p.options.anisotropy,
                     renderer_->lighting_mood(), double(renderer_->rt_specular()));
}

void LiveSceneSource::submit_current() {
    // current_ram_ is still valid here because the current capture's slot is not released until a
    // newer capture replaces it.
    installation_.driver->submit(current_->frame, current_->seq, current_->vbl, current_->gaps, current_ram_,
                                 current_->present_vbl);
}

// Takes everything that is ready, so after a delay several captures may pass through one refresh.
// Each is submitted in order, and the last becomes the current one.
void LiveSceneSource::take_items(std::int64_t now_ns) {
    for (;;) {
        std::size_t queued = 0;
        std::unique_ptr<Item> item = workers_.pop_ready(&queued);
        row_.queue = std::uint32_t(queued);
        if (!item) break;
        // An item without a RAM slot brings only content for the renderer to adopt. It is no
        // capture, so the current one and the timing stay as they are.
        if (item->slot < 0) {
            if (renderer_) row_.adopted += adopt(*item, *renderer_);
            continue;
        }
        counters_.replaced_captures += item->replaced;
        // The difference between the game's field count and the clock in fields. A capture of
        // field 6100 at 100 s gives 6100 - 6038.6 = 61.4; render uses it to turn a display time
        // into a field position.
        const double s = double(item->vbl) - double(item->capture_ns) * 1e-9 * kFieldRate;
        // Ordinary jitter is smoothed: with an offset of 61.4, a sample of 63.4 moves it to 61.5.
        // A jump of more than 30 fields, about half a second, is taken over at once, since
        // smoothing would show wrong times for many captures.
        if (vbl_offset_valid_ && std::fabs(s - vbl_offset_) <= 30.0) {
            vbl_offset_ += 0.05 * (s - vbl_offset_);
        } else {
            vbl_offset_ = s;
            vbl_offset_valid_ = true;
        }
        const std::uint8_t* ram = workers_.slot_ram(item->slot);
        if (renderer_ && ram) {
            // The flush comes before this item's content is adopted; afterwards it would throw
            // away what was just added. flushed_ also tells fill_image to reset the picture's
            // history and prevents the reuse of a cached frame.
            if (item->flush) {
                renderer_->flush_caches();
                installation_.driver->reset();
                ++counters_.level_flushes;
                row_.flush = 1;
                flushed_ = true;
            }
            const std::uint64_t revision = deps_.texture_revision ? deps_.texture_revision() : 0;
            // Content prepared under an older texture revision is not adopted. The capture itself
            // is still submitted.
            if (item->revision == revision) row_.adopted += adopt(*item, *renderer_);
            renderer_->refresh_texture_state(ram);
            // A ring of the eight latest captures, indexed by the low three bits: sequence 13
            // lands in place 5 and replaces sequence 5. The stored number lets aliases_for_display
            // tell the two apart.
            display_seq_[item->seq & 7] = item->seq;
            display_aliases_[item->seq & 7] = item->aliases;
            installation_.driver->submit(item->frame, item->seq, item->vbl, item->gaps, ram, item->present_vbl);
        }
        // The counters as they stood at the capture. freshness compares them with the live ones to
        // see what the game has shown since.
        taken_a_published_ = item->a_published;
        taken_system_swaps_ = item->system_swaps;
        taken_swaps_ = item->swaps_at_capture;
        ++counters_.captures_taken;
        counters_.prep_ms_sum += item->prep_ms;
        counters_.prep_ms_max = std::max(counters_.prep_ms_max, item->prep_ms);
        row_.new_capture = 1;
        row_.vbl = item->vbl;
        row_.capture_cost_ms = double(item->capture_cost_ns) * 1e-6;
        row_.prep_ms = std::max(row_.prep_ms, item->prep_ms);
        const double age = double(now_ns - item->capture_ns) * 1e-6;
        row_.capture_age_ms = age;
        counters_.age_ms_sum += age;
        counters_.age_ms_max = std::max(counters_.age_ms_max, age);

        // Milliseconds from the moment the field began, by the smoothed offset, until its capture
        // was ready. With an offset of 61.4, field 6100 falls at 100.000 s; captured at 100.002 s
        // and ready 3 ms later, x is 5 ms.
        const double x = 1000.0 * (double(item->capture_ns) * 1e-9 + item->ready_age_ms * 0.001 -
                                   (double(item->vbl) - vbl_offset_) / kFieldRate);
        // A plausible delay raises the target at once to half a millisecond above it, 5.5 in that
        // example. Smaller or implausible ones let it shrink by 0.5 per cent per capture.
        if (x > 0.0 && x < 40.0)
            latency_target_ms_ = std::max(latency_target_ms_ * 0.995, x + 0.5);
        else
            latency_target_ms_ *= 0.995;
        latency_target_ms_ = std::min(12.0, latency_target_ms_);
        // The applied budget follows the target by at most 0.05 ms per capture, so a change of 1
        // ms takes at least 20 captures. A sudden step would shift the display position and show
        // as a jerk in motion.
        latency_budget_ms_ += std::clamp(latency_target_ms_ - latency_budget_ms_, -0.05, 0.05);

        // The previous slot is given back only after the new capture was submitted. From here on
        // its RAM may be filled again and must not be read through the old item.
        if (current_) workers_.release_slot(current_->slot);
        current_ = std::move(item);
        current_ram_ = ram;
        const std::uint32_t state = current_->frame.state.game_state;
        shared::take_state = state;
        shared::take_vbl = current_->vbl;
        shared::take_count.fetch_add(1);
        deps_.facts->note_take(state, current_->vbl, now_ns);
    }
}

// Decides whether the current capture may still be drawn. 0 allows it; 1 means there is no
// capture, 2 a text swap since it, 3 that the arcade side has moved on, 5 that preparing a level
// change takes too long.
int LiveSceneSource::freshness(bool* render) {
    *render = false;
    if (!current_ || !current_ram_) return 1;
    const std::int64_t flush_start = workers_.flush_started_ns.load();
    // All the conditions must hold: a flush is being prepared, the limit is switched on and
    // exceeded, and the arcade side has a newer generation than when the flush began. Without that
    // last test the refresh could fall back to the old level's picture.
    if (flush_start != 0 && switches_.flush_fallback_ms > 0.0 && current_->frame.blit_frame_override < 0 &&
        double(now() - flush_start) * 1e-6 > switches_.flush_fallback_ms &&
        deps_.facts->a_generation() != workers_.flush_a_generation.load()) {
        ++counters_.level_fallbacks;
        return 5;
    }
    // A text swap after the capture put something on the screen that the capture does not contain.
    if (deps_.feed->text_swap_events() != taken_system_swaps_) return 2;
    if (deps_.facts->a_published() - taken_a_published_ >= kStaleFrames) {
        const std::uint64_t swaps = deps_.feed->present_events() + deps_.feed->text_swap_events();
        // Fewer than two swaps since the capture mean that the game itself has hardly shown
        // anything new, so the capture still stands for what is on its screen. Drawing continues
        // and the row notes the hold.
        if (switches_.load_hold && swaps - taken_swaps_ < 2) {
            row_.hold = 1;
            ++counters_.held_without_swaps;
        } else {
            return 3;
        }
    }
    *render = true;
    return 0;
}

bool LiveSceneSource::render(const gpu::FrameTime& time, gpu::CommandList* list, gpu::GpuImage& image,
                             double elapsed, bool in_window) {
    // Remembered because the flag is cleared at once, while the reuse test below must still know
    // that the driver was given the capture anew.
    const bool resubmitted = resubmit_;
    if (resubmit_) {
        submit_current();
        resubmit_ = false;
    }
    // The version before this refresh's update. If it differs from the new one the colour tables
    // changed, and a cached frame drawn with the old ones may not be reused.
    const std::uint64_t dac_before = dac_version_sent_;
    std::array<std::uint8_t, 128> dac{};
    const std::uint64_t version = use_dac_ ? deps_.facts->dac_tables(dac.data()) : 0;
    if (version != dac_version_sent_) {
        renderer_->set_dac_tables(version ? dac.data() : nullptr);
        dac_version_sent_ = version;
    }
    // A negative override means that none is set, and the measured budget applies.
    const double L = latency_override_ms_ >= 0.0 ? latency_override_ms_ : latency_budget_ms_;
    // The field position to show, earlier than the display time by the latency budget so that a
    // capture for it is ready. For 100.05 s, offset 61.4 and 5.5 ms: 6041.62 + 61.4 - 0.33 =
    // 6102.69. The display time must count from the same origin as the capture clock.
    const double t = time.display_time * kFieldRate + vbl_offset_ - L * 0.001 * kFieldRate;
    row_.display = t;
    if (control_.title_camera.load() < 0)
        control_.title_camera = switch_on(overlay_->shared_record()->title_camera.value, true) ? 1 : 0;
    const bool title_on = control_.title_camera.load() != 0;
    const bool title_shown = shared::title_camera_shown.load();
    installation_.driver->set_title_camera(title_on, title_shown);

    SceneTargets& targets = *installation_.targets;
    // The last upscaled frame left the depth and motion targets readable; they must be writable
    // again before the driver draws into them.
    if (aux_readable_) {
        targets.aux_to_writable(list);
        aux_readable_ = false;
    }
    const bool reads_aux = image.upscaler != nullptr;
    // The same capture gives the same picture only if nothing else varies between refreshes.
    // Interpolation, upscaling, traced light and the title's fade or camera each do, so any of
    // them forces a new drawing.
    const bool reuse_allowed = !interpolate_ && !upscaled_ && !reads_aux && renderer_->rt_level() == 0 &&
                               renderer_->rt_gi_level() == 0 && !(installation_.driver->title_fade() > 0.0f) &&
                               !(title_on && title_shown);
    DisplayedFrame shown;
    bool reused = false;
    if (reuse_allowed && cached_frame_valid_ && version == dac_before && current_->seq == cached_frame_.seq_b &&
        !resubmitted && !flushed_) {
        shown = cached_frame_;
        // The repeated frame is the same picture, so a cut, gap or reset reported at its first
        // showing must not be reported again.
        shown.cut = shown.gap = shown.reset = 0;
        shown.repeat = 1;
        reused = true;
        row_.reused = 1;
    } else {
        // Cleared before drawing, so that a failure cannot leave the earlier frame marked as
        // usable while the targets no longer hold it.
        cached_frame_valid_ = false;
        if (!installation_.driver->present(t, current_ram_, shown)) return false;
        if (reuse_allowed) {
            cached_frame_ = shown;
            cached_frame_valid_ = true;
        }
    }
    const RendererStats& stats = renderer_->stats();
    if (!reused) {
        ++counters_.rendered;
        (counters_.rendered <= kFirstRenderedFrames ? counters_.objects_made_first : counters_.objects_made_after) +=
            stats.device_objects_made;
        if (counters_.rendered == 2 * kFirstRenderedFrames && switches_.present_log)
            std::fprintf(stderr, "SCENE GPU OBJECTS: %llu frames after the first %llu made %llu\n",
                         (unsigned long long)kFirstRenderedFrames, (unsigned long long)kFirstRenderedFrames,
                         (unsigned long long)counters_.objects_made_after);
    }
    if (!reused && stats.gpu_ms > 0.0) {
        // Each new measurement counts for a tenth: an average of 8 ms followed by a 13 ms frame
        // becomes 8.5 ms. Reused frames are left out, since they cost no drawing.
        const double g = shared::recent_gpu_ms.load();
        shared::recent_gpu_ms = g > 0.0 ? g + 0.1 * (stats.gpu_ms - g) : stats.gpu_ms;
    }
    row_.kind = shown.kind;
    row_.cut = shown.cut;
    row_.gap = shown.gap;
    row_.repeat = shown.repeat;
    row_.t = shown.t;
    row_.content = shown.content_time;
    row_.seq_b = shown.seq_b;
    // From here until end_frame the presenter may read the colour target. The flag records the
    // state for end_frame, which makes the target writable again.
    targets.colour_to_readable(list);
    target_readable_ = true;
    fill_image(list, image, shown);
    if (in_window) {
        ++counters_.frames_b;
        if (!shown.repeat) ++counters_.distinct_pictures;
        if (shown.kind == 2) ++counters_.interpolated;
        if (shown.cut == 1) ++counters_.cut_frames;
        // A reused frame counts as a frame with no cost, which lowers the reported mean. Otherwise
        // the previous frame's statistics would be added a second time.
        const double gpu = reused ? 0.0 : stats.gpu_ms, cpu = reused ? 0.0 : stats.cpu_ms;
        counters_.gpu_ms_sum += gpu;
        counters_.cpu_ms_sum += cpu;
        counters_.gpu_ms_max = std::max(counters_.gpu_ms_max, gpu);
        counters_.cpu_ms_max = std::max(counters_.cpu_ms_max, cpu);
        if (!reused) counters_.presenter_builds += stats.built_textures + stats.built_meshes;
        if (counters_.window_first < 0.0) counters_.window_first = elapsed;
        counters_.window_last = elapsed;
    }
    // The image and its facts are kept together as the pair that fallback shows again. Both must
    // be complete, so this follows fill_image.
    last_image_ = image;
    last_picture_ = picture_;
    last_image_valid_ = true;
    shared::last_cap_vbl = current_->vbl;
    shared::last_result = row_.hold ? 5 : 0;
    row_.result = 0;
    return true;
}

// Describes the drawn targets to the presenter. The output size and the upscaler in image belong
// to the caller and are left as they came.
void LiveSceneSource::fill_image(gpu::CommandList* list, gpu::GpuImage& image, const DisplayedFrame& shown) {
    SceneTargets& targets = *installation_.targets;
    const RendererStats& stats = renderer_->stats();
    image.texture = targets.colour();
    image.width = render_width_;
    image.height = render_height_;
    image.texture_width = render_width_;
    image.texture_height = render_height_;
    image.format = gpu::Format::r8g8b8a8_unorm;
    image.aspect = aspect_;
    image.fresh = !shown.repeat;
    image.not_live = false;
    // Sequence and content time together name the picture: two interpolated pictures can share a
    // sequence and still differ in time.
    image.identity = shown.seq_b;
    image.identity_value = shown.content_time;
    image.upscale.depth = targets.depth();
    image.upscale.motion = targets.motion();
    picture_ = ScenePictureInfo{};
    picture_.is_scene = true;
    // A level flush or a reset by the driver means that earlier frames do not match this one, so
    // accumulated history must be dropped. flushed_ is used up here and affects a single picture.
    picture_.reset_history = shown.reset ? true : flushed_;
    flushed_ = false;
    image.upscale.reset = picture_.reset_history;
    // Depth and motion are made readable only when an upscaler will read them; the next render
    // turns them back.
    if (image.upscaler) {
        targets.aux_to_readable(list);
        aux_readable_ = true;
    }
    picture_.info = shown.info;
    // The HUD's width in units where the height is 384, so a 4:3 picture gives 512 and a 16:9 one
    // 683.
    picture_.hud_width = std::uint32_t(std::lround(double(aspect_) * 384.0));
    picture_.hud_height = 384;
    const float layer_aspect = installation_.layer_aspect;
    if (targets.has_layer()) {
        image.layer = targets.layer();
        image.layer_width = installation_.layer_width;
        image.layer_height = installation_.layer_height;
        image.layer_aspect = layer_aspect;
    }
    image.layer_filter = hud_.style == 1 ? (hud_.nearest ? 0 : 2) : 1;
    image.layer_integer = hud_.style == 1 && hud_.integer;
    // The layer counts as a backdrop when it has blits and either no object was drawn or the blits
    // cover the screen. A layer without an aspect cannot be one.
    picture_.layer_is_backdrop = layer_aspect > 0.0f && (stats.objects == 0 || stats.blits_cover_screen) &&
                                 stats.blits > 0 && switches_.backdrop;
    // A backdrop already requires a positive layer aspect, so this amounts to objects drawn and no
    // backdrop: objects hidden behind a screen-filling layer do not count.
    picture_.scene_has_objects = stats.objects > 0 && (!(layer_aspect > 0.0f) || !picture_.layer_is_backdrop);
    describe_picture(image, targets.particle_mask());
}

// The picture's facts travel with it to the composition and the upscale
// stage: its HUD, its layer's kind and its camera.
void LiveSceneSource::describe_picture(gpu::GpuImage& image, gpu::Resource particle_mask) const {
    // Reads picture_, so fill_image must have completed it before calling this.
    const FrameInfo& info = picture_.info;
    gpu::SceneFacts& facts = image.scene;
    facts.is_scene = picture_.is_scene;
    facts.hud_rect = info.hud_rect;
    facts.hud_width = picture_.hud_width;
    facts.hud_height = picture_.hud_height;
    facts.layer_is_backdrop = picture_.layer_is_backdrop;
    facts.scene_has_objects = picture_.scene_has_objects;
    // What the composition reads of them: a backdrop layer is the game's own
    // 2D screen, which the picture shows only inside; a layer over drawn
    // objects is the in-play HUD, drawn at the player's HUD opacity; the
    // designated full-frame picture's rectangle is point-sampled.
    const bool layer = bool(image.layer) && image.layer_width != 0 && image.layer_height != 0;
    image.crop_to_layer = layer && facts.layer_is_backdrop;
    image.hud_in_play = layer && facts.scene_has_objects && !facts.layer_is_backdrop;
    // A rectangle whose right edge does not lie beyond its left one is empty and is passed on as
    // all zeros.
    image.logo_rect = layer && info.hud_rect[2] > info.hud_rect[0] ? info.hud_rect : std::array<float, 4>{};
    gpu::UpscaleInputs& up = image.upscale;
    up.mask = particle_mask;
    up.camera = info.camera;
}

bool LiveSceneSource::fallback(gpu::CommandList* list, gpu::GpuImage& image) {
    // Only a picture the renderer drew is held: until there is one (after
    // every installation) the arcade picture shows, never an empty target.
    if (stopped_ || switches_.scanout_fallback != 0.0 || !renderer_ || !installation_.targets || target_readable_ ||
        !last_image_valid_) {
        return false;
    }
    SceneTargets& targets = *installation_.targets;
    // The caller's output size and upscaler are saved, because the stored image assigned below
    // carries those of an earlier refresh.
    const std::uint32_t ow = image.output_width, oh = image.output_height;
    gpu::UpscaleStage* up = image.upscaler;
    image = last_image_;
    image.output_width = ow;
    image.output_height = oh;
    image.upscaler = up;
    picture_ = last_picture_;
    // Marks the picture as a repeat. The history reset was already reported when it was first
    // shown; repeating it would make the upscaler start over on each held refresh.
    image.fresh = false;
    image.not_live = true;
    image.upscale.reset = false;
    picture_.held = true;
    picture_.reset_history = false;
    picture_.is_scene = true;
    targets.colour_to_readable(list);
    target_readable_ = true;
    // 2 marks a held picture in the trace, as against 1 for one drawn through a stretch without
    // swaps.
    row_.hold = 2;
    ++counters_.held_refreshes;
    shared::last_result = 5;
    return true;
}

// Completes the trace row from the renderer, driver and feed. Building costs are entered only with
// a returned picture, and the object count only with a drawn one, since the statistics otherwise
// describe an earlier frame.
void LiveSceneSource::finish_row(bool returned_true, bool held) {
    row_.renderer = counters_.renderer_creations;
    if (renderer_) {
        const RendererStats& s = renderer_->stats();
        row_.textures = s.textures + s.textures_second;
        row_.meshes = s.meshes;
        row_.waits = s.waits;
        row_.gpu_ms = s.gpu_ms;
        row_.render_cpu_ms = s.cpu_ms;
        if (returned_true) {
            row_.built_textures = s.built_textures;
            row_.built_meshes = s.built_meshes;
            row_.tex_load_ms = s.tex_load_ms;
            row_.mesh_decode_ms = s.mesh_decode_ms;
            row_.result = 0;
            if (!held) row_.objects = s.objects;
        }
    }
    if (installation_.driver) row_.starved = installation_.driver->starved();
    row_.a_published = deps_.facts->a_published();
    row_.a_since_capture = row_.a_published - taken_a_published_;
    row_.system_swaps = deps_.feed->text_swap_events();
    row_.captures_live = deps_.feed->captures_published();
    row_.swaps = deps_.feed->present_events() + deps_.feed->text_swap_events();
    row_.swaps_at_capture = taken_swaps_;
    if (current_) {
        row_.cap_vbl = current_->vbl;
        row_.game_state = current_->frame.state.game_state;
    }
    // Rows are kept in memory, one per traced refresh, and written by the destructor. They
    // accumulate over the whole run, which is why frame skips this without a trace path.
    trace_.push_back(row_);
}

// Polls every millisecond until the open frame has ended. With no frame open it returns true even
// for a timeout of 0. The answer holds for that moment only: a new frame may begin right after.
bool LiveSceneSource::wait_until_no_frame(std::uint32_t timeout_ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (frame_owner_.load() != std::thread::id{}) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Closes the frame that image_for opened, whether or not that call returned a picture; until then
// other presenters are declined.
void LiveSceneSource::end_frame(gpu::CommandList* list, bool) {
    if (frame_owner_.load() != std::this_thread::get_id()) return;  // a declined presenter's frame
    frame_owner_.store(std::thread::id{});
    // The next drawing needs the colour target writable, and fallback refuses to hold a picture
    // while it is still marked readable.
    if (target_readable_ && installation_.targets) {
        installation_.targets->colour_to_writable(list);
        target_readable_ = false;
    }
}

// Called by the driver with the two captures behind the picture being shown. The HUD names
// installed must belong to those, not to the newest capture.
void LiveSceneSource::aliases_for_display(std::uint64_t seq_a, std::uint64_t seq_b) {
    auto find = [this](std::uint64_t seq) -> std::shared_ptr<const HudAliasMap> {
        // The full number is compared because the ring may already hold a capture eight or more
        // later in that place; its names would be wrong, so none are returned.
        return display_seq_[seq & 7] == seq ? display_aliases_[seq & 7] : nullptr;
    };
    std::shared_ptr<const HudAliasMap> a = find(seq_a), b = find(seq_b);
    // The same two maps as last time need no new merge. The separate flag is needed because two
    // null maps at the first call would otherwise look unchanged.
    if (shown_aliases_set_ && a == shown_aliases_a_ && b == shown_aliases_b_) return;
    shown_aliases_a_ = a;
    shown_aliases_b_ = b;
    shown_aliases_set_ = true;
    HudAliasMap merged;
    // The second capture's names go in first and emplace keeps existing keys, so where both
    // captures name the same key the later one wins.
    if (b) merged = *b;
    if (a && a != b)
        for (const auto& [key, name] : *a) merged.emplace(key, name);
    if (deps_.install_hud_aliases) deps_.install_hud_aliases(std::move(merged));
}

void LiveSceneSource::guest_event(recomp_context* ctx, std::uint8_t* ram, std::uint32_t pc, void* self) {
    auto* s = static_cast<LiveSceneSource*>(self);
    // Takes a capture the game's own frame code did not trigger, and counts it for the exit
    // report.
    auto capture = [s, ram] {
        if (s->deps_.live) s->deps_.live->capture_event(ram);
        s->load_loop_captures.fetch_add(1);
    };
    // captured_since_present_ links these events: a capture sets it, and a present or text swap
    // clears it. A present that finds it unset shows something no capture covers.
    switch (pc) {
        case scene::kPcLoadingCapture:
            if (ram && s->switches_.load_frames) {
                capture();
                s->captured_since_present_ = true;
            }
            break;
        case scene::kPcFrameCapture: s->captured_since_present_ = true; break;
        case scene::kPcPresent:
            if (ram && ctx && !s->captured_since_present_.load()) {
                // On the MIPS processor, register 12 of coprocessor 0 is Status and 14 is EPC, the
                // address at which an exception interrupted the program.
                const std::uint32_t status = std::uint32_t(ctx->cp0[12]);
                const std::uint32_t epc = std::uint32_t(ctx->cp0[14]);
                // The range covers four instructions. A present that interrupted one of them gets
                // its capture here; any other is counted as uncaptured.
                if (epc >= 0x800136CCu && epc <= 0x800136DBu && s->switches_.load_frames) {
                    capture();
                } else {
                    const std::uint64_t before = s->uncaptured_presents.fetch_add(1);
                    // The count before the increment is compared, so 0 to 31 pass and at most the
                    // first 32 uncaptured presents are logged.
                    if (before <= 31 && s->switches_.log_uncaptured) {
                        const scene::GuestRam g{ram};
                        std::fprintf(stderr, "SCENE uncaptured present: status %08X EPC %08X vbl %u state %04X\n",
                                     status, epc, g.u32(0x21CC94), g.u32(0x21CC00));
                    }
                }
            }
            s->captured_since_present_ = false;
            break;
        case scene::kPcTextSwap: s->captured_since_present_ = false; break;
        default: break;
    }
    // The event is passed on after the flag and the extra captures have been dealt with, whatever
    // its address was.
    if (s->deps_.live) scene::SceneLive::pc_event(ctx, ram, pc, s->deps_.live);
}

void LiveSceneSource::capture_sink(const scene::SceneLive::Published& published, const std::uint8_t* ram,
                                   void* self) {
    auto* s = static_cast<LiveSceneSource*>(self);
    // The names are read from RAM while the capture is being published, since the game goes on
    // changing it. Without a provider or RAM the pointer stays null, which aliases_for_display
    // treats as no names.
    std::shared_ptr<const HudAliasMap> aliases;
    if (textures::HudAliasProvider provider = textures::hud_alias_provider.load(); provider && ram)
        aliases = provider(ram, scene::kGuestRamSize);
    // Both kinds of swap are added, as in freshness, which subtracts the count stored with the
    // capture from the live one.
    const std::uint64_t swaps = s->deps_.feed->present_events() + s->deps_.feed->text_swap_events();
    s->workers_.store_capture(published.publish_seq, std::move(aliases), swaps);
}

// Prints the run's totals. The destructor calls it after the workers have stopped, so their
// counters no longer move, and before the renderer it asks is released.
void LiveSceneSource::exit_report() {
    if (!switches_.present_log) return;
    const Counters& c = counters_;
    std::fprintf(stderr,
                 "SCENE PREWARM: longest step %.1f ms, steps over 20 ms %llu, below-normal priority %d; retired GPU "
                 "objects %llu, longest release %.1f ms\n",
                 workers_.longest_prewarm_ms.load(), (unsigned long long)workers_.slow_prewarm_steps.load(),
                 int(workers_.prewarm_lowered.load()),
                 (unsigned long long)workers_.retired_objects.load(), workers_.longest_release_ms.load());
    if (deps_.live) {
        // A full copy is 2048 pages, so 10 snapshots that copied 2048 pages in all are reported as
        // 10.0 per cent. No snapshots read as 0.
        const auto snaps = deps_.live->snapshots_taken.load();
        const auto pages = deps_.live->pages_copied.load();
        std::fprintf(stderr,
                     "SCENE RAM SNAPSHOTS: %llu snapshots, %llu pages copied (%.1f%% of full copies), verify "
                     "mismatching bytes %llu\n",
                     (unsigned long long)snaps, (unsigned long long)pages,
                     snaps ? double(pages) * 100.0 / (double(snaps) * 2048.0) : 0.0,
                     (unsigned long long)deps_.live->verify_mismatches.load());
    }
    std::fprintf(stderr, "SCENE LATENCY BUDGET: applied %.2f ms (target %.2f ms, override %.1f ms)\n",
                 latency_budget_ms_, latency_target_ms_, latency_override_ms_);
    if (renderer_) {
        const RendererStats& s = renderer_->stats();
        std::fprintf(stderr,
                     "SCENE RT: direct level %d, GI level %d, available %d, status \"%s\"; latest instances %u, BLAS "
                     "%u, offscreen casters %u, trace %.3f ms\n",
                     renderer_->rt_level(), renderer_->rt_gi_level(), int(renderer_->rt_available()),
                     renderer_->rt_status().c_str(), s.rt_instances, s.rt_blas, s.rt_offscreen_casters,
                     s.rt_trace_ms);
    }
    // Without a preparer nothing was prepared: its counters read 0.
    const ContentPreparer::Counts prep = deps_.preparer ? deps_.preparer->counts() : ContentPreparer::Counts{};
    if (switches_.prep_split)
        std::fprintf(stderr, "SCENE LIGHTMAPS: thread-ms reading %.1f, preparing %.1f for %llu built\n",
                     double(prep.lightmap_read_ns) * 1e-6, double(prep.lightmap_prepare_ns) * 1e-6,
                     (unsigned long long)prep.lightmaps_created);
    std::fprintf(stderr,
                 "SCENE SOURCE: %llu refreshes showed the arcade scanout while a level change was prepared "
                 "(QEL_SCENE_FLUSH_FALLBACK_MS=%.0f)\n",
                 (unsigned long long)c.level_fallbacks, switches_.flush_fallback_ms);
    std::fprintf(stderr, "SCENE SOURCE: %llu refreshes held the last scene picture instead of the arcade scanout\n",
                 (unsigned long long)c.held_refreshes);
    std::fprintf(stderr,
                 "SCENE GPU OBJECTS: rendered frames=%llu; pipelines, shader modules and layouts made in the first %llu "
                 "frames=%llu, after them=%llu\n",
                 (unsigned long long)c.rendered, (unsigned long long)kFirstRenderedFrames,
                 (unsigned long long)c.objects_made_first, (unsigned long long)c.objects_made_after);
    // A mean or rate over nothing reads as 0 instead of dividing by zero.
    auto per = [](double sum, double n) { return n > 0.0 ? sum / n : 0.0; };
    // The time between the first and last counted frame. With fewer than two such moments it is 0,
    // and so the rates per second read 0 as well.
    const double span = c.window_first < c.window_last ? c.window_last - c.window_first : 0.0;
    const double taken = double(c.captures_taken), frames = double(c.frames_b);
    // The image the source opened (empty while none was opened).
    const std::string disk = deps_.disk && deps_.disk->opened() ? deps_.disk->path() : std::string();
    // One call writes two lines, split by the newline passed for %c. The window's start is
    // negative while no frame was counted and is therefore printed as at least 0.
    std::fprintf(stderr,
                 "SCENE SOURCE: load-loop captures=%llu, presents without a capture=%llu; %ux%u aspect %.3f MSAA %u "
                 "interpolate=%d latency=%.1f prepare=%d disk=%s; captures=%llu (replaced before they were taken: "
                 "%llu), level flushes=%llu, renderer creations=%llu; preparation ms per capture mean %.3f max "
                 "%.3f; capture age when the presenter took it ms mean %.3f max %.3f%cSCENE SOURCE window "
                 "%.1f..%.1f s: frames from source B=%llu (%.2f per s), distinct pictures=%llu (%.2f per s), "
                 "interpolated=%llu, cut frames=%llu, refreshes shown as source A instead=%llu, held through a "
                 "stretch without swaps=%llu; GPU ms per frame mean %.3f max %.3f; render-thread CPU ms mean %.3f "
                 "max %.3f; cache entries built on the presenter thread=%llu; pre-warmed records (whole run)=%llu; "
                 "texture contents created=%llu, reused=%llu; pre-warmed meshes checked against the capture "
                 "RAM=%llu, different=%llu; light maps created=%llu, reused=%llu%c",
                 (unsigned long long)load_loop_captures.load(), (unsigned long long)uncaptured_presents.load(),
                 render_width_, render_height_, double(aspect_), msaa_, int(interpolate_), double(latency_),
                 int(prepare_), disk.c_str(), (unsigned long long)c.captures_taken,
                 (unsigned long long)c.replaced_captures, (unsigned long long)c.level_flushes,
                 (unsigned long long)c.renderer_creations, per(c.prep_ms_sum, taken), c.prep_ms_max,
                 per(c.age_ms_sum, taken), c.age_ms_max, '\n', std::max(0.0, c.window_first), c.window_last,
                 (unsigned long long)c.frames_b, per(frames, span), (unsigned long long)c.distinct_pictures,
                 per(double(c.distinct_pictures), span), (unsigned long long)c.interpolated,
                 (unsigned long long)c.cut_frames, (unsigned long long)c.shown_as_a,
                 (unsigned long long)c.held_without_swaps, per(c.gpu_ms_sum, frames), c.gpu_ms_max,
                 per(c.cpu_ms_sum, frames), c.cpu_ms_max, (unsigned long long)c.presenter_builds,
                 (unsigned long long)prep.prewarm_records, (unsigned long long)prep.textures_created,
                 (unsigned long long)prep.textures_reused, (unsigned long long)prep.prewarm_checks,
                 (unsigned long long)prep.prewarm_mismatches, (unsigned long long)prep.lightmaps_created,
                 (unsigned long long)prep.lightmaps_reused, '\n');
}

}  // namespace qel::scene_source
