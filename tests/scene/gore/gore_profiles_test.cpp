/*
 * Checks the lookups that turn a monster kind or a material into gore data: the profile row, the
 * summon glow colour and the landing cue. The tests compare a sample of kinds with literal rows,
 * then walk the whole table for rules that its rows must share. A kind beyond the table resolves
 * to the entry of kind 25, so a lookup gives a usable profile even for 0xFFFFFFFF. The glow colour
 * is asked for both directly and through GoreServices, and the two answers must agree.
 */
#include "runtime/scene/gore/gore_profiles.h"
#include "runtime/scene/gore/gore_services.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qel::gore {
namespace {

// The last three rows use kinds past the end of the table (41, 1000 and the largest 32-bit value)
// and expect the values of kind 25.
TEST(GoreProfiles, Lookups) {
    const struct {
        uint32_t kind;
        const char* name;
        GoreMaterial material;
        float gore_scale;
        bool explodes;
        int drops, chunks;
    } rows[] = {
        {0, "SCORPION", GoreMaterial::ichor, 1.0f, false, 20, 7},
        {11, "TREEFOLK", GoreMaterial::wood, 1.15f, false, 12, 10},
        {16, "ICE GRUNT", GoreMaterial::ice, 1.05f, false, 15, 9},
        {17, "ICE DEMON", GoreMaterial::ice, 1.2f, true, 22, 11},
        {19, "SKELETON", GoreMaterial::bone, 0.95f, false, 5, 11},
        {21, "ACID", GoreMaterial::slime, 1.05f, true, 30, 10},
        {25, "STATUE", GoreMaterial::stone, 1.35f, true, 10, 12},
        {29, "GARGOYLE", GoreMaterial::stone, 1.15f, true, 8, 14},
        {30, "DRAGON", GoreMaterial::flesh, 1.6f, true, 48, 20},
        {40, "OSKEL1", GoreMaterial::stone, 1.7f, true, 10, 18},
        {41, "STATUE", GoreMaterial::stone, 1.35f, true, 10, 12},
        {1000, "STATUE", GoreMaterial::stone, 1.35f, true, 10, 12},
        {0xFFFFFFFFu, "STATUE", GoreMaterial::stone, 1.35f, true, 10, 12},
    };
    for (const auto& r : rows) {
        const GoreProfile& p = gore_profile(r.kind);
        EXPECT_STREQ(p.name, r.name) << r.kind;
        EXPECT_EQ(p.material, r.material) << r.kind;
        EXPECT_FLOAT_EQ(p.gore_scale, r.gore_scale) << r.kind;
        EXPECT_EQ(p.explodes, r.explodes) << r.kind;
        EXPECT_EQ(p.drop_count, r.drops) << r.kind;
        EXPECT_EQ(p.chunk_count, r.chunks) << r.kind;
    }
    // Comparing addresses shows that the fallback is the table's own entry for kind 25, not a
    // second profile with equal values.
    EXPECT_EQ(&gore_profile(41), &gore_profile(25));
    // The rows above hold no colours, so one channel of each colour array is checked here.
    EXPECT_FLOAT_EQ(gore_profile(1).fluid_colour[0], 0.6f);
    EXPECT_FLOAT_EQ(gore_profile(35).chunk_colour[2], 0.92f);
}

TEST(GoreProfiles, TableShape) {
    // The one character with two kinds carries identical rows.
    const GoreProfile& a = gore_profile(38);
    const GoreProfile& b = gore_profile(39);
    EXPECT_STREQ(a.name, "VHAREK");
    EXPECT_STREQ(b.name, "VHAREK");
    EXPECT_EQ(a.material, b.material);
    EXPECT_EQ(a.drop_count, b.drop_count);
    EXPECT_EQ(a.chunk_count, b.chunk_count);
    // Exact comparison fits here and for the colours below: the two rows have to hold the same
    // values, not merely close ones.
    EXPECT_EQ(a.gore_scale, b.gore_scale);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(a.fluid_colour[c], b.fluid_colour[c]);
        EXPECT_EQ(a.chunk_colour[c], b.chunk_colour[c]);
    }
    std::set<std::string> names;
    for (uint32_t k = 0; k < kGoreProfiles; ++k) {
        const GoreProfile& p = gore_profile(k);
        EXPECT_NE(p.material, GoreMaterial::char_) << k;  // only fire and shock kills char
        EXPECT_GT(p.gore_scale, 0.5f) << k;
        for (int c = 0; c < 3; ++c) {
            // Written as two comparisons that must both hold, so a NaN channel fails as well as
            // one outside 0 to 1.
            EXPECT_TRUE(p.fluid_colour[c] >= 0 && p.fluid_colour[c] <= 1) << k;
            EXPECT_TRUE(p.chunk_colour[c] >= 0 && p.chunk_colour[c] <= 1) << k;
        }
        // Every large monster and boss bursts apart.
        if (k >= 30) {
            EXPECT_TRUE(p.explodes) << k;
        }
        names.insert(p.name);
    }
    // The set drops duplicates. Kinds 38 and 39 add one name between them, so 41 kinds give 40
    // names; a second accidental duplicate would lower the count.
    EXPECT_EQ(names.size(), 40u);
}

// Summon glows: the sorcerous kinds by name, every other kind by its
// profile's colour class, which is its material's number.
TEST(GoreProfiles, SummonColours) {
    // The first three rows show the name winning over the material: kind 7 is flesh, yet it gets
    // the violet glow instead of the orange of class 0.
    const struct {
        uint32_t kind;
        const char* why;
        float rgb[3];
    } rows[] = {
        {7, "SORCERER by name, though flesh", {0.78f, 0.3f, 1.0f}},
        {27, "DEATH by name, though ecto", {0.78f, 0.3f, 1.0f}},
        {28, "IT by name", {0.78f, 0.3f, 1.0f}},
        {4, "flesh: class 0", {1.0f, 0.34f, 0.08f}},
        {0, "ichor: class 1", {0.42f, 1.0f, 0.18f}},
        {19, "bone: class 2", {0.52f, 0.78f, 1.0f}},
        {11, "wood: class 3", {0.74f, 1.0f, 0.26f}},
        {5, "stone: class 4", {1.0f, 0.6f, 0.16f}},
        {16, "ice: class 5", {0.26f, 0.84f, 1.0f}},
        {20, "ecto: class 6", {0.26f, 1.0f, 0.8f}},
        {12, "slime: class 7", {0.72f, 1.0f, 0.1f}},
        {1000, "beyond the table: the statue's stone", {1.0f, 0.6f, 0.16f}},
    };
    GoreServices program;  // the services the running program's tracker asks
    for (const auto& r : rows) {
        // A starting value of -1 lies outside the colour range, so a channel that the call leaves
        // unwritten fails the comparison.
        float rgb[3] = {-1, -1, -1}, asked[3] = {-1, -1, -1};
        summon_colour(r.kind, rgb);
        program.summon_colour(r.kind, asked);
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(rgb[c], r.rgb[c]) << r.kind << " " << r.why << " channel " << c;
            // Both calls must give the same float exactly, while the line above allows rounding
            // against the literal.
            EXPECT_EQ(asked[c], rgb[c]) << r.kind;
        }
    }
    // Renumbering the materials would shift the colour classes with them, so this check and the
    // class rows above have to change together with the enum.
    for (uint32_t k = 0; k < kGoreProfiles; ++k)
        EXPECT_EQ(colour_class(gore_profile(k)), static_cast<uint8_t>(gore_profile(k).material)) << k;
}

TEST(GoreProfiles, LandingCues) {
    const struct {
        GoreMaterial material;
        const char* cue;
    } rows[] = {
        {GoreMaterial::flesh, "GIB_FLESH_LAND"},   {GoreMaterial::ichor, "GIB_SLIME_SPLAT"},
        {GoreMaterial::bone, nullptr},             {GoreMaterial::wood, "GIB_WOOD_CLACK"},
        {GoreMaterial::stone, "GIB_STONE_CRUMBLE"}, {GoreMaterial::ice, "GIB_ICE_SHATTER"},
        {GoreMaterial::ecto, "GIB_ECTO_WISP"},     {GoreMaterial::slime, "GIB_SLIME_SPLAT"},
        {GoreMaterial::char_, "GIB_STONE_CRUMBLE"},
    };
    for (const auto& r : rows) {
        // Bone lands silently, which is expressed by a null cue rather than an empty string;
        // callers have to test the pointer before using it.
        if (r.cue == nullptr) {
            EXPECT_EQ(landing_cue(r.material), nullptr);
        } else {
            EXPECT_STREQ(landing_cue(r.material), r.cue);
        }
    }
}

}  // namespace
}  // namespace qel::gore
