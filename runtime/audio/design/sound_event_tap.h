// Sound event tap: reads the game's ring of sound requests in guest RAM after
// every board PCM block and turns each new entry into a SoundEvent (id, time,
// bank and sound names from the game's tables, the playing voice's volume,
// pan, priority and position, and the game's state, realm and level). The
// events go to the sound-design engine's sink and, with QEL_SOUND_EVENT_LOG,
// to a log of JSON lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/audio/design/sound_event.h"

namespace qel {

class OutputPathGuard;

class SoundEventTap {
public:
    // Appends one event per ring entry written since the last drain, oldest
    // first (at most 1023, never past the head); the first drain that sees a
    // valid head only primes the tap. An entry that the end of RAM cuts is
    // no request: it is skipped and counted, never read.
    std::size_t drain(std::uint8_t const* ram, std::uint64_t size, std::vector<SoundEvent>& out);
    bool primed() const { return primed_; }
    std::uint32_t read_index() const { return read_index_; }
    std::uint64_t skipped() const { return skipped_; }

private:
    bool primed_ = false;
    std::uint32_t read_index_ = 0;
    std::uint64_t skipped_ = 0;
};

// One JSON object on one line (no newline).
std::string sound_event_json(SoundEvent const& ev);

// Installs the sink that every drained event goes to (empty removes it); the
// replaced sink is destroyed under the tap's mutex.
void set_sound_event_sink(std::function<void(SoundEvent const&)> sink);
// Whether a sink is installed or the event log is open (checks the log's
// environment switch at first use).
bool sound_events_active();
// Run thread, once per board PCM block: drains the ring and delivers the
// events in ring order while a sink or the log exists.
void sound_events_poll(std::uint8_t const* ram, std::uint64_t size);
// Hands one event straight to the sink (host-made events, tests).
void deliver_sound_event(SoundEvent const& ev);
// The run's guard the event log is checked with (role "sound event log");
// effective before the first poll.
void sound_events_set_output_guard(OutputPathGuard const* guard);
// The event log's path instead of QEL_SOUND_EVENT_LOG (tests): closes the
// log if one is open, and the next poll or activity check opens this one.
void set_sound_event_log_path_for_tests(std::string path);

}  // namespace qel
