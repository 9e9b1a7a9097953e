// The process-wide host of at most one sound-design engine: background load
// from a sound map path, swap-in, the per-block poll from the run thread, the
// mix for the engine's own audio stream, and the statistics file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/audio/design/sound_engine.h"
#include "runtime/audio/design/sound_event_tap.h"

namespace qel {

class OutputPathGuard;

// The wanted sound map path; empty turns the engine off.
void sound_engine_configure(std::string const& path);
// Once per board audio block on the run thread, after the block's sound requests.
void sound_engine_poll(unsigned char const* ram, std::size_t len);
// The engine's audio stream callback: adds `frames` stereo frames to `out`.
void sound_engine_mix(float* out, std::size_t frames, double rate);
// Stores (clamp(percent, 0, 100) / 100) ^ 1.45 as the ambience gain and returns it.
float sound_engine_set_ambience_volume(float percent);
void sound_engine_set_start_delay(double seconds);
bool sound_engine_active();
SoundEngineStats host_sound_engine_stats();
// Joins a load in flight and drops the engine (process exit, tests).
void sound_engine_shutdown();
// The run's output guard for the statistics file, the engine's logs and the
// sound event log.
void sound_engine_set_output_guard(OutputPathGuard const* guard);

// Where the suppression set goes (the sound board's shared record), and the
// board's counters for the statistics line.
struct SuppressionCounters {
    std::uint64_t plays = 0, suppressed = 0, unsynced = 0;
};
using SuppressionPublisher = std::function<void(bool armed, std::array<std::uint64_t, 64> const& words)>;
void set_suppression_publisher(SuppressionPublisher publish, std::function<SuppressionCounters()> counters = {});

}  // namespace qel
