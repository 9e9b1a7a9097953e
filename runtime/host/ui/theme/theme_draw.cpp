// The menu theme's palette and ornaments.
#include "runtime/host/ui/theme/theme_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runtime/host/ui/kit/widgets.h"

namespace qel::menu_theme {
namespace {

using ui::Colour;
using ui::rgba;

// Draws the theme's ornaments as ImGui draw-list primitives, with sizes derived from the kit's
// scale or from the rectangle given. Small colour helpers feed the gradients and tints, the gem
// closes off rules and filigree corners, and the frame is built from nested rectangles and four
// filigrees. Pictures go through one routine that maps fractions of an image into its atlas
// rectangle. The scroll and the emblem test whether their picture is valid on each call and draw
// plain shapes otherwise. The ember background keeps no state: the same time and size give the
// same picture.
Colour with_alpha(Colour c, float a) { return (c & 0x00FFFFFFu) | (Colour(std::clamp(int(a), 0, 255)) << 24); }
// Keeps the red, green and blue, so a gradient towards it changes only in opacity and does not
// darken on the way.
Colour clear_of(Colour c) { return c & 0x00FFFFFFu; }

// Multiplies channel by channel, alpha included, rounding to nearest: a white opaque tint returns
// the other colour unchanged, and 128 with 128 gives 64.
Colour times(Colour a, Colour b) {
    Colour out = 0;
    for (int s = 0; s < 32; s += 8) out |= Colour((((a >> s) & 0xFF) * ((b >> s) & 0xFF) + 127) / 255) << s;
    return out;
}

// A negative amount shrinks the rectangle, which is how the inner borders are made.
void grow(ImVec2& min, ImVec2& max, float by) {
    min = ImVec2(min.x - by, min.y - by);
    max = ImVec2(max.x + by, max.y + by);
}

}  // namespace

const ui::Palette& palette() { return kPalette; }

void apply() {
    // The kit is handed a pointer; kPalette has static storage, so it stays valid for the whole
    // run.
    ui::set_palette(&kPalette);
    ui::set_rounding(0.16f);
    ui::set_bevel(true);
}

// uv_a and uv_b are fractions of the image, not atlas coordinates. With uv0.x = 0.25 and uv1.x =
// 0.5, a fraction of 0.5 lands on 0.375.
void draw_image(ImDrawList* list, const Image& img, ImVec2 min, ImVec2 max, Colour tint, ImVec2 uv_a, ImVec2 uv_b) {
    if (!img.valid) return;
    auto at = [&](ImVec2 t) {
        return ImVec2(img.uv0.x + (img.uv1.x - img.uv0.x) * t.x, img.uv0.y + (img.uv1.y - img.uv0.y) * t.y);
    };
    list->AddImage(img.texture, min, max, at(uv_a), at(uv_b), tint);
}

// Keeps the ends in proportion and stretches only the middle. The cap is in source pixels: a 100 x
// 20 image with cap 14 drawn at 200 x 40 gets ends 28 wide, each taking 0.14 of the texture, and a
// middle 144 wide.
void three_slice(ImDrawList* list, const Image& img, ImVec2 min, ImVec2 max, float cap, Colour tint) {
    if (!img.valid || img.size.x <= 0 || img.size.y <= 0) return;
    const float w = max.x - min.x, h = max.y - min.y;
    // Half the width is the limit, so the ends of a narrow target are squeezed to meet rather than
    // overlap.
    const float c = std::min(w / 2, h / img.size.y * cap);
    const float u = std::min(0.5f, cap / img.size.x);
    draw_image(list, img, min, ImVec2(min.x + c, max.y), tint, ImVec2(0, 0), ImVec2(u, 1));
    draw_image(list, img, ImVec2(min.x + c, min.y), ImVec2(max.x - c, max.y), tint, ImVec2(u, 0), ImVec2(1 - u, 1));
    draw_image(list, img, ImVec2(max.x - c, min.y), max, tint, ImVec2(1 - u, 0), ImVec2(1, 1));
}

void stone_panel(ImDrawList* list, ImVec2 min, ImVec2 max, float radius, bool highlight, float alpha) {
    const float a = std::clamp(alpha, 0.0f, 1.0f), s = ui::scale();
    // The highlighted panel is lighter at the top than at the bottom, the plain one slightly
    // darker at the top.
    if (highlight)
        ui::fill_gradient(list, min, max, rgba(34, 26, 27, int(250 * a)), rgba(15, 11, 13, int(250 * a)), radius);
    else
        ui::fill_gradient(list, min, max, rgba(14, 10, 12, int(235 * a)), rgba(20, 15, 17, int(235 * a)), radius);
    // The floor of one pixel keeps the line visible at small scales.
    list->AddRect(min, max, rgba(60, 46, 40), radius, 0, std::max(1.0f, std::round(1.5f * s)));
    ImVec2 imin = min, imax = max;
    grow(imin, imax, -2 * s);
    list->AddRect(imin, imax, rgba(0, 0, 0, int(110 * a)), std::max(0.0f, radius - 2 * s), 0, std::max(1.0f, s));
    if (highlight) {
        const float t = std::max(1.0f, s);
        // The sheen starts and stops at the corner radius, so it stays clear of the rounded
        // corners. Two gradients meet at the middle, since one runs between just two colours.
        const float l = min.x + radius, r = max.x - radius, mid = (l + r) / 2;
        const Colour sheen = rgba(255, 214, 150, int(46 * a));
        ui::fill_gradient(list, ImVec2(l, min.y + t), ImVec2(mid, min.y + 2 * t), clear_of(sheen), sheen, 0, false);
        ui::fill_gradient(list, ImVec2(mid, min.y + t), ImVec2(r, min.y + 2 * t), sheen, clear_of(sheen), 0, false);
    }
}

void gem(ImDrawList* list, ImVec2 c, float r, Colour colour) {
    const ImVec2 top(c.x, c.y - r), right(c.x + 0.8f * r, c.y), bottom(c.x, c.y + r), left(c.x - 0.8f * r, c.y);
    // Clockwise on screen, the order ImGui's anti-aliased convex fill expects.
    const ImVec2 pts[4] = {top, right, bottom, left};
    list->AddConvexPolyFilled(pts, 4, colour);
    // A translucent white over the upper right quarter makes a lit facet whatever the colour.
    list->AddTriangleFilled(top, right, c, rgba(255, 255, 255, 70));
    list->AddPolyline(pts, 4, rgba(20, 10, 4, 200), ImDrawFlags_Closed, std::max(1.0f, 0.18f * r));
}

void rule(ImDrawList* list, float x1, float x2, float y, Colour colour) {
    const float k = ui::scale(), h = std::max(1.0f, std::round(k)), mid = (x1 + x2) / 2;
    // The line fades out towards both ends and stops 7 scaled pixels short of the middle. The gem
    // there reaches 0.8 * 4.5 = 3.6 to each side, which leaves a gap of 3.4.
    ui::fill_gradient(list, ImVec2(x1, y), ImVec2(mid - 7 * k, y + h), clear_of(colour), colour, 0, false);
    ui::fill_gradient(list, ImVec2(mid + 7 * k, y), ImVec2(x2, y + h), colour, clear_of(colour), 0, false);
    gem(list, ImVec2(mid, y + h / 2), 4.5f * k, colour);
}

// The direction holds a sign for each axis, pointing from the corner into the panel; (-1, 1) makes
// the top right corner. With size 26 each arm is 26 long and its arrowhead begins at 0.84 * 26 =
// 21.84.
void filigree(ImDrawList* list, ImVec2 p, ImVec2 d, float size, Colour colour) {
    const float t = std::max(1.0f, std::round(1.4f * ui::scale()));
    const float a = float(colour >> 24);
    list->AddLine(p, ImVec2(p.x + d.x * size, p.y), colour, t);
    list->AddLine(p, ImVec2(p.x, p.y + d.y * size), colour, t);
    list->AddTriangleFilled(ImVec2(p.x + d.x * size, p.y), ImVec2(p.x + 0.84f * d.x * size, p.y - 0.096f * size),
                            ImVec2(p.x + 0.84f * d.x * size, p.y + 0.096f * size), colour);
    list->AddTriangleFilled(ImVec2(p.x, p.y + d.y * size), ImVec2(p.x - 0.096f * size, p.y + 0.84f * d.y * size),
                            ImVec2(p.x + 0.096f * size, p.y + 0.84f * d.y * size), colour);
    list->AddLine(ImVec2(p.x + 0.1f * d.x * size, p.y + 0.1f * d.y * size),
                  ImVec2(p.x + 0.22f * d.x * size, p.y + 0.22f * d.y * size), with_alpha(colour, 0.8f * a), t);
    // The ring's near edge lies at about 0.335 of the size along the diagonal and the short stroke
    // ends at 0.311, so the two do not touch.
    list->AddCircle(ImVec2(p.x + 0.29f * d.x * size, p.y + 0.29f * d.y * size), 0.075f * size,
                    with_alpha(colour, 0.85f * a), 10, t);
    // Drawn last to cover the joint of the two arms.
    gem(list, p, std::max(2.5f, 0.13f * size), colour);
}

void frame(ImDrawList* list, ImVec2 min, ImVec2 max) {
    const float k = ui::scale(), d = std::max(1.0f, std::round(2 * k));
    ImVec2 a = min, b = max;
    grow(a, b, d);
    list->AddRect(a, b, rgba(0, 0, 0, 170), 6 * k, 0, 2 * d);
    list->AddRect(min, max, rgba(12, 8, 8, 235), 6 * k, 0, d);
    a = min, b = max;
    grow(a, b, -d);
    list->AddRect(a, b, rgba(150, 108, 52, 216), 5 * k, 0, std::max(1.0f, std::round(1.2f * k)));
    a = min, b = max;
    grow(a, b, -3 * d);
    list->AddRect(a, b, rgba(60, 46, 40, 229), 4 * k, 0, std::max(1.0f, k));
    const float size = std::round(26 * k), in = 2 * d;
    const Colour gold = rgba(222, 172, 74);
    filigree(list, ImVec2(min.x + in, min.y + in), ImVec2(1, 1), size, gold);
    filigree(list, ImVec2(max.x - in, min.y + in), ImVec2(-1, 1), size, gold);
    filigree(list, ImVec2(min.x + in, max.y - in), ImVec2(1, -1), size, gold);
    filigree(list, ImVec2(max.x - in, max.y - in), ImVec2(-1, -1), size, gold);
}

// Covers the area from the screen origin to the given size: a warm glow over the bottom third,
// darkened sides and top, then 70 embers. Lengths marked with v are for a height of 1080 and scale
// with it.
void atmosphere(ImDrawList* list, ImVec2 size, float time, float strength) {
    const float s = std::clamp(strength, 0.0f, 1.0f);
    if (s <= 0 || size.x <= 0 || size.y <= 0) return;
    const float w = size.x, h = size.y, v = h / 1080.0f;
    ui::fill_gradient(list, ImVec2(0, 0.66f * h), ImVec2(w, h), rgba(120, 52, 18, 0), rgba(120, 52, 18, int(70 * s)));
    const Colour black = rgba(0, 0, 0, int(150 * s));
    ui::fill_gradient(list, ImVec2(0, 0), ImVec2(0.12f * w, h), black, clear_of(black), 0, false);
    ui::fill_gradient(list, ImVec2(w - 0.12f * w, 0), ImVec2(w, h), clear_of(black), black, 0, false);
    ui::fill_gradient(list, ImVec2(0, 0), ImVec2(w, 0.14f * h), black, clear_of(black));
    for (std::uint32_t k = 0; k < 70; ++k) {
        // Seeds a small xorshift generator from the ember's index, so each ember keeps its own
        // traits from frame to frame with nothing stored. The generator would stay stuck at zero,
        // and none of the 70 seeds is zero.
        std::uint32_t x = ((k + 1) * 0x9E3779B1u) ^ 0x9E3779B9u;
        float u[8];
        for (int i = 1; i <= 7; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // 24 bits fit a float exactly, so the traits spread over 0 to 1 with both ends
            // included. Slots 1 to 7 are filled and slot 0 is not read.
            u[i] = float(x & 0xFFFFFFu) / 16777215.0f;
        }
        // One trip covers 1.25 heights at 0.035 to 0.095 heights per unit of time, and u[3]
        // staggers the starts. The fraction p runs from 0 below the bottom edge to 1 above the
        // top, then wraps.
        const float r = std::fmod((0.035f + 0.06f * u[2]) * time + 1.25f * u[3], 1.25f), p = r / 1.25f;
        const float c = std::sin((u[4] + 0.4f) * time + 6.28f * u[3]);
        // Zero at the start and again from p = 0.91, when the ember is at about -0.06 of the
        // height, so the wrap back to the bottom is not seen.
        const float f = std::sin(std::min(1.1f * p, 1.0f) * 3.14159f);
        // The flicker swings between 0.1 and 1 and is multiplied by the fade.
        const float q = (0.45f * std::sin((4 * u[4] + 3) * time + 20 * u[3]) + 0.55f) * f;
        if (q <= 0.02f) continue;
        // The height goes from 1.08 to -0.17 of the screen; sideways the ember sways by up to 28 v
        // and drifts by up to 20 v.
        const ImVec2 at(28 * v * c + w * u[1] + (u[4] - 0.5f) * 40 * v * p, h * (1.08f - 1.25f * p));
        const float l = (2.2f * u[5] * u[6] + 0.8f) * v, g = 110 + 90 * u[7];
        const int alpha = int(230 * q * s);
        // A wide halo at a seventh of the opacity goes under the small bright core.
        list->AddCircleFilled(at, 3.2f * l, rgba(255, int(g / 2 + 40), 20, alpha / 7), 12);
        list->AddCircleFilled(at, l, rgba(255, int(std::min(g, 215.0f) + 40), 90, alpha), 8);
    }
}

// Alpha is a factor from 0 to 1 and is not clamped here.
void scroll(ImDrawList* list, ImVec2 min, ImVec2 max, Art art, float alpha) {
    const Image img = image(art);
    if (img.valid) {
        three_slice(list, img, min, max, 14, rgba(255, 255, 255, int(alpha * 255)));
        return;
    }
    // Without the picture, a body is drawn first and a roll of 0.34 of the height covers each end.
    // For a height of 100 the rolls are 34 wide and the body starts 17 in, under their middles.
    const float a = alpha * 255, h = max.y - min.y, e = 0.34f * h;
    const bool red = art == Art::RedScroll;
    const Colour light = red ? rgba(214, 104, 72, int(a)) : rgba(236, 196, 112, int(a));
    const Colour dark = red ? rgba(150, 52, 36, int(a)) : rgba(178, 124, 48, int(a));
    ui::fill_gradient(list, ImVec2(min.x + e / 2, min.y + 0.1f * h), ImVec2(max.x - e / 2, max.y - 0.1f * h), light, dark);
    const Colour rim = rgba(70, 40, 12, int(200 * alpha));
    // The two rolls are shaded as mirror images, light towards the body.
    ui::fill_gradient(list, min, ImVec2(min.x + e, max.y), dark, light, 0.4f * e, false);
    list->AddRect(min, ImVec2(min.x + e, max.y), rim, 0.4f * e, 0, 1);
    ui::fill_gradient(list, ImVec2(max.x - e, min.y), max, light, dark, 0.4f * e, false);
    list->AddRect(ImVec2(max.x - e, min.y), max, rim, 0.4f * e, 0, 1);
}

bool draw_logo_pixel_perfect(ImDrawList* list, ImVec2 top_centre, float max_w, float max_h, Colour tint,
                             ImVec2* out_min, ImVec2* out_max) {
    // The magnification is limited to 8, that of the texture itself. Pixel art is then cut to a
    // whole factor so that its pixels come out equally large, while the smooth replacement may
    // take any factor. A 100 x 40 logo in 350 x 200 allows 3.5: drawn 300 x 120 as pixel art, 350
    // x 140 when smooth.
    bool smooth = false;
    const Image big = logo_8x(&smooth);
    if (!big.valid || big.size.x <= 0 || big.size.y <= 0) return false;
    float t = std::min({8.0f, max_w / big.size.x, max_h / big.size.y});
    if (!smooth) t = std::floor(t);
    // Too little room for even the plain size: the caller gets false and its output corners are
    // left as they were.
    if (t < 1) return false;
    // Whole-pixel sizes and corners keep the edges from falling between screen pixels.
    const float dw = std::round(t * big.size.x), dh = std::round(t * big.size.y);
    const ImVec2 a(std::round(top_centre.x - dw / 2), std::round(top_centre.y));
    const ImVec2 b(a.x + dw, a.y + dh);
    // A null list measures only: the corners are still reported.
    if (list != nullptr) list->AddImage(big.texture, a, b, big.uv0, big.uv1, tint);
    if (out_min != nullptr) *out_min = a;
    if (out_max != nullptr) *out_max = b;
    return true;
}

void draw_achievement_emblem(ImDrawList* list, int number, int tier, bool unlocked, ImVec2 min, ImVec2 max,
                             Colour tint) {
    tier = std::clamp(tier, 0, 3);
    // Cells 40-43 and 44-47 hold four tiers each, so the clamp above keeps the medal inside its
    // own group.
    const int medal = (unlocked ? 40 : 44) + tier;
    const Image atlas = image(Art::Emblems);
    if (atlas.valid) {
        // Numbers count from 1, cells from 0: number 8 is cell 7, column 0 of row 1. Tier and lock
        // state matter here only when the number is outside 1-40.
        const int cell = number >= 1 && number <= 40 ? number - 1 : medal;
        const float col = float(cell % 7), row = float(cell / 7);
        draw_image(list, atlas, min, max, tint, ImVec2(col / 7, row / 7), ImVec2((col + 1) / 7, (row + 1) / 7));
        return;
    }
    std::uint32_t w = 0, h = 0;
    const std::vector<std::uint32_t>& texels = emblem_texels(&w, &h);
    if (texels.empty() || w < 7 || h < 7) return;
    // Without the atlas the medal is drawn whatever the number. Tier 1 locked is cell 45, which is
    // column 3 of row 6.
    const std::uint32_t cw = w / 7, ch = h / 7, cx = std::uint32_t(medal % 7) * cw, cy = std::uint32_t(medal / 7) * ch;
    const float sx = (max.x - min.x) / 32, sy = (max.y - min.y) / 32;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) {
            // Samples the middle of each of 32 steps across the cell: the last is 31.5 / 32 of its
            // width, so it does not reach the neighbouring cell.
            const auto tx = cx + std::uint32_t((float(i) + 0.5f) * float(cw) / 32);
            const auto ty = cy + std::uint32_t((float(j) + 0.5f) * float(ch) / 32);
            const Colour c = texels[std::size_t(ty) * w + tx];
            // Skipping clear texels saves rectangles, of which there can be 1024 for one emblem.
            if ((c >> 24) == 0) continue;
            const ImVec2 a(min.x + float(i) * sx, min.y + float(j) * sy);
            list->AddRectFilled(a, ImVec2(a.x + sx, a.y + sy), times(c, tint));
        }
}

// Shapes are laid out in a square from -1 to 1 around the centre, y downwards, and scaled by half
// the size. Numbers without a case, 3 among them, get the circled mark of the default.
void page_icon(ImDrawList* list, int icon, ImVec2 c, float size, Colour col) {
    const float e = size / 2, d = std::max(1.0f, 0.09f * size);
    auto at = [&](float x, float y) { return ImVec2(c.x + x * e, c.y + y * e); };
    auto line = [&](float x1, float y1, float x2, float y2, float t) { list->AddLine(at(x1, y1), at(x2, y2), col, t); };
    switch (icon) {
    case 0:
        list->AddRect(at(-1, -0.7f), at(1, 0.35f), col, 0, 0, d);
        line(0, 0.35f, 0, 0.7f, d);
        line(-0.45f, 0.75f, 0.45f, 0.75f, d);
        break;
    case 1:
        list->AddRect(at(-1, 0.25f), at(1, 0.8f), col, 0, 0, d);
        line(0, 0.25f, 0, -0.35f, 1.2f * d);
        list->AddCircleFilled(at(0, -0.55f), 0.3f * e, col);
        list->AddCircleFilled(at(0.6f, 0.52f), d, col);
        break;
    case 2: {
        list->AddRectFilled(at(-1, -0.25f), at(-0.45f, 0.25f), col);
        const ImVec2 cone[4] = {at(-0.45f, -0.25f), at(0, -0.75f), at(0, 0.75f), at(-0.45f, 0.25f)};
        list->AddConvexPolyFilled(cone, 4, col);
        list->PathArcTo(at(0.1f, 0), 0.45f * e, -0.9f, 0.9f, 10);
        // Stroking also clears ImGui's current path, so the second arc starts afresh instead of
        // being joined to the first.
        list->PathStroke(col, 0, d);
        list->PathArcTo(at(0.1f, 0), 0.85f * e, -0.9f, 0.9f, 12);
        list->PathStroke(col, 0, d);
        break;
    }
    case 4: {
        const ImVec2 pts[5] = {at(-1, -0.25f), at(-0.5f, -0.75f), at(0.5f, -0.75f), at(1, -0.25f), at(0, 0.85f)};
        list->AddPolyline(pts, 5, col, ImDrawFlags_Closed, d);
        line(-1, -0.25f, 1, -0.25f, d);
        line(-0.3f, -0.25f, 0, 0.85f, 0.8f * d);
        line(0.3f, -0.25f, 0, 0.85f, 0.8f * d);
        break;
    }
    case 5: {
        const ImVec2 pts[7] = {at(-1, 0.6f), at(-1, -0.5f), at(-0.45f, 0), at(0, -0.75f),
                               at(0.45f, 0), at(1, -0.5f),  at(1, 0.6f)};
        // Only outlined, because the shape is concave and ImGui's convex fill would not follow its
        // notches.
        list->AddPolyline(pts, 7, col, ImDrawFlags_Closed, d);
        for (const ImVec2& peak : {pts[1], pts[3], pts[5]}) list->AddCircleFilled(peak, 1.1f * d, col);
        break;
    }
    case 6: {
        const ImVec2 a[3] = {at(-0.8f, 0.1f), at(0, -0.55f), at(0.8f, 0.1f)};
        const ImVec2 b[3] = {at(-0.8f, 0.7f), at(0, 0.05f), at(0.8f, 0.7f)};
        list->AddPolyline(a, 3, col, 0, d);
        list->AddPolyline(b, 3, col, 0, d);
        break;
    }
    case 7:
        list->AddRect(at(-1, -0.75f), at(1, 0.75f), col, 0.35f * e, 0, d);
        for (float y : {-0.3f, 0.0f, 0.3f}) line(-0.6f, y, 0.6f, y, 0.7f * d);
        break;
    case 8:
        list->AddRect(at(-0.7f, -0.7f), at(0.7f, 0.7f), col, 0, 0, d);
        list->AddCircle(at(-0.7f, -0.7f), 0.2f * e, col, 8, d);
        list->AddCircle(at(0.7f, 0.7f), 0.2f * e, col, 8, d);
        for (float y : {-0.3f, 0.0f, 0.3f}) line(-0.4f, y, 0.4f, y, 0.7f * d);
        break;
    default:
        list->AddCircle(c, 0.9f * e, col, 20, d);
        list->AddCircleFilled(at(0, -0.42f), 1.1f * d, col);
        line(0, -0.12f, 0, 0.5f, 1.3f * d);
        break;
    }
}

}  // namespace qel::menu_theme
