/*
 * Turns switch text into usable numbers and hands out the run's recorded values. The parsers run
 * while that record is being built, so they must not call the getters below, which would re-enter
 * its initialisation.
 */
#include "front_end_settings.h"

#include <algorithm>
#include <cstdlib>
#include "runtime/host/ui/front_end/front_end_switches.h"

namespace qel::front_end {
namespace {

double number(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod also accepts "nan"; only NaN differs from itself, so this test keeps it out of the
    // clamps.
    if (end == text || !(v == v)) return 0;  // not a number
    return v;
}

}  // namespace

double parse_slowmo(const char* text) { return std::clamp(number(text), 1.0, 60.0); }

double parse_idle_seconds(const char* text) { return std::max(number(text), 0.0); }

double slowmo() { return front_end_switches().slowmo; }

const std::string& demo_slots() { return front_end_switches().demo_slots; }

double idle_seconds() { return front_end_switches().idle_seconds; }

}  // namespace qel::front_end
