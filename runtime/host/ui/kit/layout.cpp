// Layout, prompts and the layout log.
#include "runtime/host/ui/kit/layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_glyphs.h"
#include "runtime/host/ui/kit/ui_switches.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::ui_layout {
namespace {

// Places and draws titles, text, button prompts and the focus highlight, and records where they
// landed as tab-separated rows. The drawing functions measure first, draw when they are given a
// list, and hand the resulting rectangle to item(), which adds a row to the one process-wide Log.
// begin_log() discards earlier rows and writes the frame's heading, so it must come before the
// drawing, and end_log() writes the collected rows to the file. With the log disabled the row
// functions return early and the drawing goes on as usual.
void append_row(const char* format, ...) __attribute__((format(printf, 1, 2)));
void append_row(const char* format, ...) {
    char row[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(row, sizeof row, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length it wanted, not what it stored: for a row of 600 characters only
    // the 511 in the buffer may be appended.
    log().lines.append(row, std::min<std::size_t>(std::size_t(n), sizeof row - 1));
}

// The title font at `pixels` screen pixels: the kit's baked label face when
// the theme has no title font of its own.
ui::SizedFont title_face(float pixels) {
    ImFont* f = menu_theme::title_font();
    // sized_font() multiplies a kit size by scale(), so the pixels are divided by it first: 30
    // pixels at scale 1.5 are asked for as size 20. The scale test keeps the division from a zero.
    if (f == ui::font(ui::Font::Label) && ui::scale() > 0) return ui::sized_font(ui::Font::Label, pixels / ui::scale());
    return ui::sized_font(f, pixels);
}

}  // namespace

Log& log() {
    // process-wide: the layout log the process writes
    static Log* record = [] {
        // Never deleted, so code that runs during program exit can still reach the log. The switch
        // is read once, on the first call; a later change to it has no effect here.
        auto* l = new Log();
        const std::string& path = ui::ui_switches().layout_log;
        if (!path.empty()) {
            l->path = path;
            l->enabled = true;
        }
        return l;
    }();
    return *record;
}

void begin_log(const char* screen, float width, float height) {
    Log& l = log();
    if (!l.enabled) return;
    l.screen = screen;
    l.lines.clear();
    append_row("F\t%s\t%.0f\t%.0f\n", screen, double(width), double(height));
}

void end_log() {
    Log& l = log();
    // Without a path (a test that reads the rows) nothing is written.
    if (!l.enabled || l.lines.empty() || l.path.empty()) return;
    // Written beside the log and moved over it, so that a reader outside
    // never sees the log truncated or half written. Not flushed to disk: it
    // is rewritten every frame and only the last frame matters.
    const std::string part = l.path + ".part";
    // The final path is checked here because the open below only sees the ".part" name.
    if (!diagnostic_output_allowed(l.path, "layout log")) return;
    {
        std::FILE* out = open_diagnostic_output(part, "layout log", OutputMode::replace);
        if (out == nullptr) return;  // skipped for this frame
        const bool written = std::fwrite(l.lines.data(), 1, l.lines.size(), out) == l.lines.size();
        // fclose flushes what is still buffered, so a full disk may show only here. Any failure
        // returns before the rename, and the previous complete log stays in place.
        if (std::fclose(out) != 0 || !written) return;
    }
    std::rename(part.c_str(), l.path.c_str());
}

void new_frame() {
    Log& l = log();
    if (!l.enabled) return;
    l.lines.clear();
    l.screen.clear();
}

void region(const char* name, const ImRect& r) {
    if (!log().enabled) return;
    // The name fills both the region and the key column and two zeros end the row, which gives it
    // the same nine columns as an item row.
    append_row("R\t%s\t%s\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\n", name, name, double(r.Min.x), double(r.Min.y),
               double(r.Max.x), double(r.Max.y), 0.0, 0.0);
}

void item(const char* region_name, const std::string& key, const ImRect& r, float natural, float available, char kind) {
    if (!log().enabled) return;
    if (kind == 'I' && ImGui::GetCurrentContext() != nullptr) {
        ImGuiWindow* w = ImGui::GetCurrentWindowRead();
        // Only kind 'I' inside a child window is compared with the visible area. With a clip from
        // y 100 to 300, an item at 310 to 330 leaves no row, one at 290 to 310 is logged as 'P'
        // (partly visible), and one ending at 300.4 still counts as inside, thanks to the
        // half-pixel tolerance.
        if (w != nullptr && (w->Flags & ImGuiWindowFlags_ChildWindow)) {
            const ImRect clip = w->ClipRect;
            if (!clip.Overlaps(r)) return;
            const bool inside = r.Min.x >= clip.Min.x - 0.5f && r.Min.y >= clip.Min.y - 0.5f &&
                                r.Max.x <= clip.Max.x + 0.5f && r.Max.y <= clip.Max.y + 0.5f;
            if (!inside) kind = 'P';
        }
    }
    append_row("%c\t%s\t%s\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\n", kind, region_name, key.c_str(), double(r.Min.x),
               double(r.Min.y), double(r.Max.x), double(r.Max.y), double(natural), double(available));
}

ImVec2 title(ImDrawList* list, const char* region_name, const std::string& key, ImVec2 pos, const char* s, float size,
             ui::Colour colour, float max_width) {
    ui::SizedFont f = title_face(size);
    ImVec2 ts = f.font->CalcTextSizeA(f.pixels, FLT_MAX, 0.0f, s);
    if (max_width > 0 && ts.x > max_width) {
        // Too wide a title is shrunk, not cut: 400 pixels wide at size 40 with room for 300
        // becomes size 30. The font is fetched and measured again because another size may come
        // from another baked step.
        size = size * max_width / ts.x;
        f = title_face(size);
        ts = f.font->CalcTextSizeA(f.pixels, FLT_MAX, 0.0f, s);
    }
    const ImVec2 at(std::round(pos.x), std::round(pos.y));
    if (list != nullptr) {
        // The shadow offset grows with the text, 2 pixels at size 40, and is at least 1. It is
        // drawn first so that the title covers it.
        const float sh = std::max(1.0f, std::round(0.05f * size));
        list->AddText(f.font, f.pixels, ImVec2(at.x + sh, at.y + sh), ui::rgba(0, 0, 0, 200), s);
        list->AddText(f.font, f.pixels, at, colour, s);
    }
    item(region_name, key, ImRect(at, ImVec2(at.x + ts.x, at.y + ts.y)), ts.x, max_width > 0 ? max_width : ts.x);
    return ts;
}

ImVec2 text(ImDrawList* list, const char* region_name, const std::string& key, ImVec2 pos, const std::string& s,
            ui::Font font, float size, ui::Colour colour, float max_width) {
    // The full width is measured only when a limit or the log needs it. Unlike title(), the size
    // here is a kit size that gets scaled, while max_width is in screen pixels.
    const float natural = max_width > 0 || log().enabled ? ui::text_size(s.c_str(), font, size).x : 0.0f;
    const std::string shown = max_width > 0 && max_width < natural ? ui::fit_end(s, font, size, max_width) : s;
    const ImVec2 ts = ui::text_size(shown.c_str(), font, size);
    const ImVec2 at(std::round(pos.x), std::round(pos.y));
    if (list != nullptr) ui::draw_text(list, at, font, size, colour, shown.c_str());
    // The row carries the width of the uncut string beside the room it had, so 180 against 120
    // shows that the text was shortened.
    item(region_name, key, ImRect(at, ImVec2(at.x + ts.x, at.y + ts.y)), natural, max_width > 0 ? max_width : natural);
    return ts;
}

void words(const char* region_name, const std::string& key, const std::string& text) {
    Log& l = log();
    if (!l.enabled) return;
    // Built as a string because append_row() would cut a long text at its 512-byte buffer.
    std::string row = std::string("T\t") + region_name + "\t" + key + "\t" + text;
    // Starts just past the fourth field's separator, so the row's own tabs survive and only the
    // text is cleaned. A tab or line break in the text would otherwise split the row.
    for (std::size_t i = 2 + std::strlen(region_name) + 1 + key.size() + 1; i < row.size(); ++i)
        if (row[i] == '\t' || row[i] == '\n' || row[i] == '\r') row[i] = ' ';
    l.lines += row + "\n";
}

// Returns the width used, from pos.x to the end of the label. A null list only measures: it takes
// the same path but logs nothing, so measured and drawn widths agree.
float prompt(ImDrawList* list, ImVec2 pos, float height, const Prompt& p, Device device, std::uint64_t index) {
    const float g = std::round(0.22f * height);
    const bool pad = device != Device::Keyboard;
    const menu_theme::Pad family = device == Device::PlayStation ? menu_theme::Pad::PlayStation
                                   : device == Device::Nintendo  ? menu_theme::Pad::Nintendo
                                                                 : menu_theme::Pad::Xbox;
    float x = pos.x;
    auto glyph = [&](std::int32_t button, const char* key) {
        const float w = pad ? menu_theme::pad_glyph(list, ImVec2(x, pos.y), height, button, family)
                            : menu_theme::keycap(list, ImVec2(x, pos.y), height, key != nullptr ? key : "?");
        if (list != nullptr)
            item("footer", "glyph" + std::to_string(index) + ":" + (key != nullptr ? key : "pad"),
                 ImRect(ImVec2(x, pos.y), ImVec2(x + w, pos.y + height)), 0, 0);
        x += w;
    };
    glyph(p.glyph, p.key);
    if (p.glyph2 >= 0 || p.key2 != nullptr) {
        x += g / 2;
        glyph(p.glyph2 >= 0 ? p.glyph2 : 0, p.key2);
    }
    x += g;
    const ImVec2 ls = ui::text_size(p.label.c_str(), ui::Font::Body, 14);
    // The label is centred on the glyph height: 18 pixels of text in a height of 32 start 7 below
    // the top. The limit of 0 means it is never shortened; prompts() leaves out whole prompts
    // instead.
    if (list != nullptr)
        text(list, "footer", "prompt" + std::to_string(index) + ":" + p.label,
             ImVec2(x, std::round((height - ls.y) / 2 + pos.y)), p.label, ui::Font::Body, 14, ui::palette().text_dim, 0);
    return x - pos.x + ls.x;
}

float prompts(ImDrawList* list, ImVec2 pos, float height, float max_width, const std::vector<Prompt>& ps,
              Device device, bool right_align, std::vector<ImRect>* rects) {
    const float gap = std::round(0.9f * height);
    std::vector<float> widths;
    float total = 0;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const float w = prompt(nullptr, pos, height, ps[i], device, i);
        const float next = total + (i > 0 ? gap : 0.0f) + w;
        // The first prompt that does not fit ends the row, even if a later one is shorter, so the
        // order of ps is their priority. At height 20 the gap is 18: widths 100, 90 and 60 with
        // room for 220 give 100, then 208, then 286, so two are shown, and right alignment starts
        // them 12 pixels in.
        if (next > max_width) break;
        total = next;
        widths.push_back(w);
    }
    float x = right_align ? pos.x + max_width - total : pos.x;
    if (rects != nullptr) rects->clear();
    for (std::size_t i = 0; i < widths.size(); ++i) {
        prompt(list, ImVec2(x, pos.y), height, ps[i], device, i);
        // Rectangles are added in the order of ps from its start, so an index from prompt_clicks()
        // is also an index into ps.
        if (rects != nullptr) rects->emplace_back(ImVec2(x, pos.y), ImVec2(x + widths[i], pos.y + height));
        x += widths[i] + gap;
    }
    return total;
}

int prompt_clicks(const std::vector<ImRect>& rects) {
    int clicked = -1;
    // Keeps keyboard and gamepad navigation from stopping on the prompts; they answer to the
    // pointer only.
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const ImRect& r = rects[i];
        ImGui::SetCursorScreenPos(r.Min);
        // The buttons share one label, so the pushed index is what gives each its own ID.
        ImGui::PushID(int(i) + 9000);
        // ImGui asserts on an invisible button of zero size, hence the minimum of 1 pixel.
        if (ImGui::InvisibleButton("##prompt", ImVec2(std::max(1.0f, r.GetWidth()), std::max(1.0f, r.GetHeight()))))
            clicked = int(i);
        if (ImGui::IsItemHovered())
            ImGui::GetWindowDrawList()->AddRect(ImVec2(r.Min.x - 4, r.Min.y - 3), ImVec2(r.Max.x + 4, r.Max.y + 3),
                                                ui::fade(ui::palette().accent, 0.6f), 4, 0, 1);
        ImGui::PopID();
    }
    ImGui::PopItemFlag();
    return clicked;
}

Device device_of_last_input() {
    const LastInput in = last_input();
    Device d = in.family == 1 ? Device::PlayStation : in.family == 2 ? Device::Nintendo : Device::Xbox;
    if (!in.pad) d = Device::Keyboard;
    // Overwrites d only when the switch names a device; otherwise the device found above stands,
    // so the result can be ignored.
    forced_device(d);
    return d;
}

bool forced_device(Device& device) {
    const std::optional<std::string>& given = ui::ui_switches().prompts;
    if (!given || given->empty()) return false;
    const std::string& s = *given;
    // Any other non-empty word selects Xbox. An unset or empty switch has already returned,
    // leaving the caller's device untouched.
    device = s == "keyboard" ? Device::Keyboard : s == "playstation" ? Device::PlayStation
             : s == "nintendo" ? Device::Nintendo : Device::Xbox;
    return true;
}

void focus_bar(ImDrawList* list, ImRect r, float unit, float strength) {
    if (strength <= 0) return;
    // A slow pulse between 0.84 and 1.0 of the strength, about 2.4 seconds a cycle. The solid
    // strip at the left edge uses the plain strength and stays steady.
    const float e = (0.92f + 0.08f * std::sin(2.6f * float(ImGui::GetTime()))) * strength;
    const ui::Colour accent = ui::palette().accent;
    ui::fill_gradient(list, r.Min, r.Max, ui::fade(accent, 0.3f * e), ui::fade(accent, 0.06f * e), 0, false);
    const float line = std::max(1.0f, std::round(unit));
    ui::fill_gradient(list, r.Min, ImVec2(r.Max.x, r.Min.y + line), ui::fade(accent, 0.7f * e), ui::fade(accent, 0), 0,
                      false);
    ui::fill_gradient(list, ImVec2(r.Min.x, r.Max.y - line), r.Max, ui::fade(accent, 0.7f * e), ui::fade(accent, 0), 0,
                      false);
    const float strip = std::max(2.0f, std::round(3 * unit));
    list->AddRectFilled(r.Min, ImVec2(r.Min.x + strip, r.Max.y), ui::fade(accent, strength));
    ui::fill_gradient(list, r.Min, ImVec2(r.Min.x + 3 * strip, r.Max.y), ui::fade(accent, 0.16f * e),
                      ui::fade(accent, 0), 0, false);
}

Hideable Hideable::begin() {
    Hideable h;
    h.list = ImGui::GetWindowDrawList();
    // Marks where the draw list and the log stand now; end() treats everything added after these
    // marks as the block's own, so both calls must be made in the same window.
    h.vertex_start = h.list->VtxBuffer.Size;
    h.log_start = log().lines.size();
    return h;
}

bool Hideable::end(float top, float bottom, const std::string& key) {
    const ImRect clip = ImGui::GetCurrentWindowRead()->ClipRect;
    if (clip.GetHeight() <= 0 || clip.GetWidth() <= 0) return false;
    if (bottom <= clip.Min.y || top >= clip.Max.y) return false;
    // True is returned only for a block the clip edge cuts through. One fully outside is already
    // clipped away, and one fully inside stays: with a clip from 100 to 300, a block from 290 to
    // 310 is hidden.
    if (top >= clip.Min.y - 0.5f && bottom <= clip.Max.y + 0.5f) return false;
    if (list != nullptr)
        for (int i = vertex_start; i < list->VtxBuffer.Size; ++i) list->VtxBuffer[i].col &= 0x00FFFFFFu;
    if (log().enabled) {
        // The block's rows give way to a single H row. The minimum matters if the log was cleared
        // since begin(): resize() would otherwise pad it with null characters.
        log().lines.resize(std::min(log().lines.size(), log_start));
        append_row("H\tbody\t%s\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\n", key.c_str(), double(clip.Min.x), double(top),
                   double(clip.Max.x), double(bottom), 0.0, 0.0);
    }
    return true;
}

}  // namespace qel::ui_layout
