// Profile screen: one frame. A dark backdrop with the theme's atmosphere, a
// header with the purpose's title, then the name boxes with the on-screen
// keyboard, the list of saved heroes, or a question window over either;
// prompts in the footer. Drawing records the hit rectangles that mouse
// input uses and eases the list's scroll.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/screens/pages/page_frame.h"
#include "runtime/host/ui/screens/pages/profile_screen.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/platform/process/steady_clock.h"

namespace qel {
namespace {

// Draws one frame of the profile screen and records where its keys, rows and buttons landed. draw
// works out the layout, puts it in a DrawFrame and passes that to the parts in a fixed order:
// header, keyboard or list, question, prompts. Later parts paint over earlier ones, and the
// keyboard and list move the frame's top downwards as they stack their pieces. The rectangles
// gather in the frame and replace the screen's own at the end, so mouse input works on the last
// finished frame. The small helpers round positions to whole pixels, fade colours and centre text.
float rnd(float v) { return std::round(v); }

ui::Colour with_alpha(ui::Colour c, float f) { return ui::fade(c, f); }

// Alpha comes in as a float from 0 to 255, already multiplied by the fade, and is cut to a whole
// number: 235 at half fade is 117.5 and becomes 117.
ui::Colour rgb(int r, int g, int b, float a) { return ui::rgba(r, g, b, std::clamp(int(a), 0, 255)); }

// Splits a packed colour with red in the high byte: 0x3366CC would give 51, 102 and 204.
ui::Colour player_rgb(int player, float appear) {
    const std::uint32_t c = hero_roster::player_colour(player);
    return rgb(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), 255 * appear);
}

using ui_screens::text_extent;
using ui_screens::title_extent;

// A text centred on cx at top y.
ImVec2 centred(ImDrawList* list, const char* region, const std::string& key, float cx, float y, const std::string& s,
               ui::Font font, float size, ui::Colour colour, float max_width) {
    // Measured with the same font, size and width limit as the drawing below; a difference would
    // put the text off centre.
    const ImVec2 m = text_extent(s, font, size, max_width);
    return ui_layout::text(list, region, key, ImVec2(rnd(cx - m.x / 2), y), s, font, size, colour, max_width);
}

// The same centring for the title font. Callers use the y of the returned size to place what comes
// underneath.
ImVec2 centred_title(ImDrawList* list, const char* region, const std::string& key, float cx, float y,
                     const std::string& s, float size, ui::Colour colour, float max_width) {
    const ImVec2 m = title_extent(s, size, max_width);
    return ui_layout::title(list, region, key, ImVec2(rnd(cx - m.x / 2), y), s.c_str(), size, colour, max_width);
}

}  // namespace

// What one frame's parts share: the layout and the rectangles drawn for
// mouse input.
struct ProfileScreen::DrawFrame {
    // draw fills this struct by position, so the order of the fields has to match its initializer.
    float W = 0, H = 0, s = 1;
    // A reference has to be bound at creation, so a DrawFrame cannot be made without a palette.
    const ui::Palette& p;
    double now = 0;
    float appear = 1;
    ImDrawList* fg = nullptr;
    ImRect header, footer, body;
    // top is the y at which the next piece goes; each part that stacks something adds its height
    // and a gap.
    float cx = 0, top = 0;
    std::vector<Rect> keys_drawn, rows_drawn, buttons_drawn;
};

void ProfileScreen::draw(float ui_scale) {
    const float W = ImGui::GetIO().DisplaySize.x, H = ImGui::GetIO().DisplaySize.y;
    // A window without size draws nothing and keeps the earlier hit rectangles. The return comes
    // before begin_log, so no log is left open.
    if (W <= 0 || H <= 0) return;
    const float s = ui_screens::begin_page(W, H, ui_scale);
    ui::begin_frame(ImGui::GetIO().DeltaTime);
    const char* screen_name = mode == Mode::keyboard ? "profile_keyboard"
                              : mode == Mode::list   ? "profile_list"
                                                     : "profile_confirm";
    ui_layout::begin_log(screen_name, W, H);

    const double now = services_.steady_seconds ? services_.steady_seconds() : steady_seconds();
    // Runs from 0 to 1 over the first 0.18 seconds, so 0.09 seconds after opening everything is at
    // half strength. It counts from opened_at, so changing from list to keyboard does not fade in
    // again.
    const float appear = std::clamp(float((now - opened_at) / 0.18), 0.0f, 1.0f);
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    // When joining a game the backdrop is slightly transparent and what lies behind shows through;
    // otherwise it covers the window.
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), ui::rgba(7, 5, 6, purpose == ProfilePurpose::join_game ? 215 : 255));
    menu_theme::atmosphere(bg, ImVec2(W, H), float(ImGui::GetTime()), 1.0f);

    // Margins are a share of the window with a minimum in pixels: 1920 by 1080 gives 96 at the
    // sides and 48.6 above and below.
    const float mx = std::max(16.0f, 0.05f * W), my = std::max(12.0f, 0.045f * H);
    // The column is at most 820 scaled pixels wide and centred. At 1920 wide and scale 1 it runs
    // from 550 to 1370, with cx at 960.
    const float cw = std::min(820 * s, W - 2 * mx);
    const float left = rnd(mx + (W - 2 * mx - cw) / 2), right = left + cw;
    const ImRect header(ImVec2(left, my), ImVec2(right, my + 120 * s));
    const ImRect footer(ImVec2(left, H - my - 48 * s), ImVec2(right, H - my));
    // The body is whatever is left between header and footer, and draw_list derives its number of
    // rows from that height.
    const ImRect body(ImVec2(left, header.Max.y), ImVec2(right, footer.Min.y));
    ui_layout::region("header", header);
    ui_layout::region("body", body);
    ui_layout::region("footer", footer);
    DrawFrame f{W, H, s, ui::palette(), now, appear, ImGui::GetForegroundDrawList(), header, footer, body,
                rnd((left + right) / 2), body.Min.y + rnd(8 * s), {}, {}, {}};

    draw_header(f);
    if (mode == Mode::keyboard)
        draw_keyboard(f);
    else if (mode == Mode::list)
        draw_list(f);
    // Drawn after the list so that it lies on top. In the erase mode neither branch above runs,
    // and the question is the only content between header and prompts.
    if (question()) draw_question(f);
    draw_prompts(f);

    ui_layout::end_log();
    // All three lists are replaced each frame, so a part that was not drawn leaves an empty list
    // and nothing of it can be clicked.
    key_rects = std::move(f.keys_drawn);
    row_rects = std::move(f.rows_drawn);
    button_rects = std::move(f.buttons_drawn);
}


// The purpose's title, and under it what to do.
void ProfileScreen::draw_header(const DrawFrame& f) {
    const float s = f.s, appear = f.appear, cx = f.cx;
    const ui::Palette& p = f.p;
    ImDrawList* fg = f.fg;
    const ImRect& header = f.header;
    static const char* const titles[4] = {"New Profile", "Load Profile", "Join the Game", "Multiplayer"};
    // The mask keeps the index within the four titles.
    const std::string title = mode == Mode::confirm_erase ? "New Profile" : titles[int(purpose) & 3];
    const ImVec2 ts = centred_title(fg, "header", "title", cx, header.Min.y + rnd(0.18f * header.GetHeight()), title,
                                    rnd(38 * s), with_alpha(p.text, appear), header.GetWidth());
    // The erase question explains itself in its own window, so the header has no second line
    // there.
    if (mode != Mode::confirm_erase) {
        // The multiplayer name is the online one only where Internet play is built in.
        const char* multiplayer_sub =
            online_play ? "Enter your name: it is your name online too" : "Enter your name: the party sees it";
        std::string sub = mode == Mode::keyboard ? (purpose == ProfilePurpose::new_profile   ? "Enter a profile name"
                                                    : purpose == ProfilePurpose::multiplayer ? multiplayer_sub
                                                                                             : "Enter your hero's name")
                          : purpose == ProfilePurpose::join_game ? "Choose your hero"
                                                                 : "Choose a profile";
        ui::Colour sc = with_alpha(p.text_dim, appear);
        if (purpose == ProfilePurpose::join_game) {
            // Players count from 0 in the code and from 1 on screen: player 1 joining from the
            // list reads "Player 2", a dot, then "Choose your hero".
            sub = "Player " + std::to_string(player + 1) + "  \xC2\xB7  " + sub;
            sc = player_rgb(player, appear);
        }
        centred(fg, "header", "subtitle", cx, header.Min.y + rnd(0.18f * header.GetHeight()) + ts.y + rnd(4 * s), sub,
                ui::Font::Label, 15, sc, header.GetWidth());
    }
}

// The six name boxes with the cursor, the hint or the refusal under them,
// and the on-screen keyboard.
void ProfileScreen::draw_keyboard(DrawFrame& f) {
    const float s = f.s, appear = f.appear, cx = f.cx;
    const double now = f.now;
    const ui::Palette& p = f.p;
    ImDrawList* fg = f.fg;
    const ImRect& body = f.body;
    // A reference, so each addition below moves the frame's own top as well.
    float& top = f.top;
    std::vector<Rect>& keys_drawn = f.keys_drawn;
    ImFont* tf = menu_theme::title_font();
    const float b = rnd(50 * s), bh = 1.15f * b, gap = rnd(8 * s);
    // Six boxes and the five gaps between them: at scale 1 that is 6 * 50 + 5 * 8 = 340 wide, so
    // the first box starts 170 left of the centre.
    const float bx = rnd(cx - (6 * b + 5 * gap) / 2);
    // The cursor stands on the first empty box. With six characters typed it is 6, which matches
    // no box, so neither the accent border nor the blinking mark is drawn.
    const std::size_t cursor = typed.size();
    for (int i = 0; i < 6; ++i) {
        const ImVec2 a(bx + float(i) * (b + gap), top), z(a.x + b, top + bh);
        fg->AddRectFilled(a, z, rgb(0x10, 0x0C, 0x12, 235 * appear), 5 * s);
        if (std::size_t(i) == cursor)
            fg->AddRect(a, z, with_alpha(p.accent, appear), 5 * s, 0, std::max(1.5f, 2 * s));
        else
            fg->AddRect(a, z, rgb(0x5C, 0x4A, 0x42, 255 * appear), 5 * s, 0, std::max(1.0f, s));
        // A typed space leaves its box blank, but the cursor has moved past it and the count in
        // the hint includes it.
        if (std::size_t(i) < typed.size() && typed[std::size_t(i)] != ' ') {
            const char ch[2] = {typed[std::size_t(i)], 0};
            const float sz = rnd(34 * s);
            const ImVec2 m = ui::text_size(tf, sz, FLT_MAX, 0, ch);
            ui::draw_text(fg, tf, sz, ImVec2(rnd(a.x + (b - m.x) / 2), rnd(a.y + (bh - m.y) / 2)), player_rgb(player, appear), ch);
        }
        // The fraction of the current second drives the blink: the mark shows for the first 0.6 of
        // each second and is hidden for the rest.
        const double frac = now - std::floor(now);
        if (std::size_t(i) == cursor && cursor < 6 && frac < 0.6)
            fg->AddRectFilled(ImVec2(a.x + 0.25f * b, z.y - rnd(10 * s)), ImVec2(a.x + 0.75f * b, z.y - rnd(7 * s)),
                              with_alpha(p.accent, appear));
    }
    top += bh + rnd(12 * s);
    // A refusal takes the place of the character count, in the danger colour, until an action
    // clears message.
    const std::string hint = !message.empty() ? message
                                              : std::to_string(typed.size()) +
                                                    " of 6  \xC2\xB7  letters, digits and spaces";
    const ImVec2 hs = centred(fg, "body", "hint", cx, top, hint, ui::Font::Label, 15,
                              with_alpha(message.empty() ? p.text_dim : p.danger, appear), body.GetWidth());
    top += hs.y + rnd(14 * s);
    const float k = rnd(54 * s), kh = rnd(46 * s), g = rnd(6 * s);
    // Ten columns and five rows with gaps between them: at scale 1 the grid is 10 * 54 + 9 * 6 =
    // 594 wide and 5 * 46 + 4 * 6 = 254 high.
    const float gw = 10 * k + 9 * g, gh = 5 * kh + 4 * g, gx = rnd(cx - gw / 2);
    const ImVec2 pa(gx - rnd(16 * s), top - rnd(12 * s)), pz(gx + gw + rnd(16 * s), top + gh + rnd(12 * s));
    menu_theme::stone_panel(fg, pa, pz, 4 * s, false, appear);
    menu_theme::frame(fg, pa, pz);
    for (int i = 0; i < key_count(); ++i) {
        const Key& key = keys()[std::size_t(i)];
        const ImVec2 a(gx + float(key.col) * (k + g), top + float(key.row) * (kh + g));
        // A wide key also covers the gaps it spans. At scale 1 Space is 54 + 60 = 114 wide, and
        // Done is 54 + 9 * 60 = 594, the full width of the grid.
        const ImVec2 z(a.x + k + float(key.span - 1) * (k + g), a.y + kh);
        // One rectangle per key in the order of keys(), because mouse input uses the position in
        // this list as the key index.
        keys_drawn.push_back(Rect{a.x, a.y, z.x, z.y});
        const bool at = i == key_index;
        fg->AddRectFilled(a, z,
                          at             ? with_alpha(ui::fade(p.accent, 0.3f), appear)
                          : key.kind == 3 ? rgb(0x34, 0x26, 0x1E, 240 * appear)
                                          : rgb(0x1E, 0x17, 0x1C, 235 * appear),
                          4 * s);
        if (at) {
            fg->AddRect(a, z, with_alpha(p.accent, appear), 4 * s, 0, std::max(1.5f, 2 * s));
            ui_layout::focus_bar(fg, ImRect(a, z), s, 0.35f * appear);
        } else {
            fg->AddRect(a, z, rgb(0x54, 0x42, 0x3A, 255 * appear), 4 * s, 0, std::max(1.0f, s));
        }
        const char ch[2] = {key.ch, 0};
        // Character keys have no label, and a std::string must not be built from null, so their
        // text comes from ch, closed with a zero.
        const std::string label = key.label != nullptr ? key.label : ch;
        const float sz = key.label == nullptr ? rnd(26 * s) : key.kind == 3 ? rnd(24 * s) : rnd(20 * s);
        const ImVec2 m = title_extent(label, sz, z.x - a.x);
        ui_layout::title(fg, "body", "key:" + label, ImVec2(rnd(a.x + (z.x - a.x - m.x) / 2), rnd(a.y + (kh - m.y) / 2)),
                         label.c_str(), sz, with_alpha(at ? p.accent : p.text, appear), z.x - a.x);
    }
}

// The saved heroes in a scrolling list with the selected row's bar, the
// position when they do not all fit, and any refusal.
void ProfileScreen::draw_list(DrawFrame& f) {
    const float s = f.s, appear = f.appear, cx = f.cx;
    const ui::Palette& p = f.p;
    ImDrawList* fg = f.fg;
    const ImRect& body = f.body;
    float& top = f.top;
    std::vector<Rect>& rows_drawn = f.rows_drawn;
    const float rh = rnd(62 * s), lw = std::min(rnd(620 * s), body.GetWidth()), lx = cx - lw / 2;
    // Counts the whole rows that fit, after keeping 30 scaled pixels for the text below, and never
    // fewer than one. With 806.8 pixels at scale 1 that is 776.8 / 62, so 12 rows.
    const int v = std::max(1, int((body.Max.y - top - rnd(30 * s)) / rh));
    const int n = int(rows.size());
    if (n == 0) {
        centred(fg, "body", "empty", cx, top + rnd(40 * s), "No profiles yet. Choose New Profile to start one.",
                ui::Font::Label, 15, with_alpha(p.text_dim, appear), body.GetWidth());
    } else {
        // Aims to keep the selected row in the middle without scrolling past either end: with 20
        // rows, 12 visible and row 15 selected, 15 - 6 = 9 is held to 8. When all rows fit, the
        // target is 0.
        const float target = float(std::clamp(row_index - v / 2, 0, std::max(0, n - v)));
        // Covers a share of the remaining distance each frame, about 23 percent at 60 frames a
        // second. The limit of 1 stops a long frame from overshooting the target.
        list_scroll += (target - list_scroll) * std::min(1.0f, 14 * ImGui::GetIO().DeltaTime);
        const int first = std::max(0, int(std::floor(list_scroll)));
        const float lh = float(std::min(v, n)) * rh;
        const ImVec2 pa(lx - rnd(14 * s), top - rnd(10 * s)), pz(lx + lw + rnd(14 * s), top + lh + rnd(10 * s));
        menu_theme::stone_panel(fg, pa, pz, 4 * s, false, appear);
        menu_theme::frame(fg, pa, pz);
        const ImRect clip(ImVec2(lx - rnd(14 * s), top), ImVec2(lx + lw + rnd(14 * s), top + lh));
        // Rows are drawn at fractional scroll positions, so the first and last may stick out of
        // the panel and are cut here. PopClipRect after the loop has to match this call.
        fg->PushClipRect(clip.Min, clip.Max, true);
        // Every row gets an entry, so that a position in the list equals a row index. Rows that
        // are not drawn keep an empty rectangle, which contains no point.
        rows_drawn.assign(std::size_t(n), Rect{});
        // Goes one row beyond the visible count, because a list halfway between two rows shows
        // part of one at each end: at scroll 2.4 with 12 visible, rows 2 to 14 are drawn.
        for (int i = first; i <= first + v && i < n; ++i) {
            const Row& r = rows[std::size_t(i)];
            const float y = top + (float(i) - list_scroll) * rh;
            ImRect rr(ImVec2(lx, y), ImVec2(lx + lw, y + rh));
            // The hit area is cut to the panel as well, so the hidden part of a row does not react
            // to the mouse.
            rr.ClipWith(ImRect(ImVec2(lx, top), ImVec2(lx + lw, top + lh)));
            rows_drawn[std::size_t(i)] = Rect{rr.Min.x, rr.Min.y, rr.Max.x, rr.Max.y};
            const bool selected = i == row_index;
            if (selected) ui_layout::focus_bar(fg, ImRect(ImVec2(lx, y + 2 * s), ImVec2(lx + lw, y + rh - 2 * s)), s, appear);
            const std::string name = r.is_new ? "+  New Hero" : r.name;
            const ui::Colour nc = r.in_use ? p.text_faint : selected ? p.accent : r.is_new ? p.text_dim : p.text;
            const float nsz = rnd(26 * s);
            // The name may take 45 percent of the width and the texts on the right 46. At 620 wide
            // that is 279 + 285.2, which with the side margins of 18 and 16 still leaves room
            // between them.
            const ImVec2 nm = title_extent(name, nsz, 0.45f * lw);
            ui_layout::title(fg, "body", "row:" + r.name, ImVec2(lx + rnd(18 * s), rnd(y + (rh - nm.y) / 2)),
                             name.c_str(), nsz, with_alpha(nc, appear), 0.45f * lw);
            // For a hero already playing, this replaces class and level and the colour turns
            // faint, matching choose_row, which refuses such a row.
            const std::string detail = r.in_use ? "Playing now" : r.detail;
            const ui::Colour dc = r.in_use ? p.text_faint : selected ? p.text : p.text_dim;
            const ImVec2 dm = text_extent(detail, ui::Font::Label, 14, 0.46f * lw);
            const float dx = lx + lw - rnd(16 * s) - dm.x;
            // The New Hero row has no last-played line, so its detail is centred in the row; other
            // rows place it higher to leave room for that line.
            ui_layout::text(fg, "body", "detail:" + r.name, ImVec2(dx, r.is_new ? rnd(y + (rh - dm.y) / 2) : y + rnd(12 * s)),
                            detail, ui::Font::Label, 14, with_alpha(dc, appear), 0.46f * lw);
            if (!r.when.empty()) {
                const std::string when = "Played " + r.when;
                const ImVec2 wm = text_extent(when, ui::Font::Body, 12.5f, 0.46f * lw);
                ui_layout::text(fg, "body", "when:" + r.name, ImVec2(lx + lw - rnd(16 * s) - wm.x, y + rnd(33 * s)),
                                when, ui::Font::Body, 12.5f, with_alpha(p.text_faint, appear), 0.46f * lw);
            }
            if (i < n - 1)
                menu_theme::rule(fg, lx + rnd(12 * s), lx + lw - rnd(12 * s), y + rh,
                                 ui::fade(p.accent, 0.35f * appear));
        }
        fg->PopClipRect();
        top += lh + rnd(16 * s);
        // Shown only when some rows are out of view. The count is of rows, so when joining a game
        // it includes New Hero.
        if (n > v) {
            const ImVec2 ps = centred(fg, "body", "position", cx, top,
                                      std::to_string(row_index + 1) + " of " + std::to_string(n), ui::Font::Label,
                                      12.5f, with_alpha(p.text_faint, appear), body.GetWidth());
            top += ps.y + rnd(8 * s);
        }
        if (!message.empty())
            centred(fg, "body", "error", cx, top, message, ui::Font::Body, 14, p.danger, body.GetWidth());
    }
}

// The question window over the screen: erase the save, or delete a hero.
void ProfileScreen::draw_question(DrawFrame& f) {
    const float W = f.W, H = f.H, s = f.s, cx = f.cx;
    const ui::Palette& p = f.p;
    ImDrawList* fg = f.fg;
    const ImRect& body = f.body;
    std::vector<Rect>& buttons_drawn = f.buttons_drawn;
    // Dims the whole window, including the header and the list already drawn. The question does
    // not use the fade-in and appears at full strength.
    fg->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), ui::rgba(0, 0, 0, 120));
    const float mw = std::min(rnd(600 * s), body.GetWidth()), mh = rnd(190 * s);
    const ImVec2 a(rnd(cx - mw / 2), rnd((H - mh) / 2)), z(a.x + mw, a.y + mh);
    menu_theme::stone_panel(fg, a, z, 6 * s, false, 1.0f);
    fg->AddRect(a, z, ui::fade(p.accent, 0.55f), 6 * s, 0, std::max(1.0f, s));
    ui_layout::region("modal", ImRect(a, z));
    // The name comes from the selected row, the same one answer removes. The erase question names
    // no hero.
    const std::string who = !rows.empty() && mode != Mode::confirm_erase ? rows[std::size_t(row_index)].name : "";
    const bool erase = mode == Mode::confirm_erase;
    centred(fg, "modal", "question", cx, a.y + rnd(26 * s), erase ? "Start a new profile?" : "Delete " + who + "?",
            ui::Font::Label, 15, p.text, mw - 32 * s);
    centred(fg, "modal", "detail", cx, a.y + rnd(58 * s),
            erase ? "This erases the saved profiles: every hero and all their progress."
                  : who + " and all their progress are lost.",
            ui::Font::Body, 14, p.text_dim, mw - 32 * s);
    // The buttons shrink with a narrow window: a 400 wide box at scale 1 gives (400 - 60) / 2 =
    // 170 each instead of 220.
    const float bh = rnd(42 * s), bw = std::min(rnd(220 * s), (mw - rnd(60 * s)) / 2);
    const float by = z.y - rnd(24 * s) - bh;
    // The order carries meaning: answer is called with yes for button 0, so the destructive choice
    // has to stay first.
    const char* labels[2] = {erase ? "Erase and start" : "Delete", erase ? "Keep my save" : "Keep"};
    for (int i = 0; i < 2; ++i) {
        // The two buttons sit on either side of the centre with 10 scaled pixels each: at cx 960
        // and 220 wide they cover 730 to 950 and 970 to 1190.
        const float bx = i == 0 ? cx - rnd(10 * s) - bw : cx + rnd(10 * s);
        const ImVec2 ba(bx, by), bz(bx + bw, by + bh);
        buttons_drawn.push_back(Rect{ba.x, ba.y, bz.x, bz.y});
        const bool focused = confirm_choice == i;
        fg->AddRectFilled(ba, bz,
                          focused ? ui::fade(i == 0 ? p.danger : p.accent, 0.24f) : ui::rgba(0x28, 0x20, 0x2C),
                          4 * s);
        // The focused button is outlined in the danger colour when it is the destructive one and
        // in the accent colour when it keeps the data.
        if (focused) fg->AddRect(ba, bz, i == 0 ? p.danger : p.accent, 4 * s, 0, std::max(1.5f, 2 * s));
        const ImVec2 lm = text_extent(labels[i], ui::Font::Label, 14, bw - 12 * s);
        ui_layout::text(fg, "modal", std::string("button:") + labels[i],
                        ImVec2(rnd(bx + (bw - lm.x) / 2), rnd(by + (bh - lm.y) / 2)), labels[i], ui::Font::Label,
                        14, focused ? p.text : p.text_dim, bw - 12 * s);
    }
}

// The footer's prompts for what the keys and buttons do now.
void ProfileScreen::draw_prompts(const DrawFrame& f) {
    const float s = f.s, cx = f.cx;
    ImDrawList* fg = f.fg;
    const ImRect& footer = f.footer;
    using menu_theme::Prompt;
    std::vector<ui_layout::Prompt> prompts;
    auto add = [&](std::int32_t glyph, const char* key, const char* label) {
        ui_layout::Prompt pr;
        pr.glyph = glyph;
        pr.key = key;
        pr.label = label;
        prompts.push_back(pr);
    };
    // Tested before the mode, as in the input handlers, because the delete question is open while
    // the mode is still list.
    if (question()) {
        add(Prompt::FaceDown, "Enter", "Select");
        add(Prompt::FaceRight, "Esc", "Cancel");
    } else if (mode == Mode::list) {
        add(Prompt::FaceDown, "Enter", purpose == ProfilePurpose::load_profile ? "Play" : "Select");
        // Follows the conditions in ask_delete, so the prompt is missing where the key would do
        // nothing.
        if (purpose == ProfilePurpose::load_profile && !rows.empty()) add(Prompt::FaceLeft, "Del", "Delete");
        add(Prompt::FaceRight, "Esc", "Back");
    } else {
        // With a controller the face button types the highlighted key, while a real keyboard types
        // letters directly, so one prompt covers both.
        add(Prompt::FaceDown, "A-Z", "Type");
        add(Prompt::FaceLeft, "Backspace", "Delete");
        add(Prompt::FaceUp, "Space", "Space");
        add(Prompt::Start, "Enter", "Done");
        add(Prompt::FaceRight, "Esc", "Back");
    }
    ui_screens::footer_prompts(fg, footer, cx, rnd(24 * s), prompts);
}

}  // namespace qel
