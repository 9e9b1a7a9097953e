// The offscreen diagnostic's switches from the scene settings.
#include "runtime/scene_source/offscreen/offscreen_switches.h"

#include <cstdlib>

namespace qel::scene_source::offscreen {

namespace {

// Fills an OffscreenSwitches by asking the caller's lookup for each setting by name. An unset text
// or number leaves the field's default, while the plans and the apply script are stored as they
// came, so that unset stays distinct from empty. Numbers go through strtod, so text that does not
// start with one counts as 0.
bool number_on(const std::optional<std::string>& text) { return text && std::strtod(text->c_str(), nullptr) != 0.0; }

}  // namespace

OffscreenSwitches OffscreenSwitches::read(const std::function<std::optional<std::string>(const char*)>& setting) {
    OffscreenSwitches s;
    if (std::optional<std::string> v = setting("QEL_SCENE_OFFSCREEN")) s.size = *v;
    // An empty text must not reach strtod: it would give 0, which means no cap, instead of the
    // default 120.
    if (std::optional<std::string> hz = setting("QEL_SCENE_OFFSCREEN_HZ"); hz && !hz->empty())
        s.frame_cap = std::strtod(hz->c_str(), nullptr);
    s.integer_scale = number_on(setting("QEL_SCENE_OFFSCREEN_INTEGER"));
    s.hidden_window = number_on(setting("QEL_SCENE_OFFSCREEN_HIDDEN_WINDOW"));
    if (std::optional<std::string> v = setting("QEL_PREVIEW_JOB")) s.preview_job = *v;
    s.shots = setting("QEL_SCENE_SHOTS");
    s.pairs = setting("QEL_SCENE_PAIRS");
    if (std::optional<std::string> v = setting("QEL_SCENE_SHOTS_SWITCH")) s.burst = int(std::strtod(v->c_str(), nullptr));
    s.apply_script = setting("QEL_SCENE_APPLY_SCRIPT");
    // Being set is enough: an empty text or "0" turns the log on too.
    s.present_log = setting("QEL_PRESENT_LOG").has_value();
    return s;
}

}  // namespace qel::scene_source::offscreen
