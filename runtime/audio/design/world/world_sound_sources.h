// World-sound sources as the scene scan publishes them for the sound engine,
// and the queue of gore cues handed from the gore tracker to the engine.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qel {
namespace world_sound {

// One sound source; plain and trivially copyable.
struct Source {
    std::uint8_t kind = 0;
    std::uint8_t dynamic = 0;
    std::uint16_t id = 0;
    float min[3] = {0, 0, 0};
    float max[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float speed = 0.0f;
};

constexpr std::uint32_t kMaxPublished = 256;

struct SourceSet {
    std::int32_t level = 0;
    std::uint32_t generation = 0;
    std::uint32_t count = 0;
    std::array<Source, kMaxPublished> sources{};
};

// The published snapshot and its mutex (one per process).
// process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
extern SourceSet g_set;
extern std::mutex g_mutex;

// Publishes `count` sources (at most 256 kept) for `level`; bumps the generation.
void publish(std::int32_t level, Source const* sources, std::size_t count);

}  // namespace world_sound

// One gore cue for the engine. The cue keeps its own copy of the name, so a
// caller's buffer may go away after push_gore_cue returns.
struct PendingGoreCue {
    std::string name;
    float pos[3] = {0, 0, 0};
    float time = 0.0f;
};

constexpr std::size_t kMaxGoreCues = 64;

// True while a sound-design engine is installed; cues are queued only then.
// process-wide: whether the process's one sound engine takes gore cues
extern std::atomic<bool> hd_gore_audio_active;

// Queues a gore cue (dropped when `name` is null, no engine runs, or 64 wait).
void push_gore_cue(char const* name, float const* pos, float time);
// Moves the whole queue out, leaving it empty.
std::vector<PendingGoreCue> take_gore_cues();

}  // namespace qel
