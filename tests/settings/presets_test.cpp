// Enhancement levels, named presets, the arcade-original look, the ray-tracing
// switch and the menu's Quality control.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "runtime/settings/enhancement_levels.h"
#include "runtime/settings/graphics_options.h"
#include "runtime/settings/presets/menu_quality.h"
#include "runtime/settings/presets/named_presets.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/settings/settings_catalog.h"

namespace qel {
namespace {

// The catalog's descriptor of the one record member a row grades, or null
// when the row sets no member, more than one, or one its kind does not name.
const SettingInfo* graded_setting(const EnhancementRow& row) {
    // Each test for null counts as 0 or 1, so a sum other than 1 means that the row sets no member
    // or several.
    if ((row.number != nullptr) + (row.flag != nullptr) + (row.text != nullptr) != 1) return nullptr;
    for (const SettingInfo& d : setting_descriptors()) {
        // The kind picks which pointer is compared. If a row's kind says unsigned but its text
        // member is the one set, the null number pointer meets no descriptor's member and the
        // search ends in null.
        switch (row.kind) {
        case EnhancementRow::unsigned_value:
            // get_if gives null when the descriptor holds a member of another type, so the
            // comparison runs just for matching types.
            if (const auto* m = std::get_if<std::uint32_t PcSettings::*>(&d.member); m && *m == row.number) return &d;
            break;
        case EnhancementRow::bool_value:
            if (const auto* m = std::get_if<bool PcSettings::*>(&d.member); m && *m == row.flag) return &d;
            break;
        case EnhancementRow::text_value:
            if (const auto* m = std::get_if<std::string PcSettings::*>(&d.member); m && *m == row.text) return &d;
            break;
        }
    }
    // Reached when no descriptor names the member, or when the kind and the member that is set do
    // not agree.
    return nullptr;
}

TEST(EnhancementLevels, EveryRowGradesOneSettingOnceWithValuesItAccepts) {
    // With an empty table the loop below would pass without having checked a row.
    ASSERT_FALSE(enhancement_rows().empty());
    std::set<std::string> graded;
    for (std::size_t i = 0; i < enhancement_rows().size(); ++i) {
        const EnhancementRow& row = enhancement_rows()[i];
        SCOPED_TRACE("row " + std::to_string(i));
        const SettingInfo* setting = graded_setting(row);
        // This must stop the test, as the lines after it read through the pointer.
        ASSERT_NE(setting, nullptr) << "one member of its kind, kept by a setting";
        SCOPED_TRACE(setting->key);
        EXPECT_TRUE(graded.insert(setting->key).second) << "graded by two rows";
        // The descriptor keeps its accepted values as one text; splitting it gives the list in
        // which each level's value is looked up.
        const std::vector<std::string> accepted = setting_value_list(setting->values);
        for (int level = 0; level < kEnhancementLevels; ++level) {
            SCOPED_TRACE(level);
            std::string value;
            if (row.kind == EnhancementRow::text_value) {
                // Making a std::string from a null pointer is undefined, so a missing level text
                // has to stop the test before the next line.
                ASSERT_NE(row.texts[level], nullptr);
                value = row.texts[level];
            } else {
                // Numbers and flags share one array and are compared in their written form:
                // anisotropy at level 2 is the number 8 and must be found as the text 8.
                value = std::to_string(row.numbers[level]);
            }
            EXPECT_NE(std::find(accepted.begin(), accepted.end(), value), accepted.end())
                << value << " is not one of " << setting->values;
        }
    }
}

// Regression: an added graphics option got no levels, and no word said so:
// every option of the enhancements page is graded by a row, or the levels
// leave it to the player and say why; never both.
TEST(EnhancementLevels, EveryGraphicsOptionIsGradedOrSaysWhyTheLevelsLeaveIt) {
    // The key is a std::string, so the comparison is by characters and not by address. Null means
    // that the option is not on the list.
    const auto left_out = [](const std::string& key) -> const LevelsLeftOut* {
        for (const LevelsLeftOut& l : options_without_levels())
            if (key == l.key) return &l;
        return nullptr;
    };
    for (const GraphicsOption& o : graphics_options()) {
        // Options are matched to rows by the member they write, not by key, and the kind is
        // checked first so that just text rows count.
        const bool graded = std::any_of(enhancement_rows().begin(), enhancement_rows().end(), [&](const EnhancementRow& r) {
            return r.kind == EnhancementRow::text_value && r.text == o.member;
        });
        const LevelsLeftOut* left = left_out(o.key);
        EXPECT_TRUE(graded || left != nullptr)
            << o.key << " has no levels: add its row (a value for each of the " << kEnhancementLevels
            << " levels) to enhancement_rows() in runtime/settings/enhancement_levels.cpp, or, if the levels should "
               "leave it to the player, its key and why to options_without_levels() there";
        EXPECT_FALSE(graded && left != nullptr)
            << o.key << " is graded by a row: take it out of options_without_levels()";
    }
    // The other direction: an option that is renamed or removed must not leave its entry behind in
    // the list.
    for (const LevelsLeftOut& l : options_without_levels()) {
        EXPECT_NE(find_graphics_option(l.key), nullptr) << l.key << " is no graphics option";
        EXPECT_FALSE(std::string(l.reason).empty()) << l.key;
    }
}

TEST(EnhancementLevels, EveryLevelIsRecognised) {
    for (int level = 0; level < kEnhancementLevels; ++level) {
        SCOPED_TRACE(level);
        PcSettings s;
        apply_enhancement_preset(s, level);
        EXPECT_EQ(matching_enhancement_preset(s), level);
        EXPECT_NO_THROW(s.validate());
        // Keys outside the table keep the match.
        s.volume = 0.3f;
        s.gamma = 2.0f;
        EXPECT_EQ(matching_enhancement_preset(s), level);
        // A single graded value is enough to lose the match. This works in the loop because
        // living_slimes is not off at any level, level 0 included; grading it off somewhere would
        // make this check fail.
        s.living_slimes = "off";
        EXPECT_EQ(matching_enhancement_preset(s), -1);
    }
}

// A new record already counts as level 0, so the table's first column has to follow the defaults
// whenever one of them changes.
TEST(EnhancementLevels, DefaultsAreLevelZeroAndOutOfRangeLevelsChangeNothing) {
    EXPECT_EQ(matching_enhancement_preset(PcSettings()), 0);
    PcSettings s;
    s.gore = "high";
    const PcSettings before = s;
    // The 7 is a fixed number, not taken from kEnhancementLevels, so it has to move if the table
    // gains a level of that number. The gore value set above differs from level 0, so a fall back
    // to that level would show.
    apply_enhancement_preset(s, 7);
    apply_enhancement_preset(s, -1);
    EXPECT_TRUE(s == before);
}

// Holds text settings alone; the number and the flag are checked by hand after the loop.
struct LevelValue {
    int level;
    std::string PcSettings::*member;
    const char* value;
};

TEST(EnhancementLevels, SelectedCells) {
    // Higher levels do not raise each setting in step. Bounce quality is high at level 0 but low
    // at level 1, and geometry detail drops from ultra at level 4 to enhanced at level 5, so
    // values cannot be derived from the level's order.
    const LevelValue cells[] = {
        {6, &PcSettings::path_tracing, "ultra"},       {6, &PcSettings::bounce_depth, "4"},
        {4, &PcSettings::path_tracing, "off"},         {4, &PcSettings::bounce_depth, "3"},
        {5, &PcSettings::ray_traced_gi, "medium"},     {5, &PcSettings::geometry_detail, "enhanced"},
        {4, &PcSettings::geometry_detail, "ultra"},    {1, &PcSettings::bounce_quality, "low"},
        {0, &PcSettings::bounce_quality, "high"},      {2, &PcSettings::gore, "low"},
        {4, &PcSettings::gore, "extreme"},             {1, &PcSettings::color_grading, "gothic"},
        {3, &PcSettings::hero_light, "soft"},          {0, &PcSettings::title_cinematic_camera, "on"},
    };
    for (const LevelValue& c : cells) {
        PcSettings s;
        apply_enhancement_preset(s, c.level);
        EXPECT_EQ(s.*c.member, c.value) << "level " << c.level;
    }
    PcSettings s;
    apply_enhancement_preset(s, 2);
    EXPECT_EQ(s.anisotropy, 8u);
    EXPECT_TRUE(s.material_remaster);
}

// The result says whether the call changed anything. The second call finds the fallbacks already
// in place and returns false, so it can be repeated without reporting a change.
TEST(EnhancementLevels, DisablingRayTracingReportsChanges) {
    PcSettings s;
    s.ray_traced_lighting = "ultra";
    s.bounce_depth = "4";
    EXPECT_TRUE(graphics_disable_ray_tracing(s));
    EXPECT_EQ(s.ray_traced_lighting, "off");
    EXPECT_EQ(s.bounce_depth, "2");
    EXPECT_FALSE(graphics_disable_ray_tracing(s));

    // The light count is enough on its own to count as a change, with the ray-traced effects still
    // at their defaults.
    PcSettings lights;
    lights.rt_shadow_lights = "16";
    EXPECT_TRUE(graphics_disable_ray_tracing(lights));
    EXPECT_EQ(lights.rt_shadow_lights, "4");

    PcSettings top;
    apply_enhancement_preset(top, 6);
    top.delit_albedo = "strong";
    top.rt_world_geometry = "full";
    EXPECT_TRUE(graphics_disable_ray_tracing(top));
    // The pointers are taken after the call. Taken before it, they could point into text that the
    // assignment of off has replaced.
    for (const char* v : {top.ray_traced_gi.c_str(), top.path_tracing.c_str(), top.rt_reflections.c_str(),
                          top.translucent_shadows.c_str(), top.volumetric_lighting.c_str(), top.rt_specular.c_str(),
                          top.baked_light_sources.c_str(), top.hero_light.c_str(), top.living_flames.c_str()})
        EXPECT_STREQ(v, "off");
    // Falling back does not mean off for every setting: these three return to high, auto and
    // nearby.
    EXPECT_EQ(top.bounce_quality, "high");
    EXPECT_EQ(top.delit_albedo, "auto");
    EXPECT_EQ(top.rt_world_geometry, "nearby");
    PcSettings defaults;
    EXPECT_FALSE(graphics_disable_ray_tracing(defaults));
}

// Every option marked as needing ray tracing falls back to its default when
// ray tracing is turned off: from its top choice, turning it off puts the
// default back; an option not marked is left alone.
TEST(GraphicsOptions, RayTracingRowsAreMarkedWithTheirFallbacks) {
    // Counts the marked options, so the test cannot pass just because no option carries the mark.
    int marked = 0;
    for (const GraphicsOption& o : graphics_options()) {
        // An empty list has to stop the test here, since back() on it is undefined.
        ASSERT_FALSE(o.choices.empty()) << o.key;
        PcSettings s;
        s.*o.member = o.choices.back().value;
        graphics_disable_ray_tracing(s);
        // The unmarked options guard the other side: the call must not reset a setting that works
        // without ray tracing.
        if (o.needs != GraphicsOption::needs_ray_tracing) {
            EXPECT_EQ(s.*o.member, o.choices.back().value) << o.key << " needs no ray tracing";
            continue;
        }
        ++marked;
        EXPECT_EQ(s.*o.member, option_default(o)) << o.key;
    }
    EXPECT_GT(marked, 0);
}

TEST(NamedPresets, CatalogOrder) {
    const char* names[] = {"off", "low", "medium", "high", "maximum", "arcade_original", "arcade_clean", "enhanced",
                           "enhanced_crt"};
    // The size must stop the test when it is wrong, because the loop below indexes nine entries.
    ASSERT_EQ(preset_catalog().size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_STREQ(preset_catalog()[i].name, names[i]);
    EXPECT_STREQ(preset_catalog()[5].label, "Arcade Original");
}

TEST(NamedPresets, EachPresetMatchesRightAfterItIsAppliedAndValidates) {
    for (const PresetInfo& p : preset_catalog()) {
        SCOPED_TRACE(p.name);
        PcSettings s;
        // Some presets leave anti-aliasing alone, off among them, so the match right after
        // applying must not demand a value that the preset did not write.
        s.anti_aliasing = "fxaa_high";
        apply_preset(s, p.name);
        EXPECT_EQ(s.preset, p.name);
        EXPECT_TRUE(preset_matches(s, p.name));
        EXPECT_NO_THROW(s.validate());
        // Volume belongs to no preset, so turning it down must not make the menu lose the preset.
        PcSettings volume = s;
        volume.volume = 0.2f;
        EXPECT_TRUE(preset_matches(volume, p.name));
        PcSettings anisotropy = s;
        // Picks a legal value that is sure to differ: a preset that sets 2 gets 4, and any other,
        // such as medium with 8, gets 2.
        anisotropy.anisotropy = anisotropy.anisotropy == 2 ? 4 : 2;
        EXPECT_FALSE(preset_matches(anisotropy, p.name));
    }
}

TEST(NamedPresets, CustomOnlyStoresTheName) {
    PcSettings s;
    s.gore = "high";
    const PcSettings before = s;
    apply_preset(s, "custom");
    EXPECT_EQ(s.preset, "custom");
    // Equality leaves out the preset name, so this shows that no setting moved while the check
    // above it covers the name.
    EXPECT_TRUE(s == before);
    EXPECT_TRUE(preset_matches(s, "custom"));
}

// Names are compared with case, so High is unknown although high exists. The call has to throw
// before it writes, or the record would be left half changed.
TEST(NamedPresets, UnknownNameChangesNothing) {
    PcSettings s;
    s.preset = "low";
    const PcSettings before = s;
    try {
        apply_preset(s, "High");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "unknown preset: High");
    }
    EXPECT_TRUE(s == before);
    // The name needs a check of its own, since the equality above would not notice a new one.
    EXPECT_EQ(s.preset, "low");
    // Asking about an unknown name is an error too, not a plain no.
    EXPECT_THROW(preset_matches(s, "nope"), std::invalid_argument);
}

// The preset off clears the enhancements and picks the renderer, here software to gpu_fast, but
// the filter, CRT look, colour and aspect ratio stay with the player.
TEST(NamedPresets, OffKeepsPresentationSettings) {
    PcSettings s;
    s.anti_aliasing = "fxaa";
    s.crt_preset = "royale";
    s.saturation = 1.5f;
    s.aspect_ratio = "21:9";
    s.gore = "extreme";
    s.renderer = "software";
    apply_preset(s, "off");
    EXPECT_EQ(s.anti_aliasing, "fxaa");
    EXPECT_EQ(s.crt_preset, "royale");
    EXPECT_EQ(s.saturation, 1.5f);
    EXPECT_EQ(s.aspect_ratio, "21:9");
    EXPECT_EQ(s.gore, "off");
    EXPECT_EQ(s.renderer, "gpu_fast");
    EXPECT_EQ(matching_enhancement_preset(s), 0);
}

// The two presets agree on bounce depth and decals but part on gore, so a change made to maximum
// may reach high as well.
TEST(NamedPresets, HighOverridesMaximumWhereItsTableSays) {
    PcSettings high, maximum;
    apply_preset(high, "high");
    apply_preset(maximum, "maximum");
    EXPECT_EQ(maximum.ray_traced_gi, "high");
    EXPECT_EQ(maximum.gore, "extreme");
    EXPECT_EQ(high.gore, "high");
    EXPECT_EQ(high.water_quality, "ultra");
    EXPECT_EQ(high.special_fx, "high");
    EXPECT_TRUE(high.low_latency);
    EXPECT_EQ(high.bounce_depth, maximum.bounce_depth);
    EXPECT_EQ(high.decals, maximum.decals);

    PcSettings medium;
    apply_preset(medium, "medium");
    EXPECT_EQ(medium.ray_traced_lighting, "medium");
    EXPECT_EQ(medium.anisotropy, 8u);
    PcSettings enhanced;
    apply_preset(enhanced, "enhanced");
    // Gamma is part of this preset, whereas the enhancement levels ignore it.
    enhanced.gamma = 1.2f;
    EXPECT_FALSE(preset_matches(enhanced, "enhanced"));
    PcSettings crt;
    apply_preset(crt, "enhanced_crt");
    EXPECT_EQ(crt.crt_preset, "arcade_cabinet");
    EXPECT_EQ(crt.crt_source, "high_res");
    PcSettings original;
    apply_preset(original, "arcade_original");
    // The preset chooses the exact renderer, while apply_arcade_original on its own keeps the one
    // in use.
    EXPECT_EQ(original.renderer, "gpu_exact");
    EXPECT_EQ(original.internal_scale, 1u);
}

// The look covers the picture and the game rate but not how the machine runs them: renderer,
// workers, quality source and preset name go in with unusual values and must come out the same.
TEST(ArcadeOriginalLook, KeepsRendererChoiceAndMatchesItself) {
    PcSettings s;
    s.renderer = "software";
    s.render_workers = 3;
    s.quality_source = "player";
    s.preset = "enhanced";
    s.hdr = true;
    apply_arcade_original(s);
    EXPECT_EQ(s.renderer, "software");
    EXPECT_EQ(s.render_workers, 3u);
    EXPECT_EQ(s.quality_source, "player");
    EXPECT_EQ(s.preset, "enhanced");
    EXPECT_FALSE(s.hdr);
    EXPECT_FALSE(s.scene_source);
    EXPECT_EQ(s.game_rate, "arcade");
    EXPECT_EQ(s.living_slimes, "off");
    EXPECT_TRUE(matches_arcade_original(s));
    EXPECT_NO_THROW(s.validate());
    // One setting of the look is enough to lose the match.
    s.widescreen = true;
    EXPECT_FALSE(matches_arcade_original(s));
}

TEST(MenuQuality, StepsMapOntoLevels) {
    // The menu's steps skip some levels: step 2 is enhancement level 3, so a step must not be
    // passed on as a level number.
    const int expected[] = {0, 1, 3, 6};
    for (int step = 0; step < 3; ++step) {
        PcSettings s;
        s.rt_shadow_lights = "8";
        pc_menu_apply_enhancement_level(s, step);
        EXPECT_EQ(matching_enhancement_preset(s), expected[step]);
        EXPECT_EQ(s.rt_shadow_lights, "4");
    }
    // The last step is checked value by value. Motion blur and flash go in as off, the player's
    // choice, and must stay off while the other options rise.
    PcSettings top;
    top.motion_blur = "off";
    top.special_fx_flash = "off";
    pc_menu_apply_enhancement_level(top, 3);
    EXPECT_EQ(top.rt_shadow_lights, "16");
    EXPECT_EQ(top.rt_world_geometry, "full");
    EXPECT_EQ(top.hero_light, "soft");
    EXPECT_EQ(top.gore, "extreme");
    EXPECT_EQ(top.motion_blur, "off");
    EXPECT_EQ(top.special_fx_flash, "off");
    EXPECT_EQ(top.ground_mist, "on");
    EXPECT_NO_THROW(top.validate());
    PcSettings untouched;
    // Steps on both sides of the range 0 to 3 leave the defaults as they are.
    pc_menu_apply_enhancement_level(untouched, 4);
    pc_menu_apply_enhancement_level(untouched, -1);
    EXPECT_TRUE(untouched == PcSettings());
}

}  // namespace
}  // namespace qel
