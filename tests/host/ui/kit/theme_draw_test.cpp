// The theme's drawing without game art: its installation into the kit, the
// ember background (nothing at strength 0, a pattern that depends only on
// time and size), the drawn parchment in its colour family, the pad glyphs'
// fallback and the emblem mosaic of a synthetic emblem atlas.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/host/ui/theme/theme_draw.h"
#include "tests/host/ui/kit/kit_frame.h"

namespace qel::menu_theme {
namespace {

using ui::rgba;

// The vertices `draw` adds to the window's list.
template <class Draw>
std::vector<ImDrawVert> drawn(ui::test::KitFrame& f, Draw draw) {
    // Filled inside the frame callback and returned by value, so a result outlives later frames
    // and two pictures can be compared.
    std::vector<ImDrawVert> out;
    f.frame([&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // An index, not a pointer: drawing can reallocate the vertex buffer. Vertices already in
        // the window's list come before it and are left out.
        const int start = list->VtxBuffer.Size;
        draw(list);
        out.assign(list->VtxBuffer.Data + start, list->VtxBuffer.Data + list->VtxBuffer.Size);
    });
    return out;
}

// Exact comparison in drawing order, floats included. Texture coordinates are not compared, so two
// pictures differing only in those count as equal.
bool same(const std::vector<ImDrawVert>& a, const std::vector<ImDrawVert>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].pos.x != b[i].pos.x || a[i].pos.y != b[i].pos.y || a[i].col != b[i].col) return false;
    return true;
}

// Matches the whole packed colour, alpha included, so a faded version of the colour does not
// count.
bool has_colour(const std::vector<ImDrawVert>& v, ui::Colour c) {
    for (const ImDrawVert& x : v)
        if (x.col == c) return true;
    return false;
}

TEST(ThemeDraw, ApplyInstallsThePaletteRoundingAndBevel) {
    ui::test::KitFrame f;
    apply();
    // Compares addresses: the palette in use must be the theme's own object, and a copy with equal
    // colours would fail.
    EXPECT_EQ(&ui::palette(), &kPalette);
    EXPECT_FLOAT_EQ(ui::rounding(), 0.16f);
    EXPECT_TRUE(ui::bevel());
    EXPECT_EQ(kPalette.accent_soft, rgba(242, 192, 84, 46));
    // Puts the look back for later tests. The checks above are EXPECTs, so these lines run even
    // when one of them fails.
    ui::set_palette(nullptr);
    ui::set_rounding(1);
    ui::set_bevel(false);
}

TEST(ThemeDraw, EmbersDependOnlyOnTimeAndSize) {
    ui::test::KitFrame f;
    const auto a = drawn(f, [](ImDrawList* l) { atmosphere(l, ImVec2(640, 480), 12.5f, 1); });
    // Drawn in a frame of its own, so a pattern that followed a frame count or kept state between
    // calls would differ from the first.
    const auto b = drawn(f, [](ImDrawList* l) { atmosphere(l, ImVec2(640, 480), 12.5f, 1); });
    const auto later = drawn(f, [](ImDrawList* l) { atmosphere(l, ImVec2(640, 480), 13.0f, 1); });
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(same(a, b)) << "the same time and size give the same picture";
    EXPECT_FALSE(same(a, later));
    EXPECT_TRUE(drawn(f, [](ImDrawList* l) { atmosphere(l, ImVec2(640, 480), 12.5f, 0); }).empty());
    // Zero width at full strength: an area without extent must add no vertices either.
    EXPECT_TRUE(drawn(f, [](ImDrawList* l) { atmosphere(l, ImVec2(0, 480), 12.5f, 1); }).empty());
}

TEST(ThemeDraw, WithoutArtTheScrollIsDrawnParchmentInItsFamily) {
    reset_game_art();
    ui::test::KitFrame f;
    const auto plain = drawn(f, [](ImDrawList* l) { scroll(l, ImVec2(10, 10), ImVec2(300, 60), Art::Scroll, 1); });
    const auto red = drawn(f, [](ImDrawList* l) { scroll(l, ImVec2(10, 10), ImVec2(300, 60), Art::RedScroll, 1); });
    EXPECT_TRUE(has_colour(plain, rgba(236, 196, 112)));
    // The red scroll's colour must be missing here, otherwise finding it in the red one would not
    // show that the Art argument picks the family.
    EXPECT_FALSE(has_colour(plain, rgba(214, 104, 72)));
    EXPECT_TRUE(has_colour(red, rgba(214, 104, 72)));
    EXPECT_TRUE(has_colour(red, rgba(150, 52, 36)));
}

TEST(ThemeDraw, PadGlyphsFallBackToTheTopFaceButton) {
    ui::test::KitFrame f;
    for (Pad pad : {Pad::Xbox, Pad::PlayStation, Pad::Nintendo}) {
        // The glyph's letter size is baked after the frame that first asks
        // for it; both draws compared come after that.
        drawn(f, [&](ImDrawList* l) { pad_glyph(l, ImVec2(10, 10), 30, FaceUp, pad); });
        const auto up = drawn(f, [&](ImDrawList* l) { pad_glyph(l, ImVec2(10, 10), 30, FaceUp, pad); });
        // 11 stands for a button number without a glyph of its own; it must give the same vertices
        // as FaceUp on each pad.
        const auto odd = drawn(f, [&](ImDrawList* l) { pad_glyph(l, ImVec2(10, 10), 30, 11, pad); });
        EXPECT_TRUE(same(up, odd)) << int(pad);
    }
    // With a null list only the returned width is of interest. For the pill below, 1.5 x 30 gives
    // the 45.
    EXPECT_EQ(pad_glyph(nullptr, ImVec2(), 30, FaceDown, Pad::Xbox), 30.0f) << "a face button is as wide as high";
    EXPECT_GE(pad_glyph(nullptr, ImVec2(), 30, Start, Pad::PlayStation), 45.0f) << "a pill is at least 1.5 h";
    const float cap = keycap(nullptr, ImVec2(), 20, "W");
    EXPECT_EQ(cap, 20.0f) << "a one-letter cap is square";
}

TEST(ThemeDraw, WithoutTheAtlasTheMedalIsAMosaicOfTheEmblemCells) {
    reset_game_art();
    ui::test::KitFrame f;
    // 7 x 7 cells of 32 x 32 texels, each cell one colour; cell 47 transparent.
    std::vector<std::uint32_t> texels(224 * 224);
    for (std::size_t y = 0; y < 224; ++y)
        for (std::size_t x = 0; x < 224; ++x) {
            // Cells count row by row: texel (170, 200) is in column 5 of row 6, so cell 6 x 7 + 5
            // = 47.
            const int cell = int(y / 32) * 7 + int(x / 32);
            // Red names the cell: steps of 5 keep the cells apart, and the last one, 48 x 5 = 240,
            // still fits in a channel.
            texels[y * 224 + x] = cell == 47 ? 0u : rgba(cell * 5, 100, 200);
        }
    install_emblems(224, 224, texels);
    struct Row {
        int number, tier;
        bool unlocked;
        int cell;
    };
    // The expected medal is 40 plus the tier when unlocked and 44 plus the tier when locked, with
    // the tier held to 0..3: tier 7 gives 43, and locked tier -2 gives 44.
    const Row rows[] = {{0, 1, true, 41}, {41, 2, true, 42}, {3, 7, true, 43}, {5, -2, false, 44}};
    for (const Row& r : rows) {
        const auto v = drawn(f, [&](ImDrawList* l) {
            // A white tint leaves the texel colours as they are, so the red value can be looked up
            // directly.
            draw_achievement_emblem(l, r.number, r.tier, r.unlocked, ImVec2(0, 0), ImVec2(64, 64), rgba(255, 255, 255));
        });
        ASSERT_FALSE(v.empty());
        EXPECT_TRUE(has_colour(v, rgba(r.cell * 5, 100, 200))) << "number " << r.number << " tier " << r.tier;
    }
    // Tinted: each channel multiplied.
    const auto tinted = drawn(f, [](ImDrawList* l) {
        draw_achievement_emblem(l, 0, 0, true, ImVec2(0, 0), ImVec2(64, 64), rgba(255, 0, 128, 255));
    });
    // Tier 0 unlocked is cell 40, colour (200, 100, 200). Times (255, 0, 128) / 255 that is (200,
    // 0, 100), the blue rounded from 100.4.
    EXPECT_TRUE(has_colour(tinted, rgba(200, 0, 100)));
    const auto blank = drawn(f, [](ImDrawList* l) {
        // Locked tier 3 is 44 + 3 = 47, the transparent cell, and number 0 adds no vertices of its
        // own.
        draw_achievement_emblem(l, 0, 3, false, ImVec2(0, 0), ImVec2(64, 64), rgba(255, 255, 255));
    });
    EXPECT_TRUE(blank.empty()) << "fully transparent texels are skipped";
    reset_game_art();
}

}  // namespace
}  // namespace qel::menu_theme
