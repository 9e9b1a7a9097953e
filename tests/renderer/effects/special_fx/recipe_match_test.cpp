// Choosing the most specific tuned recipe for a key, and clamping a recipe into
// its ranges with the weight's restrictions.
#include "runtime/renderer/effects/special_fx/recipe_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qel::spfx {
namespace {

// Checks the two steps between a tuned recipe book and the values an effect uses: best_entry picks
// one entry for a category, class, tier and part, and clamp_recipe pulls the values into range and
// drops what the weight does not allow. Books are built from JSON text, and a lookup is reduced to
// the entry's order number, so the tests can name an expected entry by its position in the list.
// Two clamp tests fill a SpfxRecipe by hand; the particle shares come through the loader.
RecipeBook book_of(const std::string& recipes) {
    RecipeBook book;
    // EXPECT and not ASSERT: gtest's fatal checks return without a value, so they cannot stand in
    // a function that returns a book.
    EXPECT_TRUE(book.load_text("{\"recipes\": [" + recipes + "]}", "t.json"));
    return book;
}

// Returns the order of the chosen entry, which for a book loaded from one text is its position
// counted from 0, or -1 when best_entry gives null.
int matched(const RecipeBook& book, int category, int cls, int tier, std::string_view part = "") {
    const RecipeEntry* e = best_entry(book, static_cast<std::uint8_t>(category), static_cast<std::uint8_t>(cls), tier,
                                      part);
    return e ? e->recipe.order : -1;
}

TEST(SpfxRecipeMatch, MostSpecificEntryWinsAndLaterWinsTies) {
    const RecipeBook book = book_of(R"({"category": "combo"}, {"category": "combo", "tier": 6},
        {"category": "shot"}, {"category": "shot"}, {"class": -1}, {"part": "Orb"})");
    // Category 2 is combo. Entry 0 fits too, but entry 1 also names the tier, and two matching
    // keys beat one.
    EXPECT_EQ(matched(book, 2, 255, 6), 1);
    EXPECT_EQ(matched(book, 2, 255, 2), 4);          // {class 255} ties with {combo}; the later wins
    EXPECT_EQ(matched(book, 2, 3, 2), 0);            // {class 255} does not fit a classed emitter
    EXPECT_EQ(matched(book, 4, 3, 2), 3);            // identical keys: the later one
    EXPECT_EQ(matched(book, 7, 3, 0), -1);           // nothing fits
    // The part alone decides here. Case does not count, so Orb fits orb, but the whole word must
    // match, so orbs finds nothing.
    EXPECT_EQ(matched(book, 7, 3, 0, "orb"), 5);
    EXPECT_EQ(matched(book, 7, 3, 0, "orbs"), -1);
}

TEST(SpfxRecipeMatch, LaterTuneFileOverridesAtTheSameSpecificity) {
    RecipeBook book;
    ASSERT_TRUE(book.load_text(R"({"recipes": [{"category": "magic", "count": 0.2}]})", "a.json"));
    ASSERT_TRUE(book.load_text(R"({"recipes": [{"category": "magic", "count": 0.7}]})", "b.json"));
    const RecipeEntry* e = best_entry(book, 3, 0, 1, "");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->source, "b.json:0");
}

TEST(SpfxRecipeClamp, RangesAndNonFiniteReplacements) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    SpfxRecipe r;
    r.count = 5;
    r.size = 0.1f;
    r.cap_boost = 3;
    r.hero_rim = 2;
    // A value that is not finite is replaced by one chosen for its field, not pulled to the nearer
    // end: min_px goes from inf to 0, hold from -inf to 1.
    r.life = nan;
    r.min_px = inf;
    r.hold = -inf;
    r.hue_shift = 500;
    r.move_particles = 0;
    r.core[1] = -2;
    r.rim[2] = nan;
    r.move_decals = 100;
    r.move_rings = 255;
    const SpfxRecipe c = clamp_recipe(r, 4, Category::magic);
    EXPECT_FLOAT_EQ(c.count, 1.0f);
    EXPECT_FLOAT_EQ(c.size, 0.25f);
    EXPECT_FLOAT_EQ(c.cap_boost, 1.5f);
    EXPECT_FLOAT_EQ(c.hero_rim, 1.5f);
    EXPECT_FLOAT_EQ(c.life, 1.0f);
    EXPECT_FLOAT_EQ(c.min_px, 0.0f);
    EXPECT_FLOAT_EQ(c.hold, 1.0f);
    EXPECT_FLOAT_EQ(c.hue_shift, 180.0f);
    EXPECT_FLOAT_EQ(c.move_particles, 1.0f);
    EXPECT_FLOAT_EQ(c.core[1], 0.0f);
    EXPECT_FLOAT_EQ(c.rim[2], 1.0f);
    EXPECT_EQ(c.move_decals, 8);
    EXPECT_EQ(c.move_rings, 0);
}

// The recipe asks for all the tested features, so what remains is what the weight grants: ribbon
// from 1, decals and rings from 2, flash and shafts from 3, haze at 4. Echo depends on the
// category as well: magic loses it below weight 3, combo keeps it even at 0.
TEST(SpfxRecipeClamp, WeightRestrictions) {
    SpfxRecipe asks;
    asks.ribbon = 1;
    asks.echo = 1;
    asks.shafts = 1;
    asks.decal_size = 0.8f;
    asks.ring = 0.8f;
    asks.haze = 0.8f;
    asks.flash = 0.8f;
    struct Case {
        int weight;
        Category category;
        bool decal, ring, haze, flash, shafts;
        int ribbon, echo;
    };
    const Case cases[] = {
        {0, Category::combo, false, false, false, false, false, 0, 1},
        {1, Category::combo, false, false, false, false, false, 1, 1},
        {1, Category::magic, false, false, false, false, false, 1, 0},
        {2, Category::magic, true, true, false, false, false, 1, 0},
        {2, Category::powerup, true, true, false, false, false, 1, 1},
        {3, Category::magic, true, true, false, true, true, 1, 1},
        {4, Category::impact, true, true, true, true, true, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        SCOPED_TRACE(category_name(c.category));
        const SpfxRecipe r = clamp_recipe(asks, static_cast<std::uint8_t>(c.weight), c.category);
        EXPECT_EQ(r.decal_size > 0, c.decal);
        EXPECT_EQ((r.layers & kLayerDecals) != 0, c.decal);
        EXPECT_EQ(r.ring > 0, c.ring);
        EXPECT_EQ(r.haze > 0, c.haze);
        EXPECT_EQ(r.flash > 0, c.flash);
        EXPECT_EQ(r.shafts == 1, c.shafts);
        EXPECT_EQ(r.ribbon, c.ribbon);
        EXPECT_EQ(r.echo, c.echo);
    }
    // Unset switches stay unset for the layers to decide.
    const SpfxRecipe unset = clamp_recipe(SpfxRecipe{}, 0, Category::magic);
    // Weight 0 turns a ribbon of 1 into 0, yet leaves an unset one alone, so the restriction must
    // test for a set switch first.
    EXPECT_EQ(unset.ribbon, kSwitchUnset);
    EXPECT_EQ(unset.echo, kSwitchUnset);
}

TEST(SpfxRecipeClamp, ParticleSharesAreNormalised) {
    const RecipeBook book = book_of(R"({"particles": [{"kind": "a", "share": 2}, {"kind": "b"}, {"kind": "c"}]},
        {"particles": [{"kind": "a", "share": 0}, {"kind": "b", "share": -1}]},
        {"particles": [{"kind": "a", "share": 1e999}, {"kind": "b", "share": 3}]})");
    // A missing share counts as 1, so the sum is 2 + 1 + 1 = 4 and the shares become 2/4, 1/4 and
    // 1/4.
    const SpfxRecipe even = clamp_recipe(book.entries[0].recipe, 4, Category::magic);
    ASSERT_EQ(even.particle_count, 3u);
    EXPECT_FLOAT_EQ(even.particles[0].share, 0.5f);
    EXPECT_FLOAT_EQ(even.particles[1].share, 0.25f);
    EXPECT_FLOAT_EQ(even.particles[2].share, 0.25f);
    // Zero and negative shares leave no positive sum to divide by, so the whole list is dropped.
    EXPECT_EQ(clamp_recipe(book.entries[1].recipe, 4, Category::magic).particle_count, 0u);
    // 1e999 is too large for a double. Its share becomes 0 while the entry keeps its place, and
    // the other takes 3/3 = 1.
    const SpfxRecipe inf = clamp_recipe(book.entries[2].recipe, 4, Category::magic);
    ASSERT_EQ(inf.particle_count, 2u);
    EXPECT_FLOAT_EQ(inf.particles[0].share, 0.0f);
    EXPECT_FLOAT_EQ(inf.particles[1].share, 1.0f);
}

}  // namespace
}  // namespace qel::spfx
