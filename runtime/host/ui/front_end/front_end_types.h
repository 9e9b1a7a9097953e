// The front end's plain types: its screens, the actions it hands on, one
// menu entry, the online presence it shows and the eased ramp that carries
// every curtain.
#pragma once

#include <cstdint>
#include <string>

namespace qel::front_end {

enum class Screen : std::uint32_t { none = 0, title = 1, pause = 2 };

// Actions taken by the front-end pass; the platform produces add_health,
// multiplayer_profiles and a second source of exit_to_menu itself.
enum class Action : std::uint32_t {
    none = 0,
    start_game = 1,
    multiplayer = 2,
    options = 3,
    exit = 4,
    resume = 5,
    add_health = 6,
    exit_to_menu = 7,
    achievements = 8,
    hall_of_heroes = 9,
    continue_profile = 10,
    new_profile = 11,
    load_profile = 12,
    quick_join = 13,
    multiplayer_profiles = 14,
};

struct Item {
    Action action = Action::none;
    std::string label;
    std::string detail;  // only "Continue" has one: the last hero's name
    bool enabled = true;
};

struct OnlinePresence {
    bool known = false;  // the online service is connected
    std::uint32_t players = 0;
    std::uint32_t games = 0;  // open games one could join
};

// The title's presence line: "3 players online  ·  1 game to join",
// "1 player online", or "Online  ·  host a game for others to join".
std::string online_presence_text(const OnlinePresence& presence);

// A screen rectangle; a point is inside when x0 <= x < x1 and y0 <= y < y1.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(float x, float y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
};

// smoothstep(x) = x^2 (3 - 2x) for x clamped to 0..1.
double smoothstep(double x);

// A timed value easing from `from` to `to` over `duration` seconds from
// `start` (steady seconds).
struct Ramp {
    float from = 0;
    float to = 0;
    double start = 0;
    double duration = 0;

    double value(double t) const;
    bool ended(double t) const { return t >= start + duration; }
    // Share of the ramp gone by at t, 0..1; 1 for a ramp without duration.
    double progress(double t) const;
};

// Interface sounds the front end plays.
// A newly joined seat plays kSoundJoin + seat.
enum Sound : int { kSoundMove = 0, kSoundChoose = 1, kSoundBack = 2, kSoundJoin = 3 };

}  // namespace qel::front_end
