// Drawing pieces the multiplayer screen's pages, dialogs and keyboard share:
// fitted text, ping bars, the player colours, the prompt device, rounding
// and SDL text input for the focused window.
#pragma once

#include <imgui.h>

#include <imgui_internal.h>

#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"

namespace qel::multiplayer_draw {

// Half away from zero.
inline float rnd(float v) { return float(int(v < 0 ? v - 0.5f : v + 0.5f)); }

// The text at the rounded position, shortened to `max_width` when above 0.
void text_at(ImDrawList* list, ImVec2 pos, const std::string& text, ui::Font font, float size, ui::Colour colour,
             float max_width);
// Three bars lit by the ping: 0-79 three in success, 80-150 two in accent,
// above one in danger, none when unknown.
void ping_bars(ImDrawList* list, ImVec2 pos, float size, int ping_ms);
// Player slot k's colour (k mod 4) at alpha a.
ui::Colour player_colour(int k, float alpha);
// The prompt device of the last input, or the forced one.
ui_layout::Device prompt_device();
// Starts SDL text input on the window holding keyboard focus unless it runs.
void start_text_input();

// A page's header, body and footer (logged as regions): the content column
// centred in the display's margins, with header and footer heights in
// design pixels times the scale.
struct PageRegions {
    ImRect header, body, footer;
    float cx = 0;  // the column's rounded centre
};
PageRegions page_regions(float s, float header_height, float footer_height);
// On the keyboard device: "Options" (F1) goes before the last prompt and the
// prompts without a key are dropped.
void keyboard_prompts(std::vector<ui_layout::Prompt>& prompts, bool with_options);

}  // namespace qel::multiplayer_draw
