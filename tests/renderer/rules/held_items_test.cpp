/*
 * Follows a held item from the player records in RAM to its glow. collect_hero_held_items turns
 * the active word and item flags into a list of nodes with a kind and bits; those two values then
 * steer both the tip and radius taken from the mesh and the colour taken from its textures.
 * held_item_glow joins the last two steps and fills in a colour only once a tip is found.
 */
#include "runtime/renderer/rules/held_items.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render::rules {
namespace {

struct Player {
    std::uint32_t active, flags, primary, secondary;
};

void put(TestRam& t, int p, const Player& pl) {
    const std::uint32_t r = hero_record::kFirst + hero_record::kStride * p;
    t.u32(r + hero_record::kActive, pl.active);
    t.u32(r + hero_record::kItemFlags, pl.flags);
    t.u32(r + hero_record::kPrimaryItem, pl.primary);
    t.u32(r + hero_record::kSecondaryItem, pl.secondary);
}

TEST(HeldItems, CollectsByActiveWordAndItemFlags) {
    struct Case {
        const char* name;
        Player player;
        std::vector<HeroHeldItem> expected;
    };
    // An active word of 2 does not count as active. The bits kept are the low four of the flags,
    // so 0x1F gives 0xF. A primary item has kind 1; a secondary one has kind 3 when bits 0 to 2
    // are all set and kind 2 for bit 1 without bit 0, while 0x03 fits neither and yields nothing.
    const Case cases[] = {
        {"inactive player", {2, 7, 0x80100000, 0x80100100}, {}},
        {"primary only", {1, 0x1F, 0x80100000, 0}, {{0x80100000, 1, 0xF, 0}}},
        {"secondary with all three bits", {1, 0x17, 0, 0x80100100}, {{0x80100100, 3, 0x7, 0}}},
        {"secondary with bit 1 only", {1, 0x0A, 0, 0x80100100}, {{0x80100100, 2, 0xA, 0}}},
        {"secondary with bits 0 and 1", {1, 0x03, 0, 0x80100100}, {}},
        {"both", {1, 0x06, 0x80100000, 0x80100100}, {{0x80100000, 1, 6, 0}, {0x80100100, 2, 6, 0}}},
    };
    for (const Case& c : cases) {
        TestRam t;
        put(t, 0, c.player);
        HeroHeldItem items[8];
        const int n = collect_hero_held_items(t.ram, items);
        // This must stop the test on a mismatch, since the loop below indexes both lists up to n.
        ASSERT_EQ(n, int(c.expected.size())) << c.name;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(items[i].node, c.expected[i].node) << c.name;
            EXPECT_EQ(items[i].kind, c.expected[i].kind) << c.name;
            EXPECT_EQ(items[i].bits, c.expected[i].bits) << c.name;
        }
    }
    TestRam all;
    // Four players with two items fill the array of eight exactly. Items come player by player,
    // primary first, so index 7 is player 3's secondary.
    for (int p = 0; p < 4; ++p) put(all, p, {1, 7, 0x80100000u + p, 0x80200000u + p});
    HeroHeldItem items[8];
    ASSERT_EQ(collect_hero_held_items(all.ram, items), 8);
    EXPECT_EQ(items[7].player, 3);
    EXPECT_EQ(items[7].node, 0x80200003u);
}

// The first two points already span the full extents, so a mesh cut to two vertices has the same
// bounds and is refused for its vertex count alone.
scene::Mesh box(float dx, float dy, float dz, int vertices = 3) {
    scene::Mesh m;
    const float p[3][3] = {{0, 0, 0}, {dx, dy, dz}, {dx / 2, 0, 0}};
    for (int i = 0; i < vertices; ++i) scene::add_vertex(m, p[i], nullptr, nullptr, -1, nullptr);
    return m;
}

TEST(HeldItems, TipAndRadiusPerKind) {
    float tip[3], radius = 0.8f;
    ASSERT_TRUE(hero_held_local_tip(box(1, 2, 10), {0, 2, 6, 0}, tip, radius));
    EXPECT_FLOAT_EQ(tip[2], 10 - 1.4f);
    EXPECT_FLOAT_EQ(radius, 3.5f);
    ASSERT_TRUE(hero_held_local_tip(box(1, 2, 10), {0, 3, 7, 0}, tip, radius));
    EXPECT_FLOAT_EQ(tip[1], 2 - 0.68f);
    EXPECT_FLOAT_EQ(tip[2], 5);
    EXPECT_FLOAT_EQ(radius, 2);
    // The radius still holds 2 from the call before, so 0.8 shows that the function writes its
    // lower value itself.
    ASSERT_TRUE(hero_held_local_tip(box(0.1f, 0.1f, 0.1f), {0, 1, 0, 0}, tip, radius));
    EXPECT_FLOAT_EQ(radius, 0.8f);
    // The same 0.4 wide box is refused with bits 2 and accepted with bits 6: bit 2 lifts the
    // thinness test for kind 2.
    EXPECT_FALSE(hero_held_local_tip(box(0.4f, 0.4f, 10), {0, 2, 2, 0}, tip, radius)) << "thin item";
    EXPECT_TRUE(hero_held_local_tip(box(0.4f, 0.4f, 10), {0, 2, 6, 0}, tip, radius));
    EXPECT_FALSE(hero_held_local_tip(box(1, 1, 1, 2), {0, 1, 0, 0}, tip, radius)) << "two vertices";
}

TEST(HeldItems, GlowColourFromTheMostColourfulTextureOrTheKindsFallback) {
    std::map<std::uint32_t, HeldTexture> textures;
    textures[0x10001] = {true, {0.2f, 0.2f, 0.1f}};   // dark
    textures[0x10002] = {true, {0.9f, 0.45f, 0.3f}};  // colourful
    textures[0x10003] = {false, {1, 0, 0}};           // not installed
    textures[0x10004] = {true, {0.6f, 0.6f, 0.6f}};   // bright grey
    auto lookup = [&](std::uint32_t id) { return textures.count(id) ? textures[id] : HeldTexture{}; };
    scene::SceneObject object;
    float rgb[3];
    // 0x10002 wins and is scaled until its largest channel is 1: 0.45 / 0.9 = 0.5. The pure red
    // entry is not installed; had it been picked, green would be 0.
    hero_held_color(object, {{0x10001}, {0x10004}, {0x10002}, {0x10003}}, {0, 1, 0, 0}, lookup, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[1], 0.5f);
    hero_held_color(object, {{0x10001}, {0xFFFFFFFFu}}, {0, 1, 0, 0}, lookup, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.68f) << "all dark: the fallback";
    hero_held_color(object, {{0x10001}}, {0, 2, 10, 0}, lookup, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.88f);
    hero_held_color(object, {{0x10001}}, {0, 2, 2, 0}, lookup, rgb);
    EXPECT_FLOAT_EQ(rgb[1], 0.82f);
    hero_held_color(object, {{0x10002}}, {0, 2, 6, 0}, lookup, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.24f) << "fixed colour before any texture";
    hero_held_color(object, {}, {0, 3, 0, 0}, lookup, rgb);
    EXPECT_FLOAT_EQ(rgb[1], 0.54f);
    // The object's texture override replaces the batch's texture by selector.
    object.extra_texture = 0x10002;
    // The selector is compared with the low half of the batch's id: 0x10001 ends in 1, so 0x10002
    // takes its place.
    object.node_2c = 1;
    hero_held_color(object, {{0x10001}}, {0, 1, 0, 0}, lookup, rgb);
    EXPECT_FLOAT_EQ(rgb[1], 0.5f) << "selector equals the id's low half";
    object.node_2c = -1;
    hero_held_color(object, {{0x10001}}, {0, 1, 0, 0}, lookup, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.68f) << "selector -1: no override";
}

// The glow of a held item: tip, radius and colour together when the tip is
// found; nothing (radius 0.8, no colour) when it is not.
TEST(HeldItems, TheGlowHasATipAndColourOnlyWhenTheTipIsFound) {
    auto lookup = [](std::uint32_t) { return HeldTexture{true, {0.9f, 0.45f, 0.3f}}; };
    const scene::SceneObject object;
    const HeldGlow found = held_item_glow(object, box(1, 2, 10), {{0x10002}}, {0, 2, 6, 0}, lookup);
    ASSERT_TRUE(found.tip_found);
    EXPECT_FLOAT_EQ(found.tip[2], 10 - 1.4f);
    EXPECT_FLOAT_EQ(found.radius, 3.5f);
    EXPECT_FLOAT_EQ(found.rgb[0], 0.24f) << "the kind's fixed colour";
    // The texture is colourful and the kind has colours of its own, so a zero sum shows the colour
    // step was skipped.
    const HeldGlow thin = held_item_glow(object, box(0.4f, 0.4f, 10), {{0x10002}}, {0, 2, 2, 0}, lookup);
    EXPECT_FALSE(thin.tip_found);
    EXPECT_FLOAT_EQ(thin.radius, 0.8f);
    EXPECT_FLOAT_EQ(thin.rgb[0] + thin.rgb[1] + thin.rgb[2], 0.0f);
}

}  // namespace
}  // namespace qel::scene_render::rules
