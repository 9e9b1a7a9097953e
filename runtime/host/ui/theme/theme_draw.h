// The menu theme's look: its palette (warm dark browns, parchment text, gold
// accents) installed into the kit, and the ornaments of the menus and host
// screens: stone panels, gems, rules, filigree corners, framed borders, the
// ember background, parchment scrolls, the game logo at whole-pixel scale,
// achievement emblems and page icons. Each draws into the given draw list in
// screen pixels; those that use game art fall back to drawn shapes without it.
#pragma once

#include <imgui.h>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_glyphs.h"

namespace qel::menu_theme {

inline constexpr ui::Palette kPalette{
    ui::rgba(13, 10, 12, 250),  ui::rgba(8, 6, 8),        ui::rgba(27, 21, 23),     ui::rgba(240, 229, 207),
    ui::rgba(190, 174, 150),    ui::rgba(130, 116, 102),  ui::rgba(78, 62, 52),     ui::rgba(38, 29, 30),
    ui::rgba(56, 42, 40),       ui::rgba(74, 56, 48),     ui::rgba(196, 150, 62),   ui::rgba(228, 184, 90),
    ui::rgba(30, 17, 8),        ui::rgba(242, 192, 84),   ui::rgba(242, 192, 84, 46), ui::rgba(214, 70, 52),
    ui::rgba(122, 200, 112),    ui::rgba(0, 0, 0, 170)};

const ui::Palette& palette();
// Installs the palette, a rounding of 0.16 and the bevel into the kit.
void apply();

void draw_image(ImDrawList* list, const Image& image, ImVec2 min, ImVec2 max, ui::Colour tint = IM_COL32_WHITE,
                ImVec2 uv_a = ImVec2(0, 0), ImVec2 uv_b = ImVec2(1, 1));
void three_slice(ImDrawList* list, const Image& image, ImVec2 min, ImVec2 max, float cap, ui::Colour tint);
void stone_panel(ImDrawList* list, ImVec2 min, ImVec2 max, float radius, bool highlight, float alpha);
void gem(ImDrawList* list, ImVec2 centre, float radius, ui::Colour colour);
void rule(ImDrawList* list, float x1, float x2, float y, ui::Colour colour);
void filigree(ImDrawList* list, ImVec2 corner, ImVec2 direction, float size, ui::Colour colour);
void frame(ImDrawList* list, ImVec2 min, ImVec2 max);
void atmosphere(ImDrawList* list, ImVec2 size, float time, float strength);
void scroll(ImDrawList* list, ImVec2 min, ImVec2 max, Art art, float alpha);
bool draw_logo_pixel_perfect(ImDrawList* list, ImVec2 top_centre, float max_w, float max_h, ui::Colour tint,
                             ImVec2* out_min, ImVec2* out_max);
void draw_achievement_emblem(ImDrawList* list, int number, int tier, bool unlocked, ImVec2 min, ImVec2 max,
                             ui::Colour tint);
void page_icon(ImDrawList* list, int icon, ImVec2 centre, float size, ui::Colour colour);

}  // namespace qel::menu_theme
