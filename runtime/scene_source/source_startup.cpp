// The scene source's start and its process-wide flags and queries.
#include "runtime/scene_source/source_startup.h"

#include <atomic>
#include <mutex>

#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/settings/bridge/scene_picture_hold.h"

namespace qel::scene_source {

namespace {

std::mutex g_start_mutex;
SourceMaker g_maker;
bool g_started = false;
std::unique_ptr<LiveSceneSource> g_source;
// Mirrors g_source so that live_source() can read it without the start lock; g_source itself is
// touched only under g_start_mutex.
std::atomic<LiveSceneSource*> g_live_source{nullptr};

std::atomic<bool> g_pacing_pressure{false};
std::atomic<int> g_rt_support{-1};
std::mutex g_rt_mutex;
std::string g_rt_reason;
std::mutex g_disk_mutex;
std::string g_disk_path;
std::mutex g_vram_mutex;
VideoMemoryQuery g_vram_query;

}  // namespace

void set_source_maker(SourceMaker maker) {
    std::lock_guard lock(g_start_mutex);
    g_maker = std::move(maker);
}

// The lock is held while the maker runs, so callers racing for the first start wait and get the
// same source. The maker must not call back into a function here that takes g_start_mutex, which
// isn't recursive.
LiveSceneSource* start_live_scene_source() {
    std::lock_guard lock(g_start_mutex);
    if (!g_started) {
        // Set before the maker is called, and not reset by a stop: a maker that throws is not
        // tried again, and later starts return null.
        g_started = true;
        if (switch_on(settings_overlay().record().scene_source.value, false) && g_maker) g_source = g_maker();
        g_live_source = g_source.get();
    }
    return g_live_source.load();
}

LiveSceneSource* live_source() { return g_live_source.load(); }

void stop_live_scene_source() {
    // Declared outside the locked block so that the source is destroyed after the mutex is
    // released; its destructor then can't block others waiting for the start lock.
    std::unique_ptr<LiveSceneSource> source;
    {
        std::lock_guard lock(g_start_mutex);
        g_live_source = nullptr;
        source = std::move(g_source);
    }
}

void let_go_of_live_scene_source() {
    std::lock_guard lock(g_start_mutex);
    g_live_source = nullptr;
    // Never destroyed: its threads still use it as the process ends.
    static_cast<void>(g_source.release());
    gpu::let_go_of_builds();
}

void set_scene_pacing_pressure(bool on) { g_pacing_pressure = on; }
bool scene_pacing_pressure() { return g_pacing_pressure.load(); }
bool scene_preview_pause_requested() { return gpu::scene_preview_hold(); }
void set_scene_preview_pause(bool on) { gpu::set_scene_preview_hold(on); }

int scene_source_ray_tracing(std::string* reason) {
    const int support = g_rt_support.load();
    if (support == 0 && reason) {
        std::lock_guard lock(g_rt_mutex);
        *reason = g_rt_reason;
    }
    return support;
}

void set_scene_ray_tracing_support(int support, const std::string& reason) {
    {
        // The reason is stored before the number, so a reader that sees 0 finds the reason already
        // in place.
        std::lock_guard lock(g_rt_mutex);
        g_rt_reason = reason;
    }
    g_rt_support = support;
}

bool scene_source_rebuilding() { return shared::rebuilding.load() || shared::building.load(); }

void set_video_memory_query(VideoMemoryQuery query) {
    std::lock_guard lock(g_vram_mutex);
    g_vram_query = std::move(query);
}

bool scene_source_frame_stats(double* gpu_ms, std::uint64_t* usage, std::uint64_t* budget) {
    const double recent = shared::recent_gpu_ms.load();
    // The outputs are filled before the early return, so a caller that gets false still reads
    // defined values.
    if (gpu_ms) *gpu_ms = recent;
    if (usage) *usage = 0;
    if (budget) *budget = 0;
    if (recent <= 0.0 || shared::creations.load() == 0) return false;
    if (usage || budget) {
        VideoMemoryQuery query;
        {
            // The query is copied under the lock and called outside it, so a slow query doesn't
            // hold up set_video_memory_query().
            std::lock_guard lock(g_vram_mutex);
            query = g_vram_query;
        }
        // Locals keep whatever a failing query wrote away from the caller.
        std::uint64_t u = 0, b = 0;
        // A device that cannot tell (lavapipe has no memory budget) leaves both at 0.
        if (query && query(&u, &b)) {
            if (usage) *usage = u;
            if (budget) *budget = b;
        }
    }
    return true;
}

void scene_source_set_title_camera(bool shown) { shared::title_camera_shown = shown; }

void set_scene_disk_path(const char* path) {
    std::lock_guard lock(g_disk_mutex);
    // Null is stored as an empty path, since a std::string can't be assigned from a null pointer.
    g_disk_path = path ? path : "";
}

std::string scene_disk_path() {
    std::lock_guard lock(g_disk_mutex);
    return g_disk_path;
}

}  // namespace qel::scene_source

extern "C" float qel_scene_view_aspect() {
    const qel::scene_source::LiveSceneSource* s = qel::scene_source::live_source();
    if (!s) return 0.0f;
    const float view = s->view_aspect();
    // Tested before wide(), so that a missing view is reported as 0 and not as 4/3.
    if (view == 0.0f) return 0.0f;
    return s->wide() ? view : 4.0f / 3.0f;
}

extern "C" bool qel_scene_wide_activation() { return qel::scene_source::scene_wide_activation(); }
