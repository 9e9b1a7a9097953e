/*
 * Builds frames of blits, text records and RAM words and checks how the HUD swaps, moves or hides
 * them. HudArtRules::prepare runs first in a frame and gathers what it recognises into a
 * HudContext; in_place, hud_replacement, hud_layout and the bar functions then answer for one blit
 * index using that context. Several answers also read RAM at the time of the call, so a word
 * changed after prepare can still alter them. The rules object and the kill counters carry state
 * from frame to frame, and the tests keep or renew them accordingly.
 */
#include "runtime/renderer/rules/hud/hud_art_rules.h"

#include <gtest/gtest.h>

#include "runtime/renderer/rules/hud/hud_text.h"
#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render::rules {
namespace {

// Adds one blit for each character except spaces, which move x on without a blit, and then the
// text record that ties them together by id. "SELECT A J" has ten characters but eight blits, so a
// blit index is not a character index.
void glyphs(scene::SceneFrame& f, std::uint32_t id, const std::string& s, int row, int x = 100) {
    for (char c : s) {
        if (c != ' ') {
            scene::BlitRecord b;
            b.kind = kGlyphBlit;
            b.list = std::uint16_t(id);
            b.y = row;
            b.x = x;
            b.w = 8;
            b.record = 0x80400000u + 40u * std::uint8_t(c);
            f.blits.push_back(b);
        }
        x += 8;
    }
    f.texts.push_back({id, 1, true, s});
}

struct Quads {
    std::vector<std::array<float, 5>> drawn;
    bool ok = true;
    HudArtRules::ArtQuad fn() {
        // The quad is recorded even when ok is false, so a refused draw still shows in drawn. The
        // function captures this, so the Quads object must outlive it.
        return [this](int slot, float l, float r, float t, float h) {
            drawn.push_back({float(slot), l, r, t, h});
            return ok;
        };
    }
};

const HudArtPresent kAllArt = [](int) { return true; };
// The boss art needs the first two gates false. The fourth must be true for the widened bar.
const HudGates kOn{false, false, true, true};

TEST(HudArt, BossNameDrawnOnceInPlaceOfItsGlyphs) {
    TestRam t;
    t.u32(0x192604, 1);
    t.u32(0x21CBE8, 0x404);
    t.f32(0x192540, 1.0f);  // fade 0.5
    scene::SceneFrame f;
    f.state.game_state = 0x400F;
    glyphs(f, 12, "Spider", 60);
    HudArtRules rules;
    HudContext ctx = rules.prepare(t.ram, f, kOn, kAllArt);
    ASSERT_EQ(ctx.boss_text, 12);
    EXPECT_EQ(ctx.boss_art, 27);
    Quads q;
    // Each of the six glyphs is reported as replaced, but the picture is drawn for one of them
    // alone; a quad per glyph would stack six copies.
    for (std::size_t i = 0; i < f.blits.size(); ++i) EXPECT_TRUE(rules.in_place(ctx, f, i, {}, q.fn()));
    ASSERT_EQ(q.drawn.size(), 1u);
    EXPECT_EQ(q.drawn[0], (std::array<float, 5>{27, 156, 356, 217, 50}));
    t.f32(0x192540, 0.0f);
    // The fade reaches in_place through the context, so prepare has to run again after the RAM
    // word changes.
    ctx = rules.prepare(t.ram, f, kOn, kAllArt);
    EXPECT_FALSE(rules.in_place(ctx, f, 0, {}, q.fn())) << "fade 0: the glyphs are drawn";
    for (const HudGates gates : {HudGates{true, false, true, true}, HudGates{false, true, true, true}}) {
        ctx = rules.prepare(t.ram, f, gates, kAllArt);
        EXPECT_EQ(ctx.boss_text, -1);
        EXPECT_FALSE(rules.in_place(ctx, f, 0, {}, q.fn()));
    }
    t.f32(0x192540, 1.0f);
    q.ok = false;
    ctx = rules.prepare(t.ram, f, kOn, kAllArt);
    EXPECT_FALSE(rules.in_place(ctx, f, 0, {}, q.fn())) << "a failed draw leaves the glyph";
}

TEST(HudArt, TypedOutJourneyMessageMatchesAsAPrefix) {
    struct Case {
        std::string text;
        int row;
        bool matches;
    };
    // The text on screen may be shorter than the full message but not longer, and its row must be
    // exactly 144. "SELECT B" parts from the message at its eighth character, so it is no prefix.
    const Case cases[] = {{"SELECT A J", 144, true},
                          {"SELECT A JOURNEY", 144, true},
                          {"SELECT A JOURNEYS", 144, false},
                          {"SELECT A J", 145, false},
                          {"SELECT B", 144, false}};
    for (const Case& c : cases) {
        TestRam t;
        scene::SceneFrame f;
        f.state.game_state = 0x400C;
        glyphs(f, 3, c.text, c.row);
        HudArtRules rules;
        const HudContext ctx = rules.prepare(t.ram, f, kOn, kAllArt);
        EXPECT_EQ(ctx.objective_text, c.matches ? 3 : -1) << c.text << " " << c.row;
        if (c.matches) {
            EXPECT_EQ(ctx.objective_art, 23);
        }
    }
}

TEST(HudArt, JourneyStaticsShowAChangeOneFrameLate) {
    TestRam t;
    scene::SceneFrame f;
    f.state.game_state = 0x400C;
    t.u32(0x21D05C, 1);
    t.u32(0x21D064, 4);
    // One rules object serves the whole test because the last stage seen lives in it. A fresh one
    // takes the first stage, 4, at once.
    HudArtRules rules;
    EXPECT_EQ(rules.prepare(t.ram, f, kOn, kAllArt).journey_art, 4);
    t.u32(0x21D064, 5);
    // This call returns the stage stored by the previous one and then stores 5, which the next
    // call returns.
    EXPECT_EQ(rules.prepare(t.ram, f, kOn, kAllArt).journey_art, 4) << "one frame late within a phase";
    EXPECT_EQ(rules.prepare(t.ram, f, kOn, kAllArt).journey_art, 5);
    f.state.game_state = 0x400F;
    rules.prepare(t.ram, f, kOn, kAllArt);
    EXPECT_EQ(rules.stage_seen(), -1) << "outside journey selection the statics reset";
}

TEST(HudArt, PortraitOnlyForAHeroRecordStart) {
    TestRam t;
    scene::SceneFrame f;
    scene::BlitRecord b;
    b.record = 0x80500000;
    f.blits.push_back(b);
    t.u32(0x21E008 + 28 * 1, 0x80500000);  // player 1's second panel node
    t.u32(0x21ED2C + 0x964, 5);            // state 5 & ~4 = 1
    HudContext ctx;
    // Records are 36 bytes apart. The first pointer is the start of record 3, the second lies 4
    // bytes inside it, and the third is 36 * 26, a whole multiple but past the end of the table.
    for (const auto& [hero, slot] : {std::pair{0x80152F5Cu + 36 * 3, 68}, {0x80152F5Cu + 36 * 3 + 4, -1},
                                     {0x80152F5Cu + 936, -1}}) {
        t.u32(0x21E4C0 + 0x964, hero);
        const HudReplacement r = hud_replacement(t.ram, ctx, f, 0, {});
        EXPECT_EQ(r.slot, slot) << std::hex << hero;
        EXPECT_EQ(r.portrait, slot >= 0);
    }
    // The first panel node with a 128 x 64 texture and state 1 or 2: the panel picture.
    t.u32(0x21E4C0 + 0x964, 0x80152F5Cu);
    // Both of player 1's panel nodes now name this blit; the 128 x 64 texture and state 2 give the
    // panel picture.
    t.u32(0x21E004 + 28 * 1, 0x80500000);
    t.u32(0x21ED2C + 0x964, 2);
    const HudReplacement panel = hud_replacement(t.ram, ctx, f, 0, {128, 64, 0});
    EXPECT_EQ(panel.kind, HudReplacement::panel_picture);
    EXPECT_EQ(panel.slot, 1);
    ctx.state = 0x4011;
    // Clearing both panel nodes leaves the texture key as the way to recognise the blit.
    t.u32(0x21E004 + 28 * 1, 0);
    t.u32(0x21E008 + 28 * 1, 0);
    EXPECT_EQ(hud_replacement(t.ram, ctx, f, 0, {64, 64, 0x874d195854441eb3}).slot, 56) << "shop icon by HUD key";
}

TEST(HudArt, KillCountersAddOnlyPlausibleSteps) {
    TestRam t;
    t.u32(0x21E4B8, 1);
    t.u32(0x21CC44, 1);
    t.u32(0x21E5D8, 10);
    // The counters persist across the calls below. The first adds 15 - 10 = 5 and the second 18 -
    // 15 = 3. The drop to 12 and the jump to 5012 add nothing but still move the base, so 5013
    // counts as one more kill.
    std::array<KillCounter, 4> k{};
    auto frame = [&](std::uint32_t state, std::uint32_t kills) {
        t.u32(0x21E5BC, kills);
        update_kill_counters(t.ram, state, k);
        return k[0].kills;
    };
    EXPECT_EQ(frame(0x400F, 15), 5u) << "first sight: kills since the level start";
    EXPECT_EQ(frame(0x400F, 18), 8u);
    EXPECT_EQ(frame(0x400F, 12), 8u) << "a drop adds nothing";
    EXPECT_EQ(k[0].base, 12u) << "and rebases";
    EXPECT_EQ(frame(0x400F, 5012), 8u) << "a jump of 5000 adds nothing";
    EXPECT_EQ(frame(0x400F, 5013), 9u);
    EXPECT_EQ(frame(0x400A, 7000), 0u) << "the panel screen restarts the count";
    t.u32(0x21CC44, 0);
    frame(0x400F, 7001);
    EXPECT_EQ(k[0].seen, 0) << "a player not present is forgotten";
    const auto text = kill_lettering(42, 100);
    ASSERT_EQ(text.size(), 4u);
    EXPECT_EQ(text[1].text, "42");
    // The number's width adds its digit advances, scaled by 13.8 / 64, to a fixed 20.7. The next
    // piece starts at 114 - w / 2 but no further left than 102.5, a floor that takes over once w
    // exceeds 23.
    const float w = 20.7f + float(shop_advance('4') + shop_advance('2')) * 13.8f / 64.0f;
    EXPECT_FLOAT_EQ(text[2].x, std::max(92 + 10.5f, 92 + 22 - w / 2));
    EXPECT_EQ(text[3].colour, 0xFFEDC6u);
    EXPECT_TRUE(kill_lettering(10000000, 100).empty());
}

TEST(HudArt, BarWidensAndShiftsItsLettering) {
    TestRam t;
    scene::SceneFrame f;
    f.state.game_state = 0x400F;
    t.u32(0x21D09C, 1);
    t.u32(0x21D0B4, 1);
    t.u32(0x234D10 + 4, 0x80600000);
    t.u32(0x21D0BC, 0xAA123456);
    scene::BlitRecord bar;
    bar.record = 0x80600000;
    bar.y = 300;
    bar.w = 320;
    bar.h = 20;
    f.blits.push_back(bar);
    HudArtRules rules;
    HudContext ctx = rules.prepare(t.ram, f, kOn, kAllArt);
    // The blit is found because its record equals the node stored in RAM above; 0 is its index in
    // the frame.
    ASSERT_EQ(ctx.bar_blit, 0);
    EXPECT_FLOAT_EQ(ctx.bar_height, 50.0f);
    EXPECT_FLOAT_EQ(ctx.bar_top, 83.0f);
    EXPECT_FLOAT_EQ(ctx.bar_shift, 129.0f - 98.0f);
    EXPECT_TRUE(ctx.bar_active);
    EXPECT_EQ(ctx.bar_colour, 0x123456u);
    // The bar grows about its centre and moves up by its shift (sy 2).
    float top = 0, bottom = 0;
    ASSERT_TRUE(widened_bar(ctx, f, 0, 166, 2, top, bottom));
    // Growing from 20 to 50 adds 15 on each side, and the shift adds 31. At scale 2 the top goes
    // from 166 to 258 and the bottom lies 50 * 2 = 100 below it, at 158.
    EXPECT_FLOAT_EQ(top, 166 + (15 + 31) * 2);
    EXPECT_FLOAT_EQ(bottom, top - 100);
    EXPECT_TRUE(is_split_bar(ctx, f, 0, {64, 32, 0}));
    EXPECT_FALSE(is_split_bar(ctx, f, 0, {64, 64, 0}));
    // Its lettering inside the bar moves with it; other colours stay.
    scene::BlitRecord letter;
    letter.kind = kGlyphBlit;
    letter.x = 100;
    letter.w = 8;
    // Colours are compared by their low 24 bits: the top byte is FF here and AA in the bar's word,
    // yet the letter moves by 31 * 2 = 62.
    letter.word_48 = 0xFF123456;
    f.blits.push_back(letter);
    EXPECT_FLOAT_EQ(bar_glyph_shift(ctx, f, 1, 80 * 2, 70 * 2, 2), 62.0f);
    f.blits[1].word_48 = 0xFFFFFFFF;
    EXPECT_FLOAT_EQ(bar_glyph_shift(ctx, f, 1, 80 * 2, 70 * 2, 2), 0.0f);
    ctx = rules.prepare(t.ram, f, HudGates{false, false, true, false}, kAllArt);
    EXPECT_EQ(ctx.bar_blit, -1) << "the marker entry is missing";
}

}  // namespace
}  // namespace qel::scene_render::rules

namespace qel::scene_render::rules {
namespace {

struct PanelFixture : ::testing::Test {
    TestRam t;
    scene::SceneFrame f;
    HudArtRules rules;
    static constexpr std::uint32_t kCounterNode = 0x80700000;
    void SetUp() override {
        t.u16(0x152ED0 + 2 * 1, 208);  // player 1's panel at x 208: P = 200
        t.u32(0x15B4D8 + 4 * 1, kCounterNode);  // counter row 0 of player 1
        t.u32(0x21E00C + 28 * 1, 0x80710000);  // visible panel node
    }
    // Lays out glyphs 6 wide from x 250; the digits themselves go into the text record. Two digits
    // span 250 to 262, which puts their middle at 256.
    void counter_digits(const std::string& digits, int row, std::uint32_t kind) {
        int x = 250;
        for (char c : digits) {
            scene::BlitRecord b;
            b.kind = kGlyphBlit;
            b.list = 40;
            b.y = row;
            b.x = x;
            b.w = 6;
            f.blits.push_back(b);
            x += 6;
            (void)c;
        }
        f.texts.push_back({40, kind, true, digits});
    }
};

TEST_F(PanelFixture, CounterDigitsAndIconsMoveOrHideWithThePlayersState) {
    f.state.game_state = 0x400F;
    counter_digits("12", 330, 1);
    scene::BlitRecord icon;
    icon.record = kCounterNode;
    icon.w = 10;
    f.blits.push_back(icon);
    const HudContext ctx = rules.prepare(t.ram, f, kOn, kAllArt);
    HudPlacement digit = hud_layout(t.ram, ctx, f, 0, {});
    ASSERT_TRUE(digit.applies);
    // mid 256, diff 12: k = min(29 / 12, 1.26) = 1.26; first glyph at x 250.
    EXPECT_FLOAT_EQ(digit.left, 200 + 54 + (250 - 256) * 1.26f);
    EXPECT_NEAR(digit.right - digit.left, 6 * 1.26f, 1e-4);
    EXPECT_FLOAT_EQ(digit.bottom, 17.5f);
    // The two digits are blits 0 and 1, so the icon is blit 2. Its width is its own 10 units times
    // 1.56.
    const HudPlacement moved_icon = hud_layout(t.ram, ctx, f, 2, {});
    EXPECT_FLOAT_EQ(moved_icon.left, 200 + 54 - 1.56f * 27 / 2);
    EXPECT_NEAR(moved_icon.right - moved_icon.left, 15.6f, 1e-4);
    // The context is not prepared again: hud_layout reads the player's state from RAM, so the
    // change shows at once.
    t.u32(0x21ED2C + 0x964, 2);  // player 1 is out
    EXPECT_TRUE(hud_layout(t.ram, ctx, f, 0, {}).hidden);
    EXPECT_TRUE(hud_layout(t.ram, ctx, f, 2, {}).hidden);
    t.u8(kCounterNode + 4, 1);  // the counter row is hidden by the game: the digits are left alone
    EXPECT_FALSE(hud_layout(t.ram, ctx, f, 0, {}).applies);
}

TEST_F(PanelFixture, PreviewPicturesAndKillPanels) {
    f.state.game_state = 0x400F;
    scene::BlitRecord panel;
    panel.record = 0x80720000;
    panel.y = -338;
    f.blits.push_back(panel);
    t.u32(0x21E008 + 28 * 1, 0x80720000);
    HudContext ctx = rules.prepare(t.ram, f, kOn, kAllArt);
    HudPlacement p = hud_layout(t.ram, ctx, f, 0, {});
    EXPECT_EQ(p.kill_panel, 1);
    EXPECT_FLOAT_EQ(p.left, 175.5f);
    EXPECT_FLOAT_EQ(p.right, 359.5f);
    // The blit still matches the panel node that gave the kill panel above, so the new position
    // shows that a preview entry takes precedence.
    ctx.preview_nodes[1] = 0x80720000;
    p = hud_layout(t.ram, ctx, f, 0, {});
    EXPECT_FLOAT_EQ(p.left, 394);
    EXPECT_FLOAT_EQ(p.top, 370);
}

TEST_F(PanelFixture, SmallIconDigitsMoveBesideTheirIconAndStayForAPlayerWhoIsOut) {
    f.state.game_state = 0x400F;
    t.u32(0x15B488 + 4 * 1, 0x80740000);  // player 1's left and right small icons
    t.u32(0x15B498 + 4 * 1, 0x80750000);
    struct Case {
        const char* name;
        int x;           // the digits' first glyph (two of 6 units)
        float left;      // of the first glyph after the layout
        float k;
    };
    // Left of P + 56 (P = 200): beside the left icon, k = min(7 / 12, 0.82);
    // right of it: beside the right icon, k = min(7.2 / 12, 0.82).
    const Case cases[] = {{"left icon", 220, 200 + 15.0f, 7.0f / 12}, {"right icon", 300, 200 + 101.8f, 7.2f / 12}};
    // Both factors stay below the 0.82 limit: 7 / 12 makes a digit 3.5 wide and 7.2 / 12 makes it
    // 3.6. State 2, which hides the counter digits, leaves these in place.
    for (const Case& c : cases)
        for (const std::uint32_t state : {1u, 2u}) {
            // The fixture's frame is reused by each round, and the layout is asked about blit 0,
            // so old glyphs and texts must go first.
            f.blits.clear();
            f.texts.clear();
            int x = c.x;
            for (int i = 0; i < 2; ++i, x += 6) {
                scene::BlitRecord b;
                b.kind = kGlyphBlit;
                b.list = 41;
                b.y = 323;
                b.x = x;
                b.w = 6;
                f.blits.push_back(b);
            }
            f.texts.push_back({41, 4, true, "35"});
            t.u32(0x21ED2C + 0x964, state);
            const HudContext ctx = rules.prepare(t.ram, f, kOn, kAllArt);
            const HudPlacement p = hud_layout(t.ram, ctx, f, 0, {});
            ASSERT_TRUE(p.applies) << c.name << " state " << state;
            EXPECT_FALSE(p.hidden) << c.name << " state " << state;
            EXPECT_NEAR(p.left, c.left, 1e-4) << c.name;
            EXPECT_NEAR(p.right - p.left, 6 * c.k, 1e-4) << c.name;
            EXPECT_FLOAT_EQ(p.bottom, 44.5f) << c.name;
            // Top is greater than bottom because these coordinates grow upward, as in the bar
            // test.
            EXPECT_FLOAT_EQ(p.top, 56.5f) << c.name;
        }
}

}  // namespace
}  // namespace qel::scene_render::rules
