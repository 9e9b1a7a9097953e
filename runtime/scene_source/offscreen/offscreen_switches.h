// The offscreen diagnostic's switches, read from the scene settings (the
// start words and what an Apply gave since) at the moment each is wanted:
// the size when the diagnostic starts, the presenter's when it is made, the
// job and the scripted shots when they begin, the statistics at the end.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qel::scene_source::offscreen {

struct OffscreenSwitches {
    std::string size;                         // QEL_SCENE_OFFSCREEN: "WxH", the offscreen presenter's size (empty: no diagnostic)
    double frame_cap = 120.0;                 // QEL_SCENE_OFFSCREEN_HZ: the presents a second (unset or empty: 120, 0 or less: no cap)
    bool integer_scale = false;               // QEL_SCENE_OFFSCREEN_INTEGER: a number other than 0, integer scaling
    bool hidden_window = false;               // QEL_SCENE_OFFSCREEN_HIDDEN_WINDOW: a number other than 0, a hidden window asked for (offscreen textures serve)
    std::string preview_job;                  // QEL_PREVIEW_JOB: the preview job's task file (empty: the scripted shots)
    std::optional<std::string> shots;         // QEL_SCENE_SHOTS: the timed shots' plan
    std::optional<std::string> pairs;         // QEL_SCENE_PAIRS: the A/B pairs' plan
    int burst = 0;                            // QEL_SCENE_SHOTS_SWITCH: the shots taken at each switch of the picture shown (a number)
    std::optional<std::string> apply_script;  // QEL_SCENE_APPLY_SCRIPT: the settings applied at their times
    bool present_log = false;                 // QEL_PRESENT_LOG set: the presenter's statistics at the end

    static OffscreenSwitches read(const std::function<std::optional<std::string>(const char*)>& setting);
};

// A text switch's words, or null when it is unset.
inline const char* text_of(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace qel::scene_source::offscreen
