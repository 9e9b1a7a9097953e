// Recipes per emitter through the director: the per-key cache, the hero-class
// override, reloads, and the emissive gain the renderer asks for per draw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "director_fixture.h"
#include "runtime/renderer/effects/special_fx/frame/palette.h"

namespace qel::spfx {
namespace {

using test::make_class;
using test::make_draw;
using test::make_hero;
using test::Scene;

// Builds an emitter with just the fields that a recipe lookup is tested on here. A class of -1
// means no class and an owner of -1 means no hero seat. Tiers are given as numbers: in the tests
// below, tier 6 matches recipes that say "setup" and tier 2 does not.
SpfxEmitter emitter(Category category, std::int8_t cls, std::uint8_t tier, std::uint8_t part, std::int8_t owner,
                    std::uint8_t weight = 3) {
    SpfxEmitter e;
    e.category = static_cast<std::uint8_t>(category);
    e.cls = cls;
    e.tier = tier;
    e.part = part;
    e.owner = owner;
    e.weight = weight;
    return e;
}

// Empties the book before it loads, so entries of an earlier call cannot match, and clears the
// cache, which would otherwise keep answering with recipes found in the old book. A failed
// ASSERT_TRUE leaves only this helper; the calling test goes on.
void load(SpfxCore& core, const std::string& recipes) {
    core.recipe_book().entries.clear();
    core.clear_recipe_cache();
    ASSERT_TRUE(core.recipe_book().load_text("{\"recipes\": [" + recipes + "]}", "t.json"));
}

TEST(SpfxRecipeFor, SpecificityAndTheHeroClassOverride) {
    Scene s;
    // The code is looked up by name, so that the emitter carries the same part as recipes that say
    // "burst".
    const std::uint8_t part = s.core->effect_map().part_code("burst");
    load(*s.core, R"({"category": "combo", "size": 0.5}, {"category": "combo", "tier": "setup", "size": 0.6},
                     {"category": "combo", "class": "wizard", "tier": "setup", "size": 0.7})");
    // Seat 0 has class 2, which the recipes call "wizard", and seat 1 has a hero without a class.
    // The begin() call hands both to the core, which needs them to turn an emitter's owner into a
    // class.
    s.heroes[0] = make_hero(2, {0, 0, 20});
    s.heroes[1] = make_hero(-1, {0, 0, 20});
    s.begin();
    struct Case {
        SpfxEmitter e;
        float size;
    };
    // The fourth column of each emitter is its part, the fifth its owner. Row three shows the
    // override: the emitter has no class, so a plain search gives 0.6, but seat 0 is a wizard and
    // a search with that class gives 0.7. Row five has a part that no recipe names, and the result
    // stays 0.7.
    const Case cases[] = {
        {emitter(Category::combo, -1, 2, 0, -1), 0.5f},
        {emitter(Category::combo, -1, 6, 0, -1), 0.6f},
        {emitter(Category::combo, -1, 6, 0, 0), 0.7f},  // owner is a wizard
        {emitter(Category::combo, -1, 6, 0, 1), 0.6f},  // owner without class
        {emitter(Category::combo, -1, 6, part, 0), 0.7f},
        {emitter(Category::combo, 2, 6, 0, -1), 0.7f},  // the plain search fits
        {emitter(Category::magic, -1, 6, 0, 0), 1.0f},  // default recipe
    };
    for (const Case& c : cases) {
        const SpfxRecipe r = s.core->recipe_for(c.e);
        // The floor of 0.25 changes no row here, as the smallest size is 0.5.
        EXPECT_FLOAT_EQ(r.size, std::max(0.25f, c.size)) << int(c.e.category) << " " << int(c.e.tier) << " "
                                                          << int(c.e.owner);
    }
    // An order of -1 marks the default recipe: no entry in the book is for magic.
    EXPECT_EQ(s.core->recipe_for(emitter(Category::magic, -1, 6, 0, 0)).order, -1);

    // A later entry of class any with the emitter's part ties in the hero
    // search: it wins there, so the override gives nothing.
    load(*s.core, R"({"category": "combo", "tier": "setup", "size": 0.6},
                     {"category": "combo", "class": "wizard", "tier": "setup", "size": 0.7},
                     {"category": "combo", "tier": "setup", "part": "burst", "size": 0.8})");
    // Class and tier match for the second entry, tier and part for the third, and the later one
    // wins the tie. The same emitter got 0.7 above, when no entry named its part.
    EXPECT_FLOAT_EQ(s.core->recipe_for(emitter(Category::combo, -1, 6, part, 0)).size, 0.8f);
}

TEST(SpfxRecipeFor, ClampsByTheEmittersWeight) {
    Scene s;
    // With no category given, the entry fits the magic emitters below.
    load(*s.core, R"({"count": 5, "flash": 1, "decal_size": 1, "layers": ["decal", "screen"]})");
    s.begin();
    // At weight 1 the recipe's count of 5 comes back as 1, its flash of 1 as 0, and the decal
    // layer is taken out of the mask. At weight 4 flash and decals are kept.
    const SpfxRecipe light = s.core->recipe_for(emitter(Category::magic, -1, 0, 0, -1, 1));
    EXPECT_FLOAT_EQ(light.count, 1.0f);
    EXPECT_FLOAT_EQ(light.flash, 0.0f);
    EXPECT_EQ(light.layers & kLayerDecals, 0u);
    const SpfxRecipe heavy = s.core->recipe_for(emitter(Category::magic, -1, 0, 0, -1, 4));
    EXPECT_FLOAT_EQ(heavy.flash, 1.0f);
    EXPECT_NE(heavy.layers & kLayerDecals, 0u);
}

TEST(SpfxRecipeFor, AReloadOfTheTuneFolderSearchesAgain) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that go on at the same time out of each other's folder.
    // Removing the folder first clears what an aborted run may have left.
    const fs::path dir = fs::temp_directory_path() / ("spfx_core_tune_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // load_tunes reads the folder.
    std::ofstream(dir / "a.json") << R"({"recipes": [{"category": "magic", "size": 0.5}]})";
    Scene s(0, {{"QEL_SPFX_TUNE_RELOAD", "1"}});
    EXPECT_EQ(s.core->load_tunes(dir), 1u);
    s.begin();
    EXPECT_FLOAT_EQ(s.core->recipe_for(emitter(Category::magic, -1, 0, 0, -1)).size, 0.5f);
    // The new text is as long as the old one, so the file's size alone cannot show that it
    // changed.
    std::ofstream(dir / "a.json") << R"({"recipes": [{"category": "magic", "size": 1.5}]})";
    EXPECT_FLOAT_EQ(s.core->recipe_for(emitter(Category::magic, -1, 0, 0, -1)).size, 0.5f);  // cached
    s.begin();  // tune reload: the book and the cache are rebuilt
    EXPECT_FLOAT_EQ(s.core->recipe_for(emitter(Category::magic, -1, 0, 0, -1)).size, 1.5f);
    fs::remove_all(dir);
}

TEST(SpfxGainOf, WeightScaleAndAdditiveKind) {
    struct Case {
        std::uint8_t weight;
        std::uint8_t add;
        float gain;
        bool glows;
    };
    // Going from kind 1 to kind 2 multiplies the gain by 0.6: 1.05 x 0.6 = 0.63 at weight 4. At
    // weight 0 the base is 0.3, and 0.3 x 0.6 = 0.18 still glows.
    const Case cases[] = {
        {4, 1, 1.05f, true},
        {4, 2, 0.63f, true},
        {0, 2, 0.18f, true},
    };
    for (const Case& c : cases) {
        Scene s;
        DrawInput d = make_draw(9, 3, {0, 0, 20});
        d.add = c.add;
        // The whole frame has to run first, because gain_of looks up a draw by the node and piece
        // that were added to it.
        s.run({{d, make_class(Category::magic, c.weight, 1)}});
        float gain = -1, threshold = -1, length = -1;
        EXPECT_EQ(s.core->gain_of(9, 3, 0, gain, threshold, length), c.glows);
        EXPECT_NEAR(gain, c.gain, 1e-5f);
        EXPECT_FLOAT_EQ(threshold, 0.45f);
        EXPECT_FLOAT_EQ(length, 1.5f * 1.25f);
    }
    // High level adds a quarter.
    Scene high(1);
    // For weight 4 and kind 1 that is 1.05 x 1.25 = 1.3125.
    high.run({{make_draw(9, 3, {0, 0, 20}), make_class(Category::magic, 4, 1)}});
    float gain = 0, threshold = 0, length = 0;
    ASSERT_TRUE(high.core->gain_of(9, 3, 0, gain, threshold, length));
    EXPECT_NEAR(gain, 1.05f * 1.25f, 1e-5f);
    // 0.3 x 0.6 x 0.05 = 0.009 is too faint to glow.
    Scene faint;
    load(*faint.core, R"({"emissive": 0.05})");
    DrawInput d = make_draw(9, 3, {0, 0, 20});
    d.add = 2;
    faint.run({{d, make_class(Category::magic, 0, 1)}});
    // A faint draw returns false but still writes its gain, unlike the refused draws of the next
    // test, which leave all three outputs alone.
    EXPECT_FALSE(faint.core->gain_of(9, 3, 0, gain, threshold, length));
    EXPECT_NEAR(gain, 0.009f, 1e-6f);
}

TEST(SpfxGainOf, RefusedDrawsLeaveTheOutputs) {
    Scene s;
    // Three reasons for a refusal, each on a piece of its own: a draw that is not additive, a
    // class flagged as not emissive, and a draw marked no_estimate. Piece 7 in the loop below was
    // never drawn.
    DrawInput opaque = make_draw(9, 1, {0, 0, 20});
    opaque.add = 0;
    ClassResult dull = make_class(Category::magic, 4, 2);
    dull.flags = kClassNoEmissive;
    DrawInput unestimated = make_draw(9, 3, {0, 0, 20});
    unestimated.no_estimate = 1;
    s.run({{opaque, make_class(Category::magic, 4, 1)},
           {make_draw(9, 2, {0, 0, 20}), dull},
           {unestimated, make_class(Category::magic, 4, 3)}});
    for (std::uint32_t piece : {1u, 2u, 3u, 7u}) {
        // Three different start values, so that an output written by mistake or swapped with
        // another would show.
        float gain = -1, threshold = -2, length = -3;
        EXPECT_FALSE(s.core->gain_of(9, piece, 0, gain, threshold, length)) << piece;
        EXPECT_FLOAT_EQ(gain, -1.0f);
        EXPECT_FLOAT_EQ(threshold, -2.0f);
        EXPECT_FLOAT_EQ(length, -3.0f);
    }
    // Without the emissive layer nothing glows.
    Scene masked(0, {{"QEL_SPFX_LAYERS", "2"}});
    masked.run({{make_draw(9, 3, {0, 0, 20}), make_class(Category::magic, 4, 1)}});
    float gain = 0, threshold = 0, length = 0;
    EXPECT_FALSE(masked.core->gain_of(9, 3, 0, gain, threshold, length));
    // A recipe without the emissive layer does not glow.
    Scene layered;
    load(*layered.core, R"({"layers": ["lights"]})");
    layered.run({{make_draw(9, 3, {0, 0, 20}), make_class(Category::magic, 4, 1)}});
    EXPECT_FALSE(layered.core->gain_of(9, 3, 0, gain, threshold, length));
}

TEST(SpfxGainOf, LiftFloorLowersTheThresholdOfAValidPalette) {
    Scene s;
    load(*s.core, R"({"lift_floor": 1})");
    DrawInput d = make_draw(9, 3, {0, 0, 20});
    // Half of the histogram's weight sits in bin 6 and half in bin 15, so lowering the threshold
    // can change how much of the palette counts as emissive.
    d.palette.valid = 1;
    d.palette.histogram[6] = 0.5f;
    d.palette.histogram[15] = 0.5f;
    s.run({{d, make_class(Category::magic, 4, 1)}});
    // The recipe brings the threshold down from the 0.45 of the gain test to 0.1. Index 0 is the
    // frame's only draw.
    EXPECT_NEAR(s.core->emissive_threshold(0), 0.1f, 1e-6f);
    const float s0 = emissive_sum(d.palette, 0.45f);
    const float s1 = emissive_sum(d.palette, 0.1f);
    // The lift makes up for the lower threshold by scaling the larger sum s1 back to s0, or to 1
    // if s0 is smaller. With s0 = 0.5 and s1 = 2 it would be 0.5; with s1 below 1 the cap keeps it
    // at 1, so it never brightens.
    EXPECT_NEAR(s.core->emissive_lift(0), std::min(1.0f, std::max(1.0f, s0) / s1), 1e-6f);
}

}  // namespace
}  // namespace qel::spfx
