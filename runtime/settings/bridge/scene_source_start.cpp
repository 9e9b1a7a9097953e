// Start of the live scene source. The scene source lives above the settings,
// so it installs its start here; the call count records that the start-up
// bridge asked for it.
#include "runtime/settings/bridge/scene_source_start.h"

#include <atomic>

namespace qel::gpu {
namespace {

std::atomic<unsigned> g_starts{0};
std::atomic<SceneSourceStarter> g_starter{nullptr};
std::atomic<SceneSourceStopper> g_stopper{nullptr};
std::atomic<bool> g_requested{false};

}  // namespace

void start_scene_source() {
    g_starts.fetch_add(1, std::memory_order_relaxed);
    if (SceneSourceStarter starter = g_starter.load()) starter();
}

void request_scene_source_start() { g_requested.store(true); }

void start_requested_scene_source() {
    if (g_requested.exchange(false)) start_scene_source();
}

void set_scene_source_starter(SceneSourceStarter starter) { g_starter.store(starter); }

void stop_scene_source() {
    if (SceneSourceStopper stopper = g_stopper.load()) stopper();
}

void set_scene_source_stopper(SceneSourceStopper stopper) { g_stopper.store(stopper); }

unsigned scene_source_start_count() { return g_starts.load(std::memory_order_relaxed); }

}  // namespace qel::gpu
