// The offscreen diagnostic's switches from the scene settings.
#include "runtime/scene_source/offscreen/offscreen_switches.h"

#include <cstdlib>

namespace qel::scene_source::offscreen {

namespace {

bool number_on(const char* text) { return text && std::strtod(text, nullptr) != 0.0; }

}  // namespace

OffscreenSwitches OffscreenSwitches::read(const std::function<const char*(const char*)>& setting) {
    OffscreenSwitches s;
    if (const char* v = setting("QEL_SCENE_OFFSCREEN")) s.size = v;
    if (const char* hz = setting("QEL_SCENE_OFFSCREEN_HZ"); hz && *hz) s.frame_cap = std::strtod(hz, nullptr);
    s.integer_scale = number_on(setting("QEL_SCENE_OFFSCREEN_INTEGER"));
    s.hidden_window = number_on(setting("QEL_SCENE_OFFSCREEN_HIDDEN_WINDOW"));
    if (const char* v = setting("QEL_PREVIEW_JOB")) s.preview_job = v;
    if (const char* v = setting("QEL_SCENE_SHOTS")) s.shots = v;
    if (const char* v = setting("QEL_SCENE_PAIRS")) s.pairs = v;
    if (const char* v = setting("QEL_SCENE_SHOTS_SWITCH")) s.burst = int(std::strtod(v, nullptr));
    if (const char* v = setting("QEL_SCENE_APPLY_SCRIPT")) s.apply_script = v;
    s.present_log = setting("QEL_PRESENT_LOG") != nullptr;
    return s;
}

}  // namespace qel::scene_source::offscreen
