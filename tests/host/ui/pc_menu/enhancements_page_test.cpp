// The Enhancements tab in a headless menu, driven by keys: its rows in page
// order (the fifty graphics options and the six presentation rows), a pick
// in an option row moving its companions with the status line saying so,
// the preset rewriting the rows below it, the highlighted entry of an open
// dropdown reaching the live preview, and the ray-tracing note.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/menu_rows.h"
#include "runtime/host/ui/pc_menu/keys/option_choices.h"
#include "tests/host/ui/pc_menu/enhancements_rows.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

using test::MenuRig;

bool focus_row(MenuRig& rig, const std::string& key, int limit = 90) {
    for (int i = 0; i < limit; ++i) {
        if (rig.impl().subject_valid && rig.impl().subject.key == key) return true;
        rig.key(SDL_SCANCODE_DOWN);
    }
    return rig.impl().subject_valid && rig.impl().subject.key == key;
}

void open_tab(MenuRig& rig) {
    rig.menu->open();
    rig.menu->set_tab(1);
    rig.frame(3);
}

TEST(EnhancementsPage, RowsInPageOrder) {
    MenuRig rig;
    open_tab(rig);
    std::vector<std::string> keys;
    for (const pc_menu::RowInfo& r : pc_menu::rows().drawn) keys.push_back(r.key.empty() ? "-" + r.label : r.key);
    const std::vector<std::string> head = {
        "-Preset", "-Find the best settings", "aa_mode", "frame_generation", "low_latency",
        "ray_traced_lighting", "ray_traced_gi", "path_tracing", "rt_reflections", "bounce_quality", "bounce_depth",
        "translucent_shadows", "volumetric_lighting", "god_rays", "contact_shadows", "lighting_mood", "rt_specular",
        "baked_light_sources", "hero_light", "living_flames", "environment_lighting", "material_model",
        "parallax_relief", "surface_weathering", "geometry_detail", "character_shading", "pickup_models", "world_props",
        "hd_world_textures", "hd_hud_textures", "hd_movies", "anisotropy", "water_quality", "sky_quality", "living_fog",
        "dynamic_weather", "interactive_surfaces", "draw_distance", "particle_quality", "gpu_fx", "damage_reactions",
        "death_spectacle", "dismemberment", "summoning_effects", "living_slimes", "slime_generators",
        "keep_hero_weapon", "decals", "special_fx", "special_fx_flash", "special_fx_distortion", "reduced_motion",
        "gore", "scene_depth_of_field", "title_cinematic_camera", "motion_blur", "hud_style", "crt_preset"};
    // The page's own rows and nothing else: the preview images row and the
    // tab's tools row follow them.
    std::vector<std::string> all = head;
    all.insert(all.end(), {"-Option preview images", "-Restore defaults"});
    EXPECT_EQ(keys, all);
    // Every graphics option once.
    for (const GraphicsOption& o : graphics_options())
        EXPECT_EQ(std::count(keys.begin(), keys.end(), o.key), 1) << o.key;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "hud_style"), 1) << "not also among the other settings";
}

TEST(EnhancementsPage, RestoreDefaultsAndRevertCoverEveryRowOfTheTab) {
    MenuRig rig(test::every_enhancements_row_changed());
    open_tab(rig);
    const auto keyed = [] {
        std::vector<pc_menu::RowInfo> out;
        for (const pc_menu::RowInfo& r : pc_menu::rows().drawn)
            if (!r.key.empty()) out.push_back(r);
        return out;
    };
    ASSERT_EQ(keyed().size(), graphics_options().size() + 6);
    for (const pc_menu::RowInfo& r : keyed()) EXPECT_TRUE(r.non_default) << r.key << " starts away from its default";

    // End reaches the tab's last row, Restore defaults; Enter presses it.
    rig.key(SDL_SCANCODE_END);
    rig.frame(2);
    ASSERT_TRUE(rig.impl().subject_valid);
    ASSERT_EQ(rig.impl().subject.label, "Restore defaults");
    rig.key(SDL_SCANCODE_RETURN);
    rig.frame(2);
    for (const pc_menu::RowInfo& r : keyed()) {
        EXPECT_FALSE(r.non_default) << r.key << " was left out of Restore defaults";
        EXPECT_TRUE(r.changed) << r.key;
    }
    EXPECT_EQ(rig.impl().status_note, "Enhancements options set to their defaults; Apply to save, Revert tab to undo");

    // Home right after it goes back to the tab's first usable row.
    std::string first;
    for (const pc_menu::RowInfo& r : pc_menu::rows().drawn)
        if (r.enabled && first.empty()) first = r.label;
    rig.key(SDL_SCANCODE_HOME);
    rig.frame(2);
    ASSERT_TRUE(rig.impl().subject_valid);
    EXPECT_EQ(rig.impl().subject.label, first);

    // Ctrl+Z takes every row back to the saved value.
    rig.hold(SDL_SCANCODE_LCTRL, true);
    rig.key(SDL_SCANCODE_Z);
    rig.hold(SDL_SCANCODE_LCTRL, false);
    rig.frame(2);
    for (const pc_menu::RowInfo& r : keyed()) {
        EXPECT_FALSE(r.changed) << r.key << " was left out of the revert";
        EXPECT_TRUE(r.non_default) << r.key;
    }
    EXPECT_EQ(rig.impl().status_note, "Enhancements changes reverted");
    EXPECT_FALSE(rig.menu->has_unsaved_changes());
}

TEST(EnhancementsPage, APickMovesItsCompanionsAndSaysSo) {
    PcSettings saved;
    saved.aa_mode = "msaa4";
    saved.scene_source = false;
    MenuRig rig(saved);
    open_tab(rig);
    ASSERT_TRUE(focus_row(rig, "rt_reflections"));
    rig.key(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(rig.menu->draft().rt_reflections, "standard");
    EXPECT_TRUE(rig.menu->draft().scene_source);
    EXPECT_EQ(rig.menu->draft().aa_mode, "off");
    EXPECT_EQ(rig.impl().status_note, "MSAA turned off for ray tracing");

    // Fog on raises lighting to Low, fog off again takes it back.
    ASSERT_TRUE(focus_row(rig, "volumetric_lighting"));
    rig.key(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(rig.menu->draft().ray_traced_lighting, "low");
    EXPECT_TRUE(rig.impl().fog_raised_lighting);
    rig.key(SDL_SCANCODE_LEFT);
    EXPECT_EQ(rig.menu->draft().ray_traced_lighting, "off");
    EXPECT_EQ(rig.impl().status_note, "Ray-traced lighting back to Off (it was only on for volumetric fog)");
    EXPECT_EQ(rig.saves, 0) << "the page edits the draft only";
}

TEST(EnhancementsPage, ThePresetRewritesTheRowsBelowIt) {
    MenuRig rig;
    open_tab(rig);
    ASSERT_TRUE(focus_row(rig, "aa_mode"));
    rig.key(SDL_SCANCODE_UP);
    rig.key(SDL_SCANCODE_UP);
    ASSERT_EQ(rig.impl().subject.label, "Preset");
    const int before = pc_menu::preset_entry(rig.menu->draft());
    rig.key(SDL_SCANCODE_RIGHT);
    const int after = pc_menu::preset_entry(rig.menu->draft());
    EXPECT_EQ(after, std::min(before < 0 ? 0 : before + 1, 4)) << "Right steps to the next preset";
    // The rows drawn in that frame show the new values.
    for (const pc_menu::RowInfo& r : pc_menu::rows().drawn) {
        if (r.key == "ray_traced_lighting") {
            EXPECT_EQ(r.value, pc_menu::row_value(rig.menu->draft(), "ray_traced_lighting", 0));
        }
    }
}

TEST(EnhancementsPage, AHighlightedEntryReachesTheLivePreview) {
    std::vector<PcSettings> sent;
    MenuRig rig({}, [&](PcMenuCallbacks& cb) { cb.preview = [&](const PcSettings& s) { sent.push_back(s); }; });
    open_tab(rig);
    ASSERT_TRUE(focus_row(rig, "gore"));
    const std::string shown = rig.menu->draft().gore;
    rig.key(SDL_SCANCODE_RETURN);  // opens the dropdown
    rig.key(SDL_SCANCODE_DOWN);    // highlights another entry
    rig.frame(2);
    ASSERT_TRUE(rig.impl().highlight_settings.has_value()) << "the open dropdown's entry is noted";
    EXPECT_EQ(rig.impl().highlight_key, "gore");
    EXPECT_EQ(rig.menu->draft().gore, shown) << "nothing is chosen yet";
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().gore, rig.impl().highlight_settings->gore);
    EXPECT_NE(sent.back().gore, shown);
    rig.key(SDL_SCANCODE_ESCAPE);  // closes it without a pick
    rig.frame(2);
    EXPECT_FALSE(rig.impl().highlight_settings.has_value());
    EXPECT_EQ(sent.back().gore, shown) << "the preview goes back to the draft";
}

// Every entry stays on offer whatever the PC has: a missing technique only
// adds its line under the control, it never locks the row.
TEST(EnhancementsPage, PresentationRowsStayUsableWithoutTheVendorTechniques) {
    MenuRig rig({}, [](PcMenuCallbacks& cb) {
        cb.technique_status = [](const std::string&, std::string& reason) {
            reason = "not on this PC";
            return false;
        };
    });
    open_tab(rig);
    for (const char* key : {"aa_mode", "frame_generation", "low_latency"}) {
        bool seen = false;
        for (const pc_menu::RowInfo& r : pc_menu::rows().drawn)
            if (r.key == key) {
                seen = true;
                EXPECT_TRUE(r.enabled) << key;
            }
        EXPECT_TRUE(seen) << key;
    }
    ASSERT_TRUE(focus_row(rig, "low_latency"));
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_TRUE(rig.menu->draft().low_latency) << "Reflex switches on a PC without it";
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_FALSE(rig.menu->draft().low_latency) << "and back";
}

TEST(EnhancementsPage, TheRayTracingNoteFollowsTheDevicesAnswer) {
    EXPECT_EQ(pc_menu::ray_tracing_note({}), "");
    EXPECT_EQ(pc_menu::ray_tracing_note({false, ""}), "") << "no reason, no note";
    EXPECT_EQ(pc_menu::ray_tracing_note({false, "this graphics card cannot trace rays"}),
              "Ray tracing was not detected on this graphics card (this graphics card cannot trace rays). The options "
              "stay selectable; they have no effect if the card really cannot trace rays.");
}

}  // namespace
}  // namespace qel
