// The buy-health hint: its per-player timing, its place in the HUD plates
// and its drawing.
#include "runtime/host/ui/screens/notices/health_hint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/theme/game_art.h"

namespace qel::health_hint {
namespace {

// The players' HUD plates as fractions of the picture's width.
constexpr float kPlateL[4] = {0.003f, 0.222f, 0.566f, 0.784f};
constexpr float kPlateR[4] = {0.219f, 0.436f, 0.781f, 0.998f};
// The players' colours of the "+N" text.
constexpr int kHero[4][3] = {{246, 206, 70}, {92, 140, 236}, {228, 72, 58}, {86, 190, 100}};
// The burst's sparks: direction in view coordinates (y down) and distance
// in design pixels.
struct Spark {
    float x, y, distance;
};
// Each direction has length 1, so `distance` alone sets a spark's reach. Every y is negative, so
// with y down the ten sparks fan out upwards and to the sides, none below the centre.
constexpr Spark kSparks[10] = {
    {-0.951847f, -0.306575f, 72},  {-0.830054f, -0.557684f, 117}, {-0.643608f, -0.765355f, 162},
    {-0.407033f, -0.913413f, 94.5f}, {-0.138755f, -0.990327f, 139.5f}, {0.140332f, -0.990105f, 72},
    {0.408487f, -0.912764f, 117},  {0.644826f, -0.764329f, 162},  {0.830941f, -0.556361f, 94.5f},
    {0.952334f, -0.305059f, 139.5f},
};
constexpr float kPi = 3.14159f;
// The advance widths of the game's HUD font for the characters 32 to 127,
// in texels of its 1024-texel-wide atlas.
constexpr std::uint8_t kShopAdvance[96] = {
    12, 17, 20, 41, 24, 37, 27, 12, 20, 21, 21, 25, 14, 23, 14, 24,  // space to /
    31, 25, 28, 26, 31, 25, 29, 29, 29, 29, 14, 14, 23, 23, 23, 23,  // 0 to ?
    30, 28, 25, 25, 25, 25, 27, 25, 28, 18, 19, 29, 24, 39, 29, 24,  // @ to O
    25, 27, 28, 24, 30, 29, 28, 36, 28, 26, 24, 17, 24, 15, 23, 23,  // P to _
    14, 26, 25, 25, 27, 24, 24, 24, 28, 17, 17, 28, 17, 38, 28, 24,  // ` to o
    26, 26, 24, 24, 18, 28, 25, 36, 28, 25, 24, 19, 12, 19, 24, 0,   // p to DEL
};
// Keeps c - 32 inside kShopAdvance: control characters would index before the table and bytes from
// 128 up past its end. DEL, whose advance is 0, is left out too.
bool printable(unsigned char c) { return c >= 32 && c <= 126; }

// Halves away from zero.
float nearest(float v) { return std::round(v); }

// One half-sine bump 0.16 s long that peaks at 1 when d is 0.08. It is 0 for d outside that span,
// negative d included, so a beat delayed by x is written beat(t - x) and several can simply be
// added.
float beat(float d) { return d > 0 && d < 0.16f ? std::sin(kPi * d / 0.16f) : 0.0f; }
float heart(float d) { return d > 0 && d < 0.15f ? std::sin(kPi * d / 0.15f) : 0.0f; }

// Opacity to an alpha byte, clamped first so that the result stays within 0..255, then rounded:
// 0.65 gives 166.25, cut to 166.
int alpha_of(float o) { return int(255.0f * std::clamp(o, 0.0f, 1.0f) + 0.5f); }

}  // namespace

// Matches whole strings with case significant. Null, "smart" and anything unknown all give smart,
// so a mistyped setting still shows the hint.
Mode mode_of(const char* text) {
    if (text == nullptr) return Mode::smart;
    if (std::strcmp(text, "off") == 0) return Mode::off;
    if (std::strcmp(text, "always") == 0) return Mode::always;
    return Mode::smart;
}

// The overloads without a State argument and both draw functions work on this one instance, so a
// refusal noted through refused() extends the time that wanted() reports.
State& state() {
    // process-wide: kept across the frames of the one interface the process draws
    static State s;
    return s;
}

// Steps each player's record by one frame and returns what to draw, without drawing. Call it once
// per drawn frame: purchases are found by comparing with the figures of the previous call, and
// `dt` moves the fades. Within a player the order matters: the purchase test reads last_gold and
// last_health before they are overwritten, and the burst it starts must be known before the badge
// is judged. Without a font or a positive size it returns early and leaves the records as they
// were.
Frame advance(State& s, ImFont* font, ImVec2 pos, ImVec2 size, bool four_by_three, Mode mode, int price,
              const std::array<Seat, 4>& seats, std::uint64_t ticks, float dt) {
    Frame f;
    if (font == nullptr || !(size.x > 0) || !(size.y > 0)) return f;
    float pw = size.x, ph = size.y;
    // The largest 4:3 picture that fits, centred: a 1920 x 1080 view gives 1440 x 1080, starting
    // 240 pixels in from the left.
    if (four_by_three) {
        pw = std::min(size.x, size.y * 4.0f / 3.0f);
        ph = std::min(size.x * 3.0f / 4.0f, size.y);
    }
    f.picture_size = ImVec2(pw, ph);
    f.picture_min = ImVec2(pos.x + (size.x - pw) / 2, pos.y + (size.y - ph) / 2);
    const float k = ph / 1080.0f;
    f.unit = k;
    f.line_y = f.picture_min.y + 0.9725f * ph;
    // A long frame counts as 0.1 s at most, so after a stall a badge fades in by no more than 0.1
    // / 0.28, about 36 %, in one step.
    dt = std::clamp(dt, 0.0f, 0.1f);
    const float fb = nearest(36 * k), fp = nearest(40 * k), gap = nearest(7 * k);
    // Goes only into `eligible` below, so it holds back the badge; the purchase test does not look
    // at it. A negative price hides the badge, while 0 is a real price shown as "Free".
    const bool hidden = mode == Mode::off || price < 0;
    const std::string label = price > 0 ? std::to_string(price) : std::string("Free");
    const ImVec2 buy_ts = ui::text_size(font, fb, FLT_MAX, 0.0f, "Buy");
    const ImVec2 label_ts = ui::text_size(font, fp, FLT_MAX, 0.0f, label.c_str());
    const float total = buy_ts.x + gap + label_ts.x;

    for (int i = 0; i < 4; ++i) {
        const Seat& seat = seats[std::size_t(i)];
        Player& g = s.players[std::size_t(i)];
        Badge& badge = f.badges[std::size_t(i)];
        Burst& burst = f.bursts[std::size_t(i)];

        // A purchase shows as gold spent and health gained since the last
        // frame (or, when buying is free, a large rise in health while the
        // badge is up).
        bool eligible = false;
        if (seat.in_play) {
            if (price > 0) {
                // Both signs are needed, so gold lost without healing does not count. At a price
                // of 500, gold going from 1200 to 700 while health goes from 300 to 500 is a
                // purchase with 200 gained. A last_gold of -1 means there is no earlier frame to
                // compare with.
                if (g.last_gold >= 0 && g.last_gold - seat.gold >= price && seat.health - g.last_health > 0) {
                    g.purchase_at = ticks;
                    g.gained = seat.health - g.last_health;
                }
            } else if (price == 0) {
                // Without a price there is no gold to watch, so the rise must be at least 200 and
                // the badge more than half faded in; smaller healing starts no burst.
                if (g.last_health >= 0 && seat.health - g.last_health >= 200 && g.visibility > 0.5f) {
                    g.purchase_at = ticks;
                    g.gained = seat.health - g.last_health;
                }
            }
            g.last_health = seat.health;
            g.last_gold = seat.gold;
            eligible = !hidden && seat.glyphs != 0 && seat.gold >= price && seat.health < 9999;
        } else {
            // Forgets the figures while the seat is out of play, so the first frame back only
            // records new ones and cannot pass for a purchase.
            g.last_health = g.last_gold = -1;
        }

        // Low health, with hysteresis while the badge is wanted.
        const bool low = seat.health < (g.shown_since != 0 ? 480 : 400);
        // The opening alert is armed again only by leaving play or reaching 600 health. Dropping
        // from 500 to 390 a second time brings the badge back without it.
        if (!(seat.in_play && seat.health < 600)) g.rearm = true;
        const bool bursting = g.purchase_at != 0 && ticks - g.purchase_at < kBurstMs;
        const bool want = eligible && (low || mode == Mode::always) && !bursting;
        if (want) {
            if (g.shown_since == 0) {
                // At least 1, because 0 stands for "not wanted now" in shown_since.
                g.shown_since = std::max<std::uint64_t>(ticks, 1);
                // Decided once, as the badge comes up. A badge already up in always mode gets no
                // opening alert when health later drops, and the alert stays armed for the next
                // time.
                g.fresh_alert = low && g.rearm;
                if (low) g.rearm = false;
            }
            // A full fade in takes 0.28 s and a full fade out 0.35 s. Turning round midway
            // continues from the current value, without a jump.
            g.visibility += dt / 0.28f;
        } else {
            g.shown_since = 0;
            g.visibility -= dt / 0.35f;
        }
        g.visibility = std::clamp(g.visibility, 0.0f, 1.0f);

        // The badge's centre: 87.5 of the picture's 512 units into the
        // plate, kept inside it.
        const float L = f.picture_min.x + kPlateL[i] * pw, R = f.picture_min.x + kPlateR[i] * pw;
        const float c = L + 0.17089844f * pw;
        const float lo = L + total / 2 + 8 * k, hi = R - total / 2 - 10 * k;
        // Written out because std::clamp requires lo <= hi, and the two cross when the text is too
        // wide for the plate.
        const float cx = c < lo ? lo : std::min(c, hi);
        // Stays put once the badge has faded out, so a burst that outlasts the badge keeps its
        // place.
        if (g.visibility > 0 || g.anchor_x < 0) g.anchor_x = cx;

        if (bursting) {
            const float b = float(ticks - g.purchase_at) / float(kBurstMs);
            burst.shown = true;
            burst.progress = b;
            burst.centre = ImVec2(g.anchor_x, f.line_y);
            // Eases out and is complete at b = 1 / 2.2, about 0.45, so the ring is done before the
            // burst's midpoint. At b = 0.2, q is about 0.82 and the radius about 52.6 k, on its
            // way from 18 k to 60 k.
            const float q = 1 - std::pow(1 - std::min(2.2f * b, 1.0f), 3.0f);
            burst.ring_radius = (0.6f + 1.4f * q) * 30 * k;
            burst.ring_thickness = std::max(1 + 2.5f * k * (1 - q), 1.0f);
            burst.ring_alpha = int(200 * (1 - q));
            for (int j = 0; j < 10; ++j)
                burst.sparks[std::size_t(j)] =
                    ImVec2(burst.centre.x + 1.4f * b * kSparks[j].distance * k * kSparks[j].x,
                           burst.centre.y + 1.4f * b * kSparks[j].distance * k * kSparks[j].y - 30 * k * b);
            burst.glow_alpha = int(60 * (1 - b) * (1 - b));
            burst.core_alpha = int(230 * (1 - b) * (1 - b));
            burst.text = "+" + std::to_string(std::max(g.gained, 0));
            const ImVec2 ts = ui::text_size(font, fp, FLT_MAX, 0.0f, burst.text.c_str());
            const float rise = 1 - std::pow(1 - std::min(b, 1.0f), 3.0f);
            burst.text_pos = ImVec2(nearest(g.anchor_x - ts.x / 2), nearest(f.line_y - ts.y / 2 - 46 * k * rise));
            // Full until three quarters of the burst, then straight down to 0 at its end; both
            // branches give 1 at b = 0.75.
            burst.text_fade = b < 0.75f ? 1.0f : 4 * (1 - b);
            s.busy_until = std::max(s.busy_until, ticks + 50);
        }

        if (g.visibility > 0.001f) {
            // Renewed on every frame that shows the badge. The 400 ms exceed the 0.35 s fade out,
            // so wanted() stays true until the badge is gone.
            s.busy_until = std::max(s.busy_until, ticks + 400);
            // While fading out there is no start time; 10 s puts it past the opening alert and at
            // the settled opacity of 0.75.
            const float t = g.shown_since != 0 ? float(ticks - g.shown_since) / 1000.0f : 10.0f;
            float o = 1;
            if (mode == Mode::always && !low)
                o = 0.65f;
            else if (t > 6)
                o = std::max(1 - 0.25f * (t - 6) / 1.5f, 0.75f);
            if (seat.health < 150) o = std::max(o, 0.95f);
            const float e = 1 - std::pow(1 - std::min(g.visibility, 1.0f), 3.0f);
            const float shown_o = o * e;
            float p = 0;
            if (g.fresh_alert && t < 2) {
                // Two double beats, at 0.3 and 0.48 s and again at 1.1 and 1.28 s. The bumps do
                // not overlap, so p never exceeds 1.
                p = beat(t - 0.3f) + 0.6f * beat(t - 0.48f) + beat(t - 1.1f) + 0.6f * beat(t - 1.28f);
            } else if (seat.health < 150 || low) {
                // The remainder keeps the value below 100 s, where a float still resolves
                // milliseconds; a large tick count would make the heartbeat jerky.
                const float phase = float(ticks % 100000) / 1000.0f;
                // The heartbeat repeats every 1.05 s below 150 health, else every 1.55 s, with a
                // weaker second beat 0.18 s after the first.
                const float u = std::fmod(phase, seat.health < 150 ? 1.05f : 1.55f);
                p = (heart(u) + 0.55f * heart(u - 0.18f)) * (seat.health < 150 ? 0.95f : 0.65f);
            }
            // At most 0.35, so a pulse takes the colours about a third of the way to their
            // brighter shade: the red of "Buy" goes from 216 to 229.
            const float w = 0.35f * p;
            const int a = alpha_of(shown_o);
            badge.shown = true;
            badge.opacity = shown_o;
            badge.pulse = p;
            badge.centre_x = cx;
            badge.label = label;
            badge.buy_size = fb;
            badge.label_size = fp;
            badge.buy_colour = IM_COL32(int(216 + 39 * w), int(178 + 54 * w), int(90 + 70 * w), a);
            badge.label_colour = IM_COL32(255, int(237 + 18 * w), int(198 + 42 * w), a);
            // It slides up into place as it comes in.
            const float r = nearest(4 * k * (1 - e));
            badge.rise = r;
            const float x = nearest(cx - total / 2);
            // The last term sets the smaller "Buy" slightly below centre beside the larger price:
            // 0.56 pixels for sizes 40 and 36, before rounding.
            badge.buy_pos = ImVec2(x, nearest(f.line_y + r - buy_ts.y / 2 + 0.14f * (fp - fb)));
            badge.label_pos = ImVec2(nearest(x + buy_ts.x + gap), nearest(f.line_y + r - label_ts.y / 2));
            badge.min = ImVec2(x, std::min(badge.buy_pos.y, badge.label_pos.y));
            badge.max = ImVec2(badge.label_pos.x + label_ts.x,
                               std::max(badge.buy_pos.y + buy_ts.y, badge.label_pos.y + label_ts.y));
        }
    }
    return f;
}

namespace {

// A badge in the game's HUD font, laid out in the game's 512 x 384 units
// over the picture: "Buy" at 11.2/64 units per texel, then the price at
// 13.8/64, the whole kept inside player i's plate; a shadow first. The box
// it covers in view pixels goes to `min` and `max`.
void draw_hud_badge(ImDrawList* list, const Frame& f, const Badge& d, int i, const HudFont& font, ImVec2& min,
                    ImVec2& max) {
    const float pw = f.picture_size.x, ph = f.picture_size.y;
    const auto X = [&](float x) { return f.picture_min.x + x * pw / 512.0f; };
    const auto Y = [&](float y) { return f.picture_min.y + y * ph / 384.0f; };
    const float cell_w = (font.uv1.x - font.uv0.x) / 16.0f, cell_h = (font.uv1.y - font.uv0.y) / 8.0f;
    const float atlas_w = font.uv1.x - font.uv0.x;
    const auto glyph = [&](unsigned char c, float x0, float x1, float top, float height, ImU32 colour) {
        // The atlas is a grid of 16 columns and 8 rows indexed by character code: 'B' is 66, so
        // column 2 of row 4. Only the glyph's advance is sampled across, not the whole cell.
        const float u0 = font.uv0.x + float(c % 16) * cell_w, v0 = font.uv0.y + float(c / 16) * cell_h;
        const float u1 = u0 + float(kShopAdvance[c - 32]) / 1024.0f * atlas_w;
        list->AddImage(font.texture, ImVec2(X(x0), Y(top)), ImVec2(X(x1), Y(top + height)), ImVec2(u0, v0),
                       ImVec2(u1, v0 + cell_h), colour);
    };
    float advances = 0;
    for (const char ch : d.label)
        if (printable(static_cast<unsigned char>(ch))) advances += float(kShopAdvance[static_cast<unsigned char>(ch) - 32]);
    // 16.15 is the width of "Buy", 13.65, plus a gap of 2.5. For "500" the advances are 25 + 31 +
    // 31 = 87, which makes the width about 34.9.
    const float width = 16.15f + 13.8f / 64.0f * advances;
    const float left = 512.0f * kPlateL[i], right = 512.0f * kPlateR[i];
    float x0 = left + 87.5f - width / 2;
    x0 = x0 < left + 6 ? left + 6 : std::min(x0, right - 5 - width);
    // `rise` is in view pixels, while this function places everything in the 384-unit height.
    const float ru = d.rise * 384.0f / ph;
    const ImU32 shadow = IM_COL32(0, 0, 0, int(160 * d.opacity));
    // The first pass draws the whole text as a shadow, 0.7 units right and down, and the second
    // draws the colours over it, so no shadow falls on a neighbouring letter.
    for (int pass = 0; pass < 2; ++pass) {
        const float dx = pass == 0 ? 0.7f : 0.0f;
        const ImU32 buy = pass == 0 ? shadow : d.buy_colour, price = pass == 0 ? shadow : d.label_colour;
        const float buy_top = 368.17f + ru + dx;
        // The steps are the table's advances at 11.2/64: 25 gives 4.375 for 'B' and 'y', 28 gives
        // 4.9 for 'u'. They must change together with kShopAdvance.
        glyph('B', x0 + dx, x0 + dx + 4.375f, buy_top, 11.2f, buy);
        glyph('u', x0 + dx + 4.375f, x0 + dx + 9.275f, buy_top, 11.2f, buy);
        glyph('y', x0 + dx + 9.275f, x0 + dx + 13.65f, buy_top, 11.2f, buy);
        float pen = x0 + 16.15f;
        for (const char ch : d.label) {
            const auto c = static_cast<unsigned char>(ch);
            if (!printable(c)) continue;
            const float step = float(kShopAdvance[c - 32]) * 13.8f / 64.0f;
            // A space moves the pen but draws no quad.
            if (c != ' ') glyph(c, pen + dx, pen + dx + step, 367.0f + ru + dx, 13.8f, price);
            pen += step;
        }
    }
    min = ImVec2(X(x0), Y(367.0f + ru));
    max = ImVec2(X(x0 + width), Y(368.17f + ru + 11.2f));
}

}  // namespace

void draw(ImDrawList* list, ImVec2 pos, ImVec2 size, float /*ui_scale*/, bool hud_4by3, Mode mode, int price,
          const std::array<Seat, 4>& seats, std::uint64_t now_ms) {
    if (list == nullptr || !(size.x > 0) || !(size.y > 0)) return;
    menu_theme::Image atlas = menu_theme::hud_font_atlas();
    if (!atlas.valid) {
        // The theme may not be loaded yet, so load it and ask again. If the atlas is still not
        // valid, the overload below falls back to the gothic font.
        menu_theme::ensure_loaded(std::string());
        atlas = menu_theme::hud_font_atlas();
    }
    draw(list, pos, size, hud_4by3, mode, price, seats, now_ms, HudFont{atlas.texture, atlas.uv0, atlas.uv1, atlas.valid});
}

void draw(ImDrawList* list, ImVec2 pos, ImVec2 size, bool hud_4by3, Mode mode, int price,
          const std::array<Seat, 4>& seats, std::uint64_t now_ms, const HudFont& hud_font) {
    if (list == nullptr || !(size.x > 0) || !(size.y > 0)) return;
    ImFont* font = menu_theme::gothic_font();
    // Advances the shared state by this frame's time, so a second call in the same frame would run
    // the fades too fast.
    const Frame f = advance(state(), font, pos, size, hud_4by3, mode, price, seats, now_ms, ImGui::GetIO().DeltaTime);
    const float k = f.unit;
    for (int i = 0; i < 4; ++i) {
        const Burst& b = f.bursts[std::size_t(i)];
        if (b.shown) {
            list->AddCircle(b.centre, b.ring_radius, IM_COL32(255, 214, 120, b.ring_alpha), 40, b.ring_thickness);
            for (int j = 0; j < 10; ++j) {
                // The spark's index picks one of three sizes in turn; the orange glow is drawn
                // wider than the bright core and beneath it.
                const float glow[3] = {1.6f, 2.6f, 3.6f}, core[3] = {1.0f, 1.5f, 2.0f};
                list->AddCircleFilled(b.sparks[std::size_t(j)], glow[j % 3] * 2.2f * k,
                                      IM_COL32(255, 150, 40, b.glow_alpha), 10);
                list->AddCircleFilled(b.sparks[std::size_t(j)], core[j % 3] * k, IM_COL32(255, 230, 150, b.core_alpha),
                                      8);
            }
            const float fade = std::clamp(b.text_fade, 0.0f, 1.0f);
            const float text_size = std::round(40 * k);
            ui::draw_text(list, font, text_size, ImVec2(b.text_pos.x + 2 * k, b.text_pos.y + 2 * k),
                          IM_COL32(0, 0, 0, int(200 * fade)), b.text.c_str());
            const int* h = kHero[i];
            // Moves a colour channel a quarter of the way to 255, so 92 becomes 132.
            auto lift = [](int c) { return int(float(c) + float(255 - c) / 4.0f); };
            ui::draw_text(list, font, text_size, b.text_pos,
                          IM_COL32(lift(h[0]), lift(h[1]), lift(h[2]), alpha_of(fade)), b.text.c_str());
        }
        const Badge& d = f.badges[std::size_t(i)];
        if (!d.shown) continue;
        if (hud_font.valid) {
            ImVec2 min, max;
            // Uses the badge's label, colours, opacity and rise; its pixel positions serve only
            // the gothic text below.
            draw_hud_badge(list, f, d, i, hud_font, min, max);
            ui_layout::item("health_hint", "badge" + std::to_string(i + 1), ImRect(min, max), max.x - min.x,
                            f.picture_size.x);
            continue;
        }
        const float sh = std::max(1.8f * k, 1.0f);
        const ImVec2 off(sh, 1.15f * sh);
        const ImU32 shadow = IM_COL32(0, 0, 0, int(190 * d.opacity));
        ui::draw_text(list, font, d.buy_size, ImVec2(d.buy_pos.x + off.x, d.buy_pos.y + off.y), shadow, "Buy");
        ui::draw_text(list, font, d.buy_size, d.buy_pos, d.buy_colour, "Buy");
        ui::draw_text(list, font, d.label_size, ImVec2(d.label_pos.x + off.x, d.label_pos.y + off.y), shadow,
                      d.label.c_str());
        ui::draw_text(list, font, d.label_size, d.label_pos, d.label_colour, d.label.c_str());
        ui_layout::item("health_hint", "badge" + std::to_string(i + 1), ImRect(d.min, d.max), d.max.x - d.min.x,
                        f.picture_size.x);
    }
}

// Notes a refused purchase; player numbers outside 0..3 are ignored. The shortfall is at least 1:
// needing 500 with 350 owned gives 150, with 600 owned it gives 1. busy_until is only ever pushed
// later, so a refusal cannot shorten the time a badge or burst has asked for.
void refused(State& s, int player, int needed, int owned, std::uint64_t now_ms) {
    if (player < 0 || player > 3) return;
    Player& g = s.players[std::size_t(player)];
    g.refused_at = std::max<std::uint64_t>(now_ms, 1);
    g.shortfall = std::max(needed - owned, 1);
    s.busy_until = std::max(s.busy_until, now_ms + kRefusalBusyMs);
}
void refused(int player, int needed, int owned, std::uint64_t now_ms) { refused(state(), player, needed, owned, now_ms); }

// True until the latest time asked for by a badge, a burst or a refusal has come; at that very
// millisecond it is already false.
bool wanted(const State& s, std::uint64_t now_ms) { return now_ms < s.busy_until; }
bool wanted(std::uint64_t now_ms) { return wanted(state(), now_ms); }

}  // namespace qel::health_hint
