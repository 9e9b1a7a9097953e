// The select screen's prompts and hero plates.
#include "runtime/host/ui/heroes/select_art.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "runtime/heroes/code_char_art.h"
#include "runtime/host/ui/held_texture.h"
#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"
#include "runtime/profile/heroes.h"

namespace qel::hero_overlay {
namespace {

constexpr float kColumns[4] = {0, 112, 288, 400};  // game pixels; each column 112 wide
constexpr ui::Colour kInk = 0xFFCCE4F0u, kShade = 0xC8000000u, kPewter = 0xFFA08E96u;

float rnd(float v) { return std::round(v); }

// Swaps red and blue, because ImGui's packed colours hold red in the lowest byte: 0x112233 becomes
// 0xFF332211.
ui::Colour opaque(std::uint32_t rgb) { return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); }

// 0xBBGGRR with an alpha.
ui::Colour with_alpha(std::uint32_t bgr, float a) { return bgr | std::uint32_t(std::clamp(a, 0.0f, 255.0f)) << 24; }

float width_of(const ui::SizedFont& f, const std::string& text) {
    return f.font->CalcTextSizeA(f.pixels, FLT_MAX, 0.0f, text.c_str()).x;
}

// The shade goes in first so that the ink covers it where the two overlap.
void shadowed(ImDrawList* list, const ui::SizedFont& f, ImVec2 at, float off, ui::Colour shade, ui::Colour ink,
              const std::string& text) {
    ui::draw_text(list, f.font, f.pixels, ImVec2(at.x + off, at.y + off), shade, text.c_str());
    ui::draw_text(list, f.font, f.pixels, at, ink, text.c_str());
}

ui::HeldTexture& plate_texture() {
    // process-wide: kept across the frames of the one interface the process draws
    static ui::HeldTexture plate;
    // Empty pixels mark the first call; later calls skip the fill. Texture and picture must have
    // the same dimensions, since pixel i reads bytes 2i and 2i + 1.
    if (plate.pixels.empty()) {
        const std::vector<std::uint8_t>& ga = slot_plate();
        plate.make(kSlotPlateWidth, kSlotPlateHeight);
        for (std::size_t i = 0; i < plate.pixels.size(); ++i) {
            const std::uint32_t g = ga[2 * i], a = ga[2 * i + 1];
            // Grey is repeated in all three colour bytes: grey 40 with alpha 240 gives 0xF0282828.
            plate.pixels[i] = g | g << 8 | g << 16 | a << 24;
        }
    }
    plate.flush();
    return plate;
}

// Fills `out` and draws text and arrows even when the plate texture is not available; just the
// image behind the text is left out then.
void slot_prompts(ImDrawList* list, const SelectFrame& f, int k, int style, std::pair<std::string, std::string>& out) {
    const auto [left_label, right_label] = shoulder_labels(style);
    out = {left_label, right_label};
    const float t = f.t;
    // Half a column, 56, leads to its centre: player 1 sits at 168 game pixels, which is 336
    // screen pixels from x0 when t is 2. Columns 1 and 2 are separated by a gap of 64, so the
    // centre cannot be computed as k * 112.
    const float cx = f.x0 + (kColumns[k] + 56) * t, cy = f.y0 + 38.5f * t;
    const ui::Colour C = opaque(hero_roster::player_colour(k));
    const float pf = rnd(10.7f * t);
    // The lower limit of one pixel keeps the shadow, the doubled stroke and the outline visible at
    // small scales, where rounding would give 0.
    const float so = std::max(rnd(0.07f * pf), 1.0f), bo = std::max(rnd(0.33f * t), 1.0f), ow = std::max(0.65f * t, 1.0f);
    const ui::SizedFont font = ui::sized_font(ui::font(ui::Font::Label), pf);
    const ImTextureID plate = plate_texture().drawable();
    // d mirrors the whole prompt about cx: -1 draws the left side, +1 the right.
    for (const float d : {-1.0f, 1.0f}) {
        const std::string label = d < 0 ? left_label : right_label;
        const float px = cx + 30.5f * t * d;
        if (plate != nullptr)
            list->AddImage(plate, ImVec2(px - 13 * t, cy - 6.9f * t), ImVec2(px + 13 * t, cy + 6.9f * t), ImVec2(0, 0),
                           ImVec2(1, 1), 0xFFFFFFFFu);
        const float w = width_of(font, label);
        // Centres the label on the ink of its first letter instead of on the line box, which also
        // has room for descenders. Glyph bounds are in the font's own size, hence k_px: bounds 4
        // to 24 at size 32, drawn at 16, give a middle of 7.
        const ImFontGlyph* g = font.font->FindGlyph(ImWchar(static_cast<unsigned char>(label[0])));
        const float k_px = font.pixels / font.font->FontSize;
        const float mid = g != nullptr ? (g->Y0 + g->Y1) * k_px / 2 : font.pixels / 2;
        const ImVec2 at(rnd(px - w / 2), rnd(cy - mid));
        ui::draw_text(list, font.font, font.pixels, ImVec2(at.x + so, at.y + so), kShade, label.c_str());
        ui::draw_text(list, font.font, font.pixels, at, kInk, label.c_str());
        // A second copy shifted right by bo thickens the strokes into a bold look.
        ui::draw_text(list, font.font, font.pixels, ImVec2(at.x + bo, at.y), kInk, label.c_str());
        const float q = cx + 12.3f * t * d;
        // The arrowhead points away from the centre. Its tip is 15.6 game pixels out and the
        // plate's inner edge 17.5, so 1.9 remain between them; widening either one uses up that
        // gap.
        const ImVec2 tip(q + 3.3f * t * d, cy), top(q - 2.8f * t * d, cy - 3.4f * t), notch(q - 1.5f * t * d, cy),
            bottom(q - 2.8f * t * d, cy + 3.4f * t);
        // The notch makes the shape concave, so it is filled as two triangles sharing the edge
        // from tip to notch, the upper one mixed with light ink and the lower one with a dark
        // tone.
        list->AddTriangleFilled(tip, top, notch, ui::mix(C, kInk, 0.36f));
        list->AddTriangleFilled(tip, notch, bottom, ui::mix(C, 0xFF42323Au, 0.26f));
        const ImVec2 outline[4] = {tip, top, notch, bottom};
        list->AddPolyline(outline, 4, kPewter, ImDrawFlags_Closed, ow);
    }
}

// Measures everything before drawing, because the panel's bottom depends on the fitted title size
// and on how many lines the description wraps to. The returned plate carries the same numbers that
// were drawn.
HeroPlate hero_plate(ImDrawList* list, const SelectFrame& f, int i, const hero_roster::SelectPlayer& pl) {
    const float t = f.t;
    const float b = std::max(rnd(3 * t), 3.0f), cap = 10.5f * t, ds = std::max(rnd(6.4f * t), 7.0f);
    // Below t = 0.8, a picture about 307 pixels high, the description is limited to one line.
    const std::uint64_t max_lines = t >= 0.8f ? 2 : 1;
    const float top = f.y0 + 254 * t, lw = std::max(rnd(0.55f * t), 1.0f), in3 = rnd(1.65f * t), gs = 1.21f * t;
    const float dso = std::max(rnd(0.07f * ds), 1.0f);

    HeroPlate plate;
    const hero_roster::ClassInfo* info = hero_roster::class_info(pl.hero_class);
    // A non-empty name replaces the class name as the title, and the class then appears in the
    // description instead.
    const code_char_art::Shown shown = code_char_art::shown(i);
    std::string description;
    if (!shown.name.empty()) {
        plate.title = shown.name;
        description = std::string("Secret code character. Fights as the ") + info->name + ".";
    } else {
        plate.title = info->name;
        description = info->blurb != nullptr ? info->blurb : "";
    }
    plate.ready = pl.ready;
    // Dims the title and description once the player is ready. The stone, the frame and the word
    // "Ready" do not use this value.
    plate.alpha = pl.ready ? 0.72f : 1.0f;
    const float a = plate.alpha;
    plate.left = f.x0 + (kColumns[i] + 5) * t;
    plate.right = f.x0 + (kColumns[i] + 107) * t;
    const float avail = plate.right - plate.left - 2 * b;
    ImFont* title_face = menu_theme::title_font();
    // First guess for the title size, from the width available and the cap. At t = 2 the plate is
    // 204 wide, b is 6 and avail 192, so the cap of 21 wins over 192 / 4.6.
    const float ts0 = rnd(std::min(avail / 4.6f, cap));
    const float tw = ui::sized_font(title_face, ts0).font->CalcTextSizeA(ui::sized_font(title_face, ts0).pixels, FLT_MAX,
                                                                         0.0f, plate.title.c_str())
                         .x;
    // Shrinks the title in proportion when it is too wide: size 21 measuring 240 against 192
    // becomes 16.8, floored to 16. The result never drops below 9, and max(tw, 1) prevents a
    // division by zero for an empty title.
    const float ts = std::max(std::floor(ts0 * std::min(avail / std::max(tw, 1.0f), 1.0f)), 9.0f);
    plate.title_size = ts;
    const ui::SizedFont body = ui::sized_font(ui::font(ui::Font::Body), ds);
    plate.lines = wrap(body.font, body.pixels, description, avail, max_lines);
    const float n = float(plate.lines.size());
    plate.top = top;
    // These terms must match the steps of y below, or text and panel drift apart. With t = 2, ts =
    // 21, ds = 13 and two lines, the height is 12 + 22.05 + 29.9, about 64; being ready adds 16.9
    // for one more row.
    plate.bottom = rnd(top + 2 * b + 1.05f * ts + n * 1.15f * ds + (pl.ready ? 1.3f * ds : 0.0f));
    const float left = plate.left, right = plate.right, bottom = plate.bottom;

    // Painted from back to front: drop shadow, stone, dark tint, two borders, then the accent line
    // and the gems over the corners.
    list->AddRectFilled(ImVec2(left, top + 2 * lw), ImVec2(right, bottom + 3 * lw), 0xD20A0506u);
    menu_theme::stone_panel(list, ImVec2(left, top), ImVec2(right, bottom), 0, true, 1);
    list->AddRectFilled(ImVec2(left + lw, top + lw), ImVec2(right - lw, bottom - lw), 0x62150C0Du);
    list->AddRect(ImVec2(left, top), ImVec2(right, bottom), 0xFF796765u, 0, 0, lw);
    list->AddRect(ImVec2(left + in3, top + in3), ImVec2(right - in3, bottom - in3), 0xFF372829u, 0, 0, 1);
    // Being ready raises the mix factor from 0.44 to 0.72, which changes the line and the two
    // upper gems; the lower gems stay pewter.
    const ui::Colour accent = ui::mix(0xFF746260u, opaque(hero_roster::player_colour(i)), pl.ready ? 0.72f : 0.44f);
    list->AddLine(ImVec2(left + in3, top + lw), ImVec2(right - in3, top + lw), accent, lw);
    menu_theme::gem(list, ImVec2(left + in3, top + lw), gs, accent);
    menu_theme::gem(list, ImVec2(left + in3, bottom - lw), gs, kPewter);
    menu_theme::gem(list, ImVec2(right - in3, top + lw), gs, accent);
    menu_theme::gem(list, ImVec2(right - in3, bottom - lw), gs, kPewter);

    const ui::SizedFont title = ui::sized_font(title_face, ts);
    const float o = std::max(rnd(0.07f * ts), 1.0f);
    const ImVec2 tat(rnd((left + right - width_of(title, plate.title)) / 2), rnd(top + b));
    shadowed(list, title, tat, o, with_alpha(0x000000u, std::trunc(200 * a)),
             with_alpha(0x4EBEF4u, std::trunc(255 * a + 0.5f)), plate.title);
    // y stays unrounded and each line rounds its own copy, so rounding errors do not add up down
    // the plate.
    float y = top + b + 1.05f * ts;
    for (const std::string& line : plate.lines) {
        const ImVec2 at(rnd((left + right - width_of(body, line)) / 2), rnd(y));
        shadowed(list, body, at, dso, with_alpha(0x000000u, std::trunc(200 * a)),
                 with_alpha(0xCCE4F0u, std::trunc(255 * a + 0.5f)), line);
        y += 1.15f * ds;
    }
    if (pl.ready) {
        const ui::SizedFont label = ui::sized_font(ui::font(ui::Font::Label), ds);
        const ImVec2 at(rnd((left + right - width_of(label, "Ready")) / 2), rnd(y));
        shadowed(list, label, at, dso, kShade, 0xFF4EBEF4u, "Ready");
    }
    return plate;
}

}  // namespace

// Without four_by_three the picture fills the window. With it, the largest 4:3 rectangle is
// centred: 1920 x 1080 gives gw = 1440, x0 = 240 and t = 2.8125.
SelectFrame select_frame(float W, float H, float ui_scale, bool four_by_three) {
    SelectFrame f;
    f.gw = four_by_three ? std::min(W, H * 4 / 3) : W;
    f.gh = four_by_three ? std::min(H, W * 3 / 4) : H;
    f.x0 = std::floor((W - f.gw) / 2);
    f.y0 = std::floor((H - f.gh) / 2);
    f.s = std::clamp(H / 1080, 0.5f, 4.0f) * std::clamp(ui_scale, 0.75f, 1.5f);
    f.t = f.gh / 384;
    return f;
}

std::pair<const char*, const char*> shoulder_labels(int style) {
    if (style == 1) return {"L1", "R1"};
    if (style == 2) return {"L", "R"};
    return {"LB", "RB"};
}

SelectDrawn draw_select(Overlay& overlay, double now, float ui_scale, bool four_by_three,
                        const std::array<int, 4>& prompts) {
    SelectDrawn drawn;
    // Copied by value, so prompts and plates are drawn from one and the same state.
    const hero_roster::SelectState sel = overlay.snap(now).snapshot.select;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    if (!sel.active || size.x <= 0 || size.y <= 0) return drawn;
    menu_theme::ensure_loaded(pc_menu_host_info().disk);
    menu_theme::apply();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const SelectFrame f = select_frame(size.x, size.y, ui_scale, four_by_three);
    ui::apply_style(f.s);
    for (int k = 0; k < 4; ++k) {
        const hero_roster::SelectPlayer& pl = sel.players[std::size_t(k)];
        // A skipped player's entry in drawn.prompts stays unset, which tells the caller that
        // nothing was drawn for that slot.
        if (prompts[std::size_t(k)] < 0 || !pl.present || pl.ready) continue;
        std::pair<std::string, std::string> labels;
        slot_prompts(list, f, k, prompts[std::size_t(k)], labels);
        drawn.prompts[std::size_t(k)] = labels;
    }
    // Side bars this wide leave no room for the plates.
    if (f.x0 >= 150 * f.s) return drawn;
    // The prompts are already drawn when the bar width is tested, so they remain without plates. A
    // 4:3 picture in a 1920 x 1080 window at ui_scale 1 has x0 = 240 against a limit of 150 and
    // ends there.
    for (int i = 0; i < 4; ++i) {
        const hero_roster::SelectPlayer& pl = sel.players[std::size_t(i)];
        if (pl.present) drawn.plates[std::size_t(i)] = hero_plate(list, f, i, pl);
    }
    return drawn;
}

const std::vector<std::uint8_t>& slot_plate() {
    // A dark stone plaque in a pewter frame with spiked points at the
    // corners, in the middle of the long sides and at both ends.
    static const std::vector<std::uint8_t> picture = [] {
        constexpr int W = kSlotPlateWidth, H = kSlotPlateHeight;
        // Starts as zeros, so pixels that the loop skips are fully transparent.
        std::vector<std::uint8_t> p(std::size_t(W) * H * 2, 0);
        // Summing the horizontal and vertical distances gives a diamond, whose corners form the
        // points.
        const auto inside_spike = [](float x, float y, float cx, float cy, float r) {
            return std::fabs(x - cx) + std::fabs(y - cy) <= r;
        };
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Samples at pixel centres, which keeps the shape symmetrical between left and
                // right and between top and bottom.
                const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
                // The frame's body: a rectangle 10 in from the sides, its
                // ends cut at 45 degrees.
                const float dx = std::min(fx - 10, float(W) - 10 - fx), dy = std::min(fy - 10, float(H) - 10 - fy);
                const bool body = dx >= 0 && dy >= 0 && dx + dy >= 8;
                bool spike = false;
                // The diamonds run partly outside the picture or into the body. The one at the top
                // middle is centred at y = 4 and reaches y = 12, overlapping the body that starts
                // at 10.
                for (const auto& [cx, cy] : {std::pair{8.0f, 8.0f}, std::pair{W - 8.0f, 8.0f}, std::pair{8.0f, H - 8.0f},
                                             std::pair{W - 8.0f, H - 8.0f}, std::pair{W / 2.0f, 4.0f},
                                             std::pair{W / 2.0f, H - 4.0f}, std::pair{3.0f, H / 2.0f},
                                             std::pair{W - 3.0f, H / 2.0f}})
                    spike = spike || inside_spike(fx, fy, cx, cy, 8);
                if (!body && !spike) continue;
                // Spike pixels outside the body count as edge 0; within the body, a rim 5 pixels
                // wide becomes pewter and the rest stone.
                const float edge = body ? std::min(dx, dy) : 0;
                std::uint8_t grey = 0, alpha = 255;
                if (!body || edge < 5) {
                    // Stays between 110 and 190, so the conversion to a byte cannot overflow.
                    grey = std::uint8_t(150 + 40 * std::sin(fx * 0.21f) * std::cos(fy * 0.17f));  // pewter
                } else {
                    // A repeating speckle from 38 to 46: at x = 20, y = 20 the sum is 410, the
                    // remainder 5 and the grey 43.
                    grey = std::uint8_t(38 + int(fx * 7 + fy * 13) % 9);  // stone
                    alpha = 240;
                }
                p[2 * (std::size_t(y) * W + std::size_t(x))] = grey;
                p[2 * (std::size_t(y) * W + std::size_t(x)) + 1] = alpha;
            }
        return p;
    }();
    return picture;
}

}  // namespace qel::hero_overlay
