// The option-preview plan: which options are shot in which scene and in
// what order, why the others are not, the settings of each capture with
// their companions and prerequisites, and what is still pending on disk.
#include "runtime/scene_source/previews/preview_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "runtime/scene_source/previews/preview_manifest.h"
#include "tests/support/scratch_dir.h"

namespace qel::previews {
namespace {

namespace fs = std::filesystem;

// Returns the first value listed under the name. The marker for a missing variable differs from
// both an empty value and "off", so a variable left out cannot pass for one that is switched off.
std::string env(const Shot& shot, const std::string& name) {
    for (const auto& [n, v] : shot.environment)
        if (n == name) return v;
    return "<absent>";
}

// Every graphics option is either shot, as a pair, or skipped with its
// reason, never both: what make_plan must do for any option table.
void expect_every_option_planned_once(const Plan& plan, const Hardware& hardware) {
    std::map<std::string, int> shots;
    for (const Shot& s : plan.shots) ++shots[s.option];
    for (const GraphicsOption& o : graphics_options()) {
        SCOPED_TRACE(o.key);
        const std::string why = skip_reason(o, hardware);
        if (why.empty()) {
            EXPECT_EQ(shots[o.key], 2) << "an after and a before shot";
            EXPECT_EQ(plan.skipped.count(o.key), 0u);
        } else {
            EXPECT_EQ(shots[o.key], 0);
            // Fatal because at() on the next line would throw for a missing key. It ends only this
            // helper; the calling test goes on.
            ASSERT_EQ(plan.skipped.count(o.key), 1u);
            EXPECT_EQ(plan.skipped.at(o.key), why);
        }
        // These checks also fix which reason wins. A missing recipe or a recipe that shows nothing
        // gives its own reason even when the hardware lacks ray tracing as well, so the hardware
        // reason is left for options that could otherwise be shot.
        const std::optional<Recipe> r = recipe(o.key);
        if (!r) {
            EXPECT_EQ(why, "No sample level") << "an option without a recipe has no sample level";
        } else if (r->kind == not_shown) {
            EXPECT_EQ(why, r->reason) << "a recipe that shows nothing gives its reason";
        }
    }
    // Catches entries whose key is not in the option table, which the loop above cannot see. With
    // three options, two of them shot and one skipped, there are 4 shots: 4 / 2 + 1 = 3.
    EXPECT_EQ(plan.shots.size() / 2 + plan.skipped.size(), graphics_options().size());
}

TEST(PreviewPlan, WithRayTracingEveryRecipeOptionIsShotAfterFirstAndKeptOnOptionsLead) {
    const Hardware hardware{};
    const Plan plan = make_plan("/c", "bda2faa7", hardware);
    expect_every_option_planned_once(plan, hardware);
    for (const auto& [key, why] : plan.skipped) EXPECT_EQ(why.find("Needs ray tracing"), std::string::npos) << key;
    EXPECT_EQ(plan.skipped.at("motion_blur"), "Seen only in motion");

    // Scenes in table order, each once, and in each scene the kept-on
    // options before the others.
    std::vector<std::string> scene_order;
    // Adds a scene only when it differs from the one before. A plan that went ice, castle, ice
    // would therefore give three entries and fail the comparison, so this checks that the shots of
    // a scene stay together as well as the order.
    for (const Shot& s : plan.shots)
        if (scene_order.empty() || scene_order.back() != s.scene) scene_order.push_back(s.scene);
    std::vector<std::string> table_order;
    // Scenes without a shot are left out, since the table may hold scenes that this plan does not
    // use.
    for (const Scene& sc : scenes())
        if (std::find(scene_order.begin(), scene_order.end(), sc.key) != scene_order.end()) table_order.push_back(sc.key);
    EXPECT_EQ(scene_order, table_order);
    ASSERT_FALSE(plan.shots.empty());
    std::string scene_now;
    // True from the start of a scene until its first option that is not kept on; a kept-on option
    // after that point fails. It is set again at each change of scene, because the rule holds
    // within a scene and not across the plan.
    bool kept_on_run = true;
    for (const Shot& s : plan.shots) {
        const std::optional<Recipe> r = recipe(s.option);
        ASSERT_TRUE(r) << s.option;
        EXPECT_EQ(s.scene, r->scene) << s.option << " is shot in its recipe's scene";
        if (s.scene != scene_now) {
            scene_now = s.scene;
            kept_on_run = true;
        }
        if (r->kind != sample_kept_on) {
            kept_on_run = false;
        } else {
            EXPECT_TRUE(kept_on_run) << s.option << " is kept on but follows an option that is not";
        }
        EXPECT_DOUBLE_EQ(s.zoom, r->zoom) << s.option;
    }

    // Pairs: after (last choice) then before (first choice), file names by rule.
    for (std::size_t i = 0; i + 1 < plan.shots.size(); i += 2) {
        const Shot& after = plan.shots[i];
        const Shot& before = plan.shots[i + 1];
        ASSERT_EQ(after.option, before.option);
        const GraphicsOption* o = find_graphics_option(after.option);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(after.value, on_value(*o));
        EXPECT_EQ(before.value, off_value(*o));
        EXPECT_EQ(after.file, "/c/" + thumb_name(after.option, after.value, "bda2faa7"));
        EXPECT_EQ(after.ray_tracing, o->needs == GraphicsOption::needs_ray_tracing);
    }
    const auto contact = std::find_if(plan.shots.begin(), plan.shots.end(),
                                      [](const Shot& s) { return s.option == "contact_shadows"; });
    ASSERT_NE(contact, plan.shots.end());
    // The loop above compares each zoom with the recipe's own value, so a wrong recipe would pass
    // it. This fixes one recipe's number directly.
    EXPECT_DOUBLE_EQ(contact->zoom, 0.55);
}

// Regression: an added graphics option got no preview recipe, and so no
// pictures, with no one deciding it ("No sample level"): every option is
// shown in a sample scene or says why no picture shows it.
TEST(PreviewPlan, EveryGraphicsOptionHasARecipeOrSaysWhyNoPictureShowsIt) {
    for (const GraphicsOption& o : graphics_options()) {
        const std::optional<Recipe> r = recipe(o.key);
        if (!r) {
            // Not fatal, so one run names every option without a recipe; the continue keeps the
            // empty recipe from being read below.
            ADD_FAILURE() << o.key << " has no preview recipe: add shown(\"" << o.key
                          << "\", <scene>) or hidden(\"" << o.key
                          << "\", <why no picture shows it>) to recipes() in "
                             "runtime/scene_source/previews/preview_plan.cpp";
            continue;
        }
        if (r->kind == not_shown)
            EXPECT_FALSE(r->reason.empty()) << o.key;
        else
            EXPECT_TRUE(scene(r->scene).has_value()) << o.key << " is shown in no sample scene: " << r->scene;
    }
    // The other direction: a recipe left behind after its option was renamed or removed fails
    // here.
    for (const Recipe& r : recipes()) EXPECT_NE(find_graphics_option(r.key), nullptr) << r.key << " is no graphics option";
}

TEST(PreviewPlan, WithoutRayTracingItsOptionsAreSkippedWithTheStatus) {
    const Hardware without{0, "no driver support"};
    Plan plan = make_plan("/c", "v", without);
    expect_every_option_planned_once(plan, without);
    // The options that need no ray tracing are shot as with it.
    const Plan with = make_plan("/c", "v", Hardware{});
    // Shots marked ray_tracing are dropped from the full plan, and what remains must equal the
    // plan made without the hardware. Comparing sets of names ignores order and counts, which the
    // helper covers.
    std::set<std::string> shot_with, shot_without;
    for (const Shot& s : with.shots)
        if (!s.ray_tracing) shot_with.insert(s.option);
    for (const Shot& s : plan.shots) shot_without.insert(s.option);
    EXPECT_EQ(shot_without, shot_with);
    EXPECT_EQ(plan.skipped.at("ray_traced_lighting"), "Needs ray tracing hardware (no driver support)");
    for (const Shot& s : plan.shots) EXPECT_FALSE(s.ray_tracing) << s.option;
    // With an empty status the reason ends without the parentheses.
    plan = make_plan("/c", "v", Hardware{0, ""});
    EXPECT_EQ(plan.skipped.at("hero_light"), "Needs ray tracing hardware");
    // Options without a recipe and those never shown keep their reasons.
    EXPECT_EQ(plan.skipped.at("god_rays"), "No sample level");
    EXPECT_EQ(plan.skipped.at("living_flames"), "Seen only in motion: the flames flicker and their shadows move");
}

TEST(PreviewPlan, SkipReasonAndTheOffAndOnValues) {
    const GraphicsOption* mood = find_graphics_option("lighting_mood");
    const GraphicsOption* depth = find_graphics_option("bounce_depth");
    // Both pointers are dereferenced from here on, so a missing option has to stop the test.
    ASSERT_TRUE(mood && depth);
    // The off value is an option's first choice and the on value its last, which need not be the
    // words off and on: here they are arcade and enhanced, and for bounce_depth 1 and 4.
    EXPECT_EQ(off_value(*mood), "arcade");
    EXPECT_EQ(on_value(*mood), "enhanced");
    EXPECT_EQ(off_value(*depth), "1");
    EXPECT_EQ(on_value(*depth), "4");
    EXPECT_EQ(skip_reason(*mood, Hardware{0, "x"}), "") << "needs no ray tracing";
    EXPECT_EQ(skip_reason(*depth, Hardware{0, "x"}), "Needs ray tracing hardware (x)");
    EXPECT_EQ(skip_reason(*depth, Hardware{1, ""}), "");
    EXPECT_EQ(find_graphics_option("no_such_option"), nullptr);
    EXPECT_FALSE(recipe("no_such_option"));
    EXPECT_FALSE(scene("no_such_scene"));
    EXPECT_EQ(scene("ice")->play_fields, 1500);
}

TEST(PreviewPlan, CaptureSettingsKeepCompanionsAndPrerequisites) {
    // Every ice capture has gore at its strongest, except gore's own before shot.
    EXPECT_EQ(capture_settings("ice", "", "").gore, "extreme");
    EXPECT_EQ(capture_settings("ice", "sky_quality", "ultra").gore, "extreme");
    EXPECT_EQ(capture_settings("ice", "gore", "off").gore, "off");
    EXPECT_EQ(capture_settings("castle", "", "").gore, "off");

    // Relief needs the whole chain of material settings, so asking for this one option raises the
    // others with it. The reverse case below sets material_model to original and the same group
    // goes back to its plain values.
    PcSettings s = capture_settings("castle", "parallax_relief", "high");
    EXPECT_EQ(s.material_model, "pbr");
    EXPECT_TRUE(s.material_remaster);
    EXPECT_EQ(s.pbr_texture_detail, "derived");
    EXPECT_EQ(s.material_maps, "high");
    EXPECT_EQ(s.transparent_surfaces, "enhanced");
    EXPECT_EQ(s.parallax_relief, "high");
    s = capture_settings("castle", "material_model", "original");
    EXPECT_EQ(s.material_model, "original");
    EXPECT_FALSE(s.material_remaster);
    EXPECT_EQ(s.pbr_texture_detail, "original");
    EXPECT_EQ(s.material_maps, "standard");
    EXPECT_EQ(s.transparent_surfaces, "original");

    s = capture_settings("ice", "sky_quality", "ultra");
    EXPECT_EQ(s.realm_atmosphere, "on");
    EXPECT_EQ(s.ground_mist, "on");
    // The companion depends on the value, not just on the option: ultra brings the mist, enhanced
    // does not.
    EXPECT_EQ(capture_settings("ice", "sky_quality", "enhanced").ground_mist, "off");
    EXPECT_EQ(capture_settings("castle", "volumetric_lighting", "high").ray_traced_lighting, "low");
    // A prerequisite holds for the before shot too. Lighting stays at high while hero_light is
    // off, so the pair differs by hero_light and not by the lighting under it.
    EXPECT_EQ(capture_settings("castle", "hero_light", "off").ray_traced_lighting, "high");
    EXPECT_EQ(capture_settings("castle", "bounce_depth", "4").path_tracing, "high");
    // The shown value wins over its own prerequisite.
    EXPECT_EQ(capture_settings("castle", "ray_traced_lighting", "off").ray_traced_lighting, "off");

    // Fixed presentation values whatever the defaults are.
    s = capture_settings("forest", "", "");
    EXPECT_TRUE(s.scene_source);
    EXPECT_FALSE(s.interpolation);
    EXPECT_EQ(s.renderer, "gpu_fast");
    EXPECT_EQ(s.volume, 0.0f);
    EXPECT_EQ(s.draw_distance, "arcade");

    PcSettings untouched;
    PcSettings changed = untouched;
    set_with_companions(changed, "no_such_option", "on");
    // An unknown option leaves every setting as it was. The calls after this one work on the same
    // object, so their changes add up.
    EXPECT_TRUE(changed == untouched);
    set_with_companions(changed, "damage_reactions", "on");
    EXPECT_EQ(changed.projectile_feedback, "on");
    set_with_companions(changed, "decals", "low");
    // The lowest shown value is enough to bring the companion along; it does not take the
    // strongest.
    EXPECT_EQ(changed.battle_marks, "on");
}

TEST(PreviewPlan, ShotsCarryTheCompleteRendererEnvironment) {
    const Plan plan = make_plan("/c", "v", Hardware{});
    // Each option has two shots, so the search needs the value as well. The off shot is the
    // telling one: a list of only the enabled features would leave its variable out and env would
    // return the absent marker.
    const auto it = std::find_if(plan.shots.begin(), plan.shots.end(),
                                 [](const Shot& s) { return s.option == "ray_traced_lighting" && s.value == "off"; });
    ASSERT_NE(it, plan.shots.end());
    // Variables at "off" are listed too, so a shot never inherits the one before it.
    EXPECT_EQ(env(*it, "QEL_SCENE_RT"), "off");
}

TEST(PreviewPlan, PendingLooksForRegularFilesOnly) {
    test::ScratchDir dir;
    const Plan plan = make_plan(dir.path().string(), "v", Hardware{});
    // In an empty folder every shot is pending. The same plan is used to the end of the test, so
    // the later answers can change only because pending looks at the disk again on each call.
    EXPECT_EQ(pending(plan).size(), plan.shots.size());
    EXPECT_EQ(pending_scenes(plan), (std::vector<std::string>{"ice", "castle", "forest"}));
    for (const Shot& s : plan.shots) {
        // Both living_fog files become folders, the other forest files stay missing and all other
        // scenes get real files. Only forest may then be left.
        if (s.scene == "forest" && s.option == "living_fog") fs::create_directories(s.file);  // a folder is no picture
        else if (s.scene != "forest") std::ofstream(s.file) << "x";
    }
    EXPECT_EQ(pending_scenes(plan), (std::vector<std::string>{"forest"}));
    for (const Shot& s : plan.shots)
        if (s.scene == "forest") {
            // Clears the empty folders made above, since a stream cannot open a folder for
            // writing; for the files that were never made this does nothing.
            fs::remove(s.file);
            std::ofstream(s.file) << "x";
        }
    EXPECT_TRUE(pending(plan).empty());
    EXPECT_TRUE(pending_scenes(plan).empty());
}

}  // namespace
}  // namespace qel::previews
