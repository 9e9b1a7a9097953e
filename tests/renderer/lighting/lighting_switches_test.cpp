// The lighting's option-word switches keep their variables' rules: empty
// reads as unset; the mood's lists fill what they give and keep the rest;
// the traced lighting's integers choose over the levels only at 0 or above;
// the traced world's radius holds to 20..5000 and its ratios to 0..20.
#include "runtime/renderer/lighting/lighting_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qel::scene_render {
namespace {

// Feeds the option-word readers from an in-memory map instead of the process environment, through
// a plain function pointer. That pointer can carry no state of its own, so the map sits at
// namespace scope and every test shares it. Each case therefore assigns the whole map before it
// calls a reader; words left by an earlier case would otherwise be read as well.
std::map<std::string, std::string> words;

// Returns null for a name that is absent and a pointer to "" for one that is present but empty, so
// the tests can tell the two apart. The pointer refers to the map's own string and is valid only
// until the map is next assigned.
const char* lookup(const char* name) {
    const auto found = words.find(name);
    return found == words.end() ? nullptr : found->second.c_str();
}

TEST(LightingSwitches, TheMoodTuningFillsWhatItGives) {
    words = {};
    const MoodTuning none = read_mood_tuning(&lookup);
    EXPECT_FALSE(none.tune || none.level || none.exposure);
    EXPECT_TRUE(none.targets.empty());
    // -1 marks a cap that was not given.
    for (float c : none.rt_caps) EXPECT_EQ(c, -1.0f);

    // One set covers full and partial lists: two caps leave the third at -1, and the 5 after "x"
    // in the targets is dropped although it is a number.
    words = {{"QEL_SCENE_LIGHTING_MOOD_TUNE", "0.5,,"},
             {"QEL_SCENE_LIGHTING_MOOD_LEVEL", "1A2,0.4,1.1,0.3"},
             {"QEL_SCENE_LIGHTING_MOOD_RTCAPS", "0.1,0.2"},
             {"QEL_SCENE_LIGHTING_MOOD_EXPOSURE", "1.25"},
             {"QEL_SCENE_LIGHTING_MOOD_TARGETS", "0.3,-1,2,x,5"}};
    const MoodTuning t = read_mood_tuning(&lookup);
    ASSERT_TRUE(t.tune);
    EXPECT_EQ((*t.tune)[0], 0.5f);
    EXPECT_EQ((*t.tune)[1], -1.0f) << "what the text leaves out is kept";
    ASSERT_TRUE(t.level);
    EXPECT_EQ(t.level->id, 0x1A2u) << "the level id is hexadecimal";
    EXPECT_EQ(t.level->scale, 1.1f);
    EXPECT_EQ(t.rt_caps[1], 0.2f);
    EXPECT_EQ(t.rt_caps[2], -1.0f);
    EXPECT_EQ(t.exposure, 1.25f);
    EXPECT_EQ(t.targets, (std::vector<float>{0.3f, -1.0f, 2.0f})) << "the list stops at the first text not a number";

    // A tuning list with no readable number still counts as given, while a level with three of its
    // four fields is rejected whole.
    const struct {
        const char* variable;
        const char* value;
        bool given;
    } edges[] = {
        {"QEL_SCENE_LIGHTING_MOOD_TUNE", "", false},         {"QEL_SCENE_LIGHTING_MOOD_TUNE", "x", true},
        {"QEL_SCENE_LIGHTING_MOOD_LEVEL", "1A2,0.4,1.1", false}, {"QEL_SCENE_LIGHTING_MOOD_EXPOSURE", "", false},
    };
    for (const auto& e : edges) {
        words = {{e.variable, e.value}};
        const MoodTuning m = read_mood_tuning(&lookup);
        EXPECT_EQ(bool(m.tune) || bool(m.level) || bool(m.exposure), e.given) << e.variable << "='" << e.value << "'";
    }
}

TEST(LightingSwitches, TheMoodSwitchesReadAtEachConfiguration) {
    words = {};
    const MoodSwitches none = read_mood_switches(&lookup);
    EXPECT_EQ(none.roughness, 0.0f);
    EXPECT_FALSE(none.debug || none.log || none.hue_share || none.relief_share);
    EXPECT_TRUE(none.lights);

    // Out-of-range roughness is clamped to 0..1, so "3" reads as 1 and "-1" as 0.
    const struct {
        const char* roughness;
        float kept;
    } roughness[] = {{"0.4", 0.4f}, {"3", 1.0f}, {"-1", 0.0f}, {"", 0.0f}};
    for (const auto& r : roughness) {
        words = {{"QEL_SCENE_RT_SPECULAR_ROUGHNESS", r.roughness}};
        EXPECT_EQ(read_mood_switches(&lookup).roughness, r.kept) << r.roughness;
    }
    // Text that is not a number reads as 0, hence off; 2 is as good as 1.
    const struct {
        const char* value;
        bool on;
    } integers[] = {{"1", true}, {"0", false}, {"", false}, {"yes", false}, {"2", true}};
    for (const auto& i : integers) {
        words = {{"QEL_SCENE_LIGHTING_MOOD_DEBUG", i.value}, {"QEL_SCENE_LIGHTING_MOOD_LOG", i.value}};
        const MoodSwitches s = read_mood_switches(&lookup);
        EXPECT_EQ(s.debug, i.on) << i.value;
        EXPECT_EQ(s.log, i.on) << i.value;
    }
    // The two shares are independent: a negative one stays unset without affecting its neighbour,
    // and one above 1 is capped, so "2,-1" gives hue 1 and no relief.
    const struct {
        const char* world;
        std::optional<float> hue, relief;
    } world[] = {{"2,-1", 1.0f, std::nullopt}, {"0.3,0.6", 0.3f, 0.6f}, {"-1,0.5", std::nullopt, 0.5f}, {"x", std::nullopt, std::nullopt}};
    for (const auto& w : world) {
        words = {{"QEL_SCENE_LIGHTING_MOOD_WORLD", w.world}};
        const MoodSwitches s = read_mood_switches(&lookup);
        EXPECT_EQ(s.hue_share, w.hue) << w.world;
        EXPECT_EQ(s.relief_share, w.relief) << w.world;
    }
}

TEST(LightingSwitches, TheTracedLightingChoosesOnlyAtZeroOrAbove) {
    // "on" reads as 0, which is a choice, unlike unset or empty text at -1. Negative numbers pass
    // through unchanged (-3 stays -3), so unset has to be tested as below 0, not as equal to -1.
    const struct {
        const char* value;
        int read;
    } rows[] = {{nullptr, -1}, {"", -1}, {"0", 0}, {"1", 1}, {"-3", -3}, {"on", 0}};
    for (const auto& r : rows) {
        words = {};
        if (r.value) words = {{"QEL_SCENE_RT_ENHANCED_AO", r.value}, {"QEL_SCENE_RGB_TRANSLUCENT_SHADOWS", r.value}};
        const TracedLightSwitches s = read_traced_light_switches(&lookup);
        EXPECT_EQ(s.enhanced_ao, r.read) << (r.value ? r.value : "unset");
        EXPECT_EQ(s.rgb_translucent_shadows, r.read) << (r.value ? r.value : "unset");
    }
}

TEST(LightingSwitches, TheTracedWorldKeepsItsBounds) {
    // The same text goes to a radius and a ratio, so each row checks two bounds. A value out of
    // bounds falls back to the default instead of being clamped: "19.9" leaves the radius at 140
    // but is taken as a ratio, while "20" is the smallest radius and already too large for a
    // ratio.
    const struct {
        const char* value;
        float radius, ratio;
    } rows[] = {
        {nullptr, 140.0f, 0.15f}, {"", 140.0f, 0.15f},  {"20", 20.0f, 0.15f}, {"19.9", 140.0f, 19.9f},
        {"5000", 5000.0f, 0.15f}, {"5001", 140.0f, 0.15f}, {"0.5", 140.0f, 0.5f}, {"abc", 140.0f, 0.15f},
        {"-2", 140.0f, 0.15f},
    };
    for (const auto& r : rows) {
        words = {};
        if (r.value) words = {{"QEL_SCENE_RT_WORLD_RADIUS", r.value}, {"QEL_SCENE_RT_WORLD_MARGIN", r.value}};
        const RtWorldSwitches s = read_rt_world_switches(&lookup);
        EXPECT_EQ(s.radius, r.radius) << (r.value ? r.value : "unset");
        EXPECT_EQ(s.margin, r.ratio) << (r.value ? r.value : "unset");
    }
    words = {{"QEL_SCENE_RT_WORLD_FAR", "2"}, {"QEL_SCENE_RT_WORLD_REACH", "3"}, {"QEL_SCENE_RT_WORLD_SWEEPK", "20"}};
    const RtWorldSwitches s = read_rt_world_switches(&lookup);
    EXPECT_EQ(s.far, 2.0f);
    EXPECT_EQ(s.reach, 3.0f);
    // 6 is the sweep's own default, not a clamped 20.
    EXPECT_EQ(s.sweep, 6.0f) << "20 is outside the ratios' bound";
    words = {};
}

}  // namespace
}  // namespace qel::scene_render
