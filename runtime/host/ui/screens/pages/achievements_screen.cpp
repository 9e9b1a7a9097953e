// The Achievements screen: its input and one frame of drawing.
#include "runtime/host/ui/screens/pages/achievements_screen.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/screens/notices/achievement_toasts.h"
#include "runtime/host/ui/screens/pages/page_frame.h"
#include "runtime/host/ui/screens/section_heading.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/host/ui/theme/theme_glyphs.h"

namespace qel {
namespace {

// Tab 0 shows all tiers and tab i shows tier i - 1. This count, the names below, tier_rgb and the
// tier test in tab_entries rest on that offset, so a new tier has to be added to all of them
// together.
constexpr int kTabs = 5;
constexpr const char* kTabNames[kTabs] = {"All", "Quick", "Seasoned", "Heroic", "Legendary"};
// The left stick acts once when pushed beyond 16000 and is armed again at 7999 or less. Between
// the two nothing changes, so a stick trembling near one threshold cannot step twice.
constexpr int kStickPush = 16000, kStickRest = 7999, kScrollStick = 20000;

float rnd(float v) { return std::round(v); }

// Without an ImGui context the time is 0, which lets set_tab and move run before any frame has
// been drawn.
double imgui_now() { return ImGui::GetCurrentContext() != nullptr ? ImGui::GetTime() : 0.0; }

// Cubic ease-out: fast at first, then settling, so 0.5 gives 0.875. The clamp lets callers
// subtract a delay from the time: until the delay has passed the argument is negative and the
// result stays 0.
float ease_out(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return 1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x);
}

// Takes 0xRRGGBB. Adding 0.5 before the cut to int rounds the alpha, so 0.5 becomes 128, and the
// clamp keeps an alpha outside 0 to 1 from spilling out of its byte.
ui::Colour rgb(std::uint32_t c, float alpha = 1.0f) {
    return ui::rgba(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF), std::clamp(int(alpha * 255 + 0.5f), 0, 255));
}

std::uint32_t tier_rgb(int tier) {
    switch (tier) {
    case 0: return 0xCD7F48;
    case 1: return 0xC4CCD6;
    case 2: return 0xF4C448;
    case 3: return 0xBA78FF;
    default: return 0xE0B252;
    }
}

// Multiplies the three colour channels by k and leaves alpha apart. With k = 0.85 a channel of 196
// becomes 167; a k above 1 saturates at 255 instead of wrapping.
ui::Colour scaled(std::uint32_t c, float k, float alpha = 1.0f) {
    const auto ch = [&](int shift) { return std::clamp(int(float(c >> shift & 0xFF) * k + 0.5f), 0, 255); };
    return ui::rgba(ch(16), ch(8), ch(0), std::clamp(int(alpha * 255 + 0.5f), 0, 255));
}

using ui_screens::text_extent;
using ui_screens::title_extent;

}  // namespace

AchievementsScreen::AchievementsScreen(std::function<void(UiSound)> sound, SnapshotSource snapshot)
    : play_sound(std::move(sound)), snapshot_(std::move(snapshot)) {}

// The double modulo wraps in both directions, since % keeps the sign in C++: -1 gives 4 and 5
// gives 0. Asking for the current tab returns early, so there is no sound and the cards do not
// slide in again. The new tab starts at its first card; count still belongs to the old tab until
// lay_out_list runs in the next draw.
void AchievementsScreen::set_tab(int t) {
    const int next = ((t % kTabs) + kTabs) % kTabs;
    if (next == tab) return;
    tab = next;
    selected = 0;
    scroll_target = 0;
    follow = true;
    tab_changed_at = imgui_now();
    sound(UiSound::move);
}

// Works with the count of the last drawn frame, so it does nothing before the first draw or in an
// empty tab. Steps past an end stop at the first or last card: with 7 cards in two columns, down
// from 5 asks for 7 and lands on 6.
void AchievementsScreen::move(int delta) {
    if (count < 1) return;
    const int next = std::clamp(selected + delta, 0, count - 1);
    // Set before the early return on purpose of order: a key pressed at the end of the list still
    // brings the selected card back into view after the wheel has scrolled it away.
    follow = true;
    if (next == selected) return;
    selected = next;
    selected_at = imgui_now();
    sound(UiSound::move);
}

// Only raises the flag that done() reports. Nothing is released here, so a draw after it still
// works.
void AchievementsScreen::leave() {
    finished = true;
    sound(UiSound::back);
}

// Steps to the right-hand card when the selection is in the left column and has a neighbour;
// otherwise goes to the next tab. A last card alone in its row, or any card in a one-column
// layout, therefore changes the tab.
void AchievementsScreen::right() {
    if (columns >= 2 && selected % columns == 0 && selected + 1 < count)
        move(+1);
    else
        set_tab(tab + 1);
}

// The mirror of right(): from the right column it steps back, and from the left column or a single
// column it goes to the previous tab.
void AchievementsScreen::left() {
    if (columns >= 2 && selected % columns != 0)
        move(-1);
    else
        set_tab(tab - 1);
}

// Returns true when the screen has consumed the event. Key and pad button presses and releases are
// consumed even when they are bound to nothing, so they do not reach whatever handles events after
// this screen.
bool AchievementsScreen::process_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
        switch (e.key.keysym.scancode) {
        case SDL_SCANCODE_E:
        case SDL_SCANCODE_TAB: set_tab(tab + 1); break;
        case SDL_SCANCODE_Q: set_tab(tab - 1); break;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE: leave(); break;
        // A step of the whole count is more than the distance to either end, so the clamp in move
        // lands exactly on the first or last card.
        case SDL_SCANCODE_HOME: move(-count); break;
        case SDL_SCANCODE_END: move(+count); break;
        // Three rows at a time: 6 cards in two columns, 3 in one.
        case SDL_SCANCODE_PAGEUP: move(-3 * columns); break;
        case SDL_SCANCODE_PAGEDOWN: move(+3 * columns); break;
        case SDL_SCANCODE_UP: move(-columns); break;
        case SDL_SCANCODE_DOWN: move(+columns); break;
        case SDL_SCANCODE_RIGHT: right(); break;
        case SDL_SCANCODE_LEFT: left(); break;
        default: break;
        }
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_BACK:
        case SDL_CONTROLLER_BUTTON_START: leave(); break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: set_tab(tab - 1); break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: set_tab(tab + 1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: move(-columns); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: move(+columns); break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: left(); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: right(); break;
        default: break;
        }
        return true;
    case SDL_CONTROLLERAXISMOTION: {
        const int v = e.caxis.value;
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            // The latch is set even when move finds nowhere to go, so holding the stick at the end
            // of the list does not retry on the motion events that follow.
            if (!held_[1] && std::abs(v) > kStickPush) {
                held_[1] = true;
                move(v < 0 ? -columns : +columns);
            } else if (std::abs(v) <= kStickRest) {
                held_[1] = false;
            }
        } else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
            if (!held_[0] && std::abs(v) > kStickPush) {
                held_[0] = true;
                // Unlike the arrow keys and the d-pad, the stick never changes the tab: a push
                // with no card on that side is ignored.
                if (columns >= 2 && count >= 1) {
                    if (v > 0 && selected % columns == 0) move(+1);
                    if (v < 0 && selected % columns != 0) move(-1);
                }
            } else if (std::abs(v) <= kStickRest) {
                held_[0] = false;
            }
        } else if (e.caxis.axis == SDL_CONTROLLER_AXIS_RIGHTY && std::abs(v) > kScrollStick) {
            // There is no latch here: a motion event beyond the threshold adds a quarter of a row,
            // 28.5 pixels at a pitch of 114. The target may run past the ends until lay_out_list
            // clamps it.
            scroll_target += (v > 0 ? 0.25f : -0.25f) * row_pitch;
            // With follow left on, lay_out_list would pull the view straight back to the selected
            // card.
            follow = false;
        }
        return true;
    }
    case SDL_MOUSEWHEEL:
        // A positive wheel y means scrolling up, hence the negative factor. One notch is 0.6 of a
        // row, 68.4 pixels at a pitch of 114.
        scroll_target += float(e.wheel.y) * row_pitch * -0.6f;
        follow = false;
        return true;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button != SDL_BUTTON_RIGHT) {
            // The tabs are tested against the rectangles draw_tabs stored in the last frame. Left
            // and top edges count as inside, right and bottom edges do not. A left click
            // elsewhere, or another button, is reported as not consumed; the right button leaves
            // the page.
            if (e.button.button == SDL_BUTTON_LEFT)
                for (const auto& [t, r] : tab_rects_)
                    if (float(e.button.x) >= r[0] && float(e.button.x) < r[2] && float(e.button.y) >= r[1] &&
                        float(e.button.y) < r[3]) {
                        set_tab(t);
                        return true;
                    }
            return false;
        }
        leave();
        return true;
    case SDL_KEYUP:
    case SDL_CONTROLLERBUTTONUP: return true;
    default: return false;
    }
}

// Entries without a definition are dropped here, which is what allows draw_card to dereference the
// pointer unchecked.
std::vector<achievements::Entry> AchievementsScreen::tab_entries(const achievements::Snapshot& snapshot, int tab) {
    std::vector<achievements::Entry> list;
    for (const achievements::Entry& e : snapshot.entries)
        if (e.definition != nullptr && (tab == 0 || int(e.definition->tier) == tab - 1)) list.push_back(e);
    // Two locked entries compare as equal, as do two unlocked at the same time, and the stable
    // sort keeps such entries in snapshot order. For locked A, unlocked at 100 B, locked C and
    // unlocked at 200 D the result is D, B, A, C.
    std::stable_sort(list.begin(), list.end(), [](const achievements::Entry& a, const achievements::Entry& b) {
        if (a.unlocked != b.unlocked) return a.unlocked;
        return a.unlocked && a.unlocked_at > b.unlocked_at;
    });
    return list;
}

std::string AchievementsScreen::grouped(std::uint64_t value) { return ui_screens::grouped(std::int64_t(value)); }

std::string AchievementsScreen::won_text(std::int64_t unlocked_at) {
    if (unlocked_at < 1) return "Won ";
    const std::time_t t = std::time_t(unlocked_at);
    std::tm local{};
    localtime_r(&t, &local);
    char date[64];
    // strftime returns 0 when the result does not fit and leaves the buffer unspecified, so date
    // must not be read in that case.
    if (std::strftime(date, sizeof date, "%d %b %Y", &local) == 0) return "Won ";
    return std::string("Won ") + date;
}

// One frame's layout of the page.
struct AchievementsScreen::PageFrame {
    // Holds references to ImGui's io and to the palette, so it is meant to live no longer than the
    // draw call that builds it.
    PageFrame(const ImGuiIO& imgui_io, float scale) : io(imgui_io), s(scale), p(ui::palette()) {}

    const ImGuiIO& io;
    // s is the page scale, t the seconds since the page opened, c the width of the content and cx
    // its centre line.
    float s = 1, t = 0, c = 0, cx = 0;
    double now = 0;
    ImDrawList* fg = nullptr;
    const ui::Palette& p;
    ImRect header, body, footer;
    bool mouse_moved = false;

    // Scales a design length and rounds it to whole pixels: the gap of 14 becomes 18 at a scale of
    // 1.25.
    float S(float v) const { return rnd(v * s); }
    // The cards' height and gap.
    float card_h() const { return S(100); }
    float gap() const { return S(14); }
};

// Lays out and paints one frame. lay_out_list has to run before draw_cards, which relies on its
// count, columns, row pitch and scroll position, and draw_summary before draw_tabs, which starts
// at the height it returns.
void AchievementsScreen::draw(float ui_scale) {
    const ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    if (W <= 0 || H <= 0) return;
    PageFrame f(io, ui_screens::begin_page(W, H, ui_scale));
    const float s = f.s;
    f.now = ImGui::GetTime();
    // The first drawn frame starts both clocks, so the header's fade and the cards' slide begin
    // when the page is first visible and not when the object was made.
    if (opened_at < 0) opened_at = tab_changed_at = f.now;
    f.t = float(f.now - opened_at);
    ui_layout::begin_log("achievements", W, H);

    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    f.fg = ImGui::GetForegroundDrawList();
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), ui::rgba(7, 5, 6, 0xE8));
    menu_theme::atmosphere(bg, ImVec2(W, H), float(f.now), 1.0f);

    // The frame.
    const float m = std::max(0.05f * W, 16.0f), n = std::max(0.045f * H, 12.0f);
    f.c = std::min(1180 * s, W - 2 * m);
    const float x0 = rnd((W - 2 * m - f.c) / 2 + m), x1 = x0 + f.c;
    f.header = ImRect(ImVec2(x0, n), ImVec2(x1, n + 150 * s));
    f.body = ImRect(ImVec2(x0, n + 150 * s), ImVec2(x1, H - n - 44 * s));
    f.footer = ImRect(ImVec2(x0, H - n - 44 * s), ImVec2(x1, H - n));
    ui_layout::region("header", f.header);
    ui_layout::region("body", f.body);
    ui_layout::region("footer", f.footer);
    f.cx = rnd((x0 + x1) / 2);

    // Read once per frame, so the totals in the header and the cards below come from the same
    // state.
    const achievements::Snapshot snap = snapshot_ ? snapshot_() : achievements::tracker().snapshot();
    const float y = draw_summary(f, snap);
    draw_tabs(f, y);

    // The list of the tab.
    const std::vector<achievements::Entry> list = tab_entries(snap, tab);
    lay_out_list(f, int(list.size()));
    if (count == 0) {
        const std::string empty = "Nothing in this tier yet";
        const ImVec2 size = text_extent(empty, ui::Font::Label, 15);
        ui_layout::text(f.fg, "body", "empty", ImVec2(rnd(f.cx - size.x / 2), f.body.Min.y + f.S(40)), empty,
                        ui::Font::Label, 15, f.p.text_dim, 0);
    }
    const ImVec2 mouse = io.MousePos;
    // A card is selected by a moving mouse only. Otherwise a resting pointer would take the
    // selection back whenever the keys scrolled another card under it. The stored position starts
    // far outside the window, so the first frame counts as movement.
    f.mouse_moved = mouse.x != last_mouse_x_ || mouse.y != last_mouse_y_;
    last_mouse_x_ = mouse.x;
    last_mouse_y_ = mouse.y;
    draw_cards(f, list);

    // The footer's prompts.
    const std::vector<ui_layout::Prompt> prompts = {
        {menu_theme::Prompt::ShoulderLeft, menu_theme::Prompt::ShoulderRight, "Q", "E", "Tier"},
        {menu_theme::Prompt::FaceRight, -1, "Esc", nullptr, "Back"},
    };
    ui_screens::footer_prompts(f.fg, f.footer, f.cx, f.S(24), prompts);
    ui_layout::end_log();
}

float AchievementsScreen::draw_summary(const PageFrame& f, const achievements::Snapshot& snap) {
    ImDrawList* fg = f.fg;
    const ui::Palette& p = f.p;
    const float s = f.s, t = f.t, c = f.c, cx = f.cx;
    const ImRect& header = f.header;
    const auto S = [&f](float v) { return f.S(v); };
    // Header: the heading, the summary row and, when nothing is recorded, why.
    const float appear = ease_out(t / 0.45f);
    // The heading starts 10 units higher and settles as it fades in; the rows below share y and
    // move with it.
    float y = header.Min.y - 10 * s * (1 - appear);
    const ImVec2 head = ui_layout::heading(fg, "header", "title", cx, y, "Achievements", S(46), 0.6f * c);
    y += head.y + S(8);
    const std::string won = std::to_string(snap.unlocked_count) + " of " + std::to_string(snap.entries.size()) + " won";
    const std::string points = grouped(snap.earned_points) + " / " + grouped(snap.total_points) + " points";
    const ImVec2 won_size = text_extent(won, ui::Font::Label, 15), points_size = text_extent(points, ui::Font::Label, 15);
    const float capsule_w = std::min(420 * s, c / 2), capsule_h = S(6), gap = S(16);
    const float row_w = won_size.x + gap + capsule_w + gap + points_size.x;
    float x = rnd(cx - row_w / 2);
    const float row_h = std::max(won_size.y, capsule_h);
    ui_layout::text(fg, "header", "won", ImVec2(x, y), won, ui::Font::Label, 15, ui::fade(p.text, appear), 0);
    x += won_size.x + gap;
    const ImVec2 cap_min(x, rnd(y + (row_h - capsule_h) / 2)), cap_max(x + capsule_w, cap_min.y + capsule_h);
    fg->AddRectFilled(cap_min, cap_max, rgb(0x1E1614, appear), capsule_h / 2);
    // Without any points to earn the bar stays empty instead of dividing by zero.
    const float fraction = snap.total_points > 0 ? float(snap.earned_points) / float(snap.total_points) : 0.0f;
    // The bar starts filling 0.15 s after the page opens and takes 0.8 s. With 300 of 1200 points
    // a bar 420 wide ends at 105.
    const float fill = fraction * ease_out((t - 0.15f) / 0.8f);
    if (fill > 0)
        fg->AddRectFilledMultiColor(cap_min, ImVec2(cap_min.x + capsule_w * fill, cap_max.y), rgb(0xB06E28, appear),
                                    rgb(0xFACE60, appear), rgb(0xFACE60, appear), rgb(0xB06E28, appear));
    fg->AddRect(cap_min, cap_max, rgb(0x6E5232, appear), capsule_h / 2);
    x += capsule_w + gap;
    ui_layout::text(fg, "header", "points", ImVec2(x, y), points, ui::Font::Label, 15, ui::fade(p.text, appear), 0);
    y += row_h;
    // The extra line adds to the returned height, so the tabs move down to make room for it.
    if (!snap.tracking) {
        y += S(10);
        const std::string line = "Not recording: " + (snap.reason.empty() ? std::string("tracking is paused") : snap.reason);
        const ImVec2 size = text_extent(line, ui::Font::Body, 12.5f);
        ui_layout::text(fg, "header", "paused", ImVec2(rnd(cx - size.x / 2), y), line, ui::Font::Body, 12.5f,
                        ui::fade(p.text_dim, appear), 0);
        y += size.y;
    }
    return y;
}

void AchievementsScreen::draw_tabs(const PageFrame& f, float y) {
    ImDrawList* fg = f.fg;
    const float s = f.s, t = f.t, c = f.c, cx = f.cx;
    const auto S = [&f](float v) { return f.S(v); };
    float x = 0;
    // The tier tabs.
    y += S(10);
    const float tab_size = S(30), tab_pad = S(18), tab_gap = S(22);
    const float tab_h = 1.25f * tab_size;
    // All widths are measured before anything is drawn, because the row can be centred only once
    // its total is known.
    std::array<float, kTabs> widths{};
    float tabs_w = 0;
    for (int i = 0; i < kTabs; ++i) {
        widths[std::size_t(i)] = title_extent(kTabNames[i], tab_size).x + 2 * tab_pad;
        tabs_w += widths[std::size_t(i)] + (i > 0 ? tab_gap : 0);
    }
    x = rnd(cx - tabs_w / 2);
    // Rebuilt in every frame, since process_event matches clicks against these rectangles and they
    // move with the window size and the header's height.
    tab_rects_.clear();
    for (int i = 0; i < kTabs; ++i) {
        const float w = widths[std::size_t(i)];
        const ImRect r(ImVec2(x, y), ImVec2(x + w, y + tab_h));
        tab_rects_.push_back({i, {r.Min.x, r.Min.y, r.Max.x, r.Max.y}});
        if (i == tab) ui_layout::focus_bar(fg, r, s, 1.0f);
        const ImVec2 ts = title_extent(kTabNames[i], tab_size);
        ui_layout::title(fg, "header", std::string("tab:") + kTabNames[i],
                         ImVec2(rnd(x + (w - ts.x) / 2), rnd(y + (tab_h - ts.y) / 2)), kTabNames[i], tab_size,
                         i == tab ? rgb(0xFFEFBE) : scaled(0xDED0BA, 1.0f, 0.72f), 0);
        // The first tab has no tier, so it gets no coloured gem below it, and no separator stands
        // before it.
        if (i > 0) {
            menu_theme::gem(fg, ImVec2(x + w / 2, y + tab_h + 3 * s), 3 * s,
                            ui::fade(rgb(tier_rgb(i - 1)), i == tab ? 1.0f : 0.55f));
            menu_theme::gem(fg, ImVec2(rnd(x - tab_gap / 2), y + tab_h / 2), 3.5f * s, ui::rgba(0x96, 0x70, 0x3E, 200));
        }
        x += w + tab_gap;
    }
    const float spread = ease_out((t - 0.2f) / 0.5f);
    if (spread > 0)
        menu_theme::rule(fg, cx - spread * c / 2, cx + spread * c / 2, rnd(y + tab_h + 10 * s), rgb(0x96703E));
}

// The list's columns, rows and scrolling: the selected card kept in view,
// eased toward.
void AchievementsScreen::lay_out_list(const PageFrame& f, int entries) {
    const ImRect& body = f.body;
    count = entries;
    // The selection may come from a longer list, so it is brought back into range before anything
    // uses it as an index.
    selected = count > 0 ? std::clamp(selected, 0, count - 1) : 0;
    columns = body.GetWidth() >= 760 * f.s ? 2 : 1;
    const float g = f.gap(), h = f.card_h();
    row_pitch = h + g;
    // Rounds up: 7 cards in two columns need 4 rows.
    const int rows = (count + columns - 1) / columns;
    // The last row has no gap below it, so one gap is taken off. Ten rows at a pitch of 114 in a
    // body 461.2 high give 1140 - 14 - 461.2 = 664.8; a list that fits gives 0.
    scroll_max = std::max(0.0f, float(rows) * row_pitch - g - body.GetHeight());
    // Moves the target no further than needed: a card above the view is aligned with the top, one
    // below it with the bottom. For row 5 at a pitch of 114, r is 570 and the target rises to 570
    // + 100 - 461.2 = 208.8.
    if (follow && count > 0) {
        const float r = row_pitch * float(selected / columns);
        if (scroll_target > r) scroll_target = r;
        if (r + h - body.GetHeight() > scroll_target) scroll_target = r + h - body.GetHeight();
    }
    // The one place where wheel and stick scrolling is bounded, also after a change to a shorter
    // list.
    scroll_target = std::clamp(scroll_target, 0.0f, scroll_max);
    // Covers a share of the remaining distance, about 23 % at 60 frames a second. The cap at 1
    // makes a long frame land on the target instead of overshooting it.
    scroll += (scroll_target - scroll) * std::min(1.0f, 14.0f * f.io.DeltaTime);
    if (std::fabs(scroll_target - scroll) < 0.5f) scroll = scroll_target;
}

// One card, sliding in after a tab change: its medallion, points, title,
// description, and the date it was won or the progress toward it; the
// mouse moving over it selects it.
void AchievementsScreen::draw_card(const PageFrame& f, const achievements::Entry& e, int j, int first_row) {
    ImDrawList* fg = f.fg;
    const ui::Palette& p = f.p;
    const float s = f.s;
    const double now = f.now;
    const ImRect& body = f.body;
    const ImVec2 mouse = f.io.MousePos;
    const bool mouse_moved = f.mouse_moved;
    const auto S = [&f](float v) { return f.S(v); };
    const float g = f.gap(), h = f.card_h();
    // Two columns share the width left after one gap: (1152 - 14) / 2 = 569.
    const float card_w = std::floor((body.GetWidth() - g * float(columns - 1)) / float(columns));
    const achievements::Definition& def = *e.definition;
    const int col = j % columns, row = j / columns;
    const float cy = rnd(body.Min.y + float(row) * row_pitch - scroll);
    // Cards outside the body stop here, before the mouse test, so a card that is not drawn cannot
    // be selected by hovering.
    if (cy + h < body.Min.y || cy > body.Max.y) return;
    // The rows enter one after another, counted from the first visible row so that a scrolled list
    // does not wait for rows above the view. Two rows further down the slide starts at 0.05 + 2 *
    // 0.045 = 0.14 s and lasts 0.35 s.
    const float enter = ease_out(float(now - tab_changed_at - 0.05 - 0.045 * std::max(0, row - first_row)) / 0.35f);
    // The left column comes in from the left, the other from the right.
    const float slide = (1 - enter) * 28 * s * (col == 0 ? -1.0f : 1.0f);
    const float cxl = rnd(body.Min.x + float(col) * (card_w + g) + slide);
    const ImVec2 a(cxl, cy), b(cxl + card_w, cy + h);
    // The body is tested as well because a half-scrolled card reaches beyond its clipped edge.
    // Following is switched off so that the list does not scroll away under the pointer.
    if (mouse_moved && j != selected && ImRect(a, b).Contains(mouse) && body.Contains(mouse)) {
        selected = j;
        selected_at = now;
        follow = false;
        sound(UiSound::move);
    }
    const bool sel = j == selected, won_card = e.unlocked;
    const int tier = int(def.tier);
    const std::uint32_t tc = tier_rgb(tier);
    menu_theme::stone_panel(fg, a, b, 6 * s, sel || won_card, (won_card ? 0.97f : 0.88f) * enter);
    if (won_card) {
        fg->AddRectFilledMultiColor(a, b, rgb(tc, 0.16f * enter), rgb(tc, 0), rgb(tc, 0), rgb(tc, 0.16f * enter));
        fg->AddRect(a, b, scaled(tc, 0.9f, float(0xCC) / 255 * enter), 6 * s, 0, std::max(1.0f, 1.4f * s));
    }
    if (sel) {
        ui_layout::focus_bar(fg, ImRect(a, b), s, enter);
        menu_theme::gem(fg, ImVec2(a.x - 8 * s, (a.y + b.y) / 2), 4 * s, p.accent);
        // The outline brightens from 0.55 to 0.9 over the 0.18 s after the selection changed.
        const float pulse = std::clamp(float(now - selected_at) / 0.18f, 0.0f, 1.0f);
        fg->AddRect(a, b, ui::fade(p.accent, (0.55f + 0.35f * pulse) * enter), 6 * s, 0, std::max(1.5f, 2 * s));
    }
    achievement_toasts::medallion(fg, ImVec2(a.x + 18 * s + 30 * s, (a.y + b.y) / 2), 30 * s, def, won_card,
                                  (won_card ? 1.0f : 0.75f) * enter, 0.0f);
    const std::string key = std::string("card:") + def.key;
    const std::string pts = std::to_string(def.points);
    const ImVec2 pts_size = text_extent(pts, ui::Font::Label, 15);
    // The points are placed from the right edge first, since the title's room ends where they
    // begin.
    const float pts_x = b.x - S(16) - pts_size.x;
    ui_layout::text(fg, "body", key + ":pts", ImVec2(pts_x, a.y + S(12)), pts, ui::Font::Label, 15,
                    won_card ? rgb(tc, enter) : ui::fade(p.text, enter), 0);
    menu_theme::gem(fg, ImVec2(pts_x - 10 * s, a.y + S(12) + pts_size.y / 2), 4.5f * s, rgb(tc, enter));
    const float text_x = a.x + 2 * 30 * s + 34 * s;
    const ImVec2 title = ui_layout::title(fg, "body", key + ":title", ImVec2(rnd(text_x), a.y + S(10)), def.title,
                                          S(26), won_card || sel ? rgb(0xFFEFBE, enter)
                                                                 : scaled(0xDED0BA, 1.0f, 0.78f * enter),
                                          std::max(0.0f, pts_x - S(24) - text_x));
    ui_layout::text(fg, "body", key + ":desc", ImVec2(rnd(text_x), a.y + S(10) + title.y + S(2)), def.description,
                    ui::Font::Body, 14, ui::fade(p.text, enter), std::max(0.0f, b.x - S(16) - text_x));
    const float line_y = b.y - S(18);
    if (won_card) {
        ui_layout::text(fg, "body", key + ":when", ImVec2(rnd(text_x), line_y - S(8)), won_text(e.unlocked_at),
                        ui::Font::Body, 12.5f, rgb(tc, enter), 0);
    } else if (def.target > 1) {
        const std::string prog = grouped(e.progress) + " / " + grouped(def.target);
        const ImVec2 ps = text_extent(prog, ui::Font::Body, 12.5f);
        const float px = b.x - S(16) - ps.x;
        ui_layout::text(fg, "body", key + ":prog", ImVec2(px, line_y - ps.y / 2), prog, ui::Font::Body, 12.5f,
                        ui::fade(p.text_dim, enter), 0);
        const float bar_x0 = text_x, bar_x1 = px - S(28);
        if (bar_x1 > bar_x0) {
            const float bh = S(5);
            fg->AddRectFilled(ImVec2(bar_x0, line_y - bh / 2), ImVec2(bar_x1, line_y + bh / 2), rgb(0x221A18, enter),
                              bh / 2);
            // Inside this block f is the filled share and hides the frame of the same name; S
            // still works because it captured the frame earlier. Progress beyond the target is
            // drawn as a full bar.
            const float f = std::clamp(float(e.progress) / float(def.target), 0.0f, 1.0f);
            if (f > 0)
                fg->AddRectFilled(ImVec2(bar_x0, line_y - bh / 2),
                                  ImVec2(bar_x0 + (bar_x1 - bar_x0) * f, line_y + bh / 2),
                                  scaled(tc, 0.85f, enter), bh / 2);
        }
    }
}

// The cards within the body, its edge fades and the scroll thumb.
void AchievementsScreen::draw_cards(const PageFrame& f, const std::vector<achievements::Entry>& list) {
    ImDrawList* fg = f.fg;
    const ImRect& body = f.body;
    const float s = f.s;
    fg->PushClipRect(body.Min, body.Max, true);
    const int first_row = int(scroll / row_pitch);
    // count equals the list's size here, because lay_out_list set it from the same list in this
    // frame.
    for (int j = 0; j < count; ++j) draw_card(f, list[std::size_t(j)], j, first_row);
    // The fades use the page's background colour and are drawn after the cards to cover them. They
    // appear only while more than a pixel of the list is hidden on that side.
    if (scroll_max - scroll > 1)
        fg->AddRectFilledMultiColor(ImVec2(body.Min.x, body.Max.y - 40 * s), body.Max, ui::rgba(7, 5, 6, 0),
                                    ui::rgba(7, 5, 6, 0), ui::rgba(7, 5, 6, 0xF5), ui::rgba(7, 5, 6, 0xF5));
    if (scroll > 1)
        fg->AddRectFilledMultiColor(body.Min, ImVec2(body.Max.x, body.Min.y + 24 * s), ui::rgba(7, 5, 6, 0xEB),
                                    ui::rgba(7, 5, 6, 0xEB), ui::rgba(7, 5, 6, 0), ui::rgba(7, 5, 6, 0));
    // The thumb lies to the right of the body, so the clip has to end before it is drawn.
    fg->PopClipRect();
    if (scroll_max > 0) {
        const float bh = body.GetHeight();
        // The thumb takes the visible share of the track: a body of 461.2 with 664.8 more to
        // scroll gives about 189. The minimum keeps it visible in a long list, and the position
        // uses the track left over, so it ends exactly at the bottom.
        const float thumb = std::max(bh * bh / (scroll_max + bh), 24 * s);
        const float top = body.Min.y + (scroll / scroll_max) * (bh - thumb);
        fg->AddRectFilled(ImVec2(body.Max.x + 6 * s, top), ImVec2(body.Max.x + 9 * s, top + thumb),
                          ui::rgba(0x96, 0x70, 0x3E, 0xC8), 2 * s);
    }
}

}  // namespace qel
