// The sky's constants follow the view, realm and level; the quality words,
// the wanted level, the fog-table remap, the ambient blend and the scene
// identity behave at their edges.
#include "runtime/renderer/atmosphere/sky/sky_constants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::atmosphere {
namespace {

// Baseline frame for the tests below. A focus depth of 100 lies inside the clamp range, so the
// reference depth O is 100 and expected lengths read as multiples of it. The light stands at 45
// degrees, where the elevation clamp does not act.
SkyFrame frame_of(std::int32_t realm, std::int32_t level = 0) {
    SkyFrame f;
    f.realm = realm;
    f.level = level;
    f.focus_depth = 100;
    f.floor_known = true;
    f.floor_y = -10;
    f.light_dir[0] = 0, f.light_dir[1] = 1, f.light_dir[2] = -1;
    return f;
}

// Takes the first three components only; in the sun row the fourth holds a separate
// level-dependent value and would spoil the length.
float norm3(const F4& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(SkyConstants, ReferenceDepthIsClampedAndScalesTheHaze) {
    struct Case {
        float focus, depth;
    } cases[] = {{1, 4}, {100, 100}, {10000, 2000}};
    // The focus depth is held to 4..2000, so 1 becomes 4 and 10000 becomes 2000. The haze density
    // is divided by that clamped depth, which keeps density times O at 0.03 for each case.
    for (const Case& c : cases) {
        SkyFrame f = frame_of(2);
        f.focus_depth = c.focus;
        float O = 0;
        const SkyRealm* row = nullptr;
        const SkyConstants k = make_constants(f, 1, 640, 480, &row, &O, SkyOptions{});
        EXPECT_FLOAT_EQ(O, c.depth);
        // Compares addresses: the caller receives a pointer to the realm table's own row, so
        // sky_realm must keep returning a reference to the same storage.
        EXPECT_EQ(row, &sky_realm(2));
        EXPECT_FLOAT_EQ(k.screen[3], 1 / c.depth);
        EXPECT_NEAR(k.haze[0], 0.03f * 1.0f / c.depth, 1e-7f);
        EXPECT_FLOAT_EQ(k.backdrop[0], 3 * c.depth);
        EXPECT_FLOAT_EQ(k.backdrop[2], 1.25f * 480 / 384);
    }
}

TEST(SkyConstants, LevelPairsAndBoosts) {
    SkyFrame f = frame_of(11, 2);
    // Both output pointers may be null when the caller needs only the constants.
    const SkyConstants e = make_constants(f, 1, 640, 480, nullptr, nullptr, SkyOptions{});
    const SkyConstants u = make_constants(f, 2, 640, 480, nullptr, nullptr, SkyOptions{});
    EXPECT_FLOAT_EQ(e.sun[3], 1.1f);
    EXPECT_FLOAT_EQ(u.sun[3], 1.6f);
    EXPECT_FLOAT_EQ(e.haze[3], 0.22f);
    EXPECT_FLOAT_EQ(u.haze[3], 0.30f);
    EXPECT_EQ(e.cloud[0], 0);  // the slab only at level 2
    EXPECT_EQ(u.cloud[0], 1);
    // The slab height is the floor at -10 less half of O, which gives -60.
    EXPECT_FLOAT_EQ(u.cloud[1], -10 - 50);
    EXPECT_FLOAT_EQ(u.frame[3], 2);
    f.max_draw_distance = true;
    EXPECT_NEAR(make_constants(f, 1, 640, 480, nullptr, nullptr, SkyOptions{}).haze[0], 0.03f * 1.3f / 100, 1e-7f);
    // The draw distance boost is cleared before the fog factor is set, so 1.3 and 0.4 are each
    // measured alone against the base density of 0.0003.
    f.max_draw_distance = false, f.game_fog = true;
    EXPECT_NEAR(make_constants(f, 1, 640, 480, nullptr, nullptr, SkyOptions{}).haze[0], 0.03f * 0.4f / 100, 1e-7f);
    // Without a known floor it is 0.6 O under the camera.
    f.floor_known = false;
    f.v2w[1][3] = 5;
    EXPECT_FLOAT_EQ(make_constants(f, 1, 640, 480, nullptr, nullptr, SkyOptions{}).haze[2], 5 - 60);
}

TEST(SkyConstants, SunDirectionFallbacksAndElevationClamp) {
    SkyFrame f = frame_of(2);
    // A short key light: (0.35, 0.8, 0.45) normalised, inside 30..55 degrees? asin(0.8/0.98) is about 54.7.
    f.light_dir[0] = f.light_dir[1] = f.light_dir[2] = 0.1f;
    SkyConstants k = make_constants(f, 1, 64, 48, nullptr, nullptr, SkyOptions{});
    const float l = std::sqrt(0.35f * 0.35f + 0.8f * 0.8f + 0.45f * 0.45f);
    EXPECT_NEAR(k.sun[1], 0.8f / l, 1e-5f);
    // The ratio of x to z checks the heading alone, since the elevation changes the length of the
    // horizontal part but not its direction.
    EXPECT_NEAR(k.sun[0] / k.sun[2], 0.35f / 0.45f, 1e-5f);
    EXPECT_NEAR(norm3(k.sun), 1, 1e-5f);
    // Straight up: horizontal (0.6, 0.8), elevation clamped to 55 degrees.
    f.light_dir[0] = 0, f.light_dir[1] = 2, f.light_dir[2] = 0;
    k = make_constants(f, 1, 64, 48, nullptr, nullptr, SkyOptions{});
    // Without the clamp this would be 1, the sine of 90 degrees; 55 degrees gives about 0.819.
    EXPECT_NEAR(k.sun[1], std::sin(55 * 3.14159265f / 180), 1e-5f);
    EXPECT_NEAR(k.sun[0] / k.sun[2], 0.6f / 0.8f, 1e-5f);
    // Pointing down: the horizontal part turns round, the elevation is |y|
    // (here 45 degrees, inside the range).
    f.light_dir[0] = 1, f.light_dir[1] = -1, f.light_dir[2] = 0;
    k = make_constants(f, 1, 64, 48, nullptr, nullptr, SkyOptions{});
    EXPECT_NEAR(k.sun[1], std::sin(45 * 3.14159265f / 180), 1e-5f);
    EXPECT_LT(k.sun[0], 0);
}

TEST(SkyConstants, OtherRealmHasNoDiscNoHighCloudsNoEdge) {
    // Realms outside the table, negative ones included, must give the same result as realm 0.
    // Level 2 is passed so that the zeros come from the realm and not from a low quality level.
    for (std::int32_t realm : {0, 13, -1, 99}) {
        const SkyConstants k = make_constants(frame_of(realm), 2, 64, 48, nullptr, nullptr, SkyOptions{});
        EXPECT_EQ(k.sun[3], 0) << realm;
        EXPECT_EQ(k.hcl[0], 0) << realm;
        EXPECT_EQ(k.edge[0], 0) << realm;
        EXPECT_FLOAT_EQ(k.flags[0], 0.4f) << realm;
    }
}

TEST(SkyConstants, EdgeFadeLandAndDeckClouds) {
    struct Case {
        std::int32_t realm, level;
        bool game_fog;
        float fade, fill, surround, kind;
    } cases[] = {
        {1, 0, false, 0.85f, 1, 0, 4}, {1, 1, false, 0, 0, 0, 0},    {4, 0, false, 0.85f, 1, 0, 4},
        {2, 3, false, 0.9f, 1, 0, 6},  {3, 3, false, 1.0f, 1, 0, 1}, {3, 4, false, 0, 0, 0, 0},
        {11, 1, false, 0, 0, 0, 0},    {11, 2, false, 0.95f, 1, 0, 3}, {5, 0, false, 0, 0, 0, 0},
        {7, 0, true, 0.85f, 0, 1, 0},  {2, 0, true, 0, 0, 0, 0},
    };
    // The level inside a realm matters as much as the realm: realm 3 has the fade at level 3 and
    // none at level 4. With game fog on, realm 7 keeps its fade but swaps the fill for the
    // surround, and realm 2 at level 0 gets neither.
    for (const Case& c : cases) {
        SkyFrame f = frame_of(c.realm, c.level);
        f.game_fog = c.game_fog;
        const SkyConstants k = make_constants(f, 1, 64, 480, nullptr, nullptr, SkyOptions{});
        SCOPED_TRACE(testing::Message() << "realm " << c.realm << " level " << c.level);
        EXPECT_FLOAT_EQ(k.edge[0], c.fade);
        EXPECT_FLOAT_EQ(k.edge[1], c.fill);
        EXPECT_FLOAT_EQ(k.edge2[0], c.surround);
        EXPECT_FLOAT_EQ(k.landp[0], c.kind);
        // This value follows the fill and not the fade: realm 7 under game fog has a fade of 0.85
        // but expects 0 here.
        EXPECT_FLOAT_EQ(k.dbg[2], c.fill > 0 ? 0.85f : 0);
        EXPECT_FLOAT_EQ(k.edge[2], 0.17f * 480);
    }
    // The floor at -10 and the void at -210 give a drop of 200. That is small enough for the drop
    // to win both minima below: 44 against 50 and 120 against 140.
    SkyFrame f = frame_of(11, 2);
    f.void_known = true, f.void_y = -210;
    SkyConstants k = make_constants(f, 1, 64, 48, nullptr, nullptr, SkyOptions{});
    EXPECT_EQ(k.dbg[3], 1);
    EXPECT_FLOAT_EQ(k.land[3], 2.0f);          // (floor - void) / O
    EXPECT_FLOAT_EQ(k.edge2[1], 1);            // deck clouds
    EXPECT_FLOAT_EQ(k.edge2[2], 44);           // min(0.5 O, 0.22 x 200)
    EXPECT_FLOAT_EQ(k.edge2[3], 120);          // min(1.4 O, 0.6 x 200)
    SkyOptions off;
    off.edge_off = true;
    k = make_constants(f, 1, 64, 48, nullptr, nullptr, off);
    EXPECT_EQ(k.edge[0], 0);
    EXPECT_EQ(k.landp[0], 0);
    // Resetting the options first matters, because a leftover edge_off would also clear the land
    // kind and force the fade to 0, which the last check here expects to stay on.
    off = {};
    off.land_off = true, off.world_below_off = true;
    k = make_constants(f, 1, 64, 48, nullptr, nullptr, off);
    EXPECT_EQ(k.landp[0], 0);
    EXPECT_EQ(k.dbg[3], 0);
    EXPECT_GT(k.edge[0], 0);
    // The panorama view turns the fade off.
    f.panorama = 0.2f;
    EXPECT_EQ(make_constants(f, 1, 64, 48, nullptr, nullptr, SkyOptions{}).edge[0], 0);
}

TEST(SkyConstants, HighCloudsBodyAndBowlTest) {
    SkyFrame f = frame_of(11, 2);
    f.centroid_known = true, f.void_known = true, f.void_y = -300;
    f.centroid[0] = 3, f.centroid[1] = 4;
    SkyConstants k = make_constants(f, 2, 64, 48, nullptr, nullptr, SkyOptions{});
    EXPECT_EQ(k.hcl[0], 1);
    // The cloud base is three reference depths above the floor, 290 here, and the next value puts
    // the top 110 higher at 400.
    EXPECT_FLOAT_EQ(k.hcl[1], -10 + 3.0f * 100);
    EXPECT_FLOAT_EQ(k.hcl[2], -10 + 3.0f * 100 + 110);
    EXPECT_FLOAT_EQ(k.hcl2[2], 0.22f);
    EXPECT_EQ(k.focusw[2], 1);
    EXPECT_FLOAT_EQ(k.focusw[0], 3);
    SkyOptions o;
    o.bowl_off = true, o.no_high_clouds = true;
    k = make_constants(f, 2, 64, 48, nullptr, nullptr, o);
    EXPECT_EQ(k.focusw[2], 0);
    EXPECT_EQ(k.hcl[0], 0);
    // Realm 1 has a moon.
    k = make_constants(frame_of(1), 1, 64, 48, nullptr, nullptr, SkyOptions{});
    EXPECT_EQ(k.body[0], 1);
    EXPECT_FLOAT_EQ(k.body[3], 0.55f);
    // The body's angular size is stored as a cosine. At 1.64 degrees that is about 0.9996, so
    // close to 1 that a loose tolerance would accept quite different sizes.
    EXPECT_NEAR(k.body[1], std::cos(0.82f * 2.0f * 3.14159265f / 180), 1e-6f);
    EXPECT_FLOAT_EQ(k.flags[1], 0);  // mostly closed: no sky in the empty pixels
}

TEST(SkyQuality, WordsAndWantedLevel) {
    // The same inputs are changed step by step, so each expectation depends on the settings left
    // by the earlier ones.
    SkyLevelInputs in;
    EXPECT_EQ(sky_level_wanted(in), 0);
    in.draw_distance = 2;
    EXPECT_EQ(sky_level_wanted(in), 1);
    in.no_maxfog = true;
    EXPECT_EQ(sky_level_wanted(in), 0);
    // no_maxfog is still set here, which shows that an explicit option overrides it. Only the
    // wanted level is capped at 2; the uncapped one keeps the 5.
    in.option = 5;
    EXPECT_EQ(sky_level_uncapped(in), 5);
    EXPECT_EQ(sky_level_wanted(in), 2);
    in.option = 2;
    EXPECT_EQ(sky_level_wanted(in), 2);
    in.option = 0;
    EXPECT_EQ(sky_level_wanted(in), 0);
    in.option = 2, in.exact565 = true;
    EXPECT_EQ(sky_level_wanted(in), 0);
    // exact565 is cleared first, so this 0 comes from the disabled enhancements alone, even with
    // option 2 set.
    in.exact565 = false, in.enhancements = false;
    EXPECT_EQ(sky_level_wanted(in), 0);
}

// The last entry is 63 x 4 = 252, so the limit of 255 never acts and the table stays a straight
// line, which lets the tests below read it at a fractional index x as 4 * x.
std::array<std::uint8_t, 64> ramp_table() {
    std::array<std::uint8_t, 64> t;
    for (int j = 0; j < 64; ++j) t[j] = std::uint8_t(std::min(255, j * 4));
    return t;
}

TEST(FogTableRemap, DepthIndexRoundTrip) {
    for (double j : {0.0, 1.0, 3.0, 4.0, 17.5, 40.25, 63.0}) EXPECT_NEAR(fog_table_index(fog_table_depth(j)), j, 1e-9);
    EXPECT_DOUBLE_EQ(fog_table_depth(0), 1);
    EXPECT_DOUBLE_EQ(fog_table_depth(4), 2);
    // The reciprocal depths at entries 0, 3 and 4 are 1, 0.625 and 0.5, falling by 0.125 per
    // entry. Even steps in depth would have given 1.75 here.
    EXPECT_DOUBLE_EQ(fog_table_depth(3), 1.6);
}

TEST(FogTableRemap, KeepShapeStretchesTheFogFarther) {
    const auto t = ramp_table();
    for (int level : {1, 2}) {
        const double b = level == 2 ? 3.5 : 2.5;
        const auto out = remap_fog_table(t, level, level == 1 ? false : true);  // level 1 always keeps shape
        for (int j : {10, 20, 30, 45}) {
            // The value at depth w now sits at depth b x w.
            const double x = fog_table_index(fog_table_depth(j) / b);
            EXPECT_NEAR(out[j], 4 * x, 1e-3) << "level " << level << " entry " << j;
            EXPECT_LT(out[j], t[j]);
        }
    }
    // Any other level keeps the table (b = 1).
    const auto same = remap_fog_table(t, 3, false);
    for (int j = 0; j < 64; ++j) EXPECT_NEAR(same[j], t[j], 1e-3) << j;
}

TEST(FogTableRemap, UnchangedAndFlatCases) {
    std::array<std::uint8_t, 64> narrow;
    // The values run from 100 to 105, too narrow a span to remap, so the table must come back
    // exactly as it went in.
    for (int j = 0; j < 64; ++j) narrow[j] = std::uint8_t(100 + j % 6);  // spans 5 levels
    const auto out = remap_fog_table(narrow, 2, false);
    for (int j = 0; j < 64; ++j) EXPECT_EQ(out[j], narrow[j]);
    const auto t = ramp_table();
    const auto off = remap_fog_table(t, 0, false);
    for (int j = 0; j < 64; ++j) EXPECT_EQ(off[j], t[j]);
    // The first entry the largest: the refit is flat at it.
    std::array<std::uint8_t, 64> falling;
    // The values fall from 200 to 137, wide enough to avoid the narrow-span case above, so the
    // flat 200 comes from the refit itself.
    for (int j = 0; j < 64; ++j) falling[j] = std::uint8_t(200 - j);
    for (float v : remap_fog_table(falling, 2, false)) EXPECT_FLOAT_EQ(v, 200);
}

TEST(FogTableRemap, RefitSaturatesBelowFullFogAndCrossesHalfFarther) {
    const auto t = ramp_table();  // 0 .. 252, half 126 first reached at entry 32 (128): crossing 31.5
    const auto out = remap_fog_table(t, 2, false);
    const double half_depth = 3.5 * fog_table_depth(31.5);
    // The ratio is 126 / 214.2, about 0.588, so the 0.95 limit is idle here. It keeps the
    // logarithm's argument above zero when the half value comes close to or passes the ceiling.
    const double k = std::log(1 - std::min(126.0 / (0.85 * 252), 0.95));
    for (int j = 0; j < 64; ++j) {
        EXPECT_LE(out[j], 0.85f * 252 + 1e-3f);
        EXPECT_NEAR(out[j], 0.85 * 252 * (1 - std::exp(k * fog_table_depth(j) / half_depth)), 1e-2) << j;
    }
    // At b times the half-way depth it reaches the half-way value.
    EXPECT_NEAR(0.85 * 252 * (1 - std::exp(k)), 126, 1e-9);
}

TEST(SkyEnvironment, BlendsTowardsTheMeasuredSky) {
    std::array<F4, 19> table{};
    for (int i = 8; i < 16; ++i) table[i] = {0.2f, 0.4f, 0.8f, 0};
    table[16][0] = 1;  // fully open
    float rgb[3] = {1, 1, 1};
    ASSERT_TRUE(sky_environment(rgb, 2, table));  // open-air realm: b = 1
    EXPECT_NEAR(rgb[0], 0.2f, 1e-5f);
    EXPECT_NEAR(rgb[2], 0.8f, 1e-5f);
    float half[3] = {1, 1, 1};
    table[16][0] = 0.1f;  // b = 0.3 x outdoor 0.15 for realm 1
    ASSERT_TRUE(sky_environment(half, 1, table));
    // The blend weight is 0.3 x 0.15 = 0.045, so red moves only from 1 to 0.964.
    EXPECT_NEAR(half[0], 1 + (0.2f - 1) * 0.045f, 1e-5f);
    float none[3] = {1, 1, 1};
    // A false return must also leave the caller's colour untouched, as the next check confirms.
    EXPECT_FALSE(sky_environment(none, 12, table));  // realm 12 has no open air
    EXPECT_EQ(none[0], 1);
}

TEST(SkyScene, IdentityChangesResetOnlyAfterTheFirst) {
    SkySceneTracker t;
    const std::uint32_t a = SkySceneTracker::scene_id(3, 0x400F, 2);
    // The sum is 93 + 114793 + 3 = 114889, where the closing 3 is one more than the realm passed
    // in.
    EXPECT_EQ(a, 3u * 31 + 0x400Fu * 7 + 3);
    // The first call has nothing to compare with, so it only records the identity. Later calls
    // compare with the one before, which is why each step below alters a single field.
    EXPECT_FALSE(t.changed(a));
    EXPECT_FALSE(t.changed(a));
    EXPECT_TRUE(t.changed(SkySceneTracker::scene_id(3, 0x400F, 3)));   // realm
    EXPECT_TRUE(t.changed(SkySceneTracker::scene_id(4, 0x400F, 3)));   // level
    EXPECT_TRUE(t.changed(SkySceneTracker::scene_id(4, 0x400B, 3)));   // mode
    EXPECT_FALSE(t.changed(SkySceneTracker::scene_id(4, 0x400B, 3)));
}

}  // namespace
}  // namespace qel::atmosphere
