// The title screen's hero panel: "Your Heroes", one card per hero the game
// saved on this cabinet (its picture, initials, level, class, play time and
// gold), a footer with the browse range and the controls, and on request the
// details view of one hero. Pictures come from the heroes folder that the
// overlay service fills and the class faces from the disk's select banks,
// all in two 1024 x 1024 sheets. Main thread only, inside an interface
// frame; the face loader runs on a thread of its own.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <array>
#include <cstdint>
#include <future>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/heroes/hero_roster.h"
#include "runtime/heroes/portrait_pictures.h"
#include "runtime/host/ui/held_texture.h"

namespace qel::hero_overlay {

class Overlay;

struct TitleState {
    std::int32_t selected = -1;
    std::int32_t hovered = -1;
    bool details_open = false;
    std::int32_t details_hero = -1;
    std::int32_t first_visible = 0;
    std::vector<std::array<float, 4>> card_rects;  // x0, y0, x1, y1 by hero index
    std::array<float, 4> panel_rect{};
    bool pad_input = false;
    double details_opened_at = 0;
};

struct PictureSheets {
    ui::HeldTexture faces;   // 64 cells of 128 x 128: class (k mod 16) in colour (k / 16)
    ui::HeldTexture thumbs;  // 15 cells of 320 x 180
    bool faces_requested = false;
    bool faces_loaded = false;
    std::uint64_t faces_revision = 0;
    std::future<std::vector<hero_roster::Image>> faces_loader;
    std::array<bool, 64> face_ready{};
    std::array<std::string, 15> thumb_keys;
    std::array<bool, 15> thumb_ready{};
};

TitleState& title();
PictureSheets& sheets();

// Draws the panel over the title (and the details view when open) at
// steady time `now`; `alpha` fades it all, nothing at 0.01 or less.
void draw_title(Overlay& overlay, double now, float ui_scale, float alpha);
// One input event; true when the panel consumed it.
bool title_process_event(Overlay& overlay, const SDL_Event& event, double now);
// The title screen's slot area, kept clear from the next frame on.
void set_title_slot_area(bool known, bool below, float top, float bottom);
bool title_details_open();
void close_details();
// Opens the details view of hero `index` at `now`.
void open_details(int index, double now);

// "1h 02m" from an hour on, else "5m 09s".
std::string play_time(std::uint32_t seconds);
// The details view's statistics rows, its realms text and its other classes.
std::vector<std::pair<std::string, std::string>> details_stats(const hero_roster::SavedHero& hero,
                                                               const std::map<std::string, int>& gold_by_key);
std::string realms_text(std::uint32_t realms);
std::string other_classes_text(const hero_roster::SavedHero& hero);

// The details view of one hero (drawn by the panel while it is open).
void details_view(Overlay& overlay, ImDrawList* list, ImVec2 display, float s, const hero_roster::SavedHero& hero,
                  float alpha);

// What the panel and the details view share: a card plate, a hero's picture
// from the thumbnail sheet, a class face in a player colour.
void card(ImDrawList* list, ImVec2 min, ImVec2 max, float s, ImU32 accent, float alpha, bool selected);
bool draw_thumb(ImDrawList* list, const std::string& key, ImVec2 min, ImVec2 max, float alpha, float rounding);
void draw_emblem(ImDrawList* list, ImVec2 min, ImVec2 max, int hero_class, int colour, float alpha);
// A text over its black shadow: the shadow's offset is max(round(0.07 x
// size), 1), its alpha `shadow`.
void shadowed_text(ImDrawList* list, ImFont* font, float size, ImVec2 at, ImU32 colour, std::uint32_t shadow,
                   const std::string& text);
float text_width(ImFont* font, float size, const std::string& text);
// round(255 x min(1, a)), 0 below 0; int(200 x a).
std::uint32_t alpha_of(float a);
std::uint32_t shadow_of(float a);

// Forgets the panel's state and pictures (tests).
void reset_title_for_tests();

}  // namespace qel::hero_overlay
