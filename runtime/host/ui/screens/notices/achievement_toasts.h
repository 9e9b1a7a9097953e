// Achievement toasts: when the player unlocks an achievement, an
// "Achievement Unlocked" slab slides in at the top right over everything:
// the achievement's medallion, a tag with its tier and points, its title and
// a wrapped description, a life bar that runs down and a burst of light as it
// arrives. Unlocks queue up; one toast shows at a time for 6.2 s and a "+N"
// badge tells how many wait behind it. A toast's life starts once its
// medallion can draw the achievement's emblem (the first toast of a run
// brings the emblems into the font atlas), or when it has waited
// kEmblemWaitMs for it. Main thread only.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "runtime/profile/achievements.h"

namespace qel::achievement_toasts {

inline constexpr std::uint64_t kLifeMs = 6200;
// The longest a toast at the front waits for its emblem before it shows
// with the tier medal in its place (an atlas that cannot be built). On a
// machine loaded far beyond a player's the emblems took 20 s to reach the
// atlas.
inline constexpr std::uint64_t kEmblemWaitMs = 60000;

struct Toast {
    const achievements::Definition* definition = nullptr;
    std::uint64_t shown_at = 0;  // SDL ticks when first drawn; 0 while not shown yet
    bool kept = true;            // the unlock is kept in the save folder
    std::uint64_t waiting_since = 0;  // SDL ticks when it first waited at the front for its emblem; 0: not yet
};

// The line above the toast's title: "Achievement Unlocked", or for an unlock
// the run does not keep (it writes no saves) "Unlocked - Not Kept".
const char* kicker_text(const Toast& toast);

// Moves the tracker's new unlocks into the queue, each marked kept or not as
// the tracker keeps its unlocks; `chime` is called once per unlock (the
// interface sound of an unlock).
void take_unlocks(std::deque<Toast>& queue, achievements::Tracker& tracker, const std::function<void()>& chime);

// The toast's place and size in one frame. E: milliseconds since it was
// first shown; L: milliseconds left of its life.
struct Geometry {
    float s = 1;                 // the toast scale
    float a = 0;                 // opacity
    float x0 = 0, x1 = 0, w = 0;  // the resting slab's left and right edge and width
    float x = 0, y = 0, h = 0;   // the slab this frame (x slides)
    float pad = 0, med = 0, K = 0, T = 0, D = 0, line = 0, textleft = 0, avail = 0;
    ImVec2 centre;               // the medallion's centre
};

// The geometry for a viewport at `pos` of `size` with `lines` description
// lines (0..3).
Geometry layout(ImVec2 pos, ImVec2 size, float ui_scale, std::uint64_t E, std::uint64_t L, int lines);

// The description wrapped greedily at `avail` into at most three lines, the
// last one cut with "..." when text remains.
std::vector<std::string> wrap_description(ImFont* font, float size, const std::string& text, float avail);

// The title's size and text fitted to `avail`: shrunk to no less than 65 %,
// then cut with "...".
struct FittedTitle {
    float size = 0;
    std::string text;
};
FittedTitle fit_title(ImFont* font, float size, const std::string& title, float avail);

// The colour of a tier (R, G, B packed, opaque); a locked medallion's grey
// for `unlocked` false.
ImU32 tier_colour(int tier, bool unlocked = true);

// Holds the queue while something covers the toasts' corner (the open PC
// menu): the front toast, shown or not, starts its whole life again when it
// is next drawn.
void hold(std::deque<Toast>& queue);

// Whether the front toast `toast` starts its life at `now`, its emblem
// drawable or not: at once when it is, else once it has waited
// kEmblemWaitMs since it first waited (which this notes).
bool start_due(Toast& toast, bool emblem_drawable, std::uint64_t now);

// Retires finished toasts, starts the front one and draws it. Nothing is
// drawn (and nothing starts) while the viewport is below 64 × 64, nor while
// the front toast waits for its emblem (start_due).
void draw(ImDrawList* list, ImVec2 pos, ImVec2 size, float ui_scale, std::deque<Toast>& queue, std::uint64_t now_ms);

// One medallion (also drawn by the achievements screen).
void medallion(ImDrawList* list, ImVec2 centre, float radius, const achievements::Definition& def, bool unlocked,
               float alpha, float glow);

namespace detail {
// Appends the chamfered slab outline to the list's current path.
void slab_path(ImDrawList* list, ImVec2 min, ImVec2 max, float chamfer);
}  // namespace detail

}  // namespace qel::achievement_toasts
