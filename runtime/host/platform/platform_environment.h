// The window layer's environment switches, read once into a plain record
// (SDL_VIDEODRIVER, DISPLAY and WAYLAND_DISPLAY tell whether a window can be
// seen).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qel {

struct TimedCapture {
    std::string name;
    double time = 0;  // seconds
};

struct PlatformEnvironment {
    std::string presenter;                      // QEL_PRESENTER: "sdl" skips the GPU presenter
    bool boot_probe = false;                    // QEL_BOOT_PROBE set, non-empty and not "0": start-up timing lines
    double present_report_at = 0;               // QEL_PRESENT_REPORT_AT: seconds at which the presenter report is taken
    std::vector<TimedCapture> captures;         // QEL_PRESENT_CAPTURE: "name@seconds;..." timed captures
    bool present_log = false;                   // QEL_PRESENT_LOG set: the presenter describes itself on stderr
    std::optional<std::string> online_presence; // QEL_ONLINE_PRESENCE: "0" keeps the online presence off
    // Somebody can see a window: a display server is named and the video
    // driver is not SDL's offscreen or dummy one.
    bool display = true;

    static PlatformEnvironment from_process();
};

// Items separated by ';'; each splits at its last '@' into the name and the
// time (0 when it does not parse); an item without '@' is skipped.
std::vector<TimedCapture> parse_timed_captures(const std::string& text);

}  // namespace qel
