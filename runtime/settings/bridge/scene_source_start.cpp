// Start of the live scene source. The scene source lives above the settings,
// so it installs its start here; the call count records that the start-up
// bridge asked for it.
#include "runtime/settings/bridge/scene_source_start.h"

#include <atomic>

namespace qel::gpu {
namespace {

// Calls to the scene source go through process-wide atomic function pointers: a setter stores each
// one, and the matching forwarding call loads it once into a local, tests that copy and calls
// through it. Settings, the disk path and flags are passed straight on and not kept here, so a
// receiver installed later does not get earlier values. The preview and picture holds are plain
// shared state with no pointer behind them.
std::atomic<unsigned> g_starts{0};
std::atomic<SceneSourceStarter> g_starter{nullptr};
std::atomic<SceneSourceStopper> g_stopper{nullptr};
std::atomic<bool> g_requested{false};
std::atomic<SceneSettingsApplier> g_applier{nullptr};
std::atomic<SceneDiskReceiver> g_disk_receiver{nullptr};
std::atomic<bool> g_preview_hold{false};
std::atomic<bool> g_picture_held{false};
std::atomic<int> g_picture_redraws{0};  // refreshes still to be drawn anew under a hold
std::atomic<SceneFlagReceiver> g_pacing_receiver{nullptr};
std::atomic<SceneFlagReceiver> g_title_camera_receiver{nullptr};
std::atomic<SceneFrameStatsQuery> g_frame_stats{nullptr};
std::atomic<SceneRebuildingQuery> g_rebuilding{nullptr};

}  // namespace

void start_scene_source() {
    // Relaxed order is enough for a tally that guards no other data; the call counts even with no
    // starter installed.
    g_starts.fetch_add(1, std::memory_order_relaxed);
    if (SceneSourceStarter starter = g_starter.load()) starter();
}

void request_scene_source_start() { g_requested.store(true); }

void start_requested_scene_source() {
    // The exchange reads and clears the request in one step, so one request gives one start even
    // if two threads call this together.
    if (g_requested.exchange(false)) start_scene_source();
}

void set_scene_source_starter(SceneSourceStarter starter) { g_starter.store(starter); }

void stop_scene_source() {
    if (SceneSourceStopper stopper = g_stopper.load()) stopper();
}

void set_scene_source_stopper(SceneSourceStopper stopper) { g_stopper.store(stopper); }

void scene_source_apply(const RendererRecord& asked) {
    if (SceneSettingsApplier applier = g_applier.load()) applier(asked);
}

void set_scene_settings_applier(SceneSettingsApplier applier) { g_applier.store(applier); }

void set_scene_preview_hold(bool on) { g_preview_hold.store(on); }
bool scene_preview_hold() { return g_preview_hold.load(); }

void set_scene_picture_held(bool on) { g_picture_held.store(on); }
// Right after a redraw request this is false even with the hold set, until 60 refreshes have been
// counted off.
bool scene_picture_held() { return g_picture_held.load() && g_picture_redraws.load() == 0; }
void redraw_held_scene_picture() { g_picture_redraws.store(kHeldPictureRedraws); }
void held_scene_picture_redrawn() {
    int owed = g_picture_redraws.load();
    // A failed exchange reloads owed, so a reset to 60 made meanwhile is lowered to 59, not
    // overwritten by an older count; the test against 0 keeps the count from going negative.
    while (owed > 0 && !g_picture_redraws.compare_exchange_weak(owed, owed - 1)) {
    }
}

void set_scene_source_disk(const std::string& path) {
    // The pointer is into the caller's string, so a receiver that needs the path later must copy
    // it.
    if (SceneDiskReceiver receiver = g_disk_receiver.load()) receiver(path.c_str());
}

void set_scene_disk_receiver(SceneDiskReceiver receiver) { g_disk_receiver.store(receiver); }

void set_scene_source_pacing_pressure(bool on) {
    if (SceneFlagReceiver receiver = g_pacing_receiver.load()) receiver(on);
}

void scene_source_set_title_camera(bool shown) {
    if (SceneFlagReceiver receiver = g_title_camera_receiver.load()) receiver(shown);
}

void set_scene_pacing_receiver(SceneFlagReceiver receiver) { g_pacing_receiver.store(receiver); }
void set_scene_title_camera_receiver(SceneFlagReceiver receiver) { g_title_camera_receiver.store(receiver); }

bool scene_source_frame_stats(double* gpu_ms, std::uint64_t* used, std::uint64_t* budget) {
    // An installed query's answer and outputs pass through unchanged; the zeros below serve only
    // an empty slot.
    if (SceneFrameStatsQuery query = g_frame_stats.load()) return query(gpu_ms, used, budget);
    if (gpu_ms) *gpu_ms = 0.0;
    if (used) *used = 0;
    if (budget) *budget = 0;
    return false;
}

bool scene_source_rebuilding() {
    SceneRebuildingQuery query = g_rebuilding.load();
    return query && query();
}

void set_scene_frame_stats_query(SceneFrameStatsQuery query) { g_frame_stats.store(query); }
void set_scene_rebuilding_query(SceneRebuildingQuery query) { g_rebuilding.store(query); }

unsigned scene_source_start_count() { return g_starts.load(std::memory_order_relaxed); }

}  // namespace qel::gpu
