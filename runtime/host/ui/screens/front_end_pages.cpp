// The title and pause front end on the window: the model's world, its
// per-frame drawing and the two screens' looks.
#include "runtime/host/ui/screens/front_end_pages.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

#include "runtime/gpu/device/overlay_frame.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/screens/loading_text.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/host/ui/ui_look.h"

namespace qel::ui {
namespace {

using front_end::Item;
using front_end::Rect;
using front_end::Screen;

// Draws the title and pause screens into ImGui's background and foreground lists and links the
// front-end model to the clock, the sounds and the picture counters. Each draw call advances the
// model first, then paints the current or leaving screen, then the curtain and the loading
// caption. The screens are laid out at rest; draw_screen afterwards fades and shifts the vertices
// they appended and stores the matching rectangles in the model. The fades of the pill and the
// badge and the time of the Quick Join burst also live in the model, so they last between frames.
constexpr double kEnter = 0.22;
// Entering and leaving times in seconds, both multiplied by the model's slowmo where they are
// used.
constexpr double kLeave = 0.16;

// Halves away from zero.
float nearest(double v) { return float(std::round(v)); }
// Rounds and clamps, so a level outside 0..1 cannot spill into the neighbouring colour channels;
// 0.5 gives 127.5, which becomes 128.
int alpha_byte(double level) { return std::clamp(int(std::lround(255.0 * level)), 0, 255); }
ImU32 black(double level) { return IM_COL32(0, 0, 0, alpha_byte(level)); }
ImU32 rgb(look::Rgb c, int a = 255) { return IM_COL32(c.r, c.g, c.b, a); }

ImVec2 display_size() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    return vp != nullptr ? vp->Size : ImGui::GetIO().DisplaySize;
}

// Text drawn straight into a list in one of the kit's faces.
ImVec2 put_text(ImDrawList* list, ImFont* font, float size, ImVec2 pos, ImU32 colour, const std::string& text) {
    const ImVec2 ts = font->CalcTextSizeA(size, 1e9f, 0.0f, text.c_str());
    list->AddText(font, size, ImVec2(nearest(pos.x), nearest(pos.y)), colour, text.c_str());
    return ts;
}

// Rewrites the vertices a screen appended: alpha scaled, foreground slid.
void fade_and_slide(ImDrawList* list, int from, float alpha, float slide) {
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    // Starting at `from` leaves alone what the shared list held before. Alpha is scaled, not
    // replaced: a byte of 199 at 0.5 becomes 100, so faint entries stay fainter than the selected
    // one.
    for (int i = from; i < list->VtxBuffer.Size; ++i) {
        ImDrawVert& v = list->VtxBuffer[i];
        const auto byte = static_cast<int>((v.col >> IM_COL32_A_SHIFT) & 0xFFu);
        const auto scaled = static_cast<ImU32>(std::lround(byte * a));
        v.col = (v.col & ~IM_COL32_A_MASK) | (scaled << IM_COL32_A_SHIFT);
        v.pos.y += slide;
    }
}

}  // namespace

// PictureHold contains an atomic and cannot be copied, so hold_ refers to the caller's object,
// which must outlive this one. The model is handed this object while it is still under
// construction.
FrontEndPages::FrontEndPages(PictureHold& hold, FrontEndHooks hooks, front_end::Timing timing)
    : hold_(hold), hooks_(std::move(hooks)), model_(*this, timing), input_(model_) {}

// Seconds from the hook's clock if there is one, so a caller can drive the animations by its own
// time; otherwise from the steady clock, which does not jump when the system time is set.
double FrontEndPages::now() const {
    if (hooks_.clock) return hooks_.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

// Ids come from the same counter that ScreenTransition uses, so with a shared PictureHold no two
// requests get the same one. The first request on a fresh counter returns 1.
std::uint64_t FrontEndPages::request_hold() { return hold_.request.fetch_add(1) + 1; }
std::uint64_t FrontEndPages::hold_ready() const { return hold_.ready; }
double FrontEndPages::attract_level() const { return hooks_.attract_level ? hooks_.attract_level() : 0.0; }
// ImGui::GetTime needs a context, so without one the time reads 0.
double FrontEndPages::ui_time() const { return ImGui::GetCurrentContext() != nullptr ? ImGui::GetTime() : 0.0; }

void FrontEndPages::play(int sound) {
    if (hooks_.play) hooks_.play(sound);
}

void FrontEndPages::print(const std::string& line) {
    std::ostream& o = hooks_.out != nullptr ? *hooks_.out : std::cout;
    // std::endl flushes, so a line is not left in the buffer when the output is a pipe or a file.
    o << line << std::endl;
}

// A running transition counts as drawing even with no screen, so that the curtain can finish after
// the screen has gone.
bool FrontEndPages::drawing() const { return model_.screen() != Screen::none || model_.transition_active(); }

void FrontEndPages::draw(float ui_scale, const std::string& demo) {
    front_end::Model& m = model_;
    if (!drawing()) {
        m.frame(0);  // forgets a finished leave
        return;
    }
    // Done before frame(), so the demo is in place when the model advances.
    if (m.screen() == Screen::title && !demo.empty()) m.install_demo(demo);
    const ImVec2 size = display_size();
    // Written as a negated test so that NaN is refused as well as zero. The model is not advanced
    // on such a frame.
    if (!(size.x > 0) || !(size.y > 0)) return;
    const double t = now();
    // The step is capped at 0.1 s, so a long stall reaches the model as a short one.
    m.frame(std::min(double(ImGui::GetIO().DeltaTime), 0.1));
    menu_theme::apply();

    // Fits a layout of 860 by 760 into the window. At 1920 by 1080 and ui_scale 1 the height
    // limits it: 1080 / 760 = 1.42, and times 0.84 the title's scale is 1.19.
    const float fit = std::min(0.92f * size.x / 860.0f, size.y / 760.0f);
    const float a = std::clamp(ui_scale, 0.75f, 1.5f) * fit;
    // 0.378 is 0.45 * 0.84, so the scale does not jump at the threshold.
    const float b = a < 0.45f ? 0.378f : std::min(a, 6.0f) * 0.84f;
    const float scale = std::max(b, std::min(ui_scale, 1.0f) * 0.8f);
    const double slowmo = m.slowmo();
    const double level = m.curtain_level();
    const double attract = std::clamp(attract_level(), 0.0, 1.0);
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    ImDrawList* fg = ImGui::GetForegroundDrawList();

    if (m.screen() == Screen::title && attract > 0) bg->AddRectFilled(ImVec2(0, 0), size, black(attract));
    if (m.screen() != Screen::none) {
        // p falls from 1 to 0 and its cube makes an ease-out: halfway in, p cubed is 0.125, so the
        // screen has 0.875 of its opacity and, on the title at scale 1, is 2 pixels from its
        // place.
        const double p = 1 - std::clamp((t - m.entered_at()) / (kEnter * slowmo), 0.0, 1.0);
        const double e = 1 - p * p * p;
        const bool pause = m.screen() == Screen::pause;
        // The pause panel keeps the host's interface scale.
        const float s = pause ? ui_scale : scale;
        const float slide = nearest(p * p * p * (pause ? 12 : 16) * s);
        if ((m.screen() == Screen::title && (!m.game_ready() || m.boot_black())) || m.menu_alpha() <= 0) {
            // With no entries on screen the rectangles of an earlier frame must go, or the model
            // would keep targets that nobody can see.
            m.item_rects.clear();
            m.button_rects.clear();
        } else {
            double alpha = front_end::smoothstep(m.menu_alpha()) * e;
            // While a game starts, the title fades out by the same amount as the curtain comes up.
            if (m.screen() == Screen::title && m.starting()) alpha *= 1 - level;
            draw_screen(m.screen(), s, float(alpha), slide, true);
        }
    } else if (m.hidden_from() != Screen::none && !m.hidden_while_starting()) {
        // Reached only while a transition is active, since drawing() is false otherwise. The
        // screen fades while sinking by up to 8 * s, and the false argument keeps its rectangles
        // out of the model.
        const double x = std::clamp((t - m.hidden_at()) / (kLeave * slowmo), 0.0, 1.0);
        const double sm = front_end::smoothstep(x);
        const float s = m.hidden_from() == Screen::pause ? ui_scale : scale;
        draw_screen(m.hidden_from(), s, float(1 - sm), nearest(8 * sm * s), false);
    }

    bool held = false;
    if (level > 0) {
        if (m.exit_black()) {
            // This black goes into the foreground list, over the entries; the other curtains go
            // into the background list, under them.
            fg->AddRectFilled(ImVec2(0, 0), size, black(level));
        } else if (m.held_picture_shown()) {
            // The frozen picture zooms in slowly and dims towards 90 %.
            const double k = 1 - std::exp(-std::max(t - m.hold_started_at(), 0.0) / 1.6);
            // The same u is cut from each edge, so the zoom stays centred. After 1.6 s k is 0.632:
            // the zoom is 1.022, u about 0.011 and the grey 239 of 255. The zoom never passes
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
    // A held picture is not black, so it adds nothing to the caption.
    const double shown_level = held ? 0.0 : level;
    double caption = shown_level;
    if (m.screen() == Screen::title)
        caption = m.boot_black() || !m.game_ready() ? 1.0 : std::max(attract, shown_level);
    // On the title the caption is full until the game is ready, then follows the stronger of the
    // attract curtain and the black; elsewhere it follows the black alone.
    loading_text::draw(size, ui_scale, float(caption), 0);
}

void FrontEndPages::draw_screen(Screen screen, float scale, float alpha, float slide, bool interactive) {
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    // Both lists are shared, so the vertex counts are taken before drawing; only what is added
    // after them is faded or moved.
    const int bg_from = bg->VtxBuffer.Size, fg_from = fg->VtxBuffer.Size;
    std::vector<Rect> rows, buttons;
    if (screen == Screen::title) {
        draw_title(scale, rows, interactive);
        draw_presence(scale, interactive);
        draw_update_badge(scale, interactive);
    } else {
        draw_pause(scale, rows, buttons, interactive);
    }
    // The background is faded but not moved: sliding the full-window dim down would uncover a
    // strip at the top.
    if (alpha < 1) fade_and_slide(bg, bg_from, std::max(alpha, 0.0f), 0);
    if (alpha < 1 || slide != 0) fade_and_slide(fg, fg_from, alpha, slide);
    if (!interactive) return;
    // The slide moved vertices only, so the rectangles are shifted too and match the entries as
    // seen. Storing both lists also empties button_rects when no buttons were drawn.
    for (Rect& r : rows) r.y0 += slide, r.y1 += slide;
    for (Rect& r : buttons) r.y0 += slide, r.y1 += slide;
    model_.item_rects = std::move(rows);
    model_.button_rects = std::move(buttons);
}

// The pause screen: the game dimmed, the panel in the middle with the
// player's line, the entries, the health offer, and over it the
// confirmation of "Exit to Menu" / "Leave Party".
void FrontEndPages::draw_pause(float s, std::vector<Rect>& rows, std::vector<Rect>& buttons, bool interactive) {
    const front_end::Model& m = model_;
    const ImVec2 size = display_size();
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    bg->AddRectFilled(ImVec2(0, 0), size, IM_COL32(0, 0, 0, look::kPauseDimAlpha));
    const ImVec2 panel(look::kPausePanelWidth * s, look::kPausePanelHeight * s);
    const ImVec2 p0(nearest((size.x - panel.x) * 0.5f), nearest((size.y - panel.y) * 0.5f));
    const ImVec2 p1(p0.x + panel.x, p0.y + panel.y);
    fg->AddRectFilled(p0, p1, rgb(look::kPausePanel), 6 * s);
    fg->AddRect(p0, p1, rgb(look::kAccent), 6 * s, 0, 2 * s);

    const ui::SizedFont label = ui::sized_font(ui::Font::Label, 24);
    const ui::SizedFont body = ui::sized_font(ui::Font::Body, 19);
    // player() counts from 0, the line from 1.
    const std::string title = "Paused - player " + std::to_string(m.player() + 1);
    put_text(fg, label.font, label.pixels, ImVec2(p0.x + 24 * s, p0.y + 20 * s), IM_COL32_WHITE, title);
    const std::vector<Item> list = m.items();
    const float rh = nearest(34 * s);
    float y = nearest(p0.y + 64 * s);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const bool selected = int(i) == m.selected();
        const Rect row{p0.x + 16 * s, y, p1.x - 16 * s, y + rh};
        if (selected) fg->AddRectFilled(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1), rgb(look::kAccent, 110), 4 * s);
        const ImVec2 ts = body.font->CalcTextSizeA(body.pixels, 1e9f, 0.0f, list[i].label.c_str());
        put_text(fg, body.font, body.pixels, ImVec2(p0.x + 28 * s, y + (rh - ts.y) / 2),
                 selected ? IM_COL32_WHITE : IM_COL32(214, 208, 196, 255), list[i].label);
        // One rectangle per entry in list order, so a rectangle's index is the entry's index;
        // leaving one out would shift those after it.
        rows.push_back(row);
        y += rh;
    }
    // y now lies below the last row, so the health line moves down as the list grows.
    if (!health_line.empty())
        put_text(fg, body.font, body.pixels * 0.85f, ImVec2(p0.x + 28 * s, y + 8 * s), IM_COL32(190, 174, 150, 255),
                 health_line);

    // A leaving pause screen shows no confirmation, and `buttons` stays empty whenever the
    // question is not drawn.
    if (!m.confirming() || !interactive) return;
    // The confirmation, over the panel.
    const ImVec2 box(340 * s, 150 * s);
    const ImVec2 b0(nearest((size.x - box.x) / 2), nearest((size.y - box.y) / 2));
    const ImVec2 b1(b0.x + box.x, b0.y + box.y);
    // Drawn after the panel in the same list, so it dims the panel too, while the box that follows
    // stays bright.
    fg->AddRectFilled(ImVec2(0, 0), size, IM_COL32(0, 0, 0, 120));
    fg->AddRectFilled(b0, b1, rgb(look::kPausePanel), 6 * s);
    fg->AddRect(b0, b1, rgb(look::kAccent), 6 * s, 0, 2 * s);
    const bool party = m.party_role != 0;
    const std::string question = party ? "Leave the party?" : "Exit to the title?";
    const ImVec2 qs = label.font->CalcTextSizeA(label.pixels, 1e9f, 0.0f, question.c_str());
    put_text(fg, label.font, label.pixels, ImVec2(b0.x + (box.x - qs.x) / 2, b0.y + 22 * s), IM_COL32_WHITE, question);
    // The order is fixed: button 0 leaves, button 1 stays, and confirm_choice() is compared with
    // that index. The party role changes only the words here.
    const char* names[2] = {party ? "Leave Party" : "Exit to Menu", "Keep Playing"};
    const float bw = nearest(140 * s), bh = nearest(40 * s), gap = nearest(20 * s);
    // At scale 1 two buttons of 140 and a gap of 20 take 300 of the box's 340, leaving 20 at each
    // side.
    const float bx = nearest(b0.x + (box.x - 2 * bw - gap) / 2), by = nearest(b1.y - bh - 22 * s);
    for (unsigned i = 0; i < 2; ++i) {
        const Rect r{bx + float(i) * (bw + gap), by, bx + float(i) * (bw + gap) + bw, by + bh};
        const bool chosen = m.confirm_choice() == i;
        fg->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), chosen ? rgb(look::kAccent) : IM_COL32(40, 42, 54, 255),
                          4 * s);
        const ImVec2 ts = body.font->CalcTextSizeA(body.pixels, 1e9f, 0.0f, names[i]);
        put_text(fg, body.font, body.pixels, ImVec2(r.x0 + (bw - ts.x) / 2, r.y0 + (bh - ts.y) / 2), IM_COL32_WHITE,
                 names[i]);
        buttons.push_back(r);
    }
}

// The title screen: the game's name, a gold rule, the entries with a gem
// and a bar at the selection (disabled entries grey), the status line and
// the prompts.
void FrontEndPages::draw_title(float s, std::vector<Rect>& rows, bool interactive) {
    front_end::Model& m = model_;
    const ImVec2 size = display_size();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ui::Palette& pal = menu_theme::palette();
    ImFont* title_font = menu_theme::title_font();
    const float cx = nearest(size.x / 2);
    const float ny = nearest(0.12f * size.y);
    // The logo drops 10 s into place over 0.6 s of the title's timeline,
    // over a warm glow that flashes at 0.35 s and then breathes.
    const double T = (now() - m.entered_at()) / std::max(m.slowmo(), 1e-6);
    const double intro = 1 - std::pow(1 - std::clamp(T / 0.6, 0.0, 1.0), 3);
    const float cwid = nearest(std::min(0.38f * size.x, 620 * s));
    const float lh = nearest(0.3f * size.y);
    // The offset shrinks with the cubic ease: at T = 0.3 intro is 0.875 and the logo is 1.25 * s
    // above its place, before rounding.
    const float ly = ny + nearest((1 - intro) * -10 * s);
    // The flash climbs to 1 at T = 0.35 and then decays, falling to about a fifth after another
    // second.
    const double flash = front_end::smoothstep(std::clamp(T / 0.35, 0.0, 1.0)) * std::exp(-1.6 * std::max(T - 0.35, 0.0));
    // Once the flash has died down the alpha swings between about 2 and 10. The four discs
    // overlap, so the glow is strongest in the middle.
    const int glow = int((1 + 2.2 * flash) * (0.6 + 0.4 * std::sin(1.3 * now())) * 10 * intro);
    const float u = 0.16f * cwid;
    for (float k : {4.0f, 3.0f, 2.0f, 1.0f})
        fg->AddCircleFilled(ImVec2(cx, ly + lh / 2), k * u, IM_COL32(255, 150, 50, std::clamp(glow, 0, 255)), 48);
    const ImU32 logo_tint = IM_COL32(255, 255, 255, alpha_byte(intro));
    ImVec2 lmin, lmax;
    // There are three ways to show the name, each tried when the one before fails: the
    // pixel-perfect logo, the art scaled to fit, then plain text. Whichever is used sets next_y to
    // its lower edge, where the rule is hung.
    bool logo = menu_theme::draw_logo_pixel_perfect(fg, ImVec2(cx, ly), cwid, lh, logo_tint, &lmin, &lmax);
    if (!logo) {
        const menu_theme::Image art = menu_theme::image(menu_theme::Art::Logo);
        if (art.valid && art.size.x > 0 && art.size.y > 0) {
            // Fits the art into cwid by lh without distortion. Art of 1000 by 400 in a box of 620
            // by 300 would be 750 wide at full height, so the width is held to 620 and the height
            // becomes 248.
            const float lw = std::min(lh * art.size.x / art.size.y, cwid);
            lmin = ImVec2(nearest(cx - lw / 2), ly);
            lmax = ImVec2(lmin.x + lw, ly + lw * art.size.y / art.size.x);
            menu_theme::draw_image(fg, art, lmin, lmax, logo_tint);
            logo = true;
        }
    }
    float next_y = 0;
    if (logo) {
        ui_layout::item("body", "logo", ImRect(lmin, lmax), 0, 0, 'I');
        next_y = lmax.y;
    } else {
        // Without the game's art its name is written in its place.
        const float name_size = nearest(46 * s);
        const std::string name = "Tolvane Ashkeep";
        const ImVec2 ns = title_font->CalcTextSizeA(name_size, 1e9f, 0.0f, name.c_str());
        ui_layout::title(fg, "body", "name", ImVec2(cx - ns.x / 2, ly), name.c_str(), name_size,
                         IM_COL32(255, 226, 160, alpha_byte(intro)), 0);
        next_y = ly + ns.y;
    }
    // The rule grows out from the centre from 0.3 s to 0.85 s.
    const double q = std::clamp((T - 0.3) / 0.55, 0.0, 1.0);
    // At T = 0.575 q is 0.5 and grow 0.875, so the rule reaches 140 * s to each side of the
    // centre.
    const float grow = float(1 - std::pow(1 - q, 3));
    const float ry = nearest(next_y + 18 * s);
    if (grow > 0) menu_theme::rule(fg, cx - grow * 160 * s, cx + grow * 160 * s, ry, ui::fade(pal.accent, float(intro)));

    const std::vector<Item> list = m.items();
    const double t_now = now();
    // Open games arm a Quick Join burst, at most one every 45 s.
    if (interactive) {
        const bool open = m.presence.known && m.presence.games != 0;
        // The burst starts on the change from no open games to some. If that comes within 45 s of
        // the last burst it passes unused, because games_seen is set regardless; the next one
        // needs the games to go and come back. A leaving title leaves this state as it was.
        if (open && !m.games_seen && t_now - m.games_since >= 45) m.games_since = t_now;
        m.games_seen = open;
    }
    const float lt = nearest(ry + 26 * s);
    const float ft = size.y - 48 * s;
    const float rmax = nearest(52 * s);
    // Rows shrink to fit between the rule and the footer; an empty list takes the full height,
    // which avoids dividing by zero. At scale 1 with 312 pixels free and 8 entries, (312 - 12) / 8
    // = 37.5 is floored to 37.
    const float rh = list.empty() ? rmax
                                  : std::min(rmax, std::floor(std::max(ft - lt - nearest(12 * s), 1.0f) /
                                                              float(list.size())));
    // The label shrinks with its row: at 37 of 52, a size of 33 becomes 23.
    const float fs = nearest(33 * s * std::min(rh / std::max(rmax, 1.0f), 1.0f));
    const float width = std::min(size.x - 32 * s, nearest(420 * s));
    const float cl = nearest(cx - width / 2);
    const float x0 = cl + nearest(40 * s);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Item& item = list[i];
        const bool selected = int(i) == m.selected();
        const float rt = lt + float(i) * rh;
        const Rect row{cl, rt, cl + width, rt + rh};
        if (selected) ui_layout::focus_bar(fg, ImRect(cl, rt + nearest(5 * s), cl + width, rt + rh - nearest(5 * s)), s, 1);
        const ImU32 colour = !item.enabled ? IM_COL32(150, 144, 136, selected ? 184 : 118)
                             : selected    ? IM_COL32_WHITE
                                           : IM_COL32(222, 208, 186, 199);
        if (selected)
            menu_theme::gem(fg, ImVec2(cl + nearest(20 * s), rt + rh / 2), nearest(6 * s),
                            item.enabled ? pal.accent : IM_COL32(150, 144, 136, 153));
        const ImVec2 ts = title_font->CalcTextSizeA(fs, 1e9f, 0.0f, item.label.c_str());
        ui_layout::title(fg, "body", "item:" + item.label, ImVec2(x0, rt + (rh - ts.y) / 2), item.label.c_str(), fs,
                         colour, 0);
        // Drawn after the label, so the light and the sparkles lie over its letters.
        if (item.enabled && item.action == front_end::Action::quick_join)
            quick_join_effects(fg, ImVec2(x0, nearest(rt + (rh - ts.y) / 2)), ts, s, t_now, 1.0f);
        if (!item.detail.empty()) {
            const ui::SizedFont lf = ui::sized_font(ui::Font::Label, 15);
            ui_layout::text(fg, "body", "detail:" + item.label,
                            ImVec2(x0 + ts.x + nearest(14 * s), rt + (rh - lf.pixels) / 2), item.detail,
                            ui::Font::Label, 15, selected ? pal.accent : pal.text_faint, 0);
        }
        // Stored at the resting place; draw_screen adds the slide.
        rows.push_back(row);
    }
    if (!m.status.empty())
        ui_layout::text(fg, "body", "detail", ImVec2(x0, lt + float(list.size()) * rh + nearest(8 * s)), m.status,
                        ui::Font::Body, 14, pal.text_dim, 0);
    const float status_gap = m.status.empty() ? 0 : nearest(30 * s);
    ui_layout::region("body", ImRect(cl, ny, cl + width, lt + float(list.size()) * rh + status_gap));
    ui_layout::region("footer", ImRect(cl, ft, cl + width, size.y));
    ui_layout::Device device = ui_layout::device_of_last_input();
    ui_layout::forced_device(device);
    const std::vector<ui_layout::Prompt> prompts = {{0, -1, "Enter", nullptr, "Select"}, {1, -1, "Esc", nullptr, "Exit"}};
    const float ph = nearest(22 * s);
    ui_layout::prompts(fg, ImVec2(x0, nearest(ft + (48 * s - ph) / 2)), ph, cl + width - x0, prompts, device, false,
                       nullptr);
}

namespace {

// Slightly below pi, so sin(kPi * k) does not drop below 0 for k from 0 to 1, nor do the alphas
// made from it.
constexpr double kPi = 3.14159;

// A light band sweeping across a label, clipped to its box.
void shimmer(ImDrawList* fg, ImVec2 p, ImVec2 ts, float s, double k, float band, int alpha, int r, int g, int b) {
    fg->PushClipRect(ImVec2(p.x - 4 * s, p.y), ImVec2(p.x + ts.x + 4 * s, p.y + ts.y), true);
    // The band's centre runs from one text height left of the label to one past its right end: for
    // a label 100 wide and 20 high, from -20 to 120. Two gradients meet there, each fading
    // outwards.
    const float bx = float(p.x - ts.y + k * (ts.x + 2 * ts.y));
    fg->AddRectFilledMultiColor(ImVec2(bx - band, p.y), ImVec2(bx, p.y + ts.y), IM_COL32(r, g, b, 0),
                                IM_COL32(r, g, b, alpha), IM_COL32(r, g, b, alpha), IM_COL32(r, g, b, 0));
    fg->AddRectFilledMultiColor(ImVec2(bx, p.y), ImVec2(bx + band, p.y + ts.y), IM_COL32(r, g, b, alpha),
                                IM_COL32(r, g, b, 0), IM_COL32(r, g, b, 0), IM_COL32(r, g, b, alpha));
    fg->PopClipRect();
}

// A glow of radius glow_r and a four-pointed star of size z at c.
void sparkle(ImDrawList* fg, ImVec2 c, float z, float glow_r, ImU32 glow, ImU32 star) {
    fg->AddCircleFilled(c, glow_r, glow);
    // Half the thickness of each diamond at its middle, at least 1 pixel so that small stars keep
    // a body.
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
    const double c = std::fmod(t, 3.8);
    if (c < 1.1) {
        // k crosses 0..1 in the first 1.1 s of every 3.8 s; with ri at 1 the sine takes the band's
        // alpha from 0 up to 91 and back.
        const double k = c / 1.1;
        shimmer(fg, p, ts, s, k, std::max(0.42f * ts.y, 5.0f), int(ri * 0.36 * std::sin(kPi * k) * 255), 255, 244, 204);
    }
    // Each row holds x and y as fractions of the label's size and a time offset in seconds. A
    // negative y sits above the label, and the offsets keep the sparkles out of step.
    static const float ambient[6][3] = {{0.02f, 0.14f, 0.0f},  {0.26f, -0.16f, 0.45f}, {0.52f, 1.02f, 0.95f},
                                        {0.76f, 0.04f, 1.4f},  {0.98f, 0.68f, 1.85f},  {0.18f, 0.90f, 2.2f}};
    for (const auto& a : ambient) {
        // A sparkle repeats every 2.6 s and shows for the first 48 % of that, about 1.25 s,
        // growing and shrinking along a half sine.
        const double f = std::fmod(t + a[2], 2.6) / 2.6;
        if (f >= 0.48) continue;
        const double g = std::sin(kPi * f / 0.48);
        const float z = nearest(s * (4.2 * g + 3));
        sparkle(fg, ImVec2(p.x + a[0] * ts.x, p.y + a[1] * ts.y), z, 0.85f * z, IM_COL32(255, 204, 108, int(ri * 65 * g)),
                IM_COL32(255, 242, 196, int(ri * 215 * g)));
    }
    // Fraction of the 1.1 s burst passed since games_since, which draw_title sets; outside 0..1
    // there is no burst.
    const double b = (t - m.games_since) / 1.1;
    if (b < 0 || b >= 1) return;
    if (b < 0.6) {
        const double k = b / 0.6;
        shimmer(fg, p, ts, s, k, std::max(0.45f * ts.y, 6.0f), int(ri * 0.55 * std::sin(kPi * k) * 255), 255, 246, 214);
    }
    // The third value is here a delay in units of b, not seconds. The latest, 0.5, plus a life of
    // 0.45 ends at 0.95, inside the burst; a delay above 0.55 would be cut off.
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
struct TitleFrame {
    // mx and my are the margins, ft the footer's top edge and footer_h its height.
    float w, h, mx, my, ft, footer_h;
};
TitleFrame title_frame(float s) {
    const ImVec2 size = display_size();
    // At 1920 by 1080 and s = 1, mx is 96, my 48.6 and ft 991.4. draw_title works out its own ft,
    // so a change here moves the presence pill but not the prompts.
    const float mx = std::max(0.05f * size.x, 16.0f), my = std::max(0.045f * size.y, 12.0f);
    const float ft = size.y - my - 40 * s;
    return {size.x, size.y, mx, my, ft, size.y - my - ft};
}

// The presence pill at the right of the title's footer: a dot (green and
// pulsing while games are open) and the presence line; it fades in while
// the online service is known and out, with its last text, when it is not.
void FrontEndPages::draw_presence(float s, bool interactive) {
    front_end::Model& m = model_;
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    // A full fade takes 0.35 s either way. Only the interactive pass moves it, so on a leaving
    // title the pill keeps its level and fades with the screen.
    if (interactive)
        m.presence_fade = std::clamp(m.presence_fade + (m.presence.known ? 1.0f : -1.0f) * dt / 0.35f, 0.0f, 1.0f);
    // Text and open state are copied only while known, because the pill still needs the last ones
    // as it fades out.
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
    // Padding, the dot's diameter and the gap are added around the text, and the pill is held to
    // 40 % of the window.
    const float pw = std::min(0.4f * f.w, ts.x + 2 * pd + 2 * dr + gp);
    // Centres the pill in the footer: with ft 991.4, ph 26 and footer_h 40 the bottom edge is
    // 1024.4, rounded to 1024.
    const float right = nearest(f.w - f.mx), bottom = nearest(f.ft + (ph + f.footer_h) / 2);
    const ImVec2 p0(right - pw, bottom - ph), p1(right, bottom);
    ui_layout::region("status", ImRect(p0, p1));
    fg->AddRectFilled(p0, p1, IM_COL32(10, 7, 8, int(200 * fade)), ph / 2);
    fg->AddRect(p0, p1, ui::fade(pal.accent, 0.3f * fade), ph / 2, 0, std::max(s, 1.0f));
    // With open games the dot's strength swings between 0.55 and 1; otherwise it is a steady 0.6.
    const float u = m.presence_games ? float(0.55 + 0.45 * (0.5 + 0.5 * std::sin(3.2 * now()))) : 0.6f;
    const ImVec2 dot(p0.x + pd + dr, p0.y + ph / 2);
    if (m.presence_games) fg->AddCircleFilled(dot, 2.2f * dr, ui::fade(pal.success, 0.22f * u * fade));
    fg->AddCircleFilled(dot, dr, ui::fade(m.presence_games ? pal.success : pal.text_faint, u * fade));
    const float tx = dot.x + dr + gp;
    // The last argument is the room left before the right padding, which is less than the text
    // needs once the 40 % limit applies.
    ui_layout::text(fg, "status", "online", ImVec2(tx, p0.y + nearest((ph - ts.y) / 2)), m.presence_text,
                    ui::Font::Label, 12.5f, ui::fade(m.presence_games ? pal.text : pal.text_dim, fade), p1.x - tx - pd);
}

// The update badge at the bottom-right corner of the title, faded out
// while the confirmation asks.
void FrontEndPages::draw_update_badge(float s, bool interactive) {
    front_end::Model& m = model_;
    const float dt = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    // confirming() only reverses the direction of the 0.35 s fade, so the badge comes back by
    // itself when the question is closed.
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
    // Built from the bottom-right corner inwards, so a longer text grows to the left and the
    // margin stays 16 * s.
    const ImVec2 p1(nearest(size.x - mg), nearest(size.y - mg)), p0(p1.x - ts.x - 2 * pd, p1.y - bh);
    fg->AddRectFilled(p0, p1, IM_COL32(12, 10, 16, int(170 * fade)), bh / 2);
    fg->AddRect(p0, p1, ui::fade(pal.accent, 0.35f * fade), bh / 2, 0, std::max(s, 1.0f));
    ui_layout::text(fg, "body", "update", ImVec2(p0.x + pd, p0.y + nearest((bh - ts.y) / 2)), text, ui::Font::Label,
                    12.5f, ui::fade(pal.text, fade), ts.x + 1);
}

}  // namespace qel::ui
