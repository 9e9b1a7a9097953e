// The select screen's art over the real hero roster and code-character
// table, fed a synthetic guest RAM, in headless interface frames: where the
// game's picture lies, which players get prompts and plates, the plates'
// titles, descriptions and "Ready", and the slot plate's picture.
#include "runtime/host/ui/heroes/select_art.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "runtime/heroes/code_char_art.h"
#include "runtime/heroes/hero_roster.h"
#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/ui_context.h"

namespace qel::hero_overlay {
namespace {

constexpr std::uint32_t kStride = 0x964;

TEST(SelectArt, TheGamesPictureAndItsScales) {
    struct Case {
        float w, h;
        bool four_by_three;
        float x0, y0, gw, gh, t;
    };
    const Case cases[] = {
        {1920, 1080, true, 240, 0, 1440, 1080, 2.8125f},
        {1920, 1080, false, 0, 0, 1920, 1080, 2.8125f},
        {1000, 1000, true, 0, 125, 1000, 750, 750.0f / 384},  // a tall window: bars above and below
    };
    for (const Case& c : cases) {
        const SelectFrame f = select_frame(c.w, c.h, 1.0f, c.four_by_three);
        EXPECT_EQ(f.x0, c.x0);
        EXPECT_EQ(f.y0, c.y0);
        EXPECT_EQ(f.gw, c.gw);
        EXPECT_EQ(f.gh, c.gh);
        EXPECT_FLOAT_EQ(f.t, c.t);
    }
    EXPECT_FLOAT_EQ(select_frame(1920, 1080, 3.0f, false).s, 1.5f) << "the interface scale at most 1.5";
    EXPECT_FLOAT_EQ(select_frame(640, 360, 1.0f, false).s, 0.5f) << "the height's share at least 0.5";
    for (const auto& [style, left, right] : {std::tuple{0, "LB", "RB"}, std::tuple{1, "L1", "R1"},
                                             std::tuple{2, "L", "R"}, std::tuple{5, "LB", "RB"}}) {
        EXPECT_STREQ(shoulder_labels(style).first, left) << style;
        EXPECT_STREQ(shoulder_labels(style).second, right) << style;
    }
}

TEST(SelectArt, TheSlotPlateIsAFramedPlaqueWithATransparentOutside) {
    const std::vector<std::uint8_t>& p = slot_plate();
    ASSERT_EQ(p.size(), std::size_t(kSlotPlateWidth) * kSlotPlateHeight * 2);
    std::size_t opaque = 0;
    for (std::size_t i = 1; i < p.size(); i += 2) opaque += p[i] != 0;
    const double share = double(opaque) / (kSlotPlateWidth * kSlotPlateHeight);
    EXPECT_GT(share, 0.55);
    EXPECT_LT(share, 0.85);
    EXPECT_EQ(p[2 * (40 * kSlotPlateWidth + 30) + 1], 240) << "the stone inside";
    EXPECT_EQ(p[2 * (2 * kSlotPlateWidth + 40) + 1], 0) << "outside the frame";
}

class SelectPlates : public ::testing::Test {
protected:
    void SetUp() override {
        hero_roster::reset_for_tests();
        code_char_art::reset_for_tests();
        put32(0x8021CC00, 0x400A);  // the select screen
    }
    void TearDown() override {
        hero_roster::reset_for_tests();
        code_char_art::reset_for_tests();
    }
    void put32(std::uint32_t a, std::uint32_t v) { std::memcpy(ram.data() + (a & 0x1FFFFFFF), &v, 4); }
    void put_text(std::uint32_t a, const char* t) { std::memcpy(ram.data() + (a & 0x1FFFFFFF), t, std::strlen(t) + 1); }
    // Player p choosing (state 4) or ready (5) with a class.
    void player(int p, std::uint32_t state, int hero_class, const char* initials = "AAA", const char* code = "111") {
        const std::uint32_t P = kStride * std::uint32_t(p);
        put32(0x8021E4B8 + P, state);
        put32(0x8021E3F8 + P, std::uint32_t(hero_class));
        std::memcpy(ram.data() + 0x21E5F8 + P, initials, 3);
        std::memcpy(ram.data() + 0x21E610 + P, code, 3);
    }
    SelectDrawn frame(float w, float h, bool four_by_three, const std::array<int, 4>& prompts) {
        hero_roster::poll({ram.data(), ram.size()}, nullptr, 0, clock);
        code_char_art::poll({ram.data(), ram.size()}, PackSwitches{});
        clock += 1.0;
        ctx.make_current();
        ctx.begin_frame(w, h, 1.0 / 60);
        const SelectDrawn d = draw_select(overlay, clock, 1.0f, four_by_three, prompts);
        ctx.end_frame();
        return d;
    }

    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(8u << 20);
    std::ostringstream out;
    Overlay overlay{[] { return std::string(); }, [] { return std::string(); }, out};
    ui::UiContext ctx;
    double clock = 0;
};

TEST_F(SelectPlates, ChoosingPlayersGetPromptsAndEveryPlayerOnScreenAPlate) {
    player(0, 4, 0);  // choosing the Warrior
    player(1, 5, 1);  // ready with the Valkyrie
    player(3, 4, 3);  // choosing, but no prompts for this player
    const std::array<int, 4> prompts = {1, 0, 0, -1};

    // 4:3 at 1920 x 1080: bars of 240, more than 150 s: prompts only.
    SelectDrawn d = frame(1920, 1080, true, prompts);
    ASSERT_TRUE(d.prompts[0]);
    EXPECT_EQ(d.prompts[0]->first, "L1");
    EXPECT_EQ(d.prompts[0]->second, "R1");
    EXPECT_FALSE(d.prompts[1]) << "a ready player browses no more";
    EXPECT_FALSE(d.prompts[2]) << "nobody in that column";
    EXPECT_FALSE(d.prompts[3]) << "its entry is -1";
    for (const auto& p : d.plates) EXPECT_FALSE(p);

    // Filling the window: the plates, in the players' columns.
    d = frame(1920, 1080, false, prompts);
    ASSERT_TRUE(d.plates[0] && d.plates[1] && d.plates[3]);
    EXPECT_FALSE(d.plates[2]);
    const HeroPlate& warrior = *d.plates[0];
    EXPECT_EQ(warrior.title, "Warrior");
    EXPECT_FLOAT_EQ(warrior.left, 5 * 2.8125f);
    EXPECT_FLOAT_EQ(warrior.right, 107 * 2.8125f);
    EXPECT_FLOAT_EQ(warrior.top, 254 * 2.8125f);
    EXPECT_FALSE(warrior.lines.empty());
    EXPECT_LE(warrior.lines.size(), 2u);
    EXPECT_FALSE(warrior.ready);
    EXPECT_FLOAT_EQ(warrior.alpha, 1.0f);
    const HeroPlate& valkyrie = *d.plates[1];
    EXPECT_EQ(valkyrie.title, "Valkyrie");
    EXPECT_TRUE(valkyrie.ready);
    EXPECT_FLOAT_EQ(valkyrie.alpha, 0.72f);
    EXPECT_GT(valkyrie.bottom - valkyrie.top, warrior.bottom - warrior.top) << "room for \"Ready\"";
    EXPECT_FLOAT_EQ(d.plates[3]->left, (288 + 112 + 5) * 2.8125f);

    // A small picture (t below 0.8) keeps one line of description.
    d = frame(640, 240, false, prompts);
    ASSERT_TRUE(d.plates[0]);
    EXPECT_EQ(d.plates[0]->lines.size(), 1u);
    EXPECT_GE(d.plates[0]->title_size, 9.0f) << "the title never below 9 pixels";

    // Off the select screen nothing is drawn.
    put32(0x8021CC00, 0x400F);
    d = frame(1920, 1080, false, prompts);
    EXPECT_FALSE(d.plates[0]);
    EXPECT_FALSE(d.prompts[0]);
}

TEST_F(SelectPlates, APlayerShowingACodeCharacterGetsItsNameAndTheClassItFightsAs) {
    // The game's table gives Frost Marshal to player 1's initials and code.
    const std::uint32_t e = code_char_art::kTable;
    put32(e, 0);
    put32(e + 4, 0);
    put_text(e + 8, "AAA");
    put_text(e + 12, "111");
    put_text(e + 16, "FRM");
    put32(0x8021CC64, 2);
    player(0, 4, 0, "AAA", "111");
    const SelectDrawn d = frame(1920, 1080, false, {0, 0, 0, 0});
    ASSERT_TRUE(d.plates[0]);
    EXPECT_EQ(d.plates[0]->title, "Frost Marshal");
    std::string text;
    for (const std::string& line : d.plates[0]->lines) text += (text.empty() ? "" : " ") + line;
    EXPECT_EQ(text, "Secret code character. Fights as the Warrior.");
}

}  // namespace
}  // namespace qel::hero_overlay
