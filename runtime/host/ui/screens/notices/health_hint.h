// The buy-health hint: a small badge inside the bottom of each player's HUD
// plate reading "Buy" and the price in gold (or "Free"). In smart mode it
// shows while the player's health is low and they can pay, beating like a
// heart while health stays low; in always mode whenever they can pay. A
// purchase plays a short burst at the badge (a ring, ten sparks and a
// rising "+N"). The per-player state lives here between frames; times are
// the caller's milliseconds, the fades use the frame time. Main thread only.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <string>

namespace qel::health_hint {

enum class Mode : std::int32_t { off = 0, smart = 1, always = 2 };
// "off" off, "always" always, any other text and null smart.
Mode mode_of(const char* text);

// One seat as the platform hands it over. Glyph styles: 0 none (no device
// that can buy), 1 Xbox, 2 PlayStation, 3 Nintendo, 4 the first keyboard
// binding set, 5 the second.
struct Seat {
    bool in_play = false;
    int health = 0;
    int gold = 0;
    int glyphs = 0;
};

// Per-player state between frames.
struct Player {
    float visibility = 0;          // 0..1
    std::uint64_t shown_since = 0;  // 0 while the badge is not wanted
    bool rearm = true;             // the next appearance may open with an alert
    bool fresh_alert = false;      // this appearance opens with two double beats
    int last_health = -1, last_gold = -1;  // -1: none remembered
    std::uint64_t purchase_at = 0;  // 0 none
    int gained = 0;                // health gained by the last purchase
    float anchor_x = -1;           // the badge's last visible centre, -1 never
    std::uint64_t refused_at = 0;  // the last refused purchase (0 none)
    int shortfall = 0;             // the gold it lacked
};

struct State {
    std::array<Player, 4> players{};
    std::uint64_t busy_until = 0;  // the hint needs frames until then
};
State& state();

inline constexpr std::uint64_t kBurstMs = 1400;
inline constexpr std::uint64_t kRefusalBusyMs = 2200;

// What one frame shows for a player, in view pixels.
struct Badge {
    bool shown = false;       // drawn this frame
    float opacity = 0;        // 0..1, fades and dimming applied
    float pulse = 0;          // the heartbeat, 0 at rest
    float centre_x = 0;
    std::string label;        // the price, or "Free"
    float buy_size = 0, label_size = 0;
    ImVec2 buy_pos, label_pos;  // top left of "Buy" and of the label
    ImVec2 min, max;            // the badge's box
    ImU32 buy_colour = 0, label_colour = 0;
    float rise = 0;             // pixels it sits lower while it comes in or fades
};
struct Burst {
    bool shown = false;
    float progress = 0;   // 0..1 over the burst
    ImVec2 centre;
    float ring_radius = 0, ring_thickness = 0;
    int ring_alpha = 0;
    std::array<ImVec2, 10> sparks{};
    int glow_alpha = 0, core_alpha = 0;
    std::string text;     // "+N"
    ImVec2 text_pos;
    float text_fade = 0;
};
struct Frame {
    ImVec2 picture_min, picture_size;  // where the HUD's picture lies
    float unit = 0;                    // one design pixel (picture height / 1080)
    float line_y = 0;                  // the badges' centre line
    std::array<Badge, 4> badges{};
    std::array<Burst, 4> bursts{};
};

// Advances the state by one frame of `dt` seconds at `ticks` and lays out
// what it shows, measuring texts in `font` (the interface's gothic face).
// `four_by_three`: the HUD lies in the centred 4:3 rectangle of the area.
// An empty area or a null font changes nothing and shows nothing.
Frame advance(State& s, ImFont* font, ImVec2 pos, ImVec2 size, bool four_by_three, Mode mode, int price,
              const std::array<Seat, 4>& seats, std::uint64_t ticks, float dt);

// The game's HUD font as an atlas rectangle (uv0 to uv1 of `texture`):
// 16 columns by 8 rows of character cells, code c in column c mod 16 and
// row c div 16; `valid` false when there is none.
struct HudFont {
    ImTextureID texture = nullptr;
    ImVec2 uv0{0, 0}, uv1{0, 0};
    bool valid = false;
};

// Advances the process-wide state with ImGui's frame time and draws on
// `list`; also writes the badges to the layout log when it is on. Nothing
// happens for a null list or an empty area. `ui_scale` is not used: the
// badge follows the HUD, which follows the picture. The badges are written
// in the game's HUD font while the HD HUD has filled its atlas rectangle,
// else in the gothic face.
void draw(ImDrawList* list, ImVec2 pos, ImVec2 size, float ui_scale, bool hud_4by3, Mode mode, int price,
          const std::array<Seat, 4>& seats, std::uint64_t now_ms);
// The same with the HUD font given (an invalid one: the gothic face).
void draw(ImDrawList* list, ImVec2 pos, ImVec2 size, bool hud_4by3, Mode mode, int price,
          const std::array<Seat, 4>& seats, std::uint64_t now_ms, const HudFont& hud_font);

// A purchase by player 0-3 was refused: remembered with its shortfall, and
// the hint keeps asking for frames for 2.2 s. Other players are ignored.
void refused(State& s, int player, int needed, int owned, std::uint64_t now_ms);
void refused(int player, int needed, int owned, std::uint64_t now_ms);
// True while the hint still needs frames.
bool wanted(const State& s, std::uint64_t now_ms);
bool wanted(std::uint64_t now_ms);

}  // namespace qel::health_hint
