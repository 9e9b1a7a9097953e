// Party toasts: their life, stacking and drawing.
#include "runtime/host/ui/screens/notices/party_toasts.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel::party_toasts {
namespace {

// Works on a caller-owned vector of toasts, oldest first, and derives their motion from two time
// stamps. push() sets the stamps and trims the list; layout() turns the age and remaining time of
// each live toast into a place and an opacity; draw() paints those places and finds the texts
// again through the stored index. No motion state is kept between frames, and an index holds only
// while the vector is unchanged. layout() skips expired toasts and leaves them in the vector.
struct Kind {
    const char* headline;
    int r, g, b;
    const char* phrase;
};

// The table's order is the kind numbering, so a new kind needs its row at its own index and a
// wider range check; 0 and any unknown number give the first row.
const Kind& kind_of(int kind) {
    static const Kind kinds[8] = {
        {"MULTIPLAYER", 244, 190, 78, nullptr},
        {"PLAYER JOINED", 132, 220, 120, "joined the party"},
        {"PLAYER DROPPED IN", 132, 220, 120, "dropped into the game"},
        {"PLAYER LEFT", 240, 104, 84, "left the party"},
        {"CONNECTION LOST", 240, 104, 84, "lost connection"},
        {"NEW HOST", 244, 190, 78, "is now the host"},
        {"MULTIPLAYER", 240, 104, 84, nullptr},
        {"CONNECTION RECOVERED", 132, 220, 120, nullptr},
    };
    return kinds[kind >= 1 && kind <= 7 ? kind : 0];
}

struct Rgb {
    int r, g, b;
};

// Same slot order as slot_color_name(), so the badge's colour and the name in the detail line
// agree.
Rgb slot_rgb(int slot) {
    static const Rgb slots[4] = {{226, 64, 52}, {64, 128, 236}, {240, 200, 56}, {72, 190, 90}};
    return slot >= 0 && slot <= 3 ? slots[slot] : Rgb{224, 178, 82};
}

int byte(float v) { return std::clamp(int(v), 0, 255); }
ImU32 col(Rgb c, float a) { return IM_COL32(c.r, c.g, c.b, byte(a)); }
float rnd(float v) { return std::round(v); }

bool has_slot(const Toast& t) { return t.slot >= 0 && t.slot <= 3; }

}  // namespace

void push(std::vector<Toast>& toasts, Toast toast, std::uint64_t now) {
    toast.shown_at = now;
    // Same test as two_lines(), negated: a toast drawn on one line gets the shorter life. Change
    // both together.
    const bool short_life = toast.name.empty() || toast.kind == 0 || toast.kind == 6 || toast.kind == 7;
    toast.expires_at = now + (short_life ? 4500 : 5500);
    toasts.push_back(std::move(toast));
    while (toasts.size() >= 5) toasts.erase(toasts.begin());
}

const char* slot_color_name(int slot) {
    static const char* const names[4] = {"Red", "Blue", "Yellow", "Green"};
    return slot >= 0 && slot <= 3 ? names[slot] : "";
}

bool two_lines(const Toast& t) { return !t.name.empty() && t.kind != 0 && t.kind != 6 && t.kind != 7; }

std::string detail_line(const Toast& t) {
    // Kinds 0, 6 and 7 have no phrase, and a std::string must not be built from null.
    const char* phrase = kind_of(t.kind).phrase != nullptr ? kind_of(t.kind).phrase : "";
    if (!has_slot(t)) return phrase;
    // Slot 1 with kind 3 gives "Player 2 (Blue)  -  left the party".
    return "Player " + std::to_string(t.slot + 1) + " (" + slot_color_name(t.slot) + ")  -  " + phrase;
}

Frame layout(ImVec2 pos, ImVec2 size, float ui_scale, const std::vector<Toast>& toasts, std::uint64_t now) {
    Frame f;
    const float W = size.x, H = size.y;
    if (toasts.empty() || W < 64 || H < 64) return f;
    const float l = std::clamp(H / 1080.0f, 0.55f, 3.0f) * std::clamp(ui_scale, 0.75f, 2.0f);
    f.l = l;
    const float w = std::min(W - rnd(32 * l), rnd(600 * l));
    const float x0 = rnd(pos.x + W / 2 - w / 2), x1 = x0 + w;
    float cur = pos.y + rnd(28 * l);
    // From the back, because push() appends: the newest toast takes the top place.
    for (std::size_t i = toasts.size(); i-- > 0;) {
        const Toast& t = toasts[i];
        // Also keeps the unsigned subtraction for R below from wrapping around.
        if (now >= t.expires_at) continue;
        const float E = float(now > t.shown_at ? now - t.shown_at : 0), R = float(t.expires_at - now);
        const float p = std::min(1.0f, E / 320) - 1;
        // Ease-out with overshoot: 0 at the start, 1.05 after 160 ms and 1 from 320 ms on, so at
        // scale 1 the toast drops from 60 pixels above, passes its place by 3 and settles.
        const float back = 1 + 2.4f * p * p * p + 1.4f * p * p;
        const float entry = -60 * (1 - back) * l;
        const float out = 1 - std::min(1.0f, R / 450);
        const float exit = -24 * out * l;
        Placed pl;
        pl.index = i;
        pl.opacity = std::min(std::min(1.0f, R / 450), std::min(1.0f, E / 180));
        pl.h = two_lines(t) ? rnd(118 * l) : rnd(84 * l);
        pl.x0 = x0;
        pl.x1 = x1;
        pl.y = rnd(cur + entry + exit);
        f.toasts.push_back(pl);
        // A leaving toast gives up its room as it fades. With 225 ms left, out is 0.5, and an
        // 84-pixel toast at scale 1 takes 98 - 49 = 49 pixels, so those below glide up instead of
        // jumping.
        cur += (pl.h + rnd(14 * l)) - out * (pl.h + 14 * l);
    }
    return f;
}

namespace detail {
// Drops one character at a time from the end and measures again. Text that fits comes back
// unchanged; when no character is left the result is "..." even if that is wider than max_width,
// which also ends the loop.
std::string fit(ImFont* font, float size, const std::string& text, float max_width) {
    auto width = [&](const std::string& s) { return ui::text_size(font, size, FLT_MAX, 0.0f, s.c_str()).x; };
    if (width(text) <= max_width) return text;
    std::string copy = text;
    for (;;) {
        // Remove one whole character: continuation bytes, then the lead byte.
        while (!copy.empty() && (static_cast<unsigned char>(copy.back()) & 0xC0) == 0x80) copy.pop_back();
        if (!copy.empty()) copy.pop_back();
        if (copy.empty()) return "...";
        if (width(copy + "...") <= max_width) return copy + "...";
    }
}
}  // namespace detail

void draw(ImDrawList* list, ImVec2 pos, ImVec2 size, float ui_scale, const std::vector<Toast>& toasts,
          std::uint64_t now) {
    if (list == nullptr) return;
    const Frame f = layout(pos, size, ui_scale, toasts, now);
    const float l = f.l, o = rnd(10 * l);
    ImFont* gothic = menu_theme::gothic_font();
    ImFont* label = ui::font(ui::Font::Label);
    ImFont* body = ui::font(ui::Font::Body);
    for (const Placed& pl : f.toasts) {
        const Toast& t = toasts[pl.index];
        const Kind& k = kind_of(t.kind);
        const Rgb kc{k.r, k.g, k.b};
        const bool two = two_lines(t);
        const Rgb accent = two && has_slot(t) ? slot_rgb(t.slot) : Rgb{224, 178, 82};
        const float V = pl.opacity, x0 = pl.x0, x1 = pl.x1, y = pl.y, h = pl.h, w = x1 - x0;
        // layout() placed only toasts with time left at this same now, so the subtraction for R
        // cannot wrap.
        const float E = float(now > t.shown_at ? now - t.shown_at : 0), R = float(t.expires_at - now);
        for (float d : {12 * l, 8 * l, 4 * l})
            list->AddRectFilled(ImVec2(x0 - 0.5f * d, y + 0.2f * d), ImVec2(x1 + 0.5f * d, y + h + d),
                                IM_COL32(0, 0, 0, byte(38 * V)), o + d);
        // The rectangle is drawn white first so its rounded shape and soft edge come from ImGui;
        // the vertices added from here on are then recoloured.
        const int start = list->VtxBuffer.Size;
        list->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + h), IM_COL32_WHITE, o);
        ImGui::ShadeVertsLinearColorGradientKeepAlpha(list, start, list->VtxBuffer.Size, ImVec2(x0, y),
                                                      ImVec2(x1, y + h), IM_COL32(49, 54, 67, 255),
                                                      IM_COL32(15, 17, 25, 255));
        for (int i = start; i < list->VtxBuffer.Size; ++i) {
            ImU32& c = list->VtxBuffer[i].col;
            // The gradient left the alpha alone, so the toast's opacity goes in here by scaling;
            // writing a flat alpha instead would harden the smoothed edge.
            c = (c & ~IM_COL32_A_MASK) | (ImU32(byte(float(c >> IM_COL32_A_SHIFT) * 0.98f * V)) << IM_COL32_A_SHIFT);
        }
        list->AddRectFilledMultiColor(ImVec2(x0 + o / 2, y + 3 * l), ImVec2(x0 + rnd(0.45f * w), y + h - 3 * l),
                                      col(accent, rnd(std::min(1.0f, 0.14f * V) * 255)), col(accent, 0),
                                      col(accent, 0), col(accent, rnd(std::min(1.0f, 0.14f * V) * 255)));
        list->AddRect(ImVec2(x0, y), ImVec2(x1, y + h), IM_COL32(7, 8, 12, byte(255 * V)), o, 0, std::max(5 * l, 2.0f));
        list->AddRect(ImVec2(x0, y), ImVec2(x1, y + h), IM_COL32(150, 162, 173, byte(230 * V)), o, 0,
                      std::max(2 * l, 1.0f));
        list->AddRect(ImVec2(x0 + 3 * l, y + 3 * l), ImVec2(x1 - 3 * l, y + h - 3 * l),
                      IM_COL32(96, 103, 115, byte(200 * V)), std::max(o - 3 * l, 0.0f), 0, std::max(l, 1.0f));

        const float r = two ? rnd(38 * l) : rnd(26 * l);
        const ImVec2 c(x0 + rnd(22 * l) + r, y + h / 2);
        if (two && has_slot(t)) {
            // 6 radians a second, about one beat every 1.05 s; only joined and dropped-in badges
            // beat, the others keep the halo at its smallest size.
            const float pulse = (t.kind == 1 || t.kind == 2) ? 0.5f + 0.5f * std::sin(6 * E / 1000) : 0.0f;
            list->AddCircleFilled(c, r + l * (5 + 4 * pulse), col(accent, rnd(V * (0.18f + 0.12f * pulse) * 255)));
            list->AddCircleFilled(c, r, col(accent, rnd(255 * V)));
            list->AddCircleFilled(c, r - rnd(5 * l), IM_COL32(26, 18, 32, byte(245 * V)));
            list->AddCircle(c, r, IM_COL32(255, 236, 200, byte(120 * V)), 0, std::max(1.5f * l, 1.0f));
            const std::string p = "P" + std::to_string(t.slot + 1);
            const float ps = rnd(30 * l);
            const ImVec2 sz = ui::text_size(gothic, ps, FLT_MAX, 0.0f, p.c_str());
            const ImVec2 at(rnd(c.x - sz.x / 2), rnd(c.y - sz.y / 2));
            const float sh = std::max(rnd(0.06f * ps), 1.0f);
            ui::draw_text(list, gothic, ps, ImVec2(at.x + sh, at.y + sh), IM_COL32(0, 0, 0, byte(200 * V)), p.c_str());
            ui::draw_text(list, gothic, ps, at, col(accent, rnd(255 * V)), p.c_str());
        } else {
            menu_theme::gem(list, c, 0.8f * r, col(kc, rnd(255 * V)));
        }

        // At scale 1 a 600-pixel two-line toast puts the text 60 + 38 + 22 = 120 pixels in and
        // leaves 460; fit() shortens each line to that.
        const float tx = c.x + r + rnd(22 * l), avail = x1 - tx - rnd(20 * l);
        auto line = [&](ImFont* font, float sz, float ty, ImU32 colour, const std::string& text) {
            const std::string shown = detail::fit(font, sz, text, avail);
            const float sh = std::max(rnd(0.06f * sz), 1.0f);
            ui::draw_text(list, font, sz, ImVec2(rnd(tx + sh), rnd(ty + sh)), IM_COL32(0, 0, 0, byte(200 * V)), shown.c_str());
            ui::draw_text(list, font, sz, ImVec2(rnd(tx), rnd(ty)), colour, shown.c_str());
        };
        line(gothic, rnd(22 * l), y + (two ? rnd(14 * l) : rnd(12 * l)), col(kc, 255 * V), k.headline);
        if (two) {
            line(label, rnd(36 * l), y + rnd(40 * l), IM_COL32(248, 239, 220, byte(255 * V)), t.name);
            line(body, rnd(17 * l), y + rnd(84 * l), IM_COL32(196, 182, 160, byte(255 * V)), detail_line(t));
        } else {
            line(label, rnd(22 * l), y + rnd(42 * l), IM_COL32(248, 239, 220, byte(255 * V)), t.message);
        }
        // The life bar shows the share of time left: 1375 ms of 5500 gives 0.25, or 145 of 580
        // pixels at scale 1.
        const float life = t.expires_at > t.shown_at ? std::min(1.0f, R / float(t.expires_at - t.shown_at)) : 0.0f;
        list->AddRectFilled(ImVec2(x0 + o, y + h - rnd(5 * l)),
                            ImVec2(x0 + o + (w - 2 * o) * life, y + h - rnd(5 * l) + std::max(rnd(2 * l), 1.0f)),
                            col(accent, rnd(std::min(1.0f, 0.75f * V) * 255)));
    }
}

}  // namespace qel::party_toasts
