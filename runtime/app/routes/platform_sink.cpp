// Platform sink: the audio enhancement options of a settings record, and the
// audio settings beside the enhancement applied to the host audio.
#include "runtime/app/routes/platform_sink.h"

#include <optional>

#include "runtime/audio/design/sound_engine_facade.h"
#include "runtime/audio/host_pcm_output.h"
#include "runtime/audio/output/audio_environment.h"
#include "runtime/audio/sound_design_map.h"

namespace qel {

AudioEnhancement audio_enhancement_from_settings(const PcSettings& settings) {
    AudioEnhancement options;
    options.music = settings.audio_music == "enhanced";
    options.voice = settings.audio_voice == "enhanced";
    options.realm_reverb = settings.audio_reverb == "realm";
    return options;
}

void apply_audio_boost(const PcSettings& s, float& last_boost_db, bool gain_db_from_environment) {
    sound_engine_set_ambience_volume(s.audio_ambience_volume);
    if (s.audio_boost_db != last_boost_db) {
        last_boost_db = s.audio_boost_db;
        if (!gain_db_from_environment) set_host_output_gain_db(s.audio_boost_db);
    }
}

void apply_audio_boost(const PcSettings& settings) {
    // process-wide: the output gain last handed to the process's one audio output
    static float last_boost_db = -1.0f;
    apply_audio_boost(settings, last_boost_db, audio_environment().gain_db_set);
}

void apply_sound_design(const PcSettings& settings) {
    // The map is looked for only when the setting changes.
    // process-wide: the sound map last handed to the process's one sound engine
    static std::optional<bool> last;
    const bool enhanced = settings.audio_sound_design == "enhanced";
    if (last == enhanced) return;
    last = enhanced;
    sound_engine_configure(enhanced ? sound_design_map() : std::string());
}

}  // namespace qel
