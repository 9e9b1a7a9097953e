// The title and pause front end on the window: the model's world, its
// per-frame drawing and the two screens' looks.
#include "runtime/host/ui/screens/pages/front_end_pages.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

#include "runtime/gpu/device/presentation/overlay_frame.h"
#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/screens/notices/loading_text.h"
#include "runtime/host/ui/screens/section_heading.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/platform/process/steady_clock.h"

namespace qel::ui {
namespace {

using front_end::Item;
using front_end::Rect;
using front_end::Screen;

// Seconds a screen takes to appear; draw multiplies it, like kLeave, by the model's slowmo.
constexpr double kEnter = 0.22;
// The players' colours, by player index.
constexpr int kHero[4][3] = {{232, 192, 72}, {86, 132, 226}, {212, 70, 58}, {82, 178, 98}};
constexpr double kLeave = 0.16;

// Halves away from zero.
float nearest(double v) { return float(std::round(v)); }
int alpha_byte(double level) { return std::clamp(int(std::lround(255.0 * level)), 0, 255); }
ImU32 black(double level) { return IM_COL32(0, 0, 0, alpha_byte(level)); }

ImVec2 display_size() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    return vp != nullptr ? vp->Size : ImGui::GetIO().DisplaySize;
}

// The title's frame: margins and the footer row's top.
struct TitleFrame {
    // w and h are the window, mx and my the side and vertical margins, ft the top of the footer
    // row and footer_h its height, all in pixels.
    float w, h, mx, my, ft, footer_h;
};
// At 1280 x 720 and a scale of 1 the margins are 64 and 32.4, the footer starts at 647.6 and is 40
// high. draw_title works out the same margins for itself, so the two must change together or the
// presence pill leaves the prompts' row.
TitleFrame title_frame(float s) {
    const ImVec2 size = display_size();
    const float mx = std::max(0.05f * size.x, 16.0f), my = std::max(0.045f * size.y, 12.0f);
    const float ft = size.y - my - 40 * s;
    return {size.x, size.y, mx, my, ft, size.y - my - ft};
}

// Rewrites the vertices a screen appended: alpha scaled, foreground slid.
void fade_and_slide(ImDrawList* list, int from, float alpha, float slide) {
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    // Touches whatever was appended since the index was taken, so it has to run before anything
    // else draws into the same list.
    for (int i = from; i < list->VtxBuffer.Size; ++i) {
        ImDrawVert& v = list->VtxBuffer[i];
        const auto byte = static_cast<int>((v.col >> IM_COL32_A_SHIFT) & 0xFFu);
        const auto scaled = static_cast<ImU32>(std::lround(byte * a));
        // Only the alpha bits are replaced. Alpha is multiplied rather than set, so parts that
        // were already translucent keep their proportion.
        v.col = (v.col & ~IM_COL32_A_MASK) | (scaled << IM_COL32_A_SHIFT);
        v.pos.y += slide;
    }
}

// The layout log's name of the frame: the screen, its confirmation, or the
// transition while no screen shows.
const char* layout_label(const front_end::Model& m) {
    switch (m.screen()) {
    case Screen::title: return m.confirming() ? "title_confirm" : "title";
    case Screen::pause: return m.confirming() ? "pause_confirm" : "pause";
    default: return "front_transition";
    }
}

}  // namespace

FrontEndPages::FrontEndPages(PictureHold& hold, FrontEndHooks hooks, front_end::Timing timing)
    : hold_(hold), hooks_(std::move(hooks)), model_(*this, timing), input_(model_) {}

// The clock for entered_at(), hidden_at() and hold_started_at(), which draw subtracts from it. The
// selection's time is compared with ui_time() instead, and the two clocks must not be mixed. A
// clock hook replaces the steady clock.
double FrontEndPages::now() const {
    if (hooks_.clock) return hooks_.clock();
    return steady_seconds();
}

front_end::PictureCounters FrontEndPages::picture() const {
    front_end::PictureCounters p;
    p.shown_b = hold_.shown_b;
    p.shown_state = hold_.shown_state;
    p.state = hold_.shown_state;  // the scene source's state word is the one shown last
    p.taken_ns = hold_.taken_ns;
    p.a_content_ns = hold_.a_content_ns;
    p.a_resume_ns = hold_.a_resume_ns;
    p.hold_supported = hold_.supported;
    return p;
}

// fetch_add returns the value before the addition, so the + 1 yields this request's own number:
// from 4 it stores 5 and returns 5. The addition is atomic, so two requests cannot get the same
// number.
std::uint64_t FrontEndPages::request_hold() { return hold_.request.fetch_add(1) + 1; }
std::uint64_t FrontEndPages::hold_ready() const { return hold_.ready; }
// Without the hook the level is 0, which draws no black behind the title.
double FrontEndPages::attract_level() const { return hooks_.attract_level ? hooks_.attract_level() : 0.0; }
double FrontEndPages::ui_time() const { return ImGui::GetCurrentContext() != nullptr ? ImGui::GetTime() : 0.0; }

void FrontEndPages::play(int sound) {
    if (hooks_.play) hooks_.play(sound);
}

void FrontEndPages::print(const std::string& line) {
    // Lines go to the hook's stream if there is one, else to standard output, and std::endl
    // flushes each of them.
    std::ostream& o = hooks_.out != nullptr ? *hooks_.out : std::cout;
    o << line << std::endl;
}

// Also true during a transition with no screen showing, because the curtain and the leaving screen
// still have to be drawn.
bool FrontEndPages::drawing() const { return model_.screen() != Screen::none || model_.transition_active(); }

// Advances the model by one frame and paints its state in layers: black or the held picture and
// the screen's shades on the background list, the menu on the foreground list, and the loading
// caption last.
void FrontEndPages::draw(float ui_scale, const std::string& demo) {
    front_end::Model& m = model_;
    // Cleared first, so that a frame without an interactive title does not report the last one's
    // place.
    title_shown_ = {};
    if (!drawing()) {
        m.frame(0);  // forgets a finished leave
        return;
    }
    if (m.screen() == Screen::title && !demo.empty()) m.install_demo(demo);
    const ImVec2 size = display_size();
    // Written as a negated comparison so that NaN is refused too. The return comes before the
    // model's frame call, so a window without a size does not advance it.
    if (!(size.x > 0) || !(size.y > 0)) return;
    const double t = now();
    // After a stall the model advances by a tenth of a second at most, so its fades do not jump to
    // their end.
    m.frame(std::min(double(ImGui::GetIO().DeltaTime), 0.1));
    // The theme's faces and the game's art, as every page asks for them: on
    // a presenter where no other screen has drawn yet, the title page is the
    // first to need them, and without them it is lettered in the label face.
    menu_theme::ensure_loaded(pc_menu_host_info().disk);
    menu_theme::apply();

    // The layout is sized for 860 x 760. At 1280 x 720 with ui_scale 1 the height decides: fit is
    // 0.947, b is 0.796, and the floor of 0.8 wins. At 1920 x 1080 fit is 1.421 and the scale
    // 1.194. The constant 0.378 is 0.45 * 0.84, so there is no jump where the two branches meet.
    const float fit = std::min(0.92f * size.x / 860.0f, size.y / 760.0f);
    const float a = std::clamp(ui_scale, 0.75f, 1.5f) * fit;
    const float b = a < 0.45f ? 0.378f : std::min(a, 6.0f) * 0.84f;
    const float scale = std::max(b, std::min(ui_scale, 1.0f) * 0.8f);
    ui_layout::begin_log(layout_label(m), size.x, size.y);
    const double slowmo = m.slowmo();
    const double level = m.curtain_level();
    const double attract = std::clamp(attract_level(), 0.0, 1.0);
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    ImDrawList* fg = ImGui::GetForegroundDrawList();

    // Drawn before the title's own shades, so the menu stays visible on the black.
    if (m.screen() == Screen::title && attract > 0) bg->AddRectFilled(ImVec2(0, 0), size, black(attract));
    if (m.screen() != Screen::none) {
        // p runs from 1 to 0 while the screen enters, and its cube drives fade and slide together.
        // Halfway, p is 0.5, the opacity 0.875 and the title's slide 2 of its 16 units.
        const double p = 1 - std::clamp((t - m.entered_at()) / (kEnter * slowmo), 0.0, 1.0);
        const double e = 1 - p * p * p;
        const bool pause = m.screen() == Screen::pause;
        const float s = scale;
        const float slide = nearest(p * p * p * (pause ? 12 : 16) * s);
        const bool waiting = m.waiting_for_game();
        // With no entries on screen the stored rectangles are emptied; otherwise a pointer could
        // still be matched with entries of an earlier frame.
        if (waiting || m.menu_alpha() <= 0) {
            m.item_rects.clear();
            m.button_rects.clear();
            if (waiting) draw_waiting_status(scale);
        } else {
            double alpha = front_end::smoothstep(m.menu_alpha()) * e;
            // Once a start has been chosen, the title fades out at the rate the curtain comes in.
            if (m.screen() == Screen::title && m.starting()) alpha *= 1 - level;
            draw_screen(m.screen(), s, float(alpha), slide, true);
        }
    } else if (m.hidden_from() != Screen::none && !m.hidden_while_starting()) {
        const double x = std::clamp((t - m.hidden_at()) / (kLeave * slowmo), 0.0, 1.0);
        const double sm = front_end::smoothstep(x);
        const float s = scale;
        draw_screen(m.hidden_from(), s, float(1 - sm), nearest(8 * sm * s), false);
    }

    bool held = false;
    if (level > 0) {
        // Black for the exit goes on the foreground list and covers the menu as well. The other
        // two covers go on the background list, under the menu.
        if (m.exit_black()) {
            fg->AddRectFilled(ImVec2(0, 0), size, black(level));
        } else if (m.held_picture_shown()) {
            // The frozen picture zooms in slowly and dims towards 90 %.
            const double k = 1 - std::exp(-std::max(t - m.hold_started_at(), 0.0) / 1.6);
            // k approaches 1 and reaches 63 % after 1.6 s. u is cropped from all four sides of the
            // picture, which zooms it by 1 + 0.035 k: at most about 1.7 % per side for a zoom of
            // 1.035.
            const auto u = float((1 - 1 / (0.035 * k + 1)) * 0.5);
            const int grey = alpha_byte(1 - 0.1 * k);
            const auto texture = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gpu::kHeldPictureKey));
            bg->AddImage(texture, ImVec2(0, 0), size, ImVec2(u, u), ImVec2(1 - u, 1 - u),
                         IM_COL32(grey, grey, grey, alpha_byte(level)));
            held = true;
        } else {
            bg->AddRectFilled(ImVec2(0, 0), size, black(level));
        }
    }
    // The loading caption belongs to a black cover, so over the held picture it does not follow
    // the curtain.
    const double shown_level = held ? 0.0 : level;
    double caption = shown_level;
    if (m.screen() == Screen::title)
        caption = m.boot_black() || !m.game_ready() ? 1.0 : std::max(attract, shown_level);
    // On the title the caption stands above the presence pill or the update
    // badge while either shows.
    float lift = 0;
    if (m.screen() == Screen::title)
        lift = m.presence_fade > 0 ? nearest(0.12 * size.y) : m.update_fade > 0 ? nearest(34.0 * scale) : 0.0f;
    loading_text::draw(size, ui_scale, float(caption), lift);
    ui_layout::end_log();
}

// Draws the screen at full opacity in its final place, then fades and slides the vertices it
// added. The drawing functions therefore need to know nothing of the transition, and their
// rectangles are moved afterwards to match.
void FrontEndPages::draw_screen(Screen screen, float scale, float alpha, float slide, bool interactive) {
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    // Taken before any drawing; these indices mark where this screen's vertices begin.
    const int bg_from = bg->VtxBuffer.Size, fg_from = fg->VtxBuffer.Size;
    std::vector<Rect> rows, buttons;
    // The kit's style scale is shared, so it is put back after drawing; other pages would
    // otherwise be drawn at this screen's scale.
    const float kit_scale = ui::scale();
    const bool confirm_title = screen == Screen::title && interactive && model_.confirming();
    // The title's confirmation is drawn by draw_pause, at a slightly smaller scale.
    if (confirm_title) scale *= 0.85f;
    ui::apply_style(scale);
    if (screen == Screen::title && !confirm_title) {
        if (interactive) {
            const TitleFrame f = title_frame(scale);
            // Records the title's opacity and the top and bottom of its footer row for this frame.
            title_shown_ = {std::clamp(alpha, 0.0f, 1.0f), f.ft, f.h - f.my};
        }
        draw_title(scale, rows, interactive);
        draw_presence(scale, interactive);
        draw_update_badge(scale, interactive);
    } else {
        draw_pause(screen, scale, rows, buttons, interactive);
        if (screen == Screen::title) draw_update_badge(scale, interactive);
    }
    ui::apply_style(kit_scale);
    // The background fades but does not slide, since its shades reach the window's edges and
    // moving them would uncover a strip.
    if (alpha < 1) fade_and_slide(bg, bg_from, std::max(alpha, 0.0f), 0);
    if (alpha < 1 || slide != 0) fade_and_slide(fg, fg_from, alpha, slide);
    if (!interactive) return;
    // The rectangles get the same shift as the pixels, so a click during the slide meets the entry
    // where it is seen.
    for (Rect& r : rows) r.y0 += slide, r.y1 += slide;
    for (Rect& r : buttons) r.y0 += slide, r.y1 += slide;
    model_.item_rects = std::move(rows);
    model_.button_rects = std::move(buttons);
}

// The title's status line alone, in the middle of its black cover, while the
// title's entries wait for the game to be ready.
void FrontEndPages::draw_waiting_status(float scale) {
    const std::string& status = model_.status;
    // Returns before the style is changed, so there is nothing to restore.
    if (status.empty()) return;
    const ImVec2 size = display_size();
    const float kit_scale = ui::scale();
    ui::apply_style(scale);
    // The text may use the window less its side margins, and at least one pixel. A longer status
    // starts at the margin instead of being centred by its full width.
    const float width = std::max(size.x - 2 * std::max(0.05f * size.x, 16.0f), 1.0f);
    const ImVec2 ts = ui::text_size(status.c_str(), ui::Font::Body, 14);
    const ImVec2 at(nearest((size.x - std::min(ts.x, width)) / 2), nearest((size.y - ts.y) / 2));
    ui_layout::region("waiting", ImRect(at, ImVec2(at.x + std::min(ts.x, width), at.y + ts.y)));
    ui_layout::text(ImGui::GetForegroundDrawList(), "waiting", "detail", at, status, ui::Font::Body, 14,
                    menu_theme::palette().text_dim, width);
    ui_layout::words("waiting", "detail", status);
    ui::apply_style(kit_scale);
}

// The focus bar's row eases towards the selection and snaps when close.
void FrontEndPages::ease_selection() {
    front_end::Model& m = model_;
    // About 27 % of the distance per frame at 60 frames a second. The cap at 1 stops a long frame
    // from overshooting, and the snap within 0.01 of a row ends an approach that would otherwise
    // never arrive.
    const float k = std::min(16 * ImGui::GetIO().DeltaTime, 1.0f);
    m.selection_pos += k * (float(m.selected()) - m.selection_pos);
    if (std::abs(m.selection_pos - float(m.selected())) < 0.01f) m.selection_pos = float(m.selected());
}

// The pause screen (and the title's confirmation): the game darkened at the
// edges under drifting embers, the heading with the player's line (or the
// game's logo), the entries on a stone panel, the status line, over it the
// confirmation of "Exit to Menu" / "Leave Party", and the prompts.
void FrontEndPages::draw_pause(Screen screen, float s, std::vector<Rect>& rows, std::vector<Rect>& buttons,
                               bool interactive) {
    // Collects the entries' rectangles in rows and the dialog's in buttons, before the slide that
    // draw_screen adds to both.
    const front_end::Model& m = model_;
    const ImVec2 size = display_size();
    const float w = size.x, h = size.y;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ui::Palette& pal = menu_theme::palette();
    ImFont* title_font = menu_theme::title_font();
    const bool title = screen == Screen::title;
    // A leaving screen is not interactive, so it fades out without its dialog.
    const bool dialog = interactive && m.confirming();

    // The pause screen is darkened more than the title's confirmation. The bands after it deepen
    // the bottom and the two sides, fading out towards the middle.
    bg->AddRectFilled(ImVec2(0, 0), size, IM_COL32(0, 0, 0, title ? 120 : 170));
    bg->AddRectFilledMultiColor(ImVec2(0, 0.62f * h), size, IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 0),
                                IM_COL32(0, 0, 0, 200), IM_COL32(0, 0, 0, 200));
    bg->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(0.22f * w, h), IM_COL32(0, 0, 0, 110), IM_COL32(0, 0, 0, 0),
                                IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 110));
    bg->AddRectFilledMultiColor(ImVec2(0.78f * w, 0), size, IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 110),
                                IM_COL32(0, 0, 0, 110), IM_COL32(0, 0, 0, 0));
    menu_theme::atmosphere(bg, size, float(now()), 0.6f);

    // Frame: the body above a footer of prompts.
    const float mx = std::max(0.05f * w, 16.0f), my = std::max(0.045f * h, 12.0f);
    // The column is at most 900 units wide and centred between the margins; 48 units at the bottom
    // are kept for the prompts.
    const float cw = std::min(900 * s, w - 2 * mx);
    const float left = nearest(mx + (w - 2 * mx - cw) / 2);
    const ImRect body(left, my, left + cw, h - my - 48 * s), footer(left, h - my - 48 * s, left + cw, h - my);
    ui_layout::region("body", body);
    ui_layout::region("footer", footer);
    const float cx = nearest((body.Min.x + body.Max.x) / 2);
    float y = body.Min.y + nearest(body.GetHeight() * (title ? 0.04f : 0.06f));

    if (title) {
        ImVec2 lmin, lmax;
        // Three attempts in order: the logo at its own pixels, the art scaled to fit, and the name
        // as text. The first two fill lmin and lmax, from which the entries' start is worked out.
        bool logo = menu_theme::draw_logo_pixel_perfect(fg, ImVec2(cx, y), body.GetWidth(), 0.3f * body.GetHeight(),
                                                        IM_COL32_WHITE, &lmin, &lmax);
        if (!logo) {
            const menu_theme::Image art = menu_theme::image(menu_theme::Art::Logo);
            if (art.valid && art.size.x > 0 && art.size.y > 0) {
                // The width that gives 30 % of the body's height, or the body's width if that is
                // less. The height follows from the width, so the proportions hold: art of 800 x
                // 400 with 200 of height gets a width of 400.
                const float lw =
                    std::min(0.3f * body.GetHeight() * art.size.x / art.size.y, body.GetWidth());
                lmin = ImVec2(nearest(cx - lw / 2), y);
                lmax = ImVec2(lmin.x + lw, y + lw * art.size.y / art.size.x);
                menu_theme::draw_image(fg, art, lmin, lmax, IM_COL32_WHITE);
                logo = true;
            }
        }
        if (logo) {
            ui_layout::item("body", "logo", ImRect(lmin, lmax), 0, 0, 'I');
            y += lmax.y - lmin.y + nearest(26 * s);
        } else {
            const float name_size = nearest(44 * s);
            const std::string name = "Tolvane Ashkeep";
            const ImVec2 ns = ui::text_size(title_font, name_size, 1e9f, 0.0f, name.c_str());
            const float shown = std::min(ns.x, body.GetWidth());
            const ImVec2 drawn = ui_layout::title(fg, "body", "name", ImVec2(cx - shown / 2, y), name.c_str(),
                                                  name_size, pal.accent, body.GetWidth());
            y += drawn.y + nearest(30 * s);
        }
    } else {
        const ImVec2 hs = ui_layout::heading(fg, "body", "paused", cx, y, m.party_role == 0 ? "Paused" : "Party Menu",
                                             nearest(44 * s), body.GetWidth() / 2);
        // The clamp keeps the index inside the four colours of kHero; the line itself counts
        // players from 1.
        const int player = std::clamp(m.player(), 0, 3);
        std::string line = "Player " + std::to_string(m.player() + 1);
        if (m.party_role != 0) line += " - the game keeps running";
        const ImVec2 ls = ui::text_size(line.c_str(), ui::Font::Label, 14);
        const float ly = y + hs.y + nearest(6 * s);
        const int* c = kHero[player];
        ui_layout::text(fg, "body", "player", ImVec2(cx - ls.x / 2, ly), line, ui::Font::Label, 14,
                        IM_COL32(c[0], c[1], c[2], 255), 0);
        y = ly + ls.y + nearest(30 * s);
    }

    // The entries on a stone panel.
    const std::vector<Item> list = m.items();
    const float n = float(list.size());
    const float fs = nearest(25 * s), rh = nearest(46 * s);
    const float lw = std::min(body.GetWidth(), nearest(360 * s));
    const float lx0 = cx - lw / 2, lx1 = cx + lw / 2;
    // The leaving screen must not move the bar, so only the interactive one eases it.
    if (interactive) ease_selection();
    const ImVec2 p0(lx0 - nearest(18 * s), y - nearest(12 * s)), p1(lx1 + nearest(18 * s), y + n * rh + nearest(12 * s));
    menu_theme::stone_panel(fg, p0, p1, 4 * s, true, 1);
    menu_theme::frame(fg, p0, p1);
    const float sp = m.selection_pos;
    // sp is a fractional row, so the bar lies between two entries while it moves: at 1.5 it covers
    // half of the second and half of the third. It is drawn before the labels and stays under
    // them.
    ui_layout::focus_bar(fg, ImRect(lx0, y + rh * sp, lx1, y + rh * sp + rh), s, dialog ? 0.4f : 1.0f);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Item& item = list[i];
        const bool selected = int(i) == m.selected();
        const float top = y + float(i) * rh;
        // Pushed in the order of the items, so a rectangle's index is the index of its entry.
        rows.push_back(Rect{lx0, top, lx1, top + rh});
        const std::string text = item.detail.empty() ? item.label : item.label + "  " + item.detail;
        const ImVec2 ts = ui::text_size(title_font, fs, 1e9f, 0.0f, text.c_str());
        const ImVec2 at(cx - std::min(lw, ts.x) / 2, top + nearest((rh - ts.y) / 2));
        const ImU32 colour = selected ? IM_COL32_WHITE : IM_COL32(222, 208, 186, dialog ? 115 : 209);
        // The gradient recolours just the second half of the vertices that title() adds after this
        // point, so it depends on how title() emits its text. The helper keeps their alpha.
        const int before = fg->VtxBuffer.Size;
        ui_layout::title(fg, "body", "item:" + item.label, at, text.c_str(), fs, colour, lw);
        if (selected) {
            const int added = fg->VtxBuffer.Size - before;
            const float ty = nearest(at.y);
            ImGui::ShadeVertsLinearColorGradientKeepAlpha(fg, before + added / 2, fg->VtxBuffer.Size,
                                                          ImVec2(at.x, ty + 0.2f * ts.y), ImVec2(at.x, ty + 0.95f * ts.y),
                                                          IM_COL32(255, 238, 190, 255), IM_COL32(226, 160, 62, 255));
        }
    }
    // The model's status has precedence over the health line, and neither is shown under the
    // dialog.
    const std::string& status = !m.status.empty() ? m.status : health_line;
    if (!dialog && !status.empty()) {
        const float sw = std::min(ui::text_size(status.c_str(), ui::Font::Body, 14).x, body.GetWidth());
        ui_layout::text(fg, "body", "detail", ImVec2(cx - sw / 2, y + n * rh + nearest(16 * s)), status,
                        ui::Font::Body, 14, pal.text_dim, body.GetWidth());
    }

    // Drawn after the panel, so that its shade darkens the entries.
    if (dialog) draw_pause_confirmation(fg, s, cx, body.GetWidth(), buttons);

    ui_layout::Device device = ui_layout::device_of_last_input();
    ui_layout::forced_device(device);
    const std::vector<ui_layout::Prompt> prompts = {{0, -1, "Enter", nullptr, "Select"},
                                                    {1, -1, "Esc", nullptr, dialog ? "Cancel" : "Resume"}};
    const float ph = nearest(24 * s);
    // Without a draw list this call serves to measure the row; the second call draws it centred
    // with that width. Both need the same height, room and prompts, or the row would be off
    // centre.
    const float row = ui_layout::prompts(nullptr, ImVec2(0, 0), ph, footer.GetWidth(), prompts, device, false, nullptr);
    ui_layout::prompts(fg, ImVec2(nearest(cx - row / 2), footer.Min.y + nearest((footer.GetHeight() - ph) / 2)), ph,
                       footer.GetWidth(), prompts, device, false, nullptr);
}

void FrontEndPages::draw_pause_confirmation(ImDrawList* fg, float s, float cx, float body_width,
                                            std::vector<Rect>& buttons) {
    const front_end::Model& m = model_;
    const ImVec2 size = display_size();
    const float h = size.y;
    const ui::Palette& pal = menu_theme::palette();
    fg->AddRectFilled(ImVec2(0, 0), size, IM_COL32(0, 0, 0, 120));
    const float mw = std::min(body_width, nearest(560 * s)), mh = nearest(170 * s);
    const ImVec2 d0(cx - mw / 2, nearest((h - mh) / 2)), d1(d0.x + mw, d0.y + mh);
    ui_layout::region("modal", ImRect(d0, d1));
    menu_theme::stone_panel(fg, d0, d1, 6 * s, true, 1);
    fg->AddRect(d0, d1, ui::fade(pal.accent, 0.55f), 6 * s, 0, std::max(s, 1.0f));
    // The role picks the question: 2 for the host, 1 for another member of a party, anything else
    // for a game outside a party.
    const char* question = m.party_role == 2 ? "You are the host. Leaving ends a LAN game for everyone; an online "
                                               "party moves to a new host."
                           : m.party_role == 1 ? "Leave the party? The other players keep playing."
                                               : "End this game and return to the title?";
    // The question breaks into lines that fit the dialog (the host's runs
    // to two at 1280 x 720), each centred.
    const float qmax = mw - 32 * s;
    // Wrapping and centring use the same measure and the same font size as the drawing, so a line
    // that was found to fit also fits when drawn.
    const hero_overlay::Measure measure = [](const std::string& t) {
        return ui::text_size(t.c_str(), ui::Font::Label, 15).x;
    };
    const std::vector<std::string> lines = hero_overlay::wrap(measure, question, qmax, 3);
    // Several lines start higher, at 18 units instead of 28, to leave room above the buttons.
    float qy = d0.y + nearest((lines.size() > 1 ? 18 : 28) * s);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float qw = std::min(measure(lines[i]), qmax);
        // The first line keeps the plain name in the layout log; later ones are numbered from 2.
        const ImVec2 ts = ui_layout::text(fg, "modal", i == 0 ? std::string("question") : "question:" + std::to_string(i + 1),
                                          ImVec2(cx - qw / 2, qy), lines[i], ui::Font::Label, 15, pal.text, qmax);
        qy += nearest(ts.y + 2 * s);
    }
    // Two buttons and 60 units of space have to fit the dialog: at a width of 560 and a scale of 1
    // that allows 250, so the wanted 200 is used. They stand 10 units to either side of the
    // centre.
    const float bw = std::min(nearest(200 * s), (mw - nearest(60 * s)) / 2), bh = nearest(42 * s);
    const float bt = d1.y - nearest(42 * s) - nearest(26 * s), gap = nearest(10 * s);
    const char* names[2] = {m.party_role != 0 ? "Leave Party" : "Exit to Menu", "Keep Playing"};
    for (unsigned i = 0; i < 2; ++i) {
        const float bx = i == 0 ? cx - bw - gap : cx + gap;
        const ImVec2 b0(bx, bt), b1(bx + bw, bt + bh);
        // Index 0 leaves and index 1 keeps playing; confirm_choice() uses the same numbers, so the
        // order of names and rectangles must not change.
        buttons.push_back(Rect{b0.x, b0.y, b1.x, b1.y});
        const bool chosen = m.confirm_choice() == i;
        fg->AddRectFilled(b0, b1, chosen ? ui::fade(pal.accent, 0.22f) : IM_COL32(40, 32, 44, 255), 4 * s);
        if (chosen) fg->AddRect(b0, b1, pal.accent, 4 * s, 0, std::max(2 * s, 1.5f));
        const float room = bw - 12 * s;
        const ImVec2 ts = ui::text_size(names[i], ui::Font::Label, 14);
        ui_layout::text(fg, "modal", std::string("button:") + names[i],
                        ImVec2(bx + nearest((bw - std::min(ts.x, room)) / 2), bt + nearest((bh - ts.y) / 2)),
                        names[i], ui::Font::Label, 14, chosen ? pal.accent : pal.text, room);
    }
}

float FrontEndPages::draw_title_logo(ImDrawList* fg, float s, float lx, float top, float cwid, float lh, double T,
                                     double t_now) {
    // T counts from the title's entry in seconds, already divided by slowmo; t_now is the running
    // clock that keeps the glow breathing afterwards.
    const double intro = 1 - std::pow(1 - std::clamp(T / 0.6, 0.0, 1.0), 3);
    const float ly = top + nearest((1 - intro) * -10 * s);
    // Rises to 1 at 0.35 s and then decays exponentially, to about a fifth one second later.
    const double flash = front_end::smoothstep(std::clamp(T / 0.35, 0.0, 1.0)) * std::exp(-1.6 * std::max(T - 0.35, 0.0));
    // Once the flash has died away the sine moves the alpha between 2 and 10 of 255.
    const int glow = int((1 + 2.2 * flash) * (0.6 + 0.4 * std::sin(1.3 * t_now)) * 10 * intro);
    const float u = 0.16f * cwid;
    // Four discs of shrinking radius overlap, so the faint alpha adds up towards the centre and
    // reads as a soft glow.
    for (float k : {4.0f, 3.0f, 2.0f, 1.0f})
        fg->AddCircleFilled(ImVec2(lx, ly + lh / 2), k * u, IM_COL32(255, 150, 50, std::clamp(glow, 0, 255)), 48);
    const ImU32 logo_tint = IM_COL32(255, 255, 255, alpha_byte(intro));
    ImVec2 lmin, lmax;
    bool logo = menu_theme::draw_logo_pixel_perfect(fg, ImVec2(lx, ly), cwid, lh, logo_tint, &lmin, &lmax);
    if (!logo) {
        const menu_theme::Image art = menu_theme::image(menu_theme::Art::Logo);
        if (art.valid && art.size.x > 0 && art.size.y > 0) {
            const float lw = std::min(lh * art.size.x / art.size.y, cwid);
            lmin = ImVec2(nearest(lx - lw / 2), ly);
            lmax = ImVec2(lmin.x + lw, ly + lw * art.size.y / art.size.x);
            menu_theme::draw_image(fg, art, lmin, lmax, logo_tint);
            logo = true;
        }
    }
    // The lower edge of whatever was drawn. The rule and the entries are placed from it, so they
    // move with the logo while it drops.
    float next_y = 0;
    if (logo) {
        ui_layout::item("body", "logo", ImRect(lmin, lmax), 0, 0, 'I');
        next_y = lmax.y;
    } else {
        // Without the game's art its name is written in its place.
        next_y = top + ui_layout::heading(fg, "body", "name", lx, top, "Tolvane Ashkeep", nearest(46 * s), cwid).y;
    }
    return next_y;
}

// The title screen: a dark column at the left under the embers, the game's
// logo (or name) over a warm glow, a gold rule, the entries gliding in one
// after another with a gem and a bar at the selection (disabled entries
// grey, Quick Join alive), their details, the status line and the prompts.
void FrontEndPages::draw_title(float s, std::vector<Rect>& rows, bool interactive) {
    front_end::Model& m = model_;
    const ImVec2 size = display_size();
    const float w = size.x, h = size.y;
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ui::Palette& pal = menu_theme::palette();
    ImFont* title_font = menu_theme::title_font();
    const double t_now = now();

    // The shade is solid up to 15 % of the width, half as strong at 30 % and gone at 54 %: 192,
    // 384 and 691 pixels at 1280. Neighbouring strips share the colour at their common edge, so no
    // seam shows.
    const float w30 = nearest(0.3f * w), w54 = nearest(0.54f * w);
    const ImU32 shade = IM_COL32(5, 3, 4, 232), half = IM_COL32(5, 3, 4, 150), clear = IM_COL32(5, 3, 4, 0);
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(w30 / 2, h), shade);
    bg->AddRectFilledMultiColor(ImVec2(w30 / 2, 0), ImVec2(w30, h), shade, half, half, shade);
    bg->AddRectFilledMultiColor(ImVec2(w30, 0), ImVec2(w54, h), half, clear, clear, half);
    bg->AddRectFilledMultiColor(ImVec2(0, 0.78f * h), size, clear, clear, IM_COL32(0, 0, 0, 150),
                                IM_COL32(0, 0, 0, 150));
    menu_theme::atmosphere(bg, size, float(t_now), 0.85f);

    const float mx = std::max(0.05f * w, 16.0f), my = std::max(0.045f * h, 12.0f);
    const float cl = nearest(mx + 0.02f * w), cwid = nearest(std::min(0.38f * w, 620 * s));
    const float top = nearest(my + 0.04f * h), lh = nearest(0.3f * h);
    // The logo drops 10 s into place over 0.6 s of the title's timeline,
    // over a warm glow that flashes at 0.35 s and then breathes.
    const double T = (t_now - m.entered_at()) / std::max(m.slowmo(), 1e-6);
    // The same curve as in draw_title_logo, so the rule fades in together with the logo.
    const double intro = 1 - std::pow(1 - std::clamp(T / 0.6, 0.0, 1.0), 3);
    const float next_y = draw_title_logo(fg, s, nearest(cl + cwid / 2), top, cwid, lh, T, t_now);
    // The rule grows out from the centre from 0.3 s to 0.85 s.
    const double q = std::clamp((T - 0.3) / 0.55, 0.0, 1.0);
    const float grow = float(1 - std::pow(1 - q, 3));
    const float ry = next_y + nearest(30 * s);
    const float mid = cl + cwid / 2;
    if (grow > 0)
        menu_theme::rule(fg, mid - grow * cwid / 2, mid + grow * cwid / 2, ry, ui::fade(pal.accent, 0.55f * float(intro)));

    const std::vector<Item> list = m.items();
    const float n = float(list.size());
    const float lt = ry + nearest(26 * s);
    const float ft = h - my - 40 * s;
    const float rmax = nearest(52 * s);
    // Rows shrink when the list would reach the footer: six entries in 240 pixels get 40 each
    // instead of 52, and the type shrinks with them from 33 to 25. The empty list is handled apart
    // because n would be 0.
    const float rh = list.empty() ? rmax : std::min(rmax, std::floor(std::max(ft - lt - nearest(12 * s), 1.0f) / n));
    const float fs = nearest(33 * s * std::min(rh / std::max(rmax, 1.0f), 1.0f));
    const float x0 = cl + nearest(40 * s);
    float widest = 0;
    for (const Item& item : list) {
        float iw = ui::text_size(title_font, fs, 1e9f, 0.0f, item.label.c_str()).x;
        if (!item.detail.empty()) iw += nearest(14 * s) + ui::text_size(item.detail.c_str(), ui::Font::Label, 15).x;
        widest = std::max(widest, iw);
    }
    // One width for all rows, from the widest label with its detail and capped at the column, so
    // the focus bar keeps its size while it travels.
    const float fw = std::min(cwid, nearest(56 * s) + widest + nearest(40 * s));
    if (interactive) ease_selection();
    const float status_gap = m.status.empty() ? 0 : nearest(30 * s);
    ui_layout::region("body", ImRect(cl - nearest(8 * s), my, cl + cwid + nearest(8 * s), lt + n * rh + status_gap));
    const float sp = m.selection_pos;
    ui_layout::focus_bar(fg, ImRect(cl, lt + rh * sp + nearest(5 * s), cl + fw, lt + rh * sp + rh - nearest(5 * s)), s,
                         1);

    // Open games arm a Quick Join burst, at most one every 45 s.
    if (interactive) {
        // games_seen holds the state of the previous frame, so a burst needs a change from no
        // games to some. A change within 45 s of the last burst is passed over, and games left
        // open do not start another.
        const bool open = m.presence.known && m.presence.games != 0;
        if (open && !m.games_seen && t_now - m.games_since >= 45) m.games_since = t_now;
        m.games_seen = open;
    }
    // After a change of selection the label moves 8 units to the right within 0.18 s. It uses
    // ui_time(), the clock selected_at() is compared with.
    const double nudge_k = std::clamp((ui_time() - m.selected_at()) / 0.18, 0.0, 1.0);
    const float nudge = nearest((1 - std::pow(1 - nudge_k, 3)) * 8 * s);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Item& item = list[i];
        const bool selected = int(i) == m.selected();
        const bool quick = item.enabled && item.action == front_end::Action::quick_join;
        const float rt = lt + float(i) * rh;
        // An entry starts 0.055 s after the one above it: the fourth at 0.12 + 3 * 0.055 = 0.285
        // s, gliding for 0.42 s. ri is its opacity and also brings it in from 36 units to the
        // left.
        const float ri =
            float(1 - std::pow(1 - std::clamp((T - 0.12 - 0.055 * double(i)) / 0.42, 0.0, 1.0), 3));
        const float dx = nearest(s * (1 - ri) * -36);
        // The rectangle leaves out the glide, so the area for the pointer is in its final column
        // from the start.
        rows.push_back(Rect{cl, rt, cl + fw, rt + rh});
        const ImVec2 ts = ui::text_size(title_font, fs, 1e9f, 0.0f, item.label.c_str());
        const float x = x0 + dx + (selected ? nudge : 0), y = nearest(rt + (rh - ts.y) / 2);
        const ImVec2 gem_at(cl + nearest(20 * s) + dx, rt + rh / 2);
        ImU32 colour = 0;
        bool gradient = false;
        ImU32 g0 = 0, g1 = 0;
        // The order matters: a selected Quick Join takes the look of the selection, and the
        // pulsing one applies only while another entry is selected. Disabled entries stay grey,
        // with a grey gem when selected.
        if (item.enabled && selected) {
            menu_theme::gem(fg, gem_at, nearest(6 * s), ui::fade(pal.accent, ri));
            colour = IM_COL32(255, 255, 255, alpha_byte(ri));
            gradient = true, g0 = IM_COL32(255, 238, 190, 255), g1 = IM_COL32(226, 160, 62, 255);
        } else if (quick) {
            // Pulses between 0.84 and 1 and scales gem, glow and label alike.
            const float p = float(0.84 + 0.16 * (0.5 + 0.5 * std::sin(3 * t_now)));
            fg->AddCircleFilled(gem_at, nearest(8.5 * s), ui::fade(pal.accent, 0.22f * p * ri));
            menu_theme::gem(fg, gem_at, nearest(4.5 * s), ui::fade(pal.accent, 0.85f * p * ri));
            colour = IM_COL32(255, 255, 255, alpha_byte(0.94 * p * ri));
            gradient = true, g0 = IM_COL32(255, 236, 178, 255), g1 = IM_COL32(220, 154, 54, 255);
        } else if (item.enabled) {
            colour = IM_COL32(222, 208, 186, alpha_byte(0.78 * ri));
        } else if (selected) {
            menu_theme::gem(fg, gem_at, nearest(6 * s), IM_COL32(150, 144, 136, alpha_byte(0.6 * ri)));
            colour = IM_COL32(150, 144, 136, alpha_byte(0.72 * ri));
        } else {
            colour = IM_COL32(150, 144, 136, alpha_byte(0.46 * ri));
        }
        const int before = fg->VtxBuffer.Size;
        ui_layout::title(fg, "body", "item:" + item.label, ImVec2(x, y), item.label.c_str(), fs, colour,
                         cwid - (x - cl));
        if (gradient) {
            const int added = fg->VtxBuffer.Size - before;
            ImGui::ShadeVertsLinearColorGradientKeepAlpha(fg, before + added / 2, fg->VtxBuffer.Size,
                                                          ImVec2(x, y + 0.2f * ts.y), ImVec2(x, y + 0.95f * ts.y), g0,
                                                          g1);
        }
        // Runs for the selected state too, and after the label, so the light lies on top of the
        // letters.
        if (quick) quick_join_effects(fg, ImVec2(x, y), ts, s, t_now, ri);
        if (!item.detail.empty()) {
            const float dxl = x + ts.x + nearest(14 * s);
            const float room = (cl + cwid) - dxl - nearest(10 * s);
            const ImVec2 ds = ui::text_size(item.detail.c_str(), ui::Font::Label, 15);
            // A detail is left out when no more than half of it would fit: one 100 wide needs more
            // than 50 pixels.
            if (room > ds.x / 2)
                ui_layout::text(fg, "body", "detail:" + item.label,
                                ImVec2(dxl, nearest(rt + (rh - ds.y) / 2 + 0.08f * ts.y)), item.detail,
                                ui::Font::Label, 15, ui::fade(selected ? pal.accent : pal.text_faint, ri), room);
        }
    }
    if (!m.status.empty())
        ui_layout::text(fg, "body", "detail", ImVec2(x0, lt + n * rh + nearest(8 * s)), m.status, ui::Font::Body, 14,
                        pal.text_dim, cwid - nearest(40 * s));
    ui_layout::region("footer", ImRect(cl, ft, cl + cwid, h - my));
    ui_layout::Device device = ui_layout::device_of_last_input();
    ui_layout::forced_device(device);
    const std::vector<ui_layout::Prompt> prompts = {{0, -1, "Enter", nullptr, "Select"}, {1, -1, "Esc", nullptr, "Exit"}};
    const float ph = nearest(22 * s);
    // The prompts start in line with the labels and are centred in the footer's height.
    ui_layout::prompts(fg, ImVec2(x0, ft + nearest((h - my - ft - ph) / 2)), ph, cl + cwid - x0, prompts, device, false,
                       nullptr);
}

namespace {

// Slightly less than pi, so the sine of kPi times a share below 1 does not turn negative and the
// alphas made from it stay in range.
constexpr double kPi = 3.14159;

// A light band sweeping across a label, clipped to its box.
void shimmer(ImDrawList* fg, ImVec2 p, ImVec2 ts, float s, double k, float band, int alpha, int r, int g, int b) {
    fg->PushClipRect(ImVec2(p.x - 4 * s, p.y), ImVec2(p.x + ts.x + 4 * s, p.y + ts.y), true);
    // As k goes from 0 to 1, the band's centre runs from one text height before the label to one
    // after it: for a label 200 wide and 30 high, from -30 to 230. It thus enters and leaves
    // outside the clip.
    const float bx = float(p.x - ts.y + k * (ts.x + 2 * ts.y));
    // Two strips meet at bx, the first rising to full alpha and the second falling from it, which
    // gives a band with soft edges.
    fg->AddRectFilledMultiColor(ImVec2(bx - band, p.y), ImVec2(bx, p.y + ts.y), IM_COL32(r, g, b, 0),
                                IM_COL32(r, g, b, alpha), IM_COL32(r, g, b, alpha), IM_COL32(r, g, b, 0));
    fg->AddRectFilledMultiColor(ImVec2(bx, p.y), ImVec2(bx + band, p.y + ts.y), IM_COL32(r, g, b, alpha),
                                IM_COL32(r, g, b, 0), IM_COL32(r, g, b, 0), IM_COL32(r, g, b, alpha));
    fg->PopClipRect();
}

// A glow of radius glow_r and a four-pointed star of size z at c.
void sparkle(ImDrawList* fg, ImVec2 c, float z, float glow_r, ImU32 glow, ImU32 star) {
    fg->AddCircleFilled(c, glow_r, glow);
    // Half the star's waist, at least a pixel so that small stars do not vanish. Two crossed
    // diamonds make the four points.
    const float t = std::max(0.22f * z, 1.0f);
    fg->AddQuadFilled(ImVec2(c.x, c.y - z), ImVec2(c.x + t, c.y), ImVec2(c.x, c.y + z), ImVec2(c.x - t, c.y), star);
    fg->AddQuadFilled(ImVec2(c.x - z, c.y), ImVec2(c.x, c.y - t), ImVec2(c.x + z, c.y), ImVec2(c.x, c.y + t), star);
}

}  // namespace

// The Quick Join entry's life while it can be chosen: a shimmer every 3.8 s,
// six sparkles coming and going around its label, and a brighter burst
// when open games appear.
void FrontEndPages::quick_join_effects(ImDrawList* fg, ImVec2 p, ImVec2 ts, float s, double t, float ri) {
    const front_end::Model& m = model_;
    // Time within the 3.8 s cycle; the sweep fills the first 1.1 s and the rest is a pause. Its
    // alpha follows half a sine wave, so it neither pops in nor out.
    const double c = std::fmod(t, 3.8);
    if (c < 1.1) {
        const double k = c / 1.1;
        shimmer(fg, p, ts, s, k, std::max(0.42f * ts.y, 5.0f), int(ri * 0.36 * std::sin(kPi * k) * 255), 255, 244, 204);
    }
    // Place across and down the label as shares of its size, then a shift in seconds. Values below
    // 0 or above 1 lie just outside the letters, and the differing shifts keep the sparkles from
    // blinking together.
    static const float ambient[6][3] = {{0.02f, 0.14f, 0.0f},  {0.26f, -0.16f, 0.45f}, {0.52f, 1.02f, 0.95f},
                                        {0.76f, 0.04f, 1.4f},  {0.98f, 0.68f, 1.85f},  {0.18f, 0.90f, 2.2f}};
    for (const auto& a : ambient) {
        // A sparkle lives for the first 48 % of its 2.6 s cycle, about 1.25 s, growing from 3 to
        // 7.2 units and back.
        const double f = std::fmod(t + a[2], 2.6) / 2.6;
        if (f >= 0.48) continue;
        const double g = std::sin(kPi * f / 0.48);
        const float z = nearest(s * (4.2 * g + 3));
        sparkle(fg, ImVec2(p.x + a[0] * ts.x, p.y + a[1] * ts.y), z, 0.85f * z, IM_COL32(255, 204, 108, int(ri * 65 * g)),
                IM_COL32(255, 242, 196, int(ri * 215 * g)));
    }
    // The burst's age as a share of its 1.1 s. games_since is set in draw_title just before this
    // runs in the same frame, so the burst begins at 0 at once; a start still ahead or a finished
    // burst draws nothing.
    const double b = (t - m.games_since) / 1.1;
    if (b < 0 || b >= 1) return;
    if (b < 0.6) {
        const double k = b / 0.6;
        shimmer(fg, p, ts, s, k, std::max(0.45f * ts.y, 6.0f), int(ri * 0.55 * std::sin(kPi * k) * 255), 255, 246, 214);
    }
    // Here the third number is a delay as a share of the burst. A sparkle lasts 0.45 of it, so the
    // latest ends at 0.5 + 0.45 = 0.95; a longer delay than 0.55 would be cut off.
    static const float burst[6][3] = {{0.04f, 0.10f, 0.0f},  {0.30f, -0.18f, 0.12f}, {0.55f, 1.05f, 0.22f},
                                      {0.78f, 0.05f, 0.30f}, {0.98f, 0.70f, 0.42f},  {0.18f, 0.92f, 0.5f}};
    for (const auto& a : burst) {
        const double f = (b - a[2]) / 0.45;
        if (f <= 0 || f >= 1) continue;
        const double g = std::sin(kPi * f);
        const float z = nearest(s * (5 * g + 4));
        sparkle(fg, ImVec2(p.x + a[0] * ts.x, p.y + a[1] * ts.y), z, 0.75f * z, IM_COL32(255, 200, 110, int(ri * 70 * g)),
                IM_COL32(255, 240, 196, int(ri * 235 * g)));
    }
}

// The title's margins and footer.

// The presence pill at the right of the title's footer: a dot (green and
// pulsing while games are open) and the presence line; it fades in while
// the online service is known and out, with its last text, when it is not.
void FrontEndPages::draw_presence(float s, bool interactive) {
    front_end::Model& m = model_;
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    // A full fade takes 0.35 s. A leaving title keeps the level it had, since draw_screen already
    // fades the whole screen.
    if (interactive)
        m.presence_fade = std::clamp(m.presence_fade + (m.presence.known ? 1.0f : -1.0f) * dt / 0.35f, 0.0f, 1.0f);
    // Text and colour state are stored only while the service is known, so the pill can fade out
    // with what it showed last.
    if (m.presence.known) {
        m.presence_text = front_end::online_presence_text(m.presence);
        m.presence_games = m.presence.games > 0;
    }
    if (m.presence_fade <= 0 || m.presence_text.empty()) return;
    const float fade = m.presence_fade;
    const ui::Palette& pal = menu_theme::palette();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const TitleFrame f = title_frame(s);
    const float ph = nearest(26 * s), dr = nearest(3.5 * s), pd = nearest(12 * s), gp = nearest(8 * s);
    const ImVec2 ts = ui::text_size(m.presence_text.c_str(), ui::Font::Label, 12.5f);
    // Padding on both sides, the dot and its gap, and the text, up to 40 % of the window; beyond
    // that the text is limited to the room left inside the pill.
    const float pw = std::min(0.4f * f.w, ts.x + 2 * pd + 2 * dr + gp);
    // Centres the pill in the footer row: with a row of 40 and a pill of 26 its bottom lies 33
    // below the row's top.
    const float right = nearest(f.w - f.mx), bottom = nearest(f.ft + (ph + f.footer_h) / 2);
    const ImVec2 p0(right - pw, bottom - ph), p1(right, bottom);
    ui_layout::region("status", ImRect(p0, p1));
    fg->AddRectFilled(p0, p1, IM_COL32(10, 7, 8, int(200 * fade)), ph / 2);
    fg->AddRect(p0, p1, ui::fade(pal.accent, 0.3f * fade), ph / 2, 0, std::max(s, 1.0f));
    // Pulses between 0.55 and 1 while games are open and rests at 0.6 otherwise.
    const float u = m.presence_games ? float(0.55 + 0.45 * (0.5 + 0.5 * std::sin(3.2 * now()))) : 0.6f;
    const ImVec2 dot(p0.x + pd + dr, p0.y + ph / 2);
    if (m.presence_games) fg->AddCircleFilled(dot, 2.2f * dr, ui::fade(pal.success, 0.22f * u * fade));
    fg->AddCircleFilled(dot, dr, ui::fade(m.presence_games ? pal.success : pal.text_faint, u * fade));
    const float tx = dot.x + dr + gp;
    ui_layout::text(fg, "status", "online", ImVec2(tx, p0.y + nearest((ph - ts.y) / 2)), m.presence_text,
                    ui::Font::Label, 12.5f, ui::fade(m.presence_games ? pal.text : pal.text_dim, fade), p1.x - tx - pd);
}

// The update badge at the bottom-right corner of the title, faded out
// while the confirmation asks.
void FrontEndPages::draw_update_badge(float s, bool interactive) {
    front_end::Model& m = model_;
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    // Drawn with the confirmation as well, because the fade has to keep running there to reach 0.
    // As with the pill, a leaving title does not change it.
    if (interactive)
        m.update_fade = std::clamp(
            m.update_fade + (m.update_available && !m.confirming() ? 1.0f : -1.0f) * dt / 0.35f, 0.0f, 1.0f);
    if (m.update_fade <= 0) return;
    const float fade = m.update_fade;
    const ui::Palette& pal = menu_theme::palette();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ImVec2 size = display_size();
    const char* text = "Update available";
    const float bh = nearest(24 * s), pd = nearest(12 * s), mg = nearest(16 * s);
    const ImVec2 ts = ui::text_size(text, ui::Font::Label, 12.5f);
    // Placed from the window's corner by a margin of its own and widened to the left by its text,
    // not aligned with the title's footer.
    const ImVec2 p1(nearest(size.x - mg), nearest(size.y - mg)), p0(p1.x - ts.x - 2 * pd, p1.y - bh);
    fg->AddRectFilled(p0, p1, IM_COL32(12, 10, 16, int(170 * fade)), bh / 2);
    fg->AddRect(p0, p1, ui::fade(pal.accent, 0.35f * fade), bh / 2, 0, std::max(s, 1.0f));
    ui_layout::text(fg, "body", "update", ImVec2(p0.x + pd, p0.y + nearest((bh - ts.y) / 2)), text, ui::Font::Label,
                    12.5f, ui::fade(pal.text, fade), ts.x + 1);
}

}  // namespace qel::ui
