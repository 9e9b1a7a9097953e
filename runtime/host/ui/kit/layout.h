// Layout and prompts for screens that draw with draw lists rather than as
// ImGui items: titles and texts with their fitting, rows of controller or
// keyboard prompts, the pulsing focus bar, sections that vanish when a
// scroll area cuts them, and the layout log (QEL_UI_LAYOUT_LOG): one
// tab-separated row per region and item of the last drawn frame, so the
// layout of any screen can be inspected from outside. Positions, heights and
// widths are screen pixels. Main thread only.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/ui_layout.h"

namespace qel::ui_layout {

enum class Device : std::int32_t { Keyboard = 0, Xbox = 1, PlayStation = 2, Nintendo = 3 };

struct Prompt {
    std::int32_t glyph = 0;       // a menu_theme::Prompt
    std::int32_t glyph2 = -1;     // a second button, -1 none
    const char* key = nullptr;    // the keyboard key of glyph (null: "?")
    const char* key2 = nullptr;   // the second keyboard key (null: none)
    std::string label;            // the action's name
};

struct Log {
    std::string path;
    bool enabled = false;
    std::string lines;   // the rows of the current frame
    std::string screen;  // the screen drawing this frame
};

// The process-wide log record (QEL_UI_LAYOUT_LOG read once, on first use).
Log& log();
// Starts a frame's rows with its header (when the log is enabled).
void begin_log(const char* screen, float width, float height);
// Writes the frame's rows over the log file (when there are any).
void end_log();
// Drops the rows of the frame before: every interface frame starts with
// none, so that pages drawing without a header of their own (the front end)
// do not grow them without end.
void new_frame();

void region(const char* name, const ImRect& rect);
void item(const char* region, const std::string& key, const ImRect& rect, float natural, float available,
          char kind = 'I');
ImVec2 title(ImDrawList* list, const char* region, const std::string& key, ImVec2 pos, const char* text, float size,
             ui::Colour colour, float max_width);
ImVec2 text(ImDrawList* list, const char* region, const std::string& key, ImVec2 pos, const std::string& text,
            ui::Font font, float size, ui::Colour colour, float max_width);
// A 'T' row with the words an item shows ("T", region, key, text; tabs and
// line ends in the text become spaces), for the few items whose wording a
// check outside reads: the menu's help strip.
void words(const char* region, const std::string& key, const std::string& text);
float prompt(ImDrawList* list, ImVec2 pos, float height, const Prompt& p, Device device, std::uint64_t index);
float prompts(ImDrawList* list, ImVec2 pos, float height, float max_width, const std::vector<Prompt>& prompts,
              Device device, bool right_align, std::vector<ImRect>* rects);
int prompt_clicks(const std::vector<ImRect>& rects);
// The device the last input asks for (forced_device may override it).
Device device_of_last_input();
bool forced_device(Device& device);
void focus_bar(ImDrawList* list, ImRect rect, float unit, float strength);

// A section that disappears when its scroll area cuts it: recorded at its
// start, ended with its vertical span.
struct Hideable {
    ImDrawList* list = nullptr;
    int vertex_start = 0;
    std::size_t log_start = 0;

    static Hideable begin();
    bool end(float top, float bottom, const std::string& key);
};

}  // namespace qel::ui_layout
