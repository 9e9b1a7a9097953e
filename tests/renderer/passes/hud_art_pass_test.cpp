// The HD HUD art in the 2D pass: blits whose texture the HUD rules replace
// draw the art with its own rectangle and texture coordinates (and never the
// game's texture), art drawn in place of lettering hides the lettering, the
// player panels' pieces move where the HD panel art wants them, the kill
// counters are kept and lettered under the panels, and a bar is split into
// caps and a middle. With the exact or arcade-grid path, or without the art,
// the game's own blits are drawn as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "runtime/renderer/passes/blit_pass.h"
#include "runtime/renderer/rules/hud/hud_text.h"
#include "tests/renderer/passes/blit_fixture.h"
#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render {
namespace {

using namespace blit_test;
using rules::HudGates;
using rules::TestRam;
using scene::BlitRecord;

// The first two gates are the exact and the arcade-grid path, and both must be off for the
// replacements. The last one is the marker of the art pack that the bar test switches.
const HudGates kAllOn{false, false, true, true};

// Guest words of the HUD rules.
constexpr std::uint32_t kPanelX = 0x152ED0, kPanelNode1 = 0x21E004, kPanelNode2 = 0x21E008,
                        kPanelNode = 0x21E00C, kHero = 0x21E4C0, kPlayerState = 0x21ED2C, kHeroTable = 0x80152F5C,
                        kActive = 0x21E4B8, kPresent = 0x21CC44, kKills = 0x21E5BC, kCounterRow = 0x15B4D8;
// Distance in bytes between one player's words and the next player's, so player 1's kills are at
// kKills + 0x964.
constexpr std::uint32_t kStride = 0x964;

// The input points at this object's own memory and counters, so a HudFixture must not be copied or
// moved. A second run builds a new one and copies just the frame.
struct HudFixture : Fixture {
    TestRam t;
    std::array<rules::KillCounter, 4> counters{};
    HudFixture() {
        input.ram = &t.ram;
        input.hud = kAllOn;
        input.kill_counters = &counters;
    }
    // In a draw record a is the first vertex and b the number of vertices, which is how the tests
    // below find a quad and tell how many a draw holds.
    std::vector<SinkRecord> draws() const { return sink.of(SinkCall::draw); }
    // The rectangle (left, right, bottom, top) and texture corners (u0, vt,
    // u1, vb) of the quad from vertex `first`.
    std::array<float, 8> quad(std::uint32_t first) const {
        // A quad is six vertices, the first at its top left and the sixth at its bottom right;
        // these two are enough to give all four sides and both texture corners.
        const SceneVertex& tl = vertex(first);
        const SceneVertex& br = vertex(first + 5);
        return {tl.position[0], br.position[0], br.position[1], tl.position[1], tl.uv[0], tl.uv[1], br.uv[0], br.uv[1]};
    }
};

// Compares number by number, so that a failure names the side or texture corner that is off.
void expect_quad(const std::array<float, 8>& got, const std::array<float, 8>& want, const std::string& what) {
    static const char* const names[8] = {"left", "right", "bottom", "top", "u0", "vt", "u1", "vb"};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], want[i], kTol) << what << ": " << names[i];
}

// A size of -1 by -1 leaves the blit as large as its texture. The row counts down from the top
// while the quad's y counts up: top = 383 - row, so row 300 gives 83. The node address is what the
// rules compare with the panel words in guest memory.
BlitRecord node_blit(std::uint32_t node, std::uint32_t tex, std::int32_t x = 10, std::int32_t row = 300) {
    BlitRecord b = blit_at(x, row, -1, -1, tex);
    b.record = node;
    b.word_48 = 0xFFFFFFFFu;
    return b;
}

// One replaced blit per case: the art's slot is bound, the game's texture is
// not, and the quad has the rectangle and texture corners the rules give.
struct Replaced {
    // The setup is a function, so that the same case can be built afresh for the run with art and
    // for each run without it.
    const char* name;
    std::uint32_t state;
    std::function<void(HudFixture&)> setup;
    std::uint32_t art_srv;
    std::array<float, 8> art;       // with the art
    std::array<float, 8> original;  // the game's own blit
};

// In each case the setup writes the guest words and the texture size or key by which the rules
// recognise the blit, then offers the art. The slot numbers of the art differ from the game's
// texture numbers, so the bound slot tells which of the two was drawn.
std::vector<Replaced> replaced_cases() {
    constexpr std::uint32_t node = 0x80500000;
    return {
        {"hero portrait: laid out as 128 x 16", 0x400F,
         [](HudFixture& f) {
             f.services.sizes[3] = {128, 32, false};
             f.frame.blits = {node_blit(node, 3)};
             // The panel node words are 28 bytes apart, one per player, so this makes the blit
             // belong to player 1.
             f.t.u32(kPanelNode2 + 28 * 1, node);
             // The hero's number is the distance into the hero table in entries of 36 bytes. Three
             // entries in gives hero 3, hence art slot 65 + 3.
             f.t.u32(kHero + kStride * 1, kHeroTable + 36 * 3);
             f.t.u32(kPlayerState + kStride * 1, 5);  // 5 without bit 2: in play
             f.services.art[65 + 3] = {868, 512, 64};
         },
         868,
         // Laid out as 128 x 16 texels: half the game texture's height.
         {10, 138, 67, 83, 0, 0, 1, 1},
         {10, 138, 51, 83, 0, 0, 1, 1}},
        {"player panel picture", 0x400F,
         [](HudFixture& f) {
             f.services.sizes[4] = {128, 64, false};
             f.frame.blits = {node_blit(node, 4)};
             f.t.u32(kPanelNode1 + 28 * 2, node);
             f.t.u32(kHero + kStride * 2, kHeroTable);
             // This time the state has the bit that 5 lacks. The picture goes by player and not by
             // hero: player 2 takes panels[2].
             f.t.u32(kPlayerState + kStride * 2, 2);
             f.services.panels[2] = {902, 512, 256};
         },
         902, {10, 138, 19, 83, 0, 0, 1, 1}, {10, 138, 19, 83, 0, 0, 1, 1}},
        {"shop icon by HUD key", 0x4011,
         [](HudFixture& f) {
             f.services.sizes[5] = {64, 64, false};
             // The key alone identifies this icon; no guest word mentions the node.
             f.services.keys[5] = 0x874d195854441eb3;
             f.frame.blits = {node_blit(node, 5)};
             f.services.art[56] = {856, 256, 256};
         },
         856, {10, 74, 19, 83, 0, 0, 1, 1}, {10, 74, 19, 83, 0, 0, 1, 1}},
        {"player slot icon, moved onto the panel", 0x400A,
         [](HudFixture& f) {
             f.services.sizes[6] = {32, 32, false};
             f.services.keys[6] = 0xb86001d7b755b794;
             f.frame.blits = {node_blit(node, 6)};
             // P is the panel's x less 8. The icon then starts at P + 10.5 and is 27 units wide
             // and high instead of its texture's 32.
             f.t.u16(kPanelX, 108);  // P = 100
             f.t.u32(kPanelNode, node);
             f.services.art[39] = {839, 128, 128};
         },
         839, {110.5f, 137.5f, 30.5f, 57.5f, 0, 0, 1, 1}, {10, 42, 51, 83, 0, 0, 1, 1}},
        {"font page of a panel glyph", 0x400A,
         [](HudFixture& f) {
             f.services.sizes[7] = {128, 128, false};
             f.services.keys[7] = 0x83d7261cdd0572cd;
             // Has no node, so the page is recognised by its key and by the blit being a glyph.
             BlitRecord g = node_blit(0, 7, 10, 330);
             g.kind = rules::kGlyphBlit;
             g.w = 8;
             g.h = 8;
             g.params[2] = 0.0625f;  // one cell of the font page
             g.params[4] = 0.0625f;
             f.frame.blits = {g};
             // The cell is measured in units of the page's larger side. On 1024 x 512 the width
             // stays 0.0625 of the page, while the height becomes 0.0625 x 1024 / 512 = 0.125.
             // Dividing each direction by its own side would have hidden the change of shape.
             f.services.art[35] = {835, 1024, 512};  // a page of another shape
         },
         // The cell's pairs over the larger side of the bound page.
         835, {10, 18, 45, 53, 0, 0, 0.0625f, 0.125f}, {10, 18, 45, 53, 0, 0, 0.0625f, 0.0625f}},
    };
}

TEST(HudArtPass, ReplacedBlitsDrawTheArtWithItsRectangleAndUv) {
    for (const Replaced& c : replaced_cases()) {
        HudFixture f;
        f.frame.state.game_state = c.state;
        c.setup(f);
        const BlitPassResult r = f.pass.draw(f.input);
        // A replaced blit still counts as one of the frame's blits, unlike art drawn in place of
        // lettering further down.
        EXPECT_EQ(r.blits, 1u) << c.name;
        ASSERT_EQ(f.draws().size(), 1u) << c.name;
        // The list must hold the art's slot and nothing else, which rules out that the game's
        // texture was bound first.
        EXPECT_EQ(texture0_slots(f.sink), std::vector<std::uint32_t>{c.art_srv}) << c.name;
        expect_quad(f.quad(0), c.art, c.name);
    }
}

TEST(HudArtPass, SwitchesOffOrArtMissingDrawTheGamesOwnBlit) {
    struct Off {
        const char* name;
        HudGates gates;
        bool art;
    };
    // In the gates of the last two rows the single leading true is the path that turns the
    // replacement off; the art is present there, so only the gate can be the cause.
    const Off offs[] = {{"art missing", kAllOn, false},
                        {"exact path", {true, false, true, true}, true},
                        {"arcade grid", {false, true, true, true}, true}};
    for (const Replaced& c : replaced_cases())
        for (const Off& off : offs) {
            HudFixture f;
            f.frame.state.game_state = c.state;
            c.setup(f);
            // Has to follow the setup and the fixture's constructor, which leaves all gates on.
            f.input.hud = off.gates;
            // Both stores are emptied, because the panel pictures are kept apart from the other
            // art.
            if (!off.art) f.services.art.clear(), f.services.panels.clear();
            const std::string what = std::string(c.name) + ", " + off.name;
            EXPECT_EQ(f.pass.draw(f.input).blits, 1u) << what;
            // In this fixture the slot bound for a game texture has the same number as the texture
            // itself.
            EXPECT_EQ(texture0_slots(f.sink), std::vector<std::uint32_t>{f.frame.blits[0].texture}) << what;
            // Without the art a player slot icon is still moved: the layout
            // rules need only the exact and arcade-grid paths off.
            const bool moved = off.gates.any() && std::string(c.name).find("moved") != std::string::npos;
            // The expected rectangle is chosen by the word "moved" in the case's name, so renaming
            // that case would change what is tested.
            expect_quad(f.quad(0), moved ? std::array<float, 8>{110.5f, 137.5f, 30.5f, 57.5f, 0, 0, 1, 1} : c.original,
                        what);
        }
}

TEST(HudArtPass, ABossNameIsDrawnOnceAsArtInPlaceOfItsLettering) {
    HudFixture f;
    f.frame.state.game_state = 0x400F;
    f.t.u32(0x192604, 1);
    f.t.u32(0x21CBE8, 0x404);
    f.t.f32(0x192540, 1.0f);  // fade 0.5
    const std::string name = "Spider";
    // Six glyphs, 8 units apart. Their list number 12 is the id of the text pushed below, which
    // ties the blits to the name they spell.
    for (std::size_t i = 0; i < name.size(); ++i) {
        BlitRecord g = blit_at(100 + 8 * std::int32_t(i), 60, 8, 8, 1);
        g.kind = rules::kGlyphBlit;
        g.list = 12;
        f.frame.blits.push_back(g);
    }
    f.frame.texts.push_back({12, 1, true, name});
    f.services.art[27] = {827, 512, 128};
    BlitPassResult r = f.pass.draw(f.input);
    EXPECT_EQ(r.blits, 0u) << "art drawn in place counts no blits";
    ASSERT_EQ(f.draws().size(), 1u);
    EXPECT_EQ(texture0_slots(f.sink), std::vector<std::uint32_t>{827});
    // 400f wide and 100f high about (256, 192).
    expect_quad(f.quad(0), {156, 356, 167, 217, 0, 0, 1, 1}, "boss art");
    // Apart from the texture bit the flags must be exactly these two; another bit in the slot
    // fails the check.
    EXPECT_EQ(f.slot(0).flags & ~draw_flag::tex0, draw_flag::screen | draw_flag::affine);

    HudFixture g;
    // The frame carries the game state and the glyphs but not the guest memory, so the boss words
    // are written again.
    g.frame = f.frame;
    g.t.u32(0x192604, 1);
    g.t.u32(0x21CBE8, 0x404);
    g.t.f32(0x192540, 1.0f);
    r = g.pass.draw(g.input);
    EXPECT_EQ(r.blits, 6u) << "without the art the lettering is drawn";
    // Six blits share one texture, so it is bound once.
    EXPECT_EQ(texture0_slots(g.sink), std::vector<std::uint32_t>{1});
}

TEST(HudArtPass, CounterDigitsMoveOntoThePanelAndHideForAPlayerWhoIsOut) {
    struct Case {
        const char* name;
        std::uint32_t screen_w, screen_h;  // the game's screen
        std::uint32_t player_state;
        std::size_t drawn;
        float scale_x, scale_y;
    };
    // The layout is worked out for 512 x 384 and multiplied at the end: at 1024 x 768 every side
    // is twice as large.
    const Case cases[] = {{"512 x 384", 512, 384, 1, 2, 1, 1},
                          {"the game's screen is 1024 x 768", 1024, 768, 1, 2, 2, 2},
                          {"player out: no digits", 512, 384, 2, 0, 1, 1}};
    for (const Case& c : cases) {
        HudFixture f;
        f.frame.state.game_state = 0x400F;
        f.frame.state.ram_21d1f0 = c.screen_w;
        f.frame.state.ram_21d1f8 = c.screen_h;
        // The panel positions are 16-bit words, one per player, hence the step of 2.
        f.t.u16(kPanelX + 2 * 1, 208);  // player 1: P = 200
        f.t.u32(kCounterRow + 4 * 1, 0x80700000);
        f.t.u32(kPlayerState + kStride * 1, c.player_state);
        // The digits lie at 250 to 256 and 256 to 262, which gives the centre 256 and the spread
        // 12 used below.
        for (int i = 0; i < 2; ++i) {
            BlitRecord g = blit_at(250 + 6 * i, 330, 6, 8, 1);
            g.kind = rules::kGlyphBlit;
            g.list = 40;
            f.frame.blits.push_back(g);
        }
        f.frame.texts.push_back({40, 1, true, "12"});
        f.pass.draw(f.input);
        // Stops the test on a wrong count, since quad(0) would otherwise read vertices that were
        // never written.
        ASSERT_EQ(f.draws().size(), c.drawn) << c.name;
        if (c.drawn == 0) continue;
        // Centre 256, spread 12: k = min(29 / 12, 1.26) = 1.26, about P + 54.
        const float left = 200 + 54 + (250 - 256) * 1.26f;
        // The left edge is 254 - 6 x 1.26 = 246.44 and the digit ends at 254. The height is a
        // fixed 11 units from 17.5 to 28.5, no matter which row the game used.
        const std::array<float, 8> want{left * c.scale_x,          (left + 6 * 1.26f) * c.scale_x,
                                        17.5f * c.scale_y,         28.5f * c.scale_y,
                                        0,                         0,
                                        1,                         1};
        expect_quad(f.quad(0), want, c.name);
    }
}

// Runs one fixture through four frames, because the counters outlive a frame and each step builds
// on the value kept by the one before.
TEST(HudArtPass, KillCountersAreKeptAndLetteredUnderAShownPanel) {
    HudFixture f;
    f.frame.state.game_state = 0x400F;
    f.t.u16(kPanelX + 2 * 1, 208);  // X = panel x - 8 = 200
    f.t.u32(kActive + kStride * 1, 1);
    // One bit per player, so player 1 is bit 1.
    f.t.u32(kPresent, 1u << 1);
    f.t.u32(kKills + kStride * 1, 42);
    constexpr std::uint32_t panel = 0x80720000;
    f.t.u32(kPanelNode2 + 28 * 1, panel);
    BlitRecord b = node_blit(panel, 1, 150, 338);
    b.y = -338;
    f.frame.blits = {b};
    f.services.art[rules::hud_slot::hud_font] = {843, 1024, 512};
    const BlitPassResult r = f.pass.draw(f.input);
    // The lettering adds draws but no blits; only the panel is counted.
    EXPECT_EQ(r.blits, 1u);
    EXPECT_EQ(f.counters[1].kills, 42u) << "first sight: the kills since the level start";
    // The panel, then "Kills" and "42" twice (shadow, then lettering).
    const std::vector<SinkRecord> draws = f.draws();
    // Draw 0 is the panel, 1 to 5 the shadow of "Kills", 6 and 7 the shadow of "42", 8 to 12 the
    // word and 13 and 14 the number. The indices below rely on this order.
    ASSERT_EQ(draws.size(), 1u + 2 * (5 + 2));
    expect_quad(f.quad(0), {175.5f, 359.5f, 39, 61, 0, 0, 1, 1}, "the kill panel");
    // Advances are in texels of a font cell 64 wide, so a glyph's width on screen is advance x
    // height / 64, with 11.2 for the word and 13.8 for the number.
    const float advance = float(rules::shop_advance('4') + rules::shop_advance('2'));
    const float w = 20.7f + advance * 13.8f / 64.0f;
    // The line is centred about X + 22 but may not start left of X + 10.5, so a wide number grows
    // to the right.
    const float l = std::max(200 + 10.5f, 200 + 22 - w / 2);
    const float k = float(rules::shop_advance('K')) * 11.2f / 64.0f;
    // 'K' (75): column 11, row 4 of the 16 x 8 font.
    expect_quad(f.quad(draws[1].a),
                {l + 0.7f, l + 0.7f + k, 15.13f - 11.2f, 15.13f, 11.0f / 16, 0.5f,
                 11.0f / 16 + float(rules::shop_advance('K')) / 1024, 0.625f},
                "shadow K");
    // The word's width is the sum of its letters' advances at size 11.2; the number starts after
    // it.
    float word = 0;
    for (char c : std::string("Kills")) word += float(rules::shop_advance(c)) * 11.2f / 64.0f;
    const std::array<float, 8> four = f.quad(draws[6].a);
    EXPECT_NEAR(four[0], l + 0.7f + word + 2.5f, kTol) << "the number 2.5 after the word";
    EXPECT_NEAR(four[3], 16.3f, kTol);
    // A constant slot has the same index as its draw: slot 1 is the shadow of 'K', with alpha 160
    // / 255.
    EXPECT_NEAR(f.slot(1).c0[3], (255 - 95) / 255.0f, kTol) << "the shadow's alpha byte";
    EXPECT_NEAR(f.slot(1).c0[0], 0.0f, kTol);
    EXPECT_NEAR(f.slot(8).c0[0], 0xD8 / 255.0f, kTol) << "the word's colour";
    EXPECT_NEAR(f.slot(8).c0[3], 1.0f, kTol);
    // Slot 14 belongs to the '2', the last glyph of the lettering.
    EXPECT_NEAR(f.slot(14).c0[2], 0xC6 / 255.0f, kTol) << "the number's colour";

    struct Next {
        const char* name;
        std::uint32_t kills;
        HudGates gates;
        bool font;
        bool blits;
        std::uint32_t counted;
        std::size_t drawn;
    };
    // The kills go up in every row, yet the third row expects 47 and not 60: a frame without blits
    // leaves the counter alone. The first two rows draw the panel only.
    const Next next[] = {
        {"no font art: kept, not lettered", 45, kAllOn, false, true, 45, 1},
        {"exact path: kept, not lettered", 47, {true, false, true, true}, true, true, 47, 1},
        {"a frame without blits keeps nothing", 60, kAllOn, true, false, 47, 0},
    };
    for (const Next& n : next) {
        f.t.u32(kKills + kStride * 1, n.kills);
        f.input.hud = n.gates;
        if (!n.font) f.services.art.clear();
        else f.services.art[rules::hud_slot::hud_font] = {843, 1024, 512};
        f.frame.blits = n.blits ? std::vector<BlitRecord>{b} : std::vector<BlitRecord>{};
        // Records, ring and submitter are all started over, so the counts and vertices belong to
        // this frame alone while the counters stay.
        f.sink.records.clear();
        f.ring.reset();
        f.submitter.begin_frame();
        f.pass.draw(f.input);
        EXPECT_EQ(f.counters[1].kills, n.counted) << n.name;
        EXPECT_EQ(f.draws().size(), n.drawn) << n.name;
    }
}

TEST(HudArtPass, TheBarIsWidenedAndDrawnAsCapsAndAMiddleWithItsLetteringMoved) {
    for (const bool marker : {true, false}) {
        HudFixture f;
        f.frame.state.game_state = 0x400F;
        f.input.hud = HudGates{false, false, true, marker};
        f.t.u32(0x21D09C, 1);
        f.t.u32(0x21D0B4, 1);
        f.t.u32(0x234D10 + 4, 0x80600000);
        f.t.u32(0x21D0BC, 0x123456);
        // Starts as 320 x 20 at row 300, which spans 63 to 83; its size is set outright and does
        // not follow the texture.
        BlitRecord bar = node_blit(0x80600000, 2, 100, 300);  // 64 x 32 texels
        bar.w = 320;
        bar.h = 20;
        BlitRecord letter = blit_at(200, 305, 8, 8, 1);
        letter.kind = rules::kGlyphBlit;
        // The low 24 bits equal the word written at 0x21D0BC, which is how the bar's lettering is
        // told from the other glyph at the very same place.
        letter.word_48 = 0xFF123456u;
        BlitRecord other = letter;
        other.word_48 = 0xFFFFFFFFu;
        f.frame.blits = {bar, letter, other};
        f.pass.draw(f.input);
        const std::vector<SinkRecord> draws = f.draws();
        ASSERT_EQ(draws.size(), 3u);
        if (!marker) {
            // Six vertices are one quad, so the bar was not split.
            EXPECT_EQ(draws[0].b, 6u) << "without the pack's marker the bar is the game's";
            expect_quad(f.quad(0), {100, 420, 63, 83, 0, 0, 1, 1}, "plain bar");
            continue;
        }
        // Height 50 (320 / 6.4), grown about its centre and lifted by 31.
        ASSERT_EQ(draws[0].b, 18u);
        // Caps of min(320 / 4, 0.3 x 50) = 15 units with 15% of the texture each.
        expect_quad(f.quad(0), {100, 115, 79, 129, 0, 0, 0.15f, 1}, "left cap");
        // The middle takes what the two caps leave, 320 - 2 x 15 = 290 units, and stretches the
        // remaining 70% of the texture over it. The caps therefore keep their shape however long
        // the bar is.
        expect_quad(f.quad(6), {115, 405, 79, 129, 0.15f, 0, 0.85f, 1}, "middle");
        expect_quad(f.quad(12), {405, 420, 79, 129, 0.85f, 0, 1, 1}, "right cap");
        // The bar's lettering (top 78, bottom 70 inside the bar) rises with it.
        EXPECT_NEAR(f.quad(draws[1].a)[3], 78 + 31, kTol);
        // The quad is found through the draw's first vertex, as the bar before it has used 18
        // vertices and not 6.
        EXPECT_NEAR(f.quad(draws[2].a)[3], 78, kTol) << "other lettering stays";
    }
}

// Glyph blits of one text, 8 units apart, of texture 1.
void letter(HudFixture& f, std::uint32_t id, const std::string& text, int row, std::uint32_t colour = 0xFFFFFFFFu,
            int x = 100) {
    for (char c : text) {
        // A space makes no blit but still moves x on, and the text keeps it. "FIND THE EXIT" is 13
        // characters and 11 blits.
        if (c != ' ') {
            BlitRecord g = blit_at(x, row, 8, 8, 1);
            g.kind = rules::kGlyphBlit;
            g.list = std::uint16_t(id);
            g.word_48 = colour;
            f.frame.blits.push_back(g);
        }
        x += 8;
    }
    // The id equals the list number of the glyphs, so the rules can hide or measure exactly the
    // blits of this text.
    f.frame.texts.push_back({id, 1, true, text});
}

TEST(HudArtPass, ArtDrawnInPlaceOfBannersMessagesAndJourneyLettering) {
    struct Case {
        const char* name;
        std::function<void(HudFixture&)> setup;
        int slot;
        // The art covers its whole texture in these cases, so only the sides of the rectangle are
        // listed.
        std::array<float, 4> rect;  // left, right, bottom, top
        std::size_t blits_drawn;    // the game's blits still drawn
    };
    constexpr std::uint32_t banner = 0x80800000, phase = 0x21D05C, journey = 0x21D064;
    const Case cases[] = {
        {"objective banner in play: the banner and its lettering hidden",
         [](HudFixture& f) {
             f.frame.state.game_state = 0x400F;
             f.t.u32(0x19253C, banner);
             // The banner's own blit is hidden along with the lettering, since it is the node that
             // the word at 0x19253C points to.
             f.frame.blits.push_back(node_blit(banner, 2));
             letter(f, 20, "FIND THE EXIT", 100, 0xFF160C03u);
             f.services.art[17 + 5] = {922, 512, 128};
         },
         17 + 5, {44, 468, 222, 328}, 0},
        {"objective message of journey selection phase 9: its lettering hidden",
         [](HudFixture& f) {
             f.frame.state.game_state = 0x400C;
             // Phase 9 is what selects the objective message here; no banner node is set.
             f.t.u32(phase, 9);
             letter(f, 21, "FIND THE RUNE STONE", 144);
             f.services.art[17 + 1] = {918, 512, 128};
         },
         17 + 1, {36, 476, 184, 294}, 0},
        {"journey picture over the journey's name",
         [](HudFixture& f) {
             f.frame.state.game_state = 0x400C;
             f.t.u32(phase, 1);
             // The journey's number is used as the art slot directly: journey 4 takes slot 4.
             f.t.u32(journey, 4);
             letter(f, 22, "ASH", 30);
             f.services.art[4] = {904, 512, 128};
         },
         4, {56, 456, 282, 382}, 0},
        {"title band behind the lettering of phase 0: the lettering stays",
         [](HudFixture& f) {
             f.frame.state.game_state = 0x400C;
             // The 172 is half the band's width, so about the middle 256 it reaches from 84 to
             // 428.
             letter(f, 23, "AB", 140);  // band = max(80, 272 - 100) = 172
             f.services.art[12] = {912, 512, 72};
         },
         12, {84, 428, 198, 246}, 2},
        {"journey kind picture in phase 2",
         [](HudFixture& f) {
             f.frame.state.game_state = 0x400C;
             f.t.u32(phase, 2);
             f.t.u32(journey, 1);
             // The picture's kind comes from a table with entries of 36 bytes: journey 1 holds
             // kind 2, which gives slot 13 + 2.
             f.t.u32(0x15585C + 36 * 1, 2);
             letter(f, 24, "NORTH", 144);
             f.services.art[13 + 2] = {915, 512, 128};
         },
         13 + 2, {184, 328, 238, 274}, 0},
        {"red line under the title frame: the lettering stays",
         [](HudFixture& f) {
             f.frame.state.game_state = 0x400C;
             f.t.u32(phase, 1);
             // The text is red and sits at row 280; the art goes behind it, and all five glyphs
             // are still drawn.
             letter(f, 25, "PRESS", 280, 0xFFFF0000u);
             f.services.art[12] = {912, 512, 72};
         },
         12, {206, 306, 63, 106}, 5},
    };
    for (const Case& c : cases) {
        HudFixture f;
        c.setup(f);
        const BlitPassResult r = f.pass.draw(f.input);
        EXPECT_EQ(r.blits, c.blits_drawn) << c.name;
        // The art adds one draw to the blits that remain and, as above, is not counted among them.
        ASSERT_EQ(f.draws().size(), 1 + c.blits_drawn) << c.name;
        const std::vector<std::uint32_t> slots = texture0_slots(f.sink);
        ASSERT_FALSE(slots.empty()) << c.name;
        // The art must come first in the frame, so that lettering which stays is drawn over it.
        EXPECT_EQ(slots[0], f.services.art[c.slot].srv) << c.name;
        expect_quad(f.quad(0), {c.rect[0], c.rect[1], c.rect[2], c.rect[3], 0, 0, 1, 1}, c.name);
        // Without the art every blit of the frame is the game's.
        HudFixture g;
        c.setup(g);
        g.services.art.clear();
        // Without the art nothing may be hidden, or the player would see neither the picture nor
        // the game's lettering.
        EXPECT_EQ(g.pass.draw(g.input).blits, g.frame.blits.size()) << c.name << ", no art";
    }
}

}  // namespace
}  // namespace qel::scene_render
