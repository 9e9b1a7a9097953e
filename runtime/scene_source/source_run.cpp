// The scene source's state for one run: its start, its bridge and the facts
// it exchanges with the program.
#include "runtime/scene_source/source_run.h"

#include <cstdlib>

#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/settings/bridge/scene_picture_hold.h"

namespace qel::scene_source {

namespace {

// process-wide: the process's exit stops the run's scene side from a handler that takes no argument
std::atomic<bool> g_exiting{false};
// The run whose scene side the process's exit stops.
std::atomic<SceneSourceRun*> g_exit_run{nullptr};

}  // namespace

void stop_run_at_exit() {
    g_exiting = true;
    if (SceneSourceRun* run = g_exit_run.exchange(nullptr)) run->run_exit_step();
}

SceneSourceRun::~SceneSourceRun() {
    SceneSourceRun* self = this;
    g_exit_run.compare_exchange_strong(self, nullptr);
    stop_source();
}

void SceneSourceRun::stop_at_process_exit(std::function<void()> fallback) {
    {
        std::lock_guard lock(facts_mutex_);
        if (!exit_fallback_) exit_fallback_ = std::move(fallback);
    }
    SceneSourceRun* none = nullptr;
    if (g_exit_run.compare_exchange_strong(none, this)) {
        // process-wide: the process's exit stops the run's scene side from a handler that takes no argument
        static std::once_flag once;
        std::call_once(once, [] { std::atexit(&stop_run_at_exit); });
    }
}

bool SceneSourceRun::process_exiting() { return g_exiting.load(); }

void SceneSourceRun::set_source_maker(SourceMaker maker) {
    std::lock_guard lock(start_mutex_);
    maker_ = std::move(maker);
}

LiveSceneSource* SceneSourceRun::start_source() {
    std::lock_guard lock(start_mutex_);
    if (!started_) {
        started_ = true;
        if (switch_on(overlay_.shared_record()->scene_source.value, false) && maker_) source_ = maker_();
        live_ = source_.get();
    }
    return live_.load();
}

void SceneSourceRun::stop_source() {
    std::unique_ptr<LiveSceneSource> source;
    {
        std::lock_guard lock(start_mutex_);
        live_ = nullptr;
        source = std::move(source_);
    }
}

void SceneSourceRun::let_go_of_source() {
    std::lock_guard lock(start_mutex_);
    live_ = nullptr;
    // Never destroyed: its threads still use it as the process ends.
    static_cast<void>(source_.release());
    gpu::let_go_of_builds();
}

void SceneSourceRun::set_bridge_target(BridgeTarget target) {
    std::lock_guard lock(bridge_mutex_);
    bridge_ = std::move(target);
    bridge_.overlay = &overlay_;
}

BridgeOutcome SceneSourceRun::apply(const RendererRecord& asked) {
    std::lock_guard lock(bridge_mutex_);
    bridge_.overlay = &overlay_;
    return apply_scene_settings(asked, bridge_);
}

BridgeOutcome SceneSourceRun::apply_words(const SettingPairs& words) {
    std::lock_guard lock(bridge_mutex_);
    bridge_.overlay = &overlay_;
    // The switches among them are staged as words; the options are read
    // into the record once, here.
    for (const auto& [name, value] : words)
        if (!is_renderer_record_name(name.c_str())) overlay_.put(name.c_str(), value);
    return apply_scene_settings(renderer_record_with(overlay_.record(), words), bridge_);
}

int SceneSourceRun::ray_tracing(std::string* reason) const {
    const int support = rt_support_.load();
    if (support == 0 && reason) {
        std::lock_guard lock(facts_mutex_);
        *reason = rt_reason_;
    }
    return support;
}

void SceneSourceRun::set_ray_tracing_support(int support, const std::string& reason) {
    {
        std::lock_guard lock(facts_mutex_);
        rt_reason_ = reason;
    }
    rt_support_ = support;
}

void SceneSourceRun::set_video_memory_query(VideoMemoryQuery query) {
    std::lock_guard lock(facts_mutex_);
    vram_query_ = std::move(query);
}

bool SceneSourceRun::frame_stats(double* gpu_ms, std::uint64_t* usage, std::uint64_t* budget) const {
    const double recent = shared::recent_gpu_ms.load();
    if (gpu_ms) *gpu_ms = recent;
    if (usage) *usage = 0;
    if (budget) *budget = 0;
    if (recent <= 0.0 || shared::creations.load() == 0) return false;
    if (usage || budget) {
        VideoMemoryQuery query;
        {
            std::lock_guard lock(facts_mutex_);
            query = vram_query_;
        }
        std::uint64_t u = 0, b = 0;
        // A device that cannot tell (lavapipe has no memory budget) leaves both at 0.
        if (query && query(&u, &b)) {
            if (usage) *usage = u;
            if (budget) *budget = b;
        }
    }
    return true;
}

void SceneSourceRun::set_disk_path(const std::string& path) {
    std::lock_guard lock(facts_mutex_);
    disk_path_ = path;
}

std::string SceneSourceRun::disk_path() const {
    std::lock_guard lock(facts_mutex_);
    return disk_path_;
}

float SceneSourceRun::view_aspect() const {
    const LiveSceneSource* s = live_source();
    if (!s) return 0.0f;
    const float view = s->view_aspect();
    if (view == 0.0f) return 0.0f;
    return s->wide() ? view : 4.0f / 3.0f;
}

bool SceneSourceRun::wide_activation() const {
    return switch_on(overlay_.shared_record()->wide_activation.value, false);
}

void SceneSourceRun::set_exit_step(std::function<void()> step) {
    std::lock_guard lock(facts_mutex_);
    exit_step_ = std::move(step);
}

void SceneSourceRun::run_exit_step() {
    std::function<void()> step;
    {
        std::lock_guard lock(facts_mutex_);
        step = exit_step_ ? exit_step_ : exit_fallback_;
    }
    if (step) step();
}

bool scene_preview_pause_requested() { return gpu::scene_preview_hold(); }
void set_scene_preview_pause(bool on) { gpu::set_scene_preview_hold(on); }

bool scene_source_rebuilding() { return shared::rebuilding.load() || shared::building.load(); }

void scene_source_set_title_camera(bool shown) { shared::title_camera_shown = shown; }

}  // namespace qel::scene_source
