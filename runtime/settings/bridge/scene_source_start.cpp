// Start of the live scene source. The scene capture is not part of this build
// yet, so starting it registers nothing; the call count records that the
// start-up bridge asked for it.
#include "runtime/settings/bridge/scene_source_start.h"

#include <atomic>

namespace qel::gpu {
namespace {

std::atomic<unsigned> g_starts{0};

}  // namespace

void start_scene_source() { g_starts.fetch_add(1, std::memory_order_relaxed); }

unsigned scene_source_start_count() { return g_starts.load(std::memory_order_relaxed); }

}  // namespace qel::gpu
