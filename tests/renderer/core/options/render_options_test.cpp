// The renderer's option levels: the choice rule, the per-option parsers,
// the environment read only where a field is -1, and exact 5-6-5 mode
// switching every added effect off.
#include "runtime/renderer/core/options/render_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "runtime/platform/process/start_environment.h"
#include "tests/support/hooks_scope.h"

namespace qel::scene_render {
namespace {

// Stands in for the process environment. A name missing from the map gives null, while a name with
// an empty value gives a pointer to an empty string, so the cases can tell unset from empty.
struct FakeEnvironment {
    std::map<std::string, std::string> values;
    Environment lookup() const {
        // The function holds a pointer to this object and hands out pointers into its strings, so
        // it must not be used after the object is gone.
        return [this](const char* name) -> const char* {
            const auto found = values.find(name);
            return found == values.end() ? nullptr : found->second.c_str();
        };
    }
};

// Builds the lookup, the record and the result in one call, so each check starts from its own
// words. The environment is a local that lives until the options are resolved.
ResolvedOptions resolve(const RenderOptions& o, const std::map<std::string, std::string>& env) {
    FakeEnvironment e{env};
    // The record's options and the diagnostic switches are both given by name.
    return resolve_options(o, renderer_record_from(e.lookup()), e.lookup());
}

TEST(RendererOptions, EachOptionReadsItsOwnWords) {
    RenderOptions o;
    struct Case {
        const char* variable;
        const char* value;
        // A member pointer lets one table cover many int fields. It cannot reach into the nested
        // options struct, so those levels are checked one by one further down.
        int ResolvedOptions::*level;
        int expected;
    } cases[] = {
        {"QEL_SCENE_CHARACTER_SHADING", "7", &ResolvedOptions::character_shading, 2},
        {"QEL_SCENE_CHARACTER_SHADING", "12", &ResolvedOptions::character_shading, 0},
        {"QEL_SCENE_CHARACTER_SHADING", "enhanced", &ResolvedOptions::character_shading, 1},
        {"QEL_SCENE_RT_SHADOW_LIGHTS", "0", &ResolvedOptions::rt_shadow_lights, 1},
        {"QEL_SCENE_RT_SHADOW_LIGHTS", "1", &ResolvedOptions::rt_shadow_lights, 1},
        {"QEL_SCENE_RT_SHADOW_LIGHTS", "40", &ResolvedOptions::rt_shadow_lights, 16},
        {"QEL_SCENE_RT_SHADOW_LIGHTS", "7", &ResolvedOptions::rt_shadow_lights, 7},
        {"QEL_SCENE_WATER_QUALITY", "ultra", &ResolvedOptions::water, 3},
        {"QEL_SCENE_PARALLAX_RELIEF", "low", &ResolvedOptions::relief, 1},
        {"QEL_SCENE_INTERACTIVE_SURFACES", "on", &ResolvedOptions::interactive_surfaces, 1},
        {"QEL_SCENE_SLIME", "off", &ResolvedOptions::slime, 0},
        {"QEL_SCENE_SLIME", "", &ResolvedOptions::slime, 1},
        {"QEL_SCENE_COLOR_GRADING", "gothic", &ResolvedOptions::color_grading, 2},
        {"QEL_SCENE_WEATHERING", "on", &ResolvedOptions::weathering, 2},
        {"QEL_SCENE_WEATHER", "on", &ResolvedOptions::weather, 1},
        {"QEL_SCENE_RT_WORLD", "full", &ResolvedOptions::rt_world, 2},
        {"QEL_SCENE_RT_WORLD", "", &ResolvedOptions::rt_world, 1},
        {"QEL_SCENE_SPECIAL_FX", "2", &ResolvedOptions::special_fx, 2},
    };
    // Out-of-range numbers do not all act alike: shading caps 7 to 2 but turns the two-digit 12
    // into 0, while the shadow lights are held between 1 and 16, so 0 gives 1 and 40 gives 16.
    for (const Case& c : cases)
        EXPECT_EQ(resolve(o, {{c.variable, c.value}}).*c.level, c.expected) << c.variable << "=" << c.value;
    // Unset is not the same as 0 here: no word gives 4 lights, a given 0 gives 1.
    EXPECT_EQ(resolve(o, {}).rt_shadow_lights, 4);
    EXPECT_EQ(resolve(o, {}).slime, 1) << "slime is on unless switched off";

    // Two variables feed one level. The plain one maps 2 to 3. When the RT one is given it decides
    // alone, so the unknown word "bright" gives 0 and does not fall back to the other's 3.
    struct Volumetrics {
        std::map<std::string, std::string> env;
        int expected;
    } volumetrics[] = {
        {{{"QEL_SCENE_VOLUMETRICS", "2"}}, 3},
        {{{"QEL_SCENE_VOLUMETRICS", "1"}}, 1},
        {{{"QEL_SCENE_VOLUMETRICS", "0"}}, 0},
        {{{"QEL_SCENE_RT_VOLUMETRICS", "medium"}, {"QEL_SCENE_VOLUMETRICS", "2"}}, 2},
        {{{"QEL_SCENE_RT_VOLUMETRICS", "bright"}, {"QEL_SCENE_VOLUMETRICS", "2"}}, 0},
    };
    for (const auto& v : volumetrics) EXPECT_EQ(resolve(o, v.env).options.rt_volumetrics, v.expected);
    // The cue word is read as hexadecimal: 1F is 31 and comes out as 15, the value with the four
    // low bits set. Unset also gives 15.
    EXPECT_EQ(resolve(o, {{"QEL_SCENE_TURBO_CUES", "1F"}}).turbo_cues, 15u);
    EXPECT_EQ(resolve(o, {{"QEL_SCENE_TURBO_CUES", "4"}}).turbo_cues, 4u);
    EXPECT_EQ(resolve(o, {}).turbo_cues, 15u);
    // The step is held between 0 and 0.05: 1.0 becomes 0.05, -3.0 becomes 0, and 0.02 passes
    // unchanged. Only the first pair names its type; the other braces take theirs from it.
    for (const auto& [step, kept] : {std::pair{1.0, 0.05}, {-3.0, 0.0}, {0.02, 0.02}}) {
        qel::test::HooksScope hooks;
        // This value comes from the hooks, not from a variable, so it must be set before the
        // options are resolved.
        hooks->fx_test_step = step;
        EXPECT_EQ(resolve(o, {}).fx_test_dt, kept) << step;
    }
    // The word "on" has no common level: it gives 1 here, but 2 for weathering above.
    EXPECT_EQ(resolve(o, {{"QEL_SCENE_GOD_RAYS", "on"}}).options.god_rays, 1);
    EXPECT_EQ(resolve(o, {{"QEL_SCENE_RT_REFLECTIONS", "high"}}).options.rt_reflections, 2);
    EXPECT_EQ(resolve(o, {{"QEL_SCENE_PT_ADAPT", "0"}}).options.pt_adapt, 0);
    EXPECT_FALSE(resolve(o, {{"QEL_SCENE_KEYMORPH", "0"}}).keymorph);
    // An empty value counts as not given, so the morphing stays on; only the 0 above turns it off.
    EXPECT_TRUE(resolve(o, {{"QEL_SCENE_KEYMORPH", ""}}).keymorph);
    EXPECT_FALSE(resolve(o, {{"QEL_SCENE_SOFT_SHAFTS", "0"}}).soft_shafts_allowed);
}

// The settings write the draw distance as a word; digits-only parsing left
// every one of them at 0.
TEST(RendererOptions, DrawDistanceTakesTheWordsTheSettingsWrite) {
    RenderOptions o;
    struct Case {
        const char* text;
        int level;
    };
    // Words match whole and in either case, so "farther" is not taken as "far". A number past the
    // top is refused, not capped: "3" gives 0.
    const Case cases[] = {{"arcade", 0}, {"extended", 1}, {"max", 2},  {"Max", 2}, {"maximum", 2},
                          {"far", 1},    {"2", 2},        {"3", 0},    {"", 0},    {"farther", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(resolve(o, {{"QEL_SCENE_DRAW_DISTANCE", c.text}}).draw_distance, c.level) << c.text;
    EXPECT_EQ(resolve(o, {}).draw_distance, 0);
    // Set last because the options are shared: the checks above need exact mode off.
    o.exact565 = 1;
    EXPECT_EQ(resolve(o, {{"QEL_SCENE_DRAW_DISTANCE", "max"}}).draw_distance, 0) << "exact mode draws as the arcade";
}

// The settings write the ray-tracing levels as words; digits-only parsing
// turned every one of them off.
TEST(RendererOptions, RayTracingLevelsTakeTheWordsTheSettingsWrite) {
    RenderOptions o;
    struct Case {
        const char* rt;
        const char* gi;
        const char* pt;
        int rt_level, gi_level, pt_level;
    };
    // Each row gives the three variables together, mostly at different levels, so a value read
    // from the wrong variable shows up. The same word can differ by option: "ultra" is 3 for GI
    // and 4 for PT.
    const Case cases[] = {
        {"low", "medium", "high", 1, 2, 3},
        {"on", "ultra", "unleashed", 2, 3, 4},
        {"3", "2", "ultra", 3, 2, 4},
        {"off", "High", "0", 0, 3, 0},  // the record reads the words in either case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rt);
        const ResolvedOptions r =
            resolve(o, {{"QEL_SCENE_RT", c.rt}, {"QEL_SCENE_RT_GI", c.gi}, {"QEL_SCENE_PT", c.pt}});
        EXPECT_EQ(r.rt_level, c.rt_level);
        EXPECT_EQ(r.rt_gi_level, c.gi_level);
        EXPECT_EQ(r.pt_level, c.pt_level);
    }
}

TEST(RendererOptions, AGivenFieldWinsOverTheEnvironmentAndIsCapped) {
    RenderOptions o;
    // Zero is a given value, not an unset one, so it must beat the "ultra" in the environment.
    o.character_shading = 0;
    o.weathering = 9;
    o.weather = 1;
    o.rt_shadow_lights = 40;
    o.god_rays = 0;
    o.pt_level = 9;
    o.rt_gi_level = 5;
    o.slime = 3;
    // A field is capped where text is refused: 7 becomes 2 here, while the text "3" gives 0.
    o.draw_distance = 7;
    const ResolvedOptions r = resolve(o, {{"QEL_SCENE_CHARACTER_SHADING", "ultra"},
                                          {"QEL_SCENE_WEATHERING", "low"},
                                          {"QEL_SCENE_GOD_RAYS", "high"},
                                          {"QEL_SCENE_SLIME", "off"}});
    EXPECT_EQ(r.character_shading, 0);
    EXPECT_EQ(r.weathering, 2);
    EXPECT_EQ(r.weather, 1);
    EXPECT_EQ(r.rt_shadow_lights, 16);
    EXPECT_EQ(r.options.god_rays, 0);
    EXPECT_EQ(r.pt_level, 4);
    EXPECT_EQ(r.rt_gi_level, 3);
    EXPECT_EQ(r.slime, 1);
    EXPECT_EQ(r.draw_distance, 2);
}

TEST(RendererOptions, SlimeAnimationTakesAWordANumberAndACount) {
    struct Case {
        const char* text;
        int animation;
        double value;
        int count;
    } cases[] = {
        {"crawl,2.5,30", 1, 2.5, 30}, {"lunge,1.5", 5, 1.5, 60}, {"crawlx", -1, 0, 60},
        {"death", 7, 0, 60},          {"hit,4,0", 4, 4, 60},      {"", -1, 0, 60},
    };
    for (const Case& c : cases) {
        const SlimeAnimation a = parse_slime_animation(c.text);
        EXPECT_EQ(a.animation, c.animation) << c.text;
        EXPECT_EQ(a.value, c.value) << c.text;
        EXPECT_EQ(a.count, c.count) << c.text;
    }
}

TEST(RendererOptions, WaterAboveOffOrExactModeMakeOneSample) {
    RenderOptions o;
    o.samples = 8;
    EXPECT_EQ(resolve(o, {}).options.samples, 8u);
    EXPECT_EQ(resolve(o, {{"QEL_SCENE_WATER_QUALITY", "standard"}}).options.samples, 1u);
    // The field's 0 hides the variable, so the 8 samples survive although the environment still
    // asks for water.
    o.water_quality = 0;
    EXPECT_EQ(resolve(o, {{"QEL_SCENE_WATER_QUALITY", "standard"}}).options.samples, 8u) << "the field says off";
    o.water_quality = 2;
    EXPECT_EQ(resolve(o, {}).options.samples, 1u);
    // Back to unset, with no words given, so that only exact mode can bring the samples down to 1.
    o.water_quality = -1;
    o.exact565 = 1;
    EXPECT_EQ(resolve(o, {}).options.samples, 1u);
}

// Every level that exact mode governs is off, whatever the fields and the
// environment ask for.
TEST(RendererOptions, ExactModeZeroesEveryEnhancement) {
    RenderOptions o;
    o.exact565 = 1;
    // Every field from here on is set above zero, so a zero in the result comes from exact mode
    // and not from a default.
    o.samples = 4;
    o.rt_level = 3;
    o.rt_gi_level = 2;
    o.pt_level = 2;
    o.rt_reflections = 2;
    o.god_rays = 2;
    o.special_fx = 2;
    o.draw_distance = 2;
    o.character_shading = 2;
    o.slime = 1;
    o.water_quality = 3;
    o.parallax_relief = 2;
    o.weathering = 2;
    o.weather = 2;
    o.interactive_surfaces = 1;
    o.color_grading = 2;
    // The cues and the arrows are asked for by variable, which checks that exact mode also
    // overrules the environment.
    const ResolvedOptions r = resolve(o, {{"QEL_SCENE_TURBO_CUES", "f"}, {"QEL_SCENE_ARROWS", "1"}});
    const int levels[] = {r.character_shading, r.slime,    r.relief,   r.water,         r.weathering,
                          r.weather,           r.interactive_surfaces, r.rt_level,      r.rt_gi_level,
                          r.pt_level,          r.draw_distance,        r.special_fx,    r.color_grading,
                          r.options.rt_reflections,                    r.options.god_rays};
    // The index in a failure message is the position in the array above: 0 is character shading,
    // 10 the draw distance, 14 the god rays. Add new levels at the end to keep these numbers.
    for (std::size_t i = 0; i < std::size(levels); ++i) EXPECT_EQ(levels[i], 0) << "level " << i;
    EXPECT_EQ(r.turbo_cues, 0u);
    EXPECT_FALSE(r.smooth_arrows);
    EXPECT_EQ(r.options.samples, 1u);
}

TEST(RendererOptions, TheGameWidthFollowsTheAspect) {
    RenderOptions o;
    EXPECT_EQ(resolve(o, {}).game_width, 512.0f);
    EXPECT_EQ(resolve(o, {}).side_margin, 0.0f);
    o.aspect = 16.0f / 9.0f;
    const ResolvedOptions r = resolve(o, {});
    // The width grows with the aspect from 512 at 4:3: 512 x (16/9) / (4/3) = 682.667. The margin
    // is half of the extra width: (682.667 - 512) / 2 = 85.333.
    EXPECT_NEAR(r.game_width, 682.667f, 0.001f);
    EXPECT_NEAR(r.side_margin, 85.333f, 0.001f);
}

// A renderer's options by name: a renderer built from a record reads the
// record's options there (null where it leaves one unset); one built with
// no record reads the words the process was started with. Every other name comes from the option words.
TEST(RendererOptions, TheOptionsByNameAreTheRecordsTheRendererWasBuiltFrom) {
    // These start values must stay in scope until the last check. The one with no value keeps
    // QEL_SCENE_RT unset even if the test process was started with it.
    const ScopedStartValue god_rays("QEL_SCENE_GOD_RAYS", "high");
    const ScopedStartValue diagnostic("QEL_TEST_RECORD_DIAGNOSTIC", "7");
    const ScopedStartValue rt("QEL_SCENE_RT", std::nullopt);
    // The record gives only QEL_SCENE_RT, the one option the start words lack, so each lookup
    // below shows which source answered.
    const Environment own =
        record_options(std::make_shared<const RendererRecord>(renderer_record_with({}, {{"QEL_SCENE_RT", "low"}})));
    const Environment started = start_options();
    EXPECT_STREQ(own("QEL_SCENE_RT"), "low");
    // Null is the answer even though the process started with "high": an option the record leaves
    // unset does not fall through to the start words.
    EXPECT_EQ(own("QEL_SCENE_GOD_RAYS"), nullptr) << "the record leaves it unset";
    EXPECT_STREQ(own("QEL_TEST_RECORD_DIAGNOSTIC"), "7");
    EXPECT_EQ(started("QEL_SCENE_RT"), nullptr);
    EXPECT_STREQ(started("QEL_SCENE_GOD_RAYS"), "high");
    EXPECT_STREQ(started("QEL_TEST_RECORD_DIAGNOSTIC"), "7");
    // With no record the start words answer, and there this name is unset.
    EXPECT_EQ(record_options(nullptr)("QEL_SCENE_RT"), nullptr);
}

}  // namespace
}  // namespace qel::scene_render
