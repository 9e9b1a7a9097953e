// Host audio environment switches.
#include "runtime/audio/output/audio_environment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "runtime/platform/process/start_environment.h"

namespace qel {

namespace {

// Copies the QEL_ audio switches into one plain record: env_text turns an unset name into an empty
// string, and audio_environment builds the record at its first call and hands out the same one
// from then on.
std::string env_text(const char* name) {
    const char* value = qel::start_value(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

AudioEnvironment AudioEnvironment::from_process() {
    AudioEnvironment env;
    env.gain_db = env_text("QEL_AUDIO_GAIN_DB");
    env.gain_db_set = !env.gain_db.empty();
    env.host_audio_tap = env_text("QEL_HOST_AUDIO_TAP");
    env.legacy_cushion = env_text("QEL_AUDIO_CUSHION") == "legacy";
    env.audio_trace = env_text("QEL_AUDIO_TRACE");
    env.menu_sounds_off = env_text("QEL_MENU_SOUNDS") == "0";
    return env;
}

const AudioEnvironment& audio_environment() {
    static const AudioEnvironment env = AudioEnvironment::from_process();
    return env;
}

float parse_gain_db(const std::string& text) {
    if (text.empty()) return 0.0f;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // The end pointer must reach the end of the text, so "6dB" gives 0 rather than 6, while "30"
    // parses whole and is clamped to 24.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return 0.0f;
    return std::clamp(value, 0.0f, 24.0f);
}

}  // namespace qel
