// Platform sink: the audio enhancement options of a settings record.
#include "runtime/app/routes/platform_sink.h"

namespace qel {

AudioEnhancement audio_enhancement_from_settings(const PcSettings& settings) {
    AudioEnhancement options;
    options.music = settings.audio_music == "enhanced";
    options.voice = settings.audio_voice == "enhanced";
    options.realm_reverb = settings.audio_reverb == "realm";
    return options;
}

}  // namespace qel
