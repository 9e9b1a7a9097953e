/*
 * Words the online presence line and evaluates the eased ramps, whose value follows smoothstep
 * while their progress stays linear.
 */
#include "front_end_types.h"

#include <algorithm>

namespace qel::front_end {

namespace {
std::string count(std::uint32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
}  // namespace

std::string online_presence_text(const OnlinePresence& p) {
    if (p.games > 0)
        return count(p.players, "player", "players") + " online  \u00b7  " + count(p.games, "game", "games") +
               " to join";
    if (p.players > 0) return count(p.players, "player", "players") + " online";
    return "Online  \u00b7  host a game for others to join";
}

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// The end is tested first, so a ramp without duration gives `to` even before its start. From 1 to
// 0 over 2 s, 0.5 s in: x = 0.25, smoothstep 0.15625, value 0.84375.
double Ramp::value(double t) const {
    if (duration <= 0 || t >= start + duration) return to;
    if (t <= start) return from;
    return from + (to - from) * smoothstep((t - start) / duration);
}

double Ramp::progress(double t) const {
    if (duration <= 0) return 1;
    return std::clamp((t - start) / duration, 0.0, 1.0);
}

}  // namespace qel::front_end
