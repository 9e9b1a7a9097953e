// Platform sink: what the device routes ask of the platform and the host
// audio. The platform implements it; headless runs have none, and tests
// record the calls.
#pragma once

#include <cstdint>

#include "runtime/settings/pc_settings.h"

namespace qel {

// The audio enhancement options the routes act on.
struct AudioEnhancement {
    bool music = false;         // music runs as its own stem
    bool voice = false;         // voices run as their own stem
    bool realm_reverb = false;  // the host reverb's room follows the game's realm
};

// The options as a settings record gives them (audio_music and audio_voice
// "enhanced", audio_reverb "realm").
AudioEnhancement audio_enhancement_from_settings(const PcSettings& settings);

// Audio settings beside the enhancement (which each block takes from the
// settings in force): the ambience volume, and the output boost when it
// changed since the last call (unless QEL_AUDIO_GAIN_DB is set, which then
// wins). Called at start and whenever settings are applied.
void apply_audio_boost(const PcSettings& settings);
// The same with the remembered boost (starts at -1) and the environment
// switch given, for tests.
void apply_audio_boost(const PcSettings& settings, float& last_boost_db, bool gain_db_from_environment);

// The sound-design engine: the installed map when audio_sound_design is
// "enhanced", else none; acts only when that setting changed since the last
// call. Main thread.
void apply_sound_design(const PcSettings& settings);

class PlatformSink {
public:
    virtual ~PlatformSink() = default;
    // The current options; the menu may change them while the game runs.
    virtual AudioEnhancement audio_enhancement() const = 0;
    // The room of the host reverb, 0 to 4.
    virtual void set_host_audio_room(uint8_t room) = 0;
    // Queues one board block for the audio feeder: interleaved 16-bit stereo
    // at rate_num / rate_den Hz, with the music and voice stems (each may be null).
    virtual void submit_qsn_audio(const int16_t* samples, uint64_t frames, uint32_t rate_num, uint32_t rate_den,
                                  const int16_t* music, const int16_t* voice) = 0;
};

}  // namespace qel
