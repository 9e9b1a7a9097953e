// The window layer's environment switches.
#include "runtime/host/platform/platform_environment.h"

#include <cstdlib>
#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

// Turns the process's start values into one plain record. from_process fills it field by field:
// text_of makes an unset variable look like an empty one, so the switches that depend on mere
// presence ask start_value directly. Numbers that do not parse become 0.
std::string text_of(const char* name) {
    const char* v = qel::start_value(name);
    return v != nullptr ? std::string(v) : std::string();
}

double number_of(const std::string& text) {
    if (text.empty()) return 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod leaves end at the start when it finds no number; trailing text is ignored, so "2.5s"
    // gives 2.5.
    return end == text.c_str() ? 0 : v;
}

}  // namespace

std::vector<TimedCapture> parse_timed_captures(const std::string& text) {
    std::vector<TimedCapture> out;
    std::size_t start = 0;
    // The last item sets start to size + 1, which ends the loop; empty text makes one pass and
    // adds nothing.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        const std::size_t at = item.rfind('@');
        if (at != std::string::npos) out.push_back({item.substr(0, at), number_of(item.substr(at + 1))});
        start = end + 1;
    }
    return out;
}

PlatformEnvironment PlatformEnvironment::from_process() {
    PlatformEnvironment env;
    env.presenter = text_of("QEL_PRESENTER");
    const std::string probe = text_of("QEL_BOOT_PROBE");
    env.boot_probe = !probe.empty() && probe != "0";
    env.present_report_at = number_of(text_of("QEL_PRESENT_REPORT_AT"));
    if (qel::start_value("QEL_PRESENT_CAPTURE") != nullptr) env.captures = parse_timed_captures(text_of("QEL_PRESENT_CAPTURE"));
    env.present_log = qel::start_value("QEL_PRESENT_LOG") != nullptr;
    env.online_presence = qel::start_text("QEL_ONLINE_PRESENCE");
    const std::string driver = text_of("SDL_VIDEODRIVER");
    env.display = driver != "offscreen" && driver != "dummy" &&
                  (!text_of("DISPLAY").empty() || !text_of("WAYLAND_DISPLAY").empty());
    return env;
}

}  // namespace qel
