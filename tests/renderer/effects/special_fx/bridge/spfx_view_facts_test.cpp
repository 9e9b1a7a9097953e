/*
 * Checks how the game's visible area becomes a pixel rectangle of the render target, and how raw
 * character data becomes a hero's identity.
 */
#include "runtime/renderer/effects/special_fx/bridge/spfx_view_facts.h"

#include <gtest/gtest.h>

namespace qel::spfx {
namespace {

TEST(SpfxGameRect, TheGameAreaMapsToTargetPixels) {
    // Game y runs upwards on a screen 384 high, so top and bottom swap: for the area 20 to 380 at
    // scale 2 the top is (384 - 380) * 2 = 8 and the bottom (384 - 20) * 2 = 728.
    struct Case {
        GameArea area;
        float width, wide;
        bool band;
        std::uint32_t tw, th;
        GameRect want;
    } cases[] = {
        {{}, 512, 0, false, 1024, 768, {0, 0, 1024, 768}},
        {{-5, -3, 600, 500}, 512, 0, false, 512, 384, {0, 0, 512, 384}},      // clamped to the game screen
        {{10, 20, 500, 380}, 512, 0, false, 1024, 768, {20, 8, 1000, 728}},
        {{0, 20, 512, 384}, 640, 64, true, 1280, 768, {0, 0, 1280, 768}},    // wide: the band reaches the bottom
        {{0, 20, 512, 384}, 640, 64, false, 1280, 768, {0, 0, 1280, 728}},
    };
    for (const Case& c : cases) {
        const GameRect r = spfx_game_rect(c.area, c.width, c.wide, c.band, c.tw, c.th);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST(SpfxHeroIdentity, CharacterClassSlotColourAndPartner) {
    // The partner is the index of the record the address points at, 2404 bytes apart, so two
    // records on gives 2. Characters from 16 up have no class, and 255 stands for none.
    SpfxHeroIdentity h = spfx_hero_identity(13, 0x06, 0x8021E3F0u + 2404 * 2, 0);
    EXPECT_EQ(h.character, 13);
    EXPECT_EQ(h.hero_class, 5);
    EXPECT_EQ(h.slot, 0);  // byte 6 & 3 = 2 -> colour slot 0
    EXPECT_FLOAT_EQ(h.colour[1], 0.25f);
    EXPECT_EQ(h.partner, 2);
    h = spfx_hero_identity(16, 3, 0x8021E3F1u, 0x8021E3F0u + 2404 * 3);
    EXPECT_EQ(h.character, 255);
    EXPECT_EQ(h.hero_class, 255);
    EXPECT_EQ(h.slot, 3);
    EXPECT_EQ(h.partner, 3);  // the first word is not exactly a record: the second decides
    EXPECT_EQ(spfx_hero_identity(0, 0, 0, 0).partner, 255);
}

}  // namespace
}  // namespace qel::spfx
