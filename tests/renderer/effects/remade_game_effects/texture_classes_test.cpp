/*
 * Checks how texture names are sorted into effect kinds and how those answers are cached per
 * texture set. The free functions are fed plain names, while the cache is fed ids whose upper 16
 * bits pick the set and whose lower 16 bits index a name in it. The fixture plays the source of
 * names and counts how often it is asked, which is how the tests tell a cached answer from a fresh
 * read.
 */
#include "runtime/renderer/effects/remade_game_effects/texture_classes.h"

#include <gtest/gtest.h>

#include <map>

namespace qel::effects {
namespace {

// A name and the full value expected for it: the class sits in the low four bits and the variant
// above them, so 0x23 is smoke in variant 2. A value of 0 means no class.
struct KindCase {
    const char* name;
    unsigned kind;
};

TEST(FxTextureKind, NamesGiveTheirClassByTheOrderedRules) {
    // Many rows are near misses that pin where a rule stops: SMOKE gives 0x03 but SMOKEY 0,
    // FIREBALL 0x08 but FIREBALLS 0. Lower-case torch gives 0 as well, so case matters.
    const KindCase cases[] = {
        {"TORCH01", 0x01}, {"12345", 0}, {"BSPLAT3", 0x06}, {"BSPLA", 0}, {"DTH_BLOOD_X", 0x06},
        {"BIGSPLASH", 0x07}, {"SPLASH2", 0x07}, {"BLOOD", 0x06}, {"SKYBLACKSMOKE", 0x23},
        {"SKYBLACKSMOKE_B", 0x23}, {"BLACKSMOKENEW2", 0x23}, {"BLACKSMOKENEWX", 0}, {"MYGREENSMOKE", 0x33},
        {"SMOKE", 0x03}, {"BLACKSMOKES", 0x03}, {"SMOKEY", 0}, {"LAVAFALL", 0x02}, {"FLAVA_B", 0x02},
        {"XFLAMEJET", 0x09}, {"FIRE_HIT", 0x0A}, {"DTH_FIRE", 0x0A}, {"FIRE_POTION", 0x0A}, {"POT_ACID", 0x34},
        {"FIRE_WALL", 0x09}, {"EXPLOSION_BIG", 0x24}, {"EXPLOSION", 0x24}, {"POT_FIRE_EFX", 0x24},
        {"CFLAMEBLUEXP", 0x14}, {"FBALL_EXP_GRN", 0x34}, {"FBALL_EXP_ARC", 0x14}, {"FBALL_EXP_X", 0x04},
        {"EXPSMALL2", 0x04}, {"CFLAMEXP", 0x04}, {"FIREBALL", 0x08}, {"FIREBALLS", 0}, {"CFLAMEBLUEBIG", 0x08},
        {"CHAR_FIRE_AXE", 0x08}, {"FIRE_AMULET", 0x08}, {"FIRE", 0x01}, {"FLAME", 0x01}, {"FIRECUT", 0x01},
        {"WAR_TA3_FIRE", 0x01}, {"BOMB", 0x0B}, {"PLAB_BOMB", 0x2B}, {"ICE_BOMB", 0x1B}, {"BOMB_SPARKS", 0x0B},
        {"TE3JESFIRE", 0x01}, {"FIRE_PARTICLE", 0x01}, {"FIRE_PART", 0x01}, {"AMFIRE_X", 0x01},
        {"H_FIREWOOD_A", 0x01}, {"FIRE_PORT_BK2", 0x01}, {"MY_HANDGLOW_A", 0x0C}, {"ICE1_HEADGLOW", 0x1C},
        {"GREEN_SPIT", 0x15}, {"CHAR_SPITBALL_ACID", 0x15}, {"POT_LIGHT", 0x05}, {"WIZ_TA3_CIRC", 0x05},
        {"DRI_WHIP_GLOW", 0x0C}, {"torch", 0}, {"", 0}, {"FIREBAL", 0},
    };
    for (const KindCase& c : cases) EXPECT_EQ(fx_texture_kind(c.name), c.kind) << c.name;
}

TEST(FxTextureKind, ClassAndVariantSplit) {
    EXPECT_EQ(fx_class_of(0x34), FxClass::blast);
    EXPECT_EQ(fx_class_of(0x1C), FxClass::glow);
    EXPECT_EQ(fx_class_of(0x23), FxClass::smoke);
}

TEST(CombatProjectileTexture, KeywordsWithTheBigBlastsLeftOut) {
    // EXPLBIG2 and EXPLDSML are refused although they begin with EXPL; EXPLBI, one letter short of
    // EXPLBIG, still counts.
    const std::pair<const char*, bool> cases[] = {
        {"EXPLBIG2", false}, {"EXPLDSML", false}, {"EXPLSML", true}, {"ARROW", false}, {"SPARC", true},
        {"FIREBALL", true},  {"WIZ_BEAM3", true}, {"ROCK", false},  {"ATCK", true},   {"EXPLBI", true},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(combat_projectile_texture(name), want) << name;
}

class FxTextureClassesTest : public ::testing::Test {
protected:
    std::map<std::uint32_t, std::vector<std::string>> sets{
        {1, {"ROCK", "TORCH2", "RED_ARROW", "RED_ARROWS", "XRED_ARROW", "RED_ARRO"}}};
    int asked = 0;
    // Returns a copy of the list, so a later edit of sets reaches the cache only through another
    // call, which asked would show.
    FxTextureClasses classes{[this](std::uint32_t set) {
        ++asked;
        auto it = sets.find(set);
        return it == sets.end() ? std::vector<std::string>{} : it->second;
    }};
};

TEST_F(FxTextureClassesTest, KindsComeFromOneReadOfTheSet) {
    EXPECT_EQ(classes.kind_of(0x00010001), 0x01);
    EXPECT_EQ(classes.kind_of(0x00010000), 0);
    EXPECT_EQ(classes.kind_of(0x00010040), 0);  // past the end
    EXPECT_EQ(asked, 1);
    // An id with all bits set is answered without asking the source, so the count stays at 1.
    EXPECT_EQ(classes.kind_of(0xFFFFFFFFu), 0);
    EXPECT_EQ(asked, 1);
}

TEST_F(FxTextureClassesTest, AnEmptySetIsAskedAgainAndFlushRereads) {
    EXPECT_EQ(classes.kind_of(0x00020000), 0);
    // An empty list is not kept, so a set that gets its names late is still picked up by the next
    // query.
    EXPECT_EQ(classes.kind_of(0x00020000), 0);
    EXPECT_EQ(asked, 2);
    sets[2] = {"SMOKE"};
    EXPECT_EQ(classes.kind_of(0x00020000), 0x03);
    EXPECT_EQ(classes.kind_of(0x00010001), 0x01);
    // Set 1 was read just above, so TORCH2 keeps answering 0x01 until the flush.
    sets[1][1] = "ROCK";
    EXPECT_EQ(classes.kind_of(0x00010001), 0x01);  // cached
    classes.flush();
    EXPECT_EQ(classes.kind_of(0x00010001), 0);
}

TEST_F(FxTextureClassesTest, ArrowsByNameWithFalseAnswersCached) {
    EXPECT_TRUE(classes.arrow(0x00010002));
    // Letters after RED_ARROW are accepted, but not a prefix before it or a missing last letter.
    EXPECT_TRUE(classes.arrow(0x00010003));
    EXPECT_FALSE(classes.arrow(0x00010004));
    EXPECT_FALSE(classes.arrow(0x00010005));
    EXPECT_FALSE(classes.arrow(0x00010009));
    const int before = asked;
    sets[1][4] = "RED_ARROW";
    EXPECT_FALSE(classes.arrow(0x00010004));
    EXPECT_EQ(asked, before);
}

TEST(FxTextureClassesNoSource, EverythingIsNone) {
    FxTextureClasses none{nullptr};
    EXPECT_EQ(none.kind_of(0x00010001), 0);
    EXPECT_FALSE(none.arrow(0x00010001));
}

}  // namespace
}  // namespace qel::effects
