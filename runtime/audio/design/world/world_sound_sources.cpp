// The world-sound snapshot and the gore cue queue.
#include "runtime/audio/design/world/world_sound_sources.h"

#include <algorithm>

namespace qel {
namespace world_sound {

// process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
SourceSet g_set;
std::mutex g_mutex;

void publish(std::int32_t level, Source const* sources, std::size_t count) {
    std::lock_guard lock(g_mutex);
    g_set.level = level;
    g_set.count = static_cast<std::uint32_t>(std::min<std::size_t>(count, kMaxPublished));
    std::copy(sources, sources + g_set.count, g_set.sources.begin());
    g_set.generation += 1;
}

}  // namespace world_sound

// process-wide: whether the process's one sound engine takes gore cues
std::atomic<bool> hd_gore_audio_active{false};

namespace {

struct GoreQueue {
    std::mutex mutex;
    std::vector<PendingGoreCue> cues;
};

GoreQueue& gore_queue() {
    // process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
    static GoreQueue q;
    return q;
}

}  // namespace

void push_gore_cue(char const* name, float const* pos, float time) {
    if (!name || !hd_gore_audio_active.load(std::memory_order_relaxed)) return;
    GoreQueue& q = gore_queue();
    std::lock_guard lock(q.mutex);
    if (q.cues.size() >= kMaxGoreCues) return;
    PendingGoreCue cue;
    cue.name = name;
    if (pos) std::copy(pos, pos + 3, cue.pos);
    cue.time = time;
    q.cues.push_back(std::move(cue));
}

std::vector<PendingGoreCue> take_gore_cues() {
    GoreQueue& q = gore_queue();
    std::vector<PendingGoreCue> out;
    std::lock_guard lock(q.mutex);
    out.swap(q.cues);
    return out;
}

}  // namespace qel
