#include "front_end_settings.h"

#include <algorithm>
#include <cstdlib>
#include "runtime/platform/process/start_environment.h"

namespace qel::front_end {
namespace {

double number(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !(v == v)) return 0;  // not a number
    return v;
}

}  // namespace

double parse_slowmo(const char* text) { return std::clamp(number(text), 1.0, 60.0); }

double parse_idle_seconds(const char* text) { return std::max(number(text), 0.0); }

double slowmo() {
    static const double v = parse_slowmo(qel::start_value("QEL_FRONT_END_SLOWMO"));
    return v;
}

const std::string& demo_slots() {
    static const std::string v = [] {
        const char* text = qel::start_value("QEL_FRONT_END_DEMO_SLOTS");
        return std::string(text ? text : "");
    }();
    return v;
}

double idle_seconds() {
    static const double v = parse_idle_seconds(qel::start_value("QEL_FRONT_END_IDLE"));
    return v;
}

}  // namespace qel::front_end
