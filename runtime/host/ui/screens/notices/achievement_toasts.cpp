// Achievement toasts: queue, layout, text fitting and drawing.
#include "runtime/host/ui/screens/notices/achievement_toasts.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/theme/game_art.h"
#include "runtime/host/ui/theme/theme_draw.h"

namespace qel::achievement_toasts {
namespace {

struct Rgb {
    int r, g, b;
};

// A tier outside 0 to 3 falls back to the default gold, so callers need no range check.
Rgb tier_rgb(int tier) {
    switch (tier) {
    case 0: return {205, 127, 72};
    case 1: return {196, 204, 214};
    case 2: return {244, 196, 72};
    case 3: return {186, 120, 255};
    default: return {224, 178, 82};
    }
}

// Truncates before clamping: 254.9 gives 254, and a negative product gives 0. Alphas computed from
// animation factors therefore cannot wrap into a neighbouring channel of the packed colour.
int clamp_byte(float v) { return std::clamp(int(v), 0, 255); }

// The colour times a factor (each channel truncated and capped at 255) at
// an alpha on the 0..255 scale.
ImU32 col(Rgb c, float alpha, float factor = 1.0f) {
    return IM_COL32(clamp_byte(float(c.r) * factor), clamp_byte(float(c.g) * factor), clamp_byte(float(c.b) * factor),
                    clamp_byte(alpha));
}

float rnd(float v) { return std::round(v); }

float text_width(ImFont* font, float size, const std::string& s) {
    return ui::text_size(font, size, FLT_MAX, 0.0f, s.c_str()).x;
}

// Integer mixing on unsigned values, where overflow wraps by definition. The result depends on n
// alone, which is what keeps the slab's grain the same from frame to frame.
std::uint32_t hash(std::uint32_t n) {
    n = n ^ 61u;
    n = n * 9u;
    n = n ^ (n >> 4);
    n = n * 0x27D4EB2Du;
    n = n ^ (n >> 15);
    return n;
}

// Keeps 24 bits of the hash, which a float holds exactly, and divides by the largest 24-bit value,
// so the result lies in 0..1 with both ends possible.
float unit(std::uint32_t n) { return float(hash(n) & 0xFFFFFFu) / 16777215.0f; }

// Multiplies the alpha of the vertices from `start` on by `f`.
void scale_alpha(ImDrawList* list, int start, float f) {
    for (int i = start; i < list->VtxBuffer.Size; ++i) {
        ImU32& c = list->VtxBuffer[i].col;
        const int a = int(((c >> IM_COL32_A_SHIFT) & 0xFF) * f);
        c = (c & ~IM_COL32_A_MASK) | (ImU32(std::clamp(a, 0, 255)) << IM_COL32_A_SHIFT);
    }
}

}  // namespace

// The locked grey is the same one medallion() uses for a locked achievement; change both together.
ImU32 tier_colour(int tier, bool unlocked) {
    return unlocked ? col(tier_rgb(tier), 255) : IM_COL32(110, 104, 112, 255);
}

// Whether unlocks are kept is read once, before the loop, and stored in each toast. The queue
// holds the tracker's definition pointers without owning them, so the definitions must outlive the
// queued toasts. The chime sounds once per unlock, not once per batch, and may be empty.
void take_unlocks(std::deque<Toast>& queue, achievements::Tracker& tracker, const std::function<void()>& chime) {
    const bool kept = tracker.keeps_unlocks();
    for (const achievements::Definition* d : tracker.take_new_unlocks()) {
        queue.push_back(Toast{d, 0, kept});
        if (chime) chime();
    }
}

// Computes a toast's geometry from the area, the scale, the milliseconds shown (E), the
// milliseconds left (L) and the number of description lines. Lines affect just the height and the
// centre that follows from it. Time affects just the alpha, the sliding x and the centre, so the
// text column's width stays constant while the toast moves.
Geometry layout(ImVec2 pos, ImVec2 size, float ui_scale, std::uint64_t E, std::uint64_t L, int lines) {
    Geometry g;
    const float W = size.x, H = size.y, right = pos.x + W;
    const float s = std::clamp(ui_scale, 0.75f, 2.0f) * std::clamp(H / 1080.0f, 0.55f, 3.0f);
    g.s = s;
    // The toast fades in over its first 160 ms and out over its last 520 ms; the smaller factor
    // wins, so a short remaining life overrides the fade-in.
    const float in = std::min(1.0f, float(E) / 160.0f), out = std::min(1.0f, float(L) / 520.0f);
    g.a = std::min(in, out);
    const float margin = rnd(24 * s), cap = rnd(600 * s), band = std::max(0.35f * W, 300 * s);
    // First try: the strip right of a central band reaching 35% of the width to each side of the
    // middle. A 3840 x 1080 area at scale 1 leaves 3816 - 3290 = 526 pixels, enough to sit at the
    // top margin.
    float w = std::min(right - margin - (pos.x + W / 2 + band + rnd(26 * s)), cap);
    float top = pos.y + margin;
    // Under 420 scaled pixels the strip is too narrow, so the toast takes up to 600 and drops
    // lower instead. At 1920 x 1080 and scale 1 the strip is 238 wide, so the width becomes 600
    // and the top 24 + 140 = 164.
    if (rnd(420 * s) > w) {
        w = std::min(W - 2 * margin, cap);
        top = pos.y + margin + rnd(0.13f * H);
    }
    g.x0 = rnd(right - margin - w);
    g.x1 = rnd(right - margin);
    g.w = g.x1 - g.x0;
    g.y = rnd(top);
    g.pad = rnd(16 * s);
    g.med = rnd(44 * s);
    g.K = rnd(24 * s);
    g.T = rnd(46 * s);
    g.D = rnd(22 * s);
    g.line = rnd(1.1f * g.D);
    // 2.72 medallion radii is the diameter of the tick ring, whose ticks end at 1.36 radii in
    // draw_medallion_setting. At scale 1 the text starts 160 pixels from the slab's left edge.
    g.textleft = rnd(g.pad + 10 * s + 2.72f * g.med + 14 * s);
    g.avail = g.w - g.textleft - g.pad - rnd(6 * s);
    // An empty description still gets the height of one line. The terms mirror the offsets in
    // draw_description: at scale 1 two lines give 114.3 + 48, rounded to 162.
    g.h = rnd(16 * s + g.K + 10 * s + 1.05f * g.T + float(std::max(lines, 1)) * g.line + 16 * s);
    const float e = std::min(1.0f, float(E) / 520.0f), u = e - 1;
    // An ease that overshoots: u runs from -1 to 0, so this is 0 at the start and 1 after 520 ms,
    // with a peak of about 1.075 near 315 ms.
    const float back = 1 + 2.45f * u * u * u + 1.45f * u * u;
    // The toast enters from 0.55 widths to the right, passes its resting place by about 25 pixels
    // at a width of 600, and settles. In the last 520 ms the second term pushes it right again, by
    // up to 0.6 widths.
    g.x = rnd(g.x0 + 0.55f * g.w * (1 - back) + 0.6f * g.w * (1 - out) * (1 - out));
    g.centre = ImVec2(rnd(g.x + g.pad + rnd(10 * s) + g.med), rnd(g.y + g.h / 2));
    return g;
}

// Greedy wrapping at single spaces into at most three lines. With one unit per character and 10
// available, "Defeat the last guard at dawn alone" becomes "Defeat the", "last guard" and "at
// dawn...". An empty text gives no lines.
std::vector<std::string> wrap_description(ImFont* font, float size, const std::string& text, float avail) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    while (start < text.size() && lines.size() < 3) {
        std::size_t fitted = std::string::npos;  // end of the last word that fits
        std::size_t at = start;
        for (;;) {
            const std::size_t space = text.find(' ', at);
            const std::size_t end = space == std::string::npos ? text.size() : space;
            // Measures the whole run from the line's start, not word by word, so the spaces
            // between words count too.
            if (text_width(font, size, text.substr(start, end - start)) > avail) break;
            fitted = end;
            if (space == std::string::npos) break;
            at = space + 1;
        }
        const bool last = lines.size() == 2;
        // Two cases end the wrapping early: not even the first word fits, or this is the third
        // line and text remains. Both put the whole rest through the cut below, so a single
        // overlong word also ends the description.
        if (fitted == std::string::npos || (last && fitted < text.size())) {
            // The rest in one line, cut to fit.
            std::string rest = text.substr(start);
            if (text_width(font, size, rest) > avail) {
                while (rest.size() >= 4 && text_width(font, size, rest + "...") > avail) rest.pop_back();
                while (!rest.empty() && (rest.back() == ',' || rest.back() == ' ')) rest.pop_back();
                // Trailing commas and spaces are gone by now, so the dots follow a word directly.
                // The cut stops at three characters even if the result is still too wide.
                rest += "...";
            }
            lines.push_back(rest);
            break;
        }
        lines.push_back(text.substr(start, fitted - start));
        // Skips the space the line broke at. After the last word this passes the end of the text,
        // which ends the loop.
        start = fitted + 1;
    }
    return lines;
}

// Shrinks the title first and cuts it second. With size 46 and 418 available, a width of 500 gives
// 46 * 418 / 500, rounded to 38; a width of 800 would need 24 but stops at 65%, rounded to 30, and
// is then shortened.
FittedTitle fit_title(ImFont* font, float size, const std::string& title, float avail) {
    FittedTitle f{size, title};
    const float width = text_width(font, size, title);
    if (width > avail && width > 0) f.size = rnd(std::max(size * avail / width, 0.65f * size));
    // Measured again at the new size, because the lower limit or the rounding can leave the text
    // too wide. Titles of three characters or fewer are never cut.
    if (f.text.size() > 3 && text_width(font, f.size, f.text) > avail) {
        // Dropping four characters for three dots makes the first cut one character shorter; each
        // further pass drops one more, down to the bare dots.
        std::string kept = f.text.substr(0, f.text.size() - 4);
        f.text = kept + "...";
        while (kept.size() > 0 && f.text.size() > 3 && text_width(font, f.size, f.text) > avail) {
            kept.pop_back();
            f.text = kept + "...";
        }
    }
    return f;
}

namespace detail {
// Adds a rectangle with its corners cut by k to the current path, clockwise from the top left. It
// draws nothing itself: the caller must fill or stroke next, which also clears the path, so each
// fill or stroke needs a fresh call.
void slab_path(ImDrawList* list, ImVec2 min, ImVec2 max, float k) {
    list->PathLineTo(ImVec2(min.x + k, min.y));
    list->PathLineTo(ImVec2(max.x - k, min.y));
    list->PathLineTo(ImVec2(max.x, min.y + k));
    list->PathLineTo(ImVec2(max.x, max.y - k));
    list->PathLineTo(ImVec2(max.x - k, max.y));
    list->PathLineTo(ImVec2(min.x + k, max.y));
    list->PathLineTo(ImVec2(min.x, max.y - k));
    list->PathLineTo(ImVec2(min.x, min.y + k));
}
}  // namespace detail

// Here alpha runs from 0 to 1, unlike the 0..255 scale col() takes. The halo discs go from large
// to small so their faint layers add up towards the rim; with glow 1 and radius 44 the largest
// reaches about 72.
void medallion(ImDrawList* list, ImVec2 c, float r, const achievements::Definition& def, bool unlocked, float alpha,
               float glow) {
    const Rgb colour = unlocked ? tier_rgb(int(def.tier)) : Rgb{110, 104, 112};
    if (glow > 0)
        for (float k : {0.64f, 0.48f, 0.32f, 0.16f})
            list->AddCircleFilled(c, r * (1 + k * glow), col(colour, 0.07f * alpha * glow * 255), 48);
    // Painted after the halo so that the glow shows mainly outside the rim, and before the emblem,
    // which lies on it.
    list->AddCircleFilled(c, r, IM_COL32(18, 12, 16, clamp_byte(255 * alpha)), 48);
    const int v = unlocked ? 255 : 122;
    menu_theme::draw_achievement_emblem(list, def.id, int(def.tier), unlocked, ImVec2(c.x - r, c.y - r),
                                        ImVec2(c.x + r, c.y + r), IM_COL32(v, v, v, clamp_byte(255 * alpha)));
}

namespace {

// What every step of one toast's drawing reads: the draw list, the toast's
// geometry this frame, its achievement, and the text column.
struct Canvas {
    // draw() fills this struct by position, so the field order must match its initialiser;
    // swapping two of the floats would still compile.
    ImDrawList* list;
    // This and the definition below are references into draw()'s call, so a Canvas must not be
    // kept beyond it.
    const Geometry& g;
    const achievements::Definition& def;
    Rgb tc;
    ImFont* gothic;
    ImFont* body;
    std::uint64_t E, L;  // milliseconds since shown and left to show
    float Ef, s, a, x, y, w, h, pad, med;
    ImVec2 c;
    float sweep;      // the shine's sweep, 0..1
    float tx, tr, ty;  // the text column's left and right edge and top
    const char* kicker;

    // The shadow uses the toast's alpha, not the colour's, so a fainter text still has a full
    // shadow. Positions are rounded to whole pixels for the shadow and the main pass.
    void shadowed_text(ImFont* font, float sz, ImVec2 p, ImU32 colour, const std::string& text) const {
        ui::draw_text(list, font, sz, ImVec2(rnd(p.x + s), rnd(p.y + 1.5f * s)), IM_COL32(0, 0, 0, clamp_byte(230 * a)),
                      text.c_str());
        ui::draw_text(list, font, sz, ImVec2(rnd(p.x), rnd(p.y)), colour, text.c_str());
        // A further pass, shifted right by at least half a pixel, thickens the gothic strokes. It
        // runs just when the real face is loaded.
        if (font == gothic && menu_theme::gothic_face_loaded()) ui::draw_text(list, font, sz, ImVec2(p.x + std::max(0.6f * s, 0.5f), p.y), colour, text.c_str());
    }
};

// The drop shadow and the slab's body with its gradient.
void draw_slab(const Canvas& k) {
    ImDrawList* list = k.list;
    const float s = k.s, a = k.a, x = k.x, y = k.y, w = k.w, h = k.h, pad = k.pad;
    // Four faint layers, largest first, overlap to darken towards the slab. They reach further
    // below than above, so the shadow falls downwards: at d = 14 the top moves down 7 and the
    // bottom 16.8.
    for (float d : {14 * s, 10.5f * s, 7 * s, 3.5f * s}) {
        detail::slab_path(list, ImVec2(x - 0.4f * d, y + 0.5f * d), ImVec2(x + w + 0.4f * d, y + h + 1.2f * d), pad + d);
        list->PathFillConvex(IM_COL32(0, 0, 0, clamp_byte(40 * a)));
    }
    // Marks where the body's vertices begin, so that the shading and the fade below leave the
    // shadow's vertices alone.
    const int body_start = list->VtxBuffer.Size;
    detail::slab_path(list, ImVec2(x, y), ImVec2(x + w, y + h), pad);
    // Filled opaque white because the shading replaces the colour and keeps the alpha, including
    // the transparent antialiased edge. The fade must come from scale_alpha afterwards, since the
    // gradient's own alpha is ignored.
    list->PathFillConvex(IM_COL32_WHITE);
    ImGui::ShadeVertsLinearColorGradientKeepAlpha(list, body_start, list->VtxBuffer.Size, ImVec2(x, y),
                                                  ImVec2(x + w, y + h), IM_COL32(49, 54, 67, 255),
                                                  IM_COL32(15, 17, 25, 255));
    scale_alpha(list, body_start, 0.98f * a);
}

// Inside the slab: the grain, the shine behind the medallion and the life bar.
void draw_slab_inside(const Canvas& k) {
    ImDrawList* list = k.list;
    const Rgb tc = k.tc;
    const std::uint64_t L = k.L;
    const ImVec2 c = k.c;
    const float s = k.s, a = k.a, x = k.x, y = k.y, w = k.w, h = k.h, pad = k.pad, med = k.med, sweep = k.sweep;
    // Intersected with the clip already in force, and must be matched by the PopClipRect at the
    // end of this function.
    list->PushClipRect(ImVec2(x + 4 * s, y + 4 * s), ImVec2(x + w - 4 * s, y + h - 4 * s), true);
    for (std::uint32_t i = 0; i < 280; ++i) {
        // Three consecutive seeds per stroke, for x, y and length: 1, 2, 3 for the first and 4, 5,
        // 6 for the second. This k hides the Canvas parameter, so the loop has to use the locals
        // copied above.
        const std::uint32_t k = 3 + 3 * i;
        const ImVec2 p(x + pad + unit(k - 2) * (w - 2 * pad), y + 4 * s + unit(k - 1) * (h - 8 * s));
        const float len = (5 * unit(k) + 1) * s;
        const ImU32 stroke = (i % 2 == 0) ? IM_COL32(7, 8, 12, clamp_byte(0.3f * 255 * a))
                                          : IM_COL32(150, 162, 173, clamp_byte(0.13f * 255 * a));
        list->AddLine(p, ImVec2(p.x + len, p.y - 0.25f * len), stroke, 1);
    }
    const float glow = 0.035f * sweep + 0.025f;
    // The five discs overlap, so the shine is strongest near the medallion. Each has an alpha of
    // about 6 at rest and 15 at the height of the sweep.
    for (float k : {2.0f, 1.8f, 1.6f, 1.4f, 1.2f}) list->AddCircleFilled(c, k * med, col(tc, 255 * a * glow), 48);
    {
        const float by = y + h - rnd(4 * s);
        // Shrinks leftwards as the life runs out: at scale 1 and a width of 600 it starts at 568
        // pixels and is 284 at half-life. The dot marks the moving end.
        const float fill = (w - 2 * pad) * std::min(1.0f, float(L) / float(kLifeMs));
        list->AddRectFilledMultiColor(ImVec2(x + pad, by - s), ImVec2(x + pad + fill, by + s),
                                      col(tc, 0.2f * 255 * a, 0.6f), col(tc, 0.85f * 255 * a),
                                      col(tc, 0.85f * 255 * a), col(tc, 0.2f * 255 * a, 0.6f));
        list->AddCircleFilled(ImVec2(x + pad + fill, by), 2.2f * s, IM_COL32(255, 232, 180, clamp_byte(255 * a)), 10);
    }
    list->PopClipRect();
}

// The slab's frame.
void draw_slab_frame(const Canvas& k) {
    ImDrawList* list = k.list;
    const float s = k.s, a = k.a, x = k.x, y = k.y, w = k.w, h = k.h, pad = k.pad;
    detail::slab_path(list, ImVec2(x, y), ImVec2(x + w, y + h), pad);
    // The wide dark stroke goes first so that the thinner light one over it keeps a dark edge on
    // both sides. The minimum widths keep the lines visible at small scales.
    list->PathStroke(IM_COL32(7, 8, 12, clamp_byte(255 * a)), ImDrawFlags_Closed, std::max(5 * s, 2.0f));
    detail::slab_path(list, ImVec2(x, y), ImVec2(x + w, y + h), pad);
    list->PathStroke(IM_COL32(132, 142, 152, clamp_byte(255 * a)), ImDrawFlags_Closed, std::max(2.4f * s, 1.0f));
    // Insetting the frame by 4 needs a corner cut about 2 smaller to look parallel: with pad 16
    // the gap across the cut corner is about 4.2 pixels.
    detail::slab_path(list, ImVec2(x + 4 * s, y + 4 * s), ImVec2(x + w - 4 * s, y + h - 4 * s),
                      std::max(pad - 2 * s, 1.0f));
    list->PathStroke(IM_COL32(94, 102, 108, clamp_byte(255 * a)), ImDrawFlags_Closed, std::max(s, 1.0f));
    list->AddLine(ImVec2(x + pad, y), ImVec2(x + w - pad, y), IM_COL32(192, 207, 221, clamp_byte(255 * a)),
                  std::max(s, 1.0f));
}

// The four corner ornaments.
void draw_corner_ornaments(const Canvas& k) {
    ImDrawList* list = k.list;
    const Rgb tc = k.tc;
    const float s = k.s, a = k.a, x = k.x, y = k.y, w = k.w, h = k.h, pad = k.pad;
    for (int sy : {1, -1}) {
        for (int sx : {1, -1}) {
            const ImVec2 q(sx > 0 ? x : x + w, sy > 0 ? y : y + h);
            // The diamond sits 0.55 pad in from both edges, practically on the cut corner: with
            // pad 16 that is 8.8 pixels each way. The signs sx and sy point from the corner into
            // the slab.
            const ImVec2 m(q.x + 0.55f * pad * float(sx), q.y + 0.55f * pad * float(sy));
            const float dd = 4.5f * s;
            list->AddQuadFilled(ImVec2(m.x, m.y - dd), ImVec2(m.x + dd, m.y), ImVec2(m.x, m.y + dd),
                                ImVec2(m.x - dd, m.y), col(tc, 255 * a, 0.82f));
            list->AddQuad(ImVec2(m.x, m.y - dd), ImVec2(m.x + dd, m.y), ImVec2(m.x, m.y + dd), ImVec2(m.x - dd, m.y),
                          IM_COL32(7, 8, 12, clamp_byte(255 * a)), std::max(1.125f * s, 1.0f));
            const float fx = float(sx), fy = float(sy);
            // An open curve from one edge to the other, bending around the diamond. At scale 1 in
            // the top left corner it runs from (38.4, 6) through (13.8, 13.8) to (6, 38.4).
            list->PathLineTo(ImVec2(q.x + 2.4f * pad * fx, q.y + 6 * s * fy));
            list->PathBezierQuadraticCurveTo(ImVec2(q.x + pad * fx, q.y + 6 * s * fy),
                                             ImVec2(m.x + 5 * s * fx, m.y + 5 * s * fy), 8);
            list->PathBezierQuadraticCurveTo(ImVec2(q.x + 6 * s * fx, q.y + pad * fy),
                                             ImVec2(q.x + 6 * s * fx, q.y + 2.4f * pad * fy), 8);
            list->PathStroke(IM_COL32(124, 134, 143, clamp_byte(255 * a)), 0, std::max(s, 1.0f));
        }
    }
}

// The medallion in its setting, with its pop and the ring that spreads from it.
void draw_medallion_setting(const Canvas& k) {
    ImDrawList* list = k.list;
    const achievements::Definition& def = k.def;
    const Rgb tc = k.tc;
    const std::uint64_t E = k.E;
    const float Ef = k.Ef;
    const ImVec2 c = k.c;
    const float s = k.s, a = k.a, med = k.med, sweep = k.sweep;
    float pop = 1;
    if (E < 620) {
        const float t = (Ef - 120) / 500;
        // Held at 1.55 times for 120 ms, then eased down to normal size at 620 ms; at 370 ms it is
        // 1.1375. The fade-in at the end of this function starts at 80 ms, so the medallion
        // appears while enlarged.
        pop = t < 0 ? 1.55f : 1 + 0.55f * (1 - std::min(1.0f, t)) * (1 - std::min(1.0f, t));
    }
    list->AddCircleFilled(c, 1.16f * med, IM_COL32(4, 2, 4, clamp_byte(235 * a)), 48);
    list->AddCircle(c, 1.16f * med, col(tc, 0.9f * 255 * a, 0.7f), 48, std::max(1.4f * s, 1.0f));
    for (int i = 0; i < 12; ++i) {
        // Twelve ticks, 30 degrees apart, turning slowly anticlockwise at 0.2 radians per second.
        const float th = float(i) * float(M_PI) / 6 - 0.0002f * Ef;
        const ImVec2 d(std::cos(th), std::sin(th));
        list->AddLine(ImVec2(c.x + 1.24f * med * d.x, c.y + 1.24f * med * d.y),
                      ImVec2(c.x + 1.36f * med * d.x, c.y + 1.36f * med * d.y), col(tc, 0.55f * 255 * a),
                      std::max(1.3f * s, 1.0f));
    }
    // The ring grows from 1.1 to 3.3 radii while it fades and thins. The clip of draw_slab_inside
    // has been popped by then, so the ring can spread beyond the slab.
    if (E >= 561 && E < 1300) {
        const float t = (Ef - 560) / 740;
        list->AddCircle(c, (1.1f + 2.2f * t) * med, col(tc, 0.8f * 255 * a * (1 - t), 1.2f), 64,
                        std::max(3 * s * (1 - t), 1.0f));
    }
    medallion(list, c, med * pop, def, true, a * std::clamp((Ef - 80) / 240, 0.0f, 1.0f), 0.65f * sweep + 0.35f);
}

// The tier and points tag.
void draw_tier_tag(const Canvas& k) {
    ImDrawList* list = k.list;
    const Geometry& g = k.g;
    const achievements::Definition& def = k.def;
    const Rgb tc = k.tc;
    ImFont* gothic = k.gothic;
    const float s = k.s, a = k.a, tr = k.tr, ty = k.ty;
    const std::string tier_text = achievements::tier_name(def.tier);
    const std::string points = std::to_string(def.points);
    const float tier_size = rnd(21 * s), points_size = rnd(27 * s);
    const float th = rnd(32 * s), r = rnd(th / 2);
    // Both texts, a gap of 12 scaled pixels, and 0.9 r of padding at each end; the text positions
    // below rely on the same 0.9 r.
    const float tw = rnd(text_width(gothic, tier_size, tier_text) + text_width(gothic, points_size, points) + 12 * s +
                         1.8f * r);
    // Right-aligned to the text column and centred near the middle of the kicker's line.
    const ImVec2 bmin(rnd(tr - tw), rnd(ty + 0.55f * g.K - th / 2)), bmax(bmin.x + tw, bmin.y + th);
    // Shared by the fill and the outline, since filling clears the path and the outline has to
    // build it again.
    auto tag_path = [&] {
        list->PathLineTo(ImVec2(bmin.x, bmin.y + r));
        list->PathLineTo(ImVec2(bmin.x + 0.6f * r, bmin.y));
        list->PathLineTo(ImVec2(bmax.x - 0.6f * r, bmin.y));
        list->PathLineTo(ImVec2(bmax.x, bmin.y + r));
        list->PathLineTo(ImVec2(bmax.x - 0.6f * r, bmax.y));
        list->PathLineTo(ImVec2(bmin.x + 0.6f * r, bmax.y));
    };
    const int tag_start = list->VtxBuffer.Size;
    tag_path();
    list->PathFillConvex(IM_COL32_WHITE);
    ImGui::ShadeVertsLinearColorGradientKeepAlpha(list, tag_start, list->VtxBuffer.Size, bmin, ImVec2(bmin.x, bmax.y),
                                                  col(tc, 255, 0.45f), col(tc, 255, 0.14f));
    scale_alpha(list, tag_start, 0.96f * a);
    tag_path();
    list->PathStroke(col(tc, 255 * a, 1.05f), ImDrawFlags_Closed, std::max(1.5f * s, 1.0f));
    k.shadowed_text(gothic, tier_size, ImVec2(bmin.x + 0.9f * r, bmin.y + (th - tier_size) / 2 - s),
                  IM_COL32(236, 222, 200, clamp_byte(0.92f * 255 * a)), tier_text);
    k.shadowed_text(gothic, points_size,
                  ImVec2(bmax.x - 0.9f * r - text_width(gothic, points_size, points), bmin.y + (th - points_size) / 2 - s),
                  IM_COL32(255, 246, 224, clamp_byte(255 * a)), points);
}

// The kicker and its rule.
void draw_kicker(const Canvas& k) {
    ImDrawList* list = k.list;
    const Geometry& g = k.g;
    const Rgb tc = k.tc;
    ImFont* gothic = k.gothic;
    const float s = k.s, a = k.a, tx = k.tx, tr = k.tr, ty = k.ty;
    k.shadowed_text(gothic, g.K, ImVec2(tx, ty), IM_COL32(225, 199, 145, clamp_byte(255 * a)), k.kicker);
    {
        const float ly = rnd(ty + g.K + 6 * s), rt = std::max(rnd(s), 1.0f), mid = rnd(tx + g.avail / 2);
        const ImU32 on = col(tc, 0.75f * 255 * a, 0.9f), off = col(tc, 0, 0.9f);
        // Corner colours go clockwise from the top left, so each half fades out at its outer end.
        // The transparent colour keeps the same RGB, which makes this a pure fade, and the gap in
        // the middle holds the diamond.
        list->AddRectFilledMultiColor(ImVec2(tx, ly), ImVec2(mid - 6 * s, ly + rt), off, on, on, off);
        list->AddRectFilledMultiColor(ImVec2(mid + 6 * s, ly), ImVec2(tr, ly + rt), on, off, off, on);
        const float dd = rnd(3.5f * s), cy = ly + rt / 2;
        list->AddQuadFilled(ImVec2(mid, cy - dd), ImVec2(mid + dd, cy), ImVec2(mid, cy + dd), ImVec2(mid - dd, cy), on);
    }
}

// The title, with its glow while the shine sweeps.
void draw_title(const Canvas& k) {
    ImDrawList* list = k.list;
    const Geometry& g = k.g;
    const achievements::Definition& def = k.def;
    const Rgb tc = k.tc;
    ImFont* gothic = k.gothic;
    const float s = k.s, a = k.a, y = k.y, sweep = k.sweep, tx = k.tx;
    const FittedTitle title = fit_title(gothic, g.T, def.title != nullptr ? def.title : "", g.avail);
    // A shrunken title moves down by three quarters of the lost size, which keeps its baseline
    // roughly in place: from 46 to 38 it drops 6 pixels.
    const ImVec2 tp(tx, y + rnd(g.K + 16 * s + 8 * s) + 0.75f * (g.T - title.size));
    if (sweep > 0) {
        const ImU32 gc = col(tc, 0.22f * 255 * a * sweep);
        for (ImVec2 d : {ImVec2(2 * s, 0), ImVec2(0, 2 * s), ImVec2(-2 * s, 0), ImVec2(0, -2 * s)})
            ui::draw_text(list, gothic, title.size, ImVec2(tp.x + d.x, tp.y + d.y), gc, title.text.c_str());
    }
    k.shadowed_text(gothic, title.size, tp, IM_COL32(252, 238, 212, clamp_byte(255 * a)), title.text);
}

// The description lines.
void draw_description(const Canvas& k, const std::vector<std::string>& lines) {
    const Geometry& g = k.g;
    ImFont* body = k.body;
    const float s = k.s, a = k.a, y = k.y, tx = k.tx;
    for (std::size_t j = 0; j < lines.size(); ++j)
        k.shadowed_text(body, g.D,
                      ImVec2(tx, y + rnd(10 * s + 16 * s + g.K + 1.05f * g.T) + float(j) * g.line),
                      IM_COL32(214, 200, 186, clamp_byte(0.97f * 255 * a)), lines[j]);
}

// The badge counting the toasts still queued.
void draw_queue_badge(const Canvas& k, std::size_t queued) {
    ImDrawList* list = k.list;
    const Rgb tc = k.tc;
    ImFont* gothic = k.gothic;
    const float s = k.s, a = k.a, x = k.x, y = k.y, w = k.w, h = k.h, pad = k.pad;
    // The count includes the toast on screen, so one alone shows no badge and three show "+2".
    if (queued > 1) {
        const std::string more = "+" + std::to_string(queued - 1);
        const float bs = rnd(21 * s);
        const ImVec2 bsz = ui::text_size(gothic, bs, FLT_MAX, 0.0f, more.c_str());
        const ImVec2 b(rnd(x + w - pad - bsz.x - 4 * s), rnd(y + h + 6 * s));
        list->AddRectFilled(ImVec2(b.x - 6 * s, b.y - 2 * s), ImVec2(b.x + bsz.x + 6 * s, b.y + bsz.y + 2 * s),
                            IM_COL32(10, 6, 9, clamp_byte(220 * a)), 3 * s);
        list->AddRect(ImVec2(b.x - 6 * s, b.y - 2 * s), ImVec2(b.x + bsz.x + 6 * s, b.y + bsz.y + 2 * s),
                      col(tc, 0.8f * 255 * a, 0.8f), 3 * s, 0, std::max(s, 1.0f));
        ui::draw_text(list, gothic, bs, b, col(tc, 255 * a), more.c_str());
    }
}

}  // namespace

const char* kicker_text(const Toast& toast) { return toast.kept ? "Achievement Unlocked" : "Unlocked - Not Kept"; }

// Sends the front toast back to the unstarted state, so the next draw() that can start it gives it
// a full life and replays its entrance. Its emblem wait is not reset, so it does not wait a second
// full period.
void hold(std::deque<Toast>& queue) {
    if (!queue.empty()) queue.front().shown_at = 0;
}

bool start_due(Toast& toast, bool emblem_drawable, std::uint64_t now) {
    if (emblem_drawable) return true;
    // Zero means the wait has not begun, hence the minimum of 1 for a clock still at 0. Once
    // kEmblemWaitMs has passed the toast starts without the emblem, so a missing atlas cannot
    // block the queue.
    if (toast.waiting_since == 0) toast.waiting_since = std::max<std::uint64_t>(now, 1);
    return now >= toast.waiting_since + kEmblemWaitMs;
}

// Shows one toast at a time, the front of the queue. Expired toasts are dropped first, even when
// there is nothing to draw on; the next one has shown_at 0 and can start in the same call.
void draw(ImDrawList* list, ImVec2 pos, ImVec2 size, float ui_scale, std::deque<Toast>& queue, std::uint64_t now) {
    while (!queue.empty() && queue.front().shown_at != 0 && now >= queue.front().shown_at + kLifeMs) queue.pop_front();
    if (list == nullptr || queue.empty() || size.x < 64 || size.y < 64) return;
    Toast& t = queue.front();
    // The toast loads the theme it draws (its faces and the emblems): the
    // first toast may come before any themed screen has drawn, and the
    // emblems reach the atlas some frames on (many on a loaded machine).
    menu_theme::ensure_loaded(pc_menu_host_info().disk);
    if (t.shown_at == 0) {
        // While the toast waits, shown_at stays 0, so the wait costs none of its display time.
        if (!start_due(t, menu_theme::image(menu_theme::Art::Emblems).valid, now)) return;
        t.shown_at = now;
    }
    // A toast without a definition draws nothing but has already started, so it still expires and
    // makes way for the next.
    if (t.definition == nullptr) return;
    const achievements::Definition& def = *t.definition;
    // Both differences are unsigned, so each is taken only when positive; a clock behind shown_at
    // gives 0 elapsed instead of a huge number.
    const std::uint64_t E = now > t.shown_at ? now - t.shown_at : 0;
    const std::uint64_t L = t.shown_at + kLifeMs > now ? t.shown_at + kLifeMs - now : 0;
    const int tier = int(def.tier);
    const Rgb tc = tier_rgb(tier);

    ImFont* gothic = menu_theme::gothic_font();
    ImFont* body = ui::font(ui::Font::Body);
    // Must stay the same formula as in layout(), so that 22 * s0 rounds to g.D and the text is
    // wrapped at the size it is drawn in.
    const float s0 = std::clamp(ui_scale, 0.75f, 2.0f) * std::clamp(size.y / 1080.0f, 0.55f, 3.0f);
    // The wrapping needs the column width and the height needs the line count. The width does not
    // depend on the lines, so a first layout with one line supplies it and the second gives the
    // real height.
    const Geometry probe = layout(pos, size, ui_scale, E, L, 1);
    const std::vector<std::string> lines =
        wrap_description(body, rnd(22 * s0), def.description != nullptr ? def.description : "", probe.avail);
    const Geometry g = layout(pos, size, ui_scale, E, L, int(lines.size()));
    const float Ef = float(E);
    // A triangle from 200 to 1040 ms with its peak at 620 ms, just as the medallion reaches normal
    // size; at 410 ms it is 0.5.
    const float sweep = std::clamp(1 - std::fabs(Ef - 620) / 420, 0.0f, 1.0f);
    const float tx = g.x + g.textleft, tr = tx + g.avail, ty = g.y + rnd(14 * g.s);
    const Canvas k{list, g,   def, tc,  gothic, body,  E,     L,        Ef,    g.s, g.a,
                   g.x,  g.y, g.w, g.h, g.pad,  g.med, g.centre, sweep, tx,    tr,  ty, kicker_text(t)};

    // The order is the stacking order: the slab covers its shadow, the frame covers the edges of
    // the grain, and the medallion and texts lie on top.
    draw_slab(k);
    draw_slab_inside(k);
    draw_slab_frame(k);
    draw_corner_ornaments(k);
    draw_medallion_setting(k);
    draw_tier_tag(k);
    draw_kicker(k);
    draw_title(k);
    draw_description(k, lines);
    draw_queue_badge(k, queue.size());
}

}  // namespace qel::achievement_toasts
