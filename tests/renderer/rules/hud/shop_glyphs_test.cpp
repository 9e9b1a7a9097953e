/*
 * Checks how captured glyph blits of shop texts are turned into restyled glyphs with their own
 * position, size, colour and letter case. The result runs parallel to the frame's blits: entry i
 * belongs to blit i, and a zero character leaves that blit to the game. The string of a text comes
 * from a text record in the frame or, without one, from guest RAM, where it has to match the glyph
 * nodes of the blits. The helpers build such a frame and pick one text's glyphs out of the result
 * by list id.
 */
#include "runtime/renderer/rules/hud/shop_glyphs.h"

#include <gtest/gtest.h>

#include "runtime/renderer/rules/hud/hud_text.h"
#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render::rules {
namespace {

constexpr std::uint32_t kGlyphNodes = 0x80400000;

// Glyph blits of one text laid out from x in 8-unit cells, with a clean
// text record of it.
void text(scene::SceneFrame& f, std::uint32_t id, const std::string& s, int row, int x,
          std::uint32_t colour = 0xFFFFFFFF, bool record = true) {
    // A space moves x on by 8 but makes no blit, so "120 HEALTH" gives nine blits over ten cells.
    for (char c : s) {
        if (c != ' ') {
            scene::BlitRecord b;
            b.kind = kGlyphBlit;
            b.list = std::uint16_t(id);
            b.y = row;
            b.x = x;
            b.w = 8;
            // The node address encodes the character: '2' is 50, so its node lies 40 * 50 = 2000
            // bytes after kGlyphNodes.
            b.record = kGlyphNodes + 40u * std::uint8_t(c);
            b.word_48 = colour;
            f.blits.push_back(b);
        }
        x += 8;
    }
    if (record) f.texts.push_back({id, 0, true, s});
}

std::string drawn(const scene::SceneFrame& f, const std::vector<ShopGlyph>& g, std::uint32_t id) {
    std::string s;
    for (std::size_t i = 0; i < g.size(); ++i)
        if (f.blits[i].list == id && g[i].character) s.push_back(char(g[i].character));
    return s;
}

// The pointer goes into g, so g has to outlive it; null means that no glyph of this text was
// replaced.
const ShopGlyph* first(const scene::SceneFrame& f, const std::vector<ShopGlyph>& g, std::uint32_t id) {
    for (std::size_t i = 0; i < g.size(); ++i)
        if (f.blits[i].list == id && g[i].character) return &g[i];
    return nullptr;
}
const ShopGlyph* last(const scene::SceneFrame& f, const std::vector<ShopGlyph>& g, std::uint32_t id) {
    const ShopGlyph* r = nullptr;
    for (std::size_t i = 0; i < g.size(); ++i)
        if (f.blits[i].list == id && g[i].character) r = &g[i];
    return r;
}

TEST(ShopGlyphs, OffCentrePriceAlignsToTheShopColumn) {
    TestRam t;
    t.u32(0x155D28, 600);  // beyond the screen: skipped
    t.u32(0x155D2C, 296);
    scene::SceneFrame f;
    text(f, 5, "1500", 340, 268);  // max x 300, mid 284
    const auto g = shop_glyphs(t.ram, f);
    ASSERT_EQ(drawn(f, g, 5), "1500");
    const ShopGlyph* l = last(f, g, 5);
    // The right end of the last glyph lands one unit left of the column at 296.
    EXPECT_NEAR(l->x + l->advance, 295.0f, 1e-4);
    EXPECT_FLOAT_EQ(l->size, 13.0f);
    EXPECT_FLOAT_EQ(l->top, 339.0f);
    EXPECT_EQ(l->colour, 0xFFD578u) << "white digits become gold";
}

TEST(ShopGlyphs, BuyLabelAndHealthOfferShareOneLine) {
    TestRam t;
    scene::SceneFrame f;
    // Three cells from 244 end at 268 and ten cells from 216 end at 296, so both texts have their
    // middle at 256. That shared middle puts them on one line although their rows are 330 and 340.
    text(f, 1, "BUY", 330, 244, 0x00112233);
    text(f, 2, "120 HEALTH", 340, 216);  // the same mid, 256
    const auto g = shop_glyphs(t.ram, f);
    EXPECT_EQ(drawn(f, g, 1), "Buy");
    EXPECT_EQ(drawn(f, g, 2), "120Health");
    const ShopGlyph* label = first(f, g, 1);
    const ShopGlyph* price = first(f, g, 2);
    EXPECT_FLOAT_EQ(label->top, 337.0f);
    EXPECT_FLOAT_EQ(price->top, 337.0f);
    EXPECT_FLOAT_EQ(label->size, 14.0f);
    EXPECT_FLOAT_EQ(price->size, 14.0f);
    EXPECT_LT(label->x, 256.0f - 20.0f) << "the label moves left";
    EXPECT_GT(price->x, 216.0f) << "the price moves right";
    EXPECT_LT(last(f, g, 1)->x + last(f, g, 1)->advance, price->x) << "the label ends before the price";
    EXPECT_EQ(label->colour, 0x00112233u) << "a coloured glyph keeps its colour";
}

TEST(ShopGlyphs, CaseRulesAndHighlightWords) {
    TestRam t;
    scene::SceneFrame f;
    text(f, 1, "PER CREDIT", 320, 216);
    text(f, 2, "EXP", 360, 100);
    text(f, 3, "GOLD", 68, 40);
    text(f, 4, "SWORD", 100, 200);   // row 100: not a number, not a highlight, no LEVEL
    text(f, 5, "LEVEL 3", 60, 200);
    const auto g = shop_glyphs(t.ram, f);
    // The expected strings have no space because spaces have no blit.
    EXPECT_EQ(drawn(f, g, 1), "perCredit");
    EXPECT_EQ(drawn(f, g, 2), "EXP");
    EXPECT_EQ(drawn(f, g, 3), "Gold");
    EXPECT_FLOAT_EQ(first(f, g, 3)->x, 41.0f) << "left-aligned at min x + 1";
    EXPECT_FLOAT_EQ(first(f, g, 3)->size, 16.0f);
    EXPECT_EQ(first(f, g, 3)->colour, 0xFFEDC6u);
    EXPECT_EQ(drawn(f, g, 4), "") << "left to the game's glyphs";
    EXPECT_EQ(drawn(f, g, 5), "Level3");
}

TEST(ShopGlyphs, GuestStringsMustMatchTheFontsGlyphNodes) {
    TestRam t;
    const std::uint32_t font = 0x80410000;
    // Text slot 7, at a stride of 44 bytes, holds the string's address at offset 0 and the font
    // kind at 20. Kind 2 selects the font pointer, and the word at offset 4 of the font is the
    // base of its glyph nodes.
    t.u32(kTextSlots + 44 * 7, 0x80420000);
    t.u32(kTextSlots + 44 * 7 + 20, 2);
    t.u32(0x204330 + 4 * 2, font);
    t.u32(font + 4, kGlyphNodes);
    t.text(0x80420000, "25");
    scene::SceneFrame f;
    // Without a text record the string can come from guest RAM alone.
    text(f, 7, "25", 350, 100, 0xFFFFFFFF, false);
    EXPECT_EQ(drawn(f, shop_glyphs(t.ram, f), 7), "25");
    // One mismatching node rejects the whole text, not just its second digit.
    f.blits[1].record += 40;  // one node off
    EXPECT_EQ(drawn(f, shop_glyphs(t.ram, f), 7), "");
    f.blits[1].record -= 40;
    t.text(0x80420000, "25\x01");
    EXPECT_EQ(drawn(f, shop_glyphs(t.ram, f), 7), "") << "a control byte rejects the text";
    t.u32(kTextSlots + 44 * 7 + 20, 20);
    t.text(0x80420000, "25");
    EXPECT_EQ(drawn(f, shop_glyphs(t.ram, f), 7), "") << "font kind 20";
}

}  // namespace
}  // namespace qel::scene_render::rules
