// The menu's quality level and companion settings: a level is recognised
// only by applying it, level 3 raises the options to their top choices with
// a soft hero light and leaves motion blur and the special-effect comfort
// options alone, and each leading setting sets its companions from its
// current value with exact, case-sensitive comparisons.
#include <gtest/gtest.h>

#include <string>

#include "runtime/settings/presets/menu_quality.h"

namespace qel {
namespace {

// Round trip through the two functions: what apply_enhancement_level writes for a level must be
// what matching_enhancement_level finds for it. Two levels that wrote the same values would fail
// here, since both would get the same answer.
TEST(MenuQualityLevel, EachLevelIsRecognisedAndOthersChangeNothing) {
    for (int level = 0; level <= 3; ++level) {
        PcSettings s;
        s.motion_blur = "high";  // no level writes it, so it takes no part
        apply_enhancement_level(s, level);
        EXPECT_EQ(matching_enhancement_level(s), level);
    }
    // -1 and 4 are the nearest neighbours of the range 0 to 3. The record is first moved off its
    // defaults through gore, so a call that fell back to level 0 would show, because level 0 puts
    // gore back to off.
    for (int level : {-1, 4, 7, 100}) {
        PcSettings s;
        s.gore = "low";
        const PcSettings before = s;
        apply_enhancement_level(s, level);
        EXPECT_EQ(s, before) << level;
    }
    PcSettings s;
    // Level 2 writes rt_shadow_lights as 4, so the 8 set after it breaks the match: one differing
    // value is enough for -1, even though the rest of the record still fits.
    apply_enhancement_level(s, 2);
    s.rt_shadow_lights = "8";
    EXPECT_EQ(matching_enhancement_level(s), -1);
}

// The four values set before the call belong to the player and must come out as they went in; the
// other checks are on values the level has to write itself.
TEST(MenuQualityLevel, TheTopLevelsOwnValues) {
    PcSettings s;
    s.motion_blur = "low";
    s.special_fx_flash = "off";
    s.special_fx_distortion = "off";
    s.reduced_motion = "on";
    apply_enhancement_level(s, 3);
    EXPECT_EQ(s.hero_light, "soft") << "not its top choice";
    EXPECT_EQ(s.anisotropy, 16u);
    EXPECT_EQ(s.rt_shadow_lights, "16");
    EXPECT_EQ(s.rt_world_geometry, "full");
    EXPECT_EQ(s.gore, "extreme");
    EXPECT_EQ(s.draw_distance, "max");
    EXPECT_EQ(s.bounce_depth, "4");
    EXPECT_TRUE(s.material_remaster);
    EXPECT_EQ(s.realm_atmosphere, "on");
    EXPECT_EQ(s.motion_blur, "low");
    EXPECT_EQ(s.special_fx_flash, "off");
    EXPECT_EQ(s.special_fx_distortion, "off");
    EXPECT_EQ(s.reduced_motion, "on");
    // The lower levels do write rt_shadow_lights: the record starts at 12 and each level from 0 to
    // 2 must bring it to 4. If they left it alone, going down from level 3 would keep that level's
    // 16.
    for (int level = 0; level <= 2; ++level) {
        PcSettings t;
        t.rt_shadow_lights = "12";
        apply_enhancement_level(t, level);
        EXPECT_EQ(t.rt_shadow_lights, "4") << level;
    }
}

TEST(MenuCompanions, EachLeadingSettingSetsItsCompanions) {
    // One row of the table: edit puts a record into the state to test, key is the setting reported
    // as changed, and holds tells whether the companions came out right. Both are plain function
    // pointers, so the lambdas in the table must not capture.
    struct Case {
        const char* what;
        const char* key;
        void (*edit)(PcSettings&);
        bool (*holds)(const PcSettings&);
    };
    // Several rows first give the companion the opposite value, so that the result has to come
    // from sync_companions. For decals off, battle_marks goes in as on and must come out off; for
    // empty or capital OFF it must be on, as just the exact word off counts. Widescreen turns 4:3
    // into auto but keeps 16:9, and the crt look moves native to high_res while scene_source is
    // set.
    const Case cases[] = {
        {"decals low", "decals", [](PcSettings& s) { s.decals = "low"; }, [](const PcSettings& s) { return s.battle_marks == "on"; }},
        {"decals empty", "decals", [](PcSettings& s) { s.decals = "", s.battle_marks = "off"; },
         [](const PcSettings& s) { return s.battle_marks == "on"; }},
        {"decals OFF in capitals", "decals", [](PcSettings& s) { s.decals = "OFF"; },
         [](const PcSettings& s) { return s.battle_marks == "on"; }},
        {"decals off", "decals", [](PcSettings& s) { s.decals = "off", s.battle_marks = "on"; },
         [](const PcSettings& s) { return s.battle_marks == "off"; }},
        {"widescreen on with 4:3", "widescreen", [](PcSettings& s) { s.widescreen = true, s.aspect_ratio = "4:3"; },
         [](const PcSettings& s) { return s.aspect_ratio == "auto"; }},
        {"widescreen off", "widescreen", [](PcSettings& s) { s.widescreen = false, s.aspect_ratio = "4:3"; },
         [](const PcSettings& s) { return s.aspect_ratio == "4:3"; }},
        {"widescreen with 16:9", "widescreen", [](PcSettings& s) { s.widescreen = true, s.aspect_ratio = "16:9"; },
         [](const PcSettings& s) { return s.aspect_ratio == "16:9"; }},
        {"crt look with the native scene", "crt_preset",
         [](PcSettings& s) { s.crt_preset = "royale", s.scene_source = true, s.crt_source = "native"; },
         [](const PcSettings& s) { return s.crt_source == "high_res"; }},
        {"crt look without it", "crt_preset",
         [](PcSettings& s) { s.crt_preset = "royale", s.scene_source = false, s.crt_source = "native"; },
         [](const PcSettings& s) { return s.crt_source == "native"; }},
        {"crt look off", "crt_preset", [](PcSettings& s) { s.crt_preset = "off", s.crt_source = "as_is"; },
         [](const PcSettings& s) { return s.crt_source == "as_is"; }},
        {"sky enhanced", "sky_quality", [](PcSettings& s) { s.sky_quality = "enhanced", s.ground_mist = "on"; },
         [](const PcSettings& s) { return s.realm_atmosphere == "on" && s.ground_mist == "off"; }},
        {"sky ultra", "sky_quality", [](PcSettings& s) { s.sky_quality = "ultra"; },
         [](const PcSettings& s) { return s.realm_atmosphere == "on" && s.ground_mist == "on"; }},
        {"sky off", "sky_quality", [](PcSettings& s) { s.sky_quality = "off", s.realm_atmosphere = s.ground_mist = "on"; },
         [](const PcSettings& s) { return s.realm_atmosphere == "off" && s.ground_mist == "off"; }},
        {"arcade mood", "lighting_mood", [](PcSettings& s) { s.lighting_mood = "arcade", s.color_grading = "gothic"; },
         [](const PcSettings& s) { return s.auto_exposure == "off" && s.color_grading == "off"; }},
        {"empty mood is not arcade", "lighting_mood", [](PcSettings& s) { s.lighting_mood = ""; },
         [](const PcSettings& s) { return s.auto_exposure == "on" && s.color_grading == "gothic"; }},
        {"pbr", "material_model", [](PcSettings& s) { s.material_model = "pbr"; },
         [](const PcSettings& s) {
             // One call moves four companions here, a flag and three texts.
             return s.material_remaster && s.pbr_texture_detail == "derived" && s.material_maps == "high" &&
                    s.transparent_surfaces == "enhanced";
         }},
        {"PBR in capitals is not pbr", "material_model",
         [](PcSettings& s) { s.material_model = "PBR", s.material_remaster = true; },
         [](const PcSettings& s) {
             // PBR falls under the rule for the other materials: the flag goes in as true and must
             // come out false.
             return !s.material_remaster && s.pbr_texture_detail == "original" && s.material_maps == "standard" &&
                    s.transparent_surfaces == "original";
         }},
        {"hit effects", "damage_reactions", [](PcSettings& s) { s.damage_reactions = "whatever"; },
         [](const PcSettings& s) { return s.projectile_feedback == "whatever"; }},
    };
    for (const Case& c : cases) {
        // A new record for each row keeps the companions set by one row from deciding the next.
        PcSettings s;
        c.edit(s);
        sync_companions(s, c.key);
        EXPECT_TRUE(c.holds(s)) << c.what;
    }
}

TEST(MenuCompanions, KeysWithoutCompanionsChangeNothing) {
    // The record is left out of step with the companion rules: decals off with battle_marks on,
    // widescreen with 4:3. A key wrongly taken for a leading one would therefore change something;
    // Decals read as decals would turn battle_marks off.
    PcSettings s;
    s.decals = "off";
    s.battle_marks = "on";
    s.sky_quality = "ultra";
    s.widescreen = true;
    s.aspect_ratio = "4:3";
    const PcSettings before = s;
    // Companions follow their leader and never the other way round, so battle_marks and
    // aspect_ratio must do nothing as keys. The setting scene_source is read by the crt rule but
    // does not start it.
    for (const char* key : {"aspect_ratio", "scene_source", "battle_marks", "Decals", "", "gore"}) {
        sync_companions(s, key);
        EXPECT_EQ(s, before) << key;
    }
}

}  // namespace
}  // namespace qel
