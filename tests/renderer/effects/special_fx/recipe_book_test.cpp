// The recipe book: tune-file keys and their conversions, the message for a bad
// file, and the byte order in which a folder's tune files load.
#include "runtime/renderer/effects/special_fx/recipe_book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "runtime/renderer/effects/special_fx/hero_class.h"

namespace qel::spfx {
namespace {

namespace fs = std::filesystem;

// Loads one recipe object given as JSON text; the book must hold exactly one entry.
RecipeEntry one(const std::string& recipe) {
    RecipeBook book;
    // The object is spliced in as the sole array element of t.json, which is why its source tag
    // reads "t.json:0". EXPECT is used because a fatal ASSERT returns void and cannot compile in a
    // function that returns a value.
    EXPECT_TRUE(book.load_text("{\"recipes\": [" + recipe + "]}", "t.json"));
    EXPECT_EQ(book.entries.size(), 1u);
    // After a failed load the book is empty; a default entry lets the caller's checks go on
    // instead of indexing an empty vector.
    return book.entries.empty() ? RecipeEntry{} : book.entries[0];
}

TEST(SpfxRecipeBook, AnEmptyRecipeHasTheDefaultKeyAndRecipe) {
    const RecipeEntry e = one("{}");
    EXPECT_EQ(e.category, kAnyCategory);
    EXPECT_EQ(e.hero_class, kAnyHeroClass);
    // A negative tier stands for no particular tier, the same result "*" gives.
    EXPECT_LT(e.tier, 0);
    EXPECT_TRUE(e.part.empty());
    EXPECT_EQ(e.source, "t.json:0");
    EXPECT_EQ(e.recipe.layers, kAllLayers);
    EXPECT_EQ(e.recipe.order, 0);
    EXPECT_EQ(e.recipe.ribbon, kSwitchUnset);
    EXPECT_EQ(e.recipe.move_decals, 1);
    EXPECT_FLOAT_EQ(e.recipe.smoke[0], 0.3f);
    EXPECT_FLOAT_EQ(e.recipe.cap_boost, 1.0f);
    // A recipe that was never loaded has order -1, so it differs from the first loaded one, whose
    // order is 0.
    EXPECT_EQ(SpfxRecipe{}.order, -1);
}

TEST(SpfxRecipeBook, KeyConversions) {
    struct Case {
        const char* recipe;
        int category;
        int hero_class;
        int tier;
    };
    // Each row sets one key and expects the other two to stay wildcards. Class numbers are
    // truncated and held to 0..7, with negatives becoming 255: 2.9 gives 2, 9 gives 7, -7 gives
    // 255. Tier limits depend on the JSON kind: the string "300" stops at 255, while the number
    // 1e999 stops at 32767. An unknown class name gives 255, but an unknown tier name gives 0.
    const Case cases[] = {
        {R"({"category": "Combo"})", 2, kAnyHeroClass, -1},
        {R"({"category": "fire"})", 0, kAnyHeroClass, -1},
        {R"({"category": "*"})", kAnyCategory, kAnyHeroClass, -1},
        {R"({"category": "POWER-UP"})", 5, kAnyHeroClass, -1},
        {R"({"category": 3})", kAnyCategory, kAnyHeroClass, -1},  // wrong kind: ignored
        {R"({"class": -1})", kAnyCategory, 255, -1},
        {R"({"class": -7})", kAnyCategory, 255, -1},
        {R"({"class": 9})", kAnyCategory, 7, -1},
        {R"({"class": 2.9})", kAnyCategory, 2, -1},
        {R"({"class": 1e999})", kAnyCategory, 7, -1},
        {R"({"class": "wizard"})", kAnyCategory, 2, -1},
        {R"({"class": "Jester"})", kAnyCategory, 7, -1},
        {R"({"class": "bard"})", kAnyCategory, 255, -1},
        {R"({"class": "*"})", kAnyCategory, kAnyHeroClass, -1},
        {R"({"class": ""})", kAnyCategory, kAnyHeroClass, -1},
        {R"({"tier": "A_THROW"})", kAnyCategory, kAnyHeroClass, 4},
        {R"({"tier": "12"})", kAnyCategory, kAnyHeroClass, 12},
        {R"({"tier": "300"})", kAnyCategory, kAnyHeroClass, 255},
        {R"({"tier": "99999999999999999999"})", kAnyCategory, kAnyHeroClass, 255},
        {R"({"tier": "sparkle"})", kAnyCategory, kAnyHeroClass, 0},
        {R"({"tier": 3.9})", kAnyCategory, kAnyHeroClass, 3},
        {R"({"tier": -1})", kAnyCategory, kAnyHeroClass, -1},
        {R"({"tier": 1e999})", kAnyCategory, kAnyHeroClass, 32767},
        {R"({"tier": -1e999})", kAnyCategory, kAnyHeroClass, -32768},
        {R"({"tier": "*"})", kAnyCategory, kAnyHeroClass, -1},
        {R"({"category": "hit", "category": "death"})", 6, kAnyHeroClass, -1},  // first member wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recipe);
        const RecipeEntry e = one(c.recipe);
        EXPECT_EQ(e.category, c.category);
        EXPECT_EQ(e.hero_class, c.hero_class);
        EXPECT_EQ(e.tier, c.tier);
    }
    // Part names are lower-cased, and "*" ends up as the same empty string as a missing part.
    EXPECT_EQ(one(R"({"part": "Fire_Ball"})").part, "fire_ball");
    EXPECT_EQ(one(R"({"part": "*"})").part, "");
}

TEST(SpfxRecipeBook, LayerMasks) {
    struct Case {
        const char* layers;
        std::uint32_t mask;
    };
    // A list starts from no layers and adds the named bits: particles 0x04 and decal 0x20 make
    // 0x24. An object starts from all layers and applies its true and false members in turn, so
    // echo false then true ends up set, unlike the repeated category key, where the first counts.
    // Unknown names and values of the wrong kind change nothing; in the last list the 4 is passed
    // over, leaving L8 (0x80) and lights (0x02).
    const Case cases[] = {
        {R"(["particles", "decal"])", 0x24},
        {R"({"echo": false})", ~0x40u},
        {R"({"echo": false, "echo": true, "bogus": false, "l1": 0})", kAllLayers},
        {"[]", 0},
        {R"(["particle"])", 0},
        {R"(["L8", 4, "Lights"])", 0x82},
        {"\"particles\"", kAllLayers},  // wrong kind: ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layers);
        EXPECT_EQ(one(std::string("{\"layers\": ") + c.layers + "}").recipe.layers, c.mask);
    }
}

TEST(SpfxRecipeBook, ParticlesFillAtMostSixSlotsWithCutKinds) {
    // The 7 and the object without a kind take no slot, so the long kind lands in slot 1, cut to
    // 15 characters. "c" follows in slot 2 with the default share, because "x" is not a number.
    // "f" fills slot 5 and "g" is dropped.
    const SpfxRecipe r = one(R"({"particles": [
        {"kind": "SPARK", "share": 0.5}, 7, {"share": 2}, {"kind": "abcdefghijklmnopqrst"},
        {"kind": "c", "share": "x"}, {"kind": "d"}, {"kind": "e"}, {"kind": "f"}, {"kind": "g"}]})")
                             .recipe;
    ASSERT_EQ(r.particle_count, 6u);
    EXPECT_STREQ(r.particles[0].kind, "spark");
    EXPECT_FLOAT_EQ(r.particles[0].share, 0.5f);
    EXPECT_STREQ(r.particles[1].kind, "abcdefghijklmno");
    EXPECT_FLOAT_EQ(r.particles[2].share, 1.0f);
    EXPECT_STREQ(r.particles[5].kind, "f");
}

TEST(SpfxRecipeBook, CountsPalettesSwitchesAndDecals) {
    // Counts stop at 100 from above, while negative values and nan become 255, so 255 is a marker
    // outside the normal range.
    EXPECT_EQ(one(R"({"move_decals": 250})").recipe.move_decals, 100);
    EXPECT_EQ(one(R"({"move_decals": -5})").recipe.move_decals, 255);
    EXPECT_EQ(one(R"({"move_rings": -1})").recipe.move_rings, 255);
    EXPECT_EQ(one(R"({"move_rings": nan})").recipe.move_rings, 255);

    // Two numbers are too few for a colour: the whole array is ignored, no palette bit is set, and
    // core[1] keeps its default 1.0 rather than taking 0.5.
    const SpfxRecipe short_core = one(R"({"palette": {"core": [1, 0.5]}})").recipe;
    EXPECT_EQ(short_core.palette_set, 0);
    EXPECT_FLOAT_EQ(short_core.core[1], 1.0f);
    // With at least three elements the colour is taken: the non-number "x" reads as 0 and the
    // fourth element is ignored. The rim was not given, so it keeps its default and its bit stays
    // clear.
    const SpfxRecipe mixed = one(R"({"palette": {"core": [1, "x", 0, 9], "smoke": [0.1, 0.2, 0.3]}})").recipe;
    EXPECT_EQ(mixed.palette_set, kPaletteCore | kPaletteSmoke);
    EXPECT_FLOAT_EQ(mixed.core[0], 1.0f);
    EXPECT_FLOAT_EQ(mixed.core[1], 0.0f);
    EXPECT_FLOAT_EQ(mixed.core[2], 0.0f);
    EXPECT_FLOAT_EQ(mixed.rim[0], 1.0f);

    // The top-level hue_shift wins over the one inside the palette, which counts only when it
    // stands alone.
    EXPECT_FLOAT_EQ(one(R"({"hue_shift": -45, "palette": {"hue_shift": 30}})").recipe.hue_shift, -45.0f);
    EXPECT_FLOAT_EQ(one(R"({"palette": {"hue_shift": 30}})").recipe.hue_shift, 30.0f);

    // Switches accept only JSON true or false, so the number 1 leaves tether unset just as if it
    // were absent, like shafts.
    const SpfxRecipe sw = one(R"({"ribbon": true, "echo": false, "tether": 1, "count": 2.5, "flash": "x"})").recipe;
    EXPECT_EQ(sw.ribbon, 1);
    EXPECT_EQ(sw.echo, 0);
    EXPECT_EQ(sw.tether, kSwitchUnset);
    EXPECT_EQ(sw.shafts, kSwitchUnset);
    EXPECT_FLOAT_EQ(sw.count, 2.5f);
    EXPECT_FLOAT_EQ(sw.flash, 1.0f);

    // Decal names are lower-cased and cut to 31 characters.
    EXPECT_STREQ(one(R"({"decal": "Scorch_Mark_That_Is_Far_Too_Long_For_Its_Field"})").recipe.decal,
                 "scorch_mark_that_is_far_too_lon");
    EXPECT_STREQ(one(R"({"decal": ""})").recipe.decal, "");
}

TEST(SpfxRecipeBook, SourceTagsOrderAndDuplicateKeys) {
    RecipeBook book;
    ASSERT_TRUE(book.load_text(R"({"recipes": [{"tier": 1}, 5, {"tier": 1}]})", "fire.json"));
    ASSERT_EQ(book.entries.size(), 2u);
    // The tag holds the position in the file's array, where the skipped 5 still counts, while
    // order numbers only the recipes kept.
    EXPECT_EQ(book.entries[1].source, "fire.json:2");
    EXPECT_EQ(book.entries[1].recipe.order, book.entries[0].recipe.order + 1);
    EXPECT_EQ(book.entries[0].tier, book.entries[1].tier);  // both kept
}

TEST(SpfxRecipeBook, BadFilesPrintTheirMessageAndAddNothing) {
    struct Case {
        const char* text;
        bool loads;
    };
    // Syntax errors and wrong shapes fail alike, and a file fails as a whole: the truncated row
    // adds nothing, although its first recipe is complete.
    const Case cases[] = {
        {R"({"recipes": []})", true},
        {R"({"recipes": {}})", false},
        {R"([{"recipes": []}])", false},
        {R"({"other": []})", false},
        {R"({"recipes": [{"count": 2}, {"count": )", false},  // truncated
        {"\xEF\xBB\xBF{\"recipes\": []}", false},               // a byte-order mark is not JSON
        {"", false},
        {R"({"recipes": 1, "recipes": []})", false},  // the first member decides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RecipeBook book;
        testing::internal::CaptureStderr();
        EXPECT_EQ(book.load_text(c.text, "bad.json"), c.loads);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.loads ? "" : "spfx: tune file bad.json: no \"recipes\" array, skipped\n");
        EXPECT_TRUE(book.entries.empty());
    }
}

// Gives each test its own temporary folder, named by process id and test name so that parallel
// runs do not share files.
class SpfxTuneFolder : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("spfx_tune_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run with the same process id may have left, since stray tune
        // files would change the counts.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before a load reads it.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    static std::string recipe_file(const std::string& part) {
        return R"({"recipes": [{"part": ")" + part + R"("}]})";
    }
    fs::path dir_;
};

TEST_F(SpfxTuneFolder, FilesLoadInByteOrderOfTheirNames) {
    write("b.json", recipe_file("b"));
    write("A.JSON", recipe_file("upper"));
    write("a.json", recipe_file("a"));
    write("ab.json", recipe_file("ab"));
    write("readme.txt", recipe_file("readme"));
    fs::create_directories(dir_ / "sub.json");
    write("sub.json/inner.json", recipe_file("inner"));
    fs::create_symlink(dir_ / "b.json", dir_ / "link.json");

    RecipeBook book;
    book.entries.resize(3);  // a reload replaces the whole book
    // Whole names are compared: "A" (0x41) sorts before "a" (0x61), and "a.json" before "ab.json"
    // because "." (0x2E) is below "b" (0x62). The extension matches in either case, the folder
    // sub.json is neither read nor entered, and the link is followed, so part "b" appears twice.
    // The ASSERT guards the indexing below.
    ASSERT_EQ(book.load_dir(dir_), 5u);
    EXPECT_EQ(book.folder, dir_);
    const char* expected[] = {"upper", "a", "ab", "b", "b"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(book.entries[i].part, expected[i]) << i;
        // Order runs on across files, while the index in the source tag starts again at 0 in each.
        EXPECT_EQ(book.entries[i].recipe.order, static_cast<std::int16_t>(i));
    }
    EXPECT_EQ(book.entries[0].source, "A.JSON:0");
    EXPECT_EQ(book.entries[4].source, "link.json:0");
}

TEST_F(SpfxTuneFolder, ABadFileIsSkippedAndLoadingGoesOn) {
    write("1.json", recipe_file("one"));
    write("2.json", "{\"recipes\": [");
    write("3.json", recipe_file("three"));
    RecipeBook book;
    testing::internal::CaptureStderr();
    EXPECT_EQ(book.load_dir(dir_), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "spfx: tune file 2.json: no \"recipes\" array, skipped\n");
    EXPECT_EQ(book.entries[1].part, "three");
    // The skipped file uses up no order number.
    EXPECT_EQ(book.entries[1].recipe.order, 1);
}

TEST_F(SpfxTuneFolder, AMissingFolderGivesAnEmptyBookWithoutAMessage) {
    RecipeBook book;
    // Stale entries must go even when there is no folder to read.
    book.entries.resize(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(book.load_dir(dir_ / "absent"), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(book.entries.empty());
}

// A longer name matches by its prefix, but "WA" is too short to match.
TEST(SpfxHeroClass, PrefixesInClassOrder) {
    EXPECT_EQ(class_from_name("WARRIOR_FIRE"), 0);
    EXPECT_EQ(class_from_name("FALCON"), 1);
    EXPECT_EQ(class_from_name("JACKAL"), 2);
    EXPECT_EQ(class_from_name("HYENA"), 7);
    EXPECT_EQ(class_from_name("WA"), kNoHeroClass);
    EXPECT_EQ(class_from_name("war"), kNoHeroClass);  // callers upper-case first
}

}  // namespace
}  // namespace qel::spfx
