// The Enhancements tab in a headless menu, driven by keys: its rows in page
// order (every graphics option and the presentation rows), a pick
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
#include "runtime/settings/settings_catalog.h"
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

// The page's rows in its order, from the descriptors: its tools, the
// presentation rows, then each band's rows in the band's own order (the
// texture filtering between the world and the water bands), the screen
// filters, and last the preview images row and the tab's tools row. Every
// graphics option is drawn once.
TEST(EnhancementsPage, RowsInPageOrder) {
    MenuRig rig;
    open_tab(rig);
    std::vector<std::string> keys;
    for (const pc_menu::RowInfo& r : pc_menu::rows().drawn) keys.push_back(r.key.empty() ? "-" + r.label : r.key);
    const auto at = [&keys](const std::string& key) {
        return std::size_t(std::find(keys.begin(), keys.end(), key) - keys.begin());
    };
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 2),
              (std::vector<std::string>{"-Preset", "-Find the best settings"}));
    EXPECT_EQ(std::vector<std::string>(keys.end() - 2, keys.end()),
              (std::vector<std::string>{"-Option preview images", "-Restore defaults"}));
    // The presentation rows come before the bands.
    std::size_t after = 0;
    for (const char* key : {"aa_mode", "frame_generation", "low_latency"}) {
        EXPECT_GT(at(key), after) << key;
        after = at(key);
    }
    // Each band's rows in a run of their own, in the band's order, the bands
    // in the page's order.
    for (const MenuBand band : {MenuBand::lighting, MenuBand::world, MenuBand::water, MenuBand::combat,
                                MenuBand::camera}) {
        const std::vector<const SettingInfo*>& rows = menu_band(band);
        ASSERT_FALSE(rows.empty());
        const std::size_t first = at(rows.front()->key);
        ASSERT_LT(first, keys.size()) << rows.front()->key;
        EXPECT_GT(first, after) << rows.front()->key << " comes after the rows before its band";
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(at(rows[i]->key), first + i) << rows[i]->key;
        after = first + rows.size() - 1;
        if (band == MenuBand::world) {
            EXPECT_EQ(at("anisotropy"), after + 1) << "the texture filtering follows the world band";
            after = at("anisotropy");
        }
    }
    EXPECT_GT(at("hud_style"), after) << "the screen filters follow the bands";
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
    ASSERT_EQ(keyed().size(), graphics_options().size() + 7);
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
