// The grade's level words and strengths, the realm profiles with their
// tuning, the constant block, and the bloom's source weight.
#include "runtime/renderer/atmosphere/sky/grade.h"

#include <gtest/gtest.h>

namespace qel::atmosphere {
namespace {

// An option of 0 or more wins over the text and is capped at 2, so 5 with "off" gives 2 and 0 with
// "gothic" gives 0; an option of -1 leaves the choice to the text. Words match by exact case, and
// a digit counts only when it stands alone: "7" is capped to 2 while "12" falls to 0.
TEST(GradeLevel, WordsDigitsAndOption) {
    struct Case {
        int option;
        const char* text;
        int level;
    } cases[] = {{-1, nullptr, 0}, {-1, "off", 0}, {-1, "subtle", 1}, {-1, "gothic", 2}, {-1, "Gothic", 0},
                 {-1, "1", 1},     {-1, "7", 2},   {-1, "12", 0},     {-1, "", 0},       {5, "off", 2},
                 {0, "gothic", 0}};
    for (const Case& c : cases) EXPECT_EQ(grade_level(c.option, c.text), c.level) << (c.text ? c.text : "null");
    EXPECT_EQ(grade_strength(0), 0);
    EXPECT_EQ(grade_strength(1), 0.5f);
    EXPECT_EQ(grade_strength(2), 1.0f);
}

TEST(GradeProfiles, RowsDefaultAndTuning) {
    const GradeTune plain = parse_grade_tune(nullptr);
    const GradeProfile other = realm_grade_profile(0, plain);
    EXPECT_FLOAT_EQ(other.contrast, 0.27f);
    EXPECT_FLOAT_EQ(realm_grade_profile(12, plain).contrast, 0.27f);
    EXPECT_FLOAT_EQ(realm_grade_profile(11, plain).shadow[2], 1.14f);
    EXPECT_FLOAT_EQ(realm_grade_profile(6, plain).shadow[0], 1.00f);
    EXPECT_FLOAT_EQ(realm_grade_profile(9, plain).highlight[2], 1.08f);
    // A single 2 doubles the contrast only.
    const GradeProfile doubled = realm_grade_profile(3, parse_grade_tune("2"));
    const GradeProfile base = realm_grade_profile(3, plain);
    // Factors left out of the list count as 1, which is why saturation and shadow stay at the base
    // row's values.
    EXPECT_FLOAT_EQ(doubled.contrast, 2 * base.contrast);
    EXPECT_FLOAT_EQ(doubled.saturation, base.saturation);
    EXPECT_FLOAT_EQ(doubled.shadow[0], base.shadow[0]);
    // Six ones and a zero remove every tint.
    const GradeProfile untinted = realm_grade_profile(3, parse_grade_tune("1,1,1,1,1,1,0"));
    // Tints are multipliers around 1, so scaling their departure by 0 leaves 1 in each channel,
    // not 0.
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(untinted.shadow[k], 1);
        EXPECT_FLOAT_EQ(untinted.highlight[k], 1);
    }
    EXPECT_FLOAT_EQ(untinted.vibrance, base.vibrance);
    // Departures from neutral scale: saturation and depth around 1.
    const GradeProfile half = realm_grade_profile(1, parse_grade_tune("1,0.5,1,0.5,0,1,1"));
    // Half of the departure from 1 remains, so the untuned realm 1 row holds saturation 1.10 and
    // depth 1.12.
    EXPECT_FLOAT_EQ(half.saturation, 1.05f);
    EXPECT_FLOAT_EQ(half.depth, 1.06f);
    EXPECT_FLOAT_EQ(half.black_point, 0);
}

TEST(GradeConstantsTest, RowsInShaderOrder) {
    const GradeProfile p = realm_grade_profile(2, parse_grade_tune(nullptr));
    // A near value of 0 is replaced by 1 in cfg[2], while the 2.5 in the last check passes through
    // unchanged. The bool arrives in cfg[1] as 1.
    const GradeConstants c = make_grade_constants(1280, 720, 0.5f, true, 0, p);
    EXPECT_FLOAT_EQ(c.rt[2], 1 / 1280.0f);
    EXPECT_FLOAT_EQ(c.cfg[0], 0.5f);
    EXPECT_FLOAT_EQ(c.cfg[1], 1);
    EXPECT_FLOAT_EQ(c.cfg[2], 1);  // near not above 0
    EXPECT_FLOAT_EQ(c.cfg[3], 0.30f);
    EXPECT_FLOAT_EQ(c.shd[3], 0.32f);
    EXPECT_FLOAT_EQ(c.hlt[3], 1.12f);
    EXPECT_FLOAT_EQ(c.ext[0], 1.12f);
    EXPECT_FLOAT_EQ(c.ext[1], 0.012f);
    EXPECT_FLOAT_EQ(make_grade_constants(64, 48, 1, false, 2.5f, p).cfg[2], 2.5f);
}

TEST(BloomSource, OnlyBrightSaturatedLightGlows) {
    EXPECT_EQ(bloom_source_weight({1, 1, 1}), 0);           // white
    EXPECT_EQ(bloom_source_weight({0.8f, 0.7f, 0.75f}), 0);  // saturation below 0.28
    EXPECT_EQ(bloom_source_weight({0.55f, 0.1f, 0}), 0);     // peak below 0.60
    EXPECT_FLOAT_EQ(bloom_source_weight({1, 0.3f, 0}), 1);   // lava
    // A peak of 0.8 and a spread of 0.6 between the channels clear both thresholds, yet the weight
    // stays under 1: it ramps up instead of switching on.
    const float partial = bloom_source_weight({0.8f, 0.4f, 0.2f});
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, 1);
}

}  // namespace
}  // namespace qel::atmosphere
