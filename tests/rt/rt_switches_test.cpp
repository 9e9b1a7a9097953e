// The traced lighting's tuning keeps its variables' rules: a number unset or
// empty keeps its default, the path tracer's gain of 0 or less counts as 1,
// the ray density is off only for a value beginning with '0', the profile on
// for any first character but '0'.
#include "runtime/rt/rt_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/word_lookup.h"

namespace qel::rt {
namespace {

// Reads the tuning options through lookups made from small maps, so the rules are checked without
// touching the process environment. Plain numbers go through a table of variable, member and
// default; the three variables with rules of their own are given the same text together, which
// brings out how differently they treat it. The per-frame options are read last, by the same kind
// of lookup.
TEST(RtSwitches, EachVariableKeepsItsRule) {
    const std::map<std::string, std::string> none;
    const RtOptions d = RtOptions::read(qel::test::lookup_in(none));
    EXPECT_EQ(d.ao_rays, -1.0f);
    EXPECT_EQ(d.shadow_strength, 0.7f);
    EXPECT_EQ(d.light_exposure, 2.6f);
    EXPECT_TRUE(d.gi_density);
    EXPECT_FALSE(d.profile);
    EXPECT_EQ(RtOptions::read(nullptr).pt_gain, 1.0f) << "no lookup: the defaults";

    // Pointers to members let one loop test options that differ only in name and default. A new
    // plain number needs just another row.
    const struct {
        const char* variable;
        float RtOptions::*field;
        float fallback;
    } numbers[] = {
        {"QEL_SCENE_RT_AO_RAYS", &RtOptions::ao_rays, -1},
        {"QEL_SCENE_RT_GI_RAYS", &RtOptions::gi_rays, -1},
        {"QEL_SCENE_RT_SHADOW_STRENGTH", &RtOptions::shadow_strength, 0.7f},
        {"QEL_SCENE_LIGHT_EXPOSURE", &RtOptions::light_exposure, 2.6f},
        {"QEL_SCENE_PT_TARGET_SCALE", &RtOptions::pt_target_scale, 1},
    };
    for (const auto& n : numbers) {
        EXPECT_EQ(RtOptions::read(qel::test::lookup_in({{n.variable, ""}})).*n.field, n.fallback) << n.variable;
        EXPECT_EQ(RtOptions::read(qel::test::lookup_in({{n.variable, "3.5"}})).*n.field, 3.5f) << n.variable;
        // A word is not treated as unset: atof finds no number and returns 0, which replaces the
        // default, so the shadow strength becomes 0 and not 0.7.
        EXPECT_EQ(RtOptions::read(qel::test::lookup_in({{n.variable, "x"}})).*n.field, 0.0f) << n.variable << ": atof of a word";
    }
    // The gain looks at the number, the two switches at the first character. "0.5" is a valid gain
    // of 0.5 yet turns both switches off, because it begins with '0'; "on" reads as 0, so the gain
    // becomes 1, while both switches are on.
    const struct {
        const char* value;
        float gain;
        bool density, profile;
    } rows[] = {{"0", 1, false, false}, {"-2", 1, true, true}, {"2", 2, true, true},
                {"", 1, true, false},   {"0.5", 0.5f, false, false}, {"on", 1, true, true}};
    for (const auto& r : rows) {
        const RtOptions o = RtOptions::read(qel::test::lookup_in(
            {{"QEL_SCENE_PT_GAIN", r.value}, {"QEL_SCENE_PT_GI_DENSITY", r.value}, {"QEL_SCENE_RT_PROFILE", r.value}}));
        EXPECT_EQ(o.pt_gain, r.gain) << "'" << r.value << "'";
        EXPECT_EQ(o.gi_density, r.density) << "'" << r.value << "'";
        EXPECT_EQ(o.profile, r.profile) << "'" << r.value << "'";
    }

    const RtFrameOptions f = RtFrameOptions::read(qel::test::lookup_in(none));
    EXPECT_EQ(f.light_knee, 1.1f);
    EXPECT_EQ(f.pt_knee, 1.6f);
    EXPECT_EQ(f.pt_crowd, 0.12f);
    EXPECT_EQ(f.pt_gidamp, -1.0f);
    // The values differ from one another and from the defaults, so a variable read into the wrong
    // field would be noticed.
    const RtFrameOptions g = RtFrameOptions::read(qel::test::lookup_in({{"QEL_SCENE_LIGHT_KNEE", "2"},
                                                              {"QEL_SCENE_PT_KNEE", "3"},
                                                              {"QEL_SCENE_PT_CROWD", "0.5"},
                                                              {"QEL_SCENE_PT_GIDAMP", ""}}));
    EXPECT_EQ(g.light_knee, 2.0f);
    EXPECT_EQ(g.pt_knee, 3.0f);
    EXPECT_EQ(g.pt_crowd, 0.5f);
    EXPECT_EQ(g.pt_gidamp, -1.0f) << "empty keeps the level's default";
}

}  // namespace
}  // namespace qel::rt
