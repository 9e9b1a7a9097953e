// What each tab owns, the picture settings, the row reset and the
// "Next start: " note, checked against a record in which every setting the
// file carries differs from the default: copying a tab's fields changes
// exactly the keys the tab owns (all four players and the cabinet switches
// on Controls; General keeps the two accessibility picture settings), every
// row a tab draws is one its revert undoes, the
// reset copies one setting's default with its companions, and the note
// names the changed next-start settings in its fixed order.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/menu_rows.h"
#include "runtime/host/ui/pc_menu/pc_menu.h"
#include "runtime/settings/graphics_options.h"
#include "runtime/settings/settings_text.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

// Turns the settings text of a record into key and value pairs, so two records can be compared key
// by key. It splits each line at its first '=', so a value may hold further '=' signs. Lines that
// start with '#' and lines without '=' are skipped.
std::map<std::string, std::string> lines_of(const PcSettings& s) {
    std::map<std::string, std::string> out;
    const std::string text = settings_text(s);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The last line may lack its newline. Its end is then the text's size, so `at` moves past
        // the size and the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::size_t eq = text.find('=', at);
        // An '=' found beyond `end` belongs to a later line, and npos is larger than any `end`, so
        // both leave this line out. For "width=800" at 0, eq is 5 and end is 9: the key is the 5
        // characters before eq, the value the 9 - 5 - 1 = 3 after it.
        if (text[at] != '#' && eq < end) out[text.substr(at, eq - at)] = text.substr(eq + 1, end - eq - 1);
        at = end + 1;
    }
    return out;
}

// Compares the written text of the values, so a change that the settings text does not show goes
// unnoticed. Both records must write the same keys: at() throws for a key of `a` that `b` lacks,
// and a key only in `b` is not looked at.
std::set<std::string> changed_keys(const PcSettings& a, const PcSettings& b) {
    const auto la = lines_of(a), lb = lines_of(b);
    std::set<std::string> out;
    for (const auto& [k, v] : la)
        if (lb.at(k) != v) out.insert(k);
    return out;
}

// Every setting of the file moved off its default.
PcSettings all_changed() {
    // The loop walks the lines of the untouched default record, read once before the first change,
    // so `value` stays the default even while `s` is replaced below. Changes pile up in `s`, one
    // key after the other.
    PcSettings s;
    for (const auto& [key, value] : lines_of(s)) {
        std::vector<std::string> tries;
        // Candidates are tried in the order they are pushed, so a setting with a fixed word list
        // first gets a listed word other than its default.
        if (const SettingInfo* f = setting_descriptor(key))
            for (const std::string& v : f->words)
                if (v != value) tries.push_back(v);
        // A switch is written as 0 or 1, so the other digit is its natural change.
        if (value == "0") tries.push_back("1");
        if (value == "1") tries.push_back("0");
        char* end = nullptr;
        const double n = std::strtod(value.c_str(), &end);
        // Only a value that strtod reads to its last character counts as a number; "21:9" stops at
        // the colon and does not.
        if (!value.empty() && end != nullptr && *end == '\0') {
            tries.push_back(std::to_string(int(n) + 1));
            // Two numbers are offered in case a range refuses the first: a default of 1 gives "2"
            // and then 0.75, a default of 0 gives "1" and then 0.25.
            tries.push_back(settings_float_text(float(n / 2 + 0.25)));
        }
        // Free texts have neither words nor a number, so the default with an added letter is
        // tried, and a fixed name last.
        tries.push_back(value + "x");
        tries.push_back("F7");
        bool done = false;
        for (const std::string& t : tries) {
            // Each candidate goes into a copy, so a set() that throws leaves nothing half done in
            // `s`.
            PcSettings copy = s;
            try {
                copy.set(key, t);
            } catch (const std::exception&) {
                continue;
            }
            // A value can be accepted and still be written as the default, for example 0.5, where
            // 0.5 / 2 + 0.25 is 0.5 again. Such a candidate does not count and the next is tried.
            if (lines_of(copy).at(key) == value) continue;
            s = copy;
            done = true;
            break;
        }
        // A key that no candidate could move would make the tests below blind to it, so it fails
        // here by name.
        EXPECT_TRUE(done) << key;
    }
    return s;
}

// Builds the file keys of all four players from the bare names: "rumble" gives p1_rumble to
// p4_rumble. Players count from 1 in the file keys, while the menu calls below take an index from
// 0.
std::set<std::string> per_player(std::initializer_list<const char*> names) {
    std::set<std::string> out;
    for (int p = 1; p <= 4; ++p)
        for (const char* n : names) out.insert("p" + std::to_string(p) + "_" + n);
    return out;
}

// The keys each tab must own, written out by hand so that they do not depend on the code under
// test. Any other tab number gives an empty set.
std::set<std::string> expected_tab(int tab) {
    switch (tab) {
    case 0:
        return {"window_mode", "width", "height", "fullscreen_refresh", "widescreen", "wide_gameplay", "aspect_ratio",
                "ambient_light", "vsync", "render_cap", "gamma", "hdr", "hdr_paper_white", "hdr_peak", "ui_scale",
                "show_performance", "pause_unfocused", "skip_boot", "update_check", "console_saves", "free_play",
                "health_gold_cost", "continue_countdown", "ingame_notifications", "boss_pace", "game_rate",
                "health_hint", "colour_assist", "hud_opacity", "menu_high_contrast", "aspect_mode", "integer_scaling",
                "custom_aspect", "hud_scale", "hud_filter"};
    case 1: {
        std::set<std::string> out = {"anisotropy", "material_remaster", "pbr_texture_detail", "material_maps",
                                     "transparent_surfaces", "realm_atmosphere", "ground_mist", "projectile_feedback",
                                     "battle_marks", "floor_arrows", "rt_world_geometry", "rt_shadow_lights",
                                     "delit_albedo", "crt_preset", "crt_source", "hud_style", "aa_mode",
                                     "interpolation", "frame_generation", "low_latency", "scene_source",
                                     "scanline_strength"};
        // The graphics options come from their own table, so an option added there is expected on
        // this tab without an edit here.
        for (const GraphicsOption& o : graphics_options()) out.insert(o.key);
        return out;
    }
    case 2:
        return {"volume", "audio_boost_db", "audio_music_volume", "menu_music_volume", "audio_ambience_volume",
                "audio_device", "audio_spatial", "audio_dynamics", "audio_reverb", "audio_sound_design",
                "audio_kill_sound", "audio_resampler", "audio_music", "audio_voice", "audio_ducking", "attract_sound"};
    case 3: {
        std::set<std::string> out = per_player({"gamepad_device", "analog_deadzone", "rumble", "hold_to_attack",
                                                "turbo_cues", "hold_to_attack_rate", "axis_deadzone",
                                                "stick_sensitivity"});
        // Every action has two bindings per player, a key and a pad one: an action "x" adds p1_x
        // and p1_pad_x, and so on up to player 4.
        for (const char* a : actions) {
            for (const std::string& k : per_player({a})) out.insert(k);
            // The joined string is a temporary, but per_player copies the characters into its own
            // strings before that temporary ends, so the pointer is not used too late.
            for (const std::string& k : per_player({(std::string("pad_") + a).c_str()})) out.insert(k);
        }
        for (const char* k : {"smooth_analog", "rumble_strength", "rumble_hits", "rumble_combat", "rumble_pickups",
                              "rumble_progress", "key_test", "key_service", "key_tilt", "pad_test", "pad_service",
                              "pad_tilt", "joystick_mode", "glyph_style", "start_opens_pause"})
            out.insert(k);
        return out;
    }
    case 4: return {"cheat_unlock_characters", "code_characters"};
    }
    return {};
}

TEST(MenuTabFields, EachTabCopiesExactlyItsOwnSettings) {
    const PcSettings changed = all_changed();
    for (int tab = 0; tab < pc_menu::kTabs; ++tab) {
        SCOPED_TRACE(pc_menu::kTabNames[tab]);
        PcSettings to;
        ASSERT_TRUE(pc_menu::copy_tab_fields(to, changed, tab));
        // The target starts as the default record and every key of `changed` differs from it, so
        // the changed keys are exactly those copied: a forgotten key and a foreign one both show.
        const std::set<std::string> got = changed_keys(PcSettings{}, to);
        EXPECT_EQ(got, expected_tab(tab));
        EXPECT_EQ(pc_menu_tab_differs(PcSettings{}, changed, tab), true);
        // Source and target are the same object here, and the copy must still report that the tab
        // exists.
        EXPECT_TRUE(pc_menu_copy_tab(to, to, tab)) << "a record copied onto itself";
    }
    // Untouched by any tab: the record's own file keys outside the lists.
    for (const char* key : {"quality_source", "renderer", "internal_scale", "vrr", "auto_exposure", "color_grading",
                            "select_3d_models", "texture_filter"}) {
        PcSettings to;
        // All tabs are copied into one record, so a key that any of them carries along would no
        // longer read as its default.
        for (int tab = 0; tab < pc_menu::kTabs; ++tab) pc_menu::copy_tab_fields(to, changed, tab);
        EXPECT_EQ(lines_of(to).at(key), lines_of(PcSettings{}).at(key)) << key;
    }
}

// Regression: the General page drew its "Picture fit and HUD" rows, whose
// settings its Revert tab left alone.
TEST(MenuTabFields, EachTabsRevertUndoesEveryRowItDraws) {
    const PcSettings changed = all_changed();
    const auto def = lines_of(PcSettings{});
    for (const int tab : {0, 2, 3, 4}) {
        SCOPED_TRACE(pc_menu::kTabNames[tab]);
        test::MenuRig rig;
        rig.height = 20000;  // the whole page in view
        rig.menu->open();
        rig.menu->set_tab(tab);
        rig.frame(2);
        std::set<std::string> keys;
        // The rows are read from the list of drawn rows after the frames have run. Rows without a
        // key, which no reset can address, are left out.
        for (const pc_menu::RowInfo& r : pc_menu::rows().drawn)
            if (!r.key.empty()) keys.insert(r.key);
        // Without keys the loop below would check nothing and pass, so a page that drew too little
        // stops the test.
        ASSERT_GT(keys.size(), 1u);
        PcSettings reverted = changed;
        // Reverting a tab is copying its fields from the default record over the changed one; the
        // other tabs' settings stay changed.
        pc_menu::copy_tab_fields(reverted, PcSettings{}, tab);
        const auto after = lines_of(reverted);
        for (const std::string& key : keys) {
            // The settings of the row: those its row reset puts back.
            PcSettings one = changed;
            // A row key is not always a file key: "resolution" stands for width and height,
            // "p.threshold" for p1_analog_deadzone at player index 0. Resetting the row on a copy
            // and looking at what moved finds the file keys behind it.
            pc_menu::reset_to_default(one, key, 0);
            const auto reset = lines_of(one), was = lines_of(changed);
            for (const auto& [k, v] : reset) {
                if (v == was.at(k)) continue;
                // Each setting the row reset moved must also be back at its default after the
                // tab's revert, or the row would keep a change that the revert was meant to undo.
                EXPECT_EQ(after.at(k), def.at(k)) << "row " << key << " sets " << k;
            }
        }
    }
}

TEST(MenuTabFields, OnlyTabsZeroToFourExist) {
    const PcSettings changed = all_changed();
    // The numbers just outside both ends and one far away: the copy must refuse them and leave the
    // target as it was.
    for (int tab : {-1, 5, 99}) {
        PcSettings to;
        EXPECT_FALSE(pc_menu::copy_tab_fields(to, changed, tab)) << tab;
        EXPECT_EQ(to, PcSettings{}) << tab;
        EXPECT_FALSE(pc_menu_tab_differs(PcSettings{}, changed, tab)) << tab;
    }
    // The preset name moves with Enhancements but never makes a tab differ.
    PcSettings named;
    named.preset = "ultra";
    PcSettings to;
    pc_menu::copy_tab_fields(to, named, 1);
    EXPECT_EQ(to.preset, "ultra");
    EXPECT_FALSE(pc_menu_tab_differs(PcSettings{}, named, 1));
}

TEST(MenuTabFields, ThePictureSettingsAreTheEnhancementTabsWithTheAccessibilityLook) {
    const PcSettings changed = all_changed();
    // The result is built on the first record, here the defaults, so the keys that differ from the
    // defaults are the ones taken from the second.
    const std::set<std::string> got = changed_keys(PcSettings{}, pc_menu_preview_settings(PcSettings{}, changed));
    // The expected set is derived from tab 1: six of its keys do not travel with the preview, and
    // two keys owned by tab 0 do.
    std::set<std::string> want = expected_tab(1);
    for (const char* k : {"aa_mode", "interpolation", "frame_generation", "low_latency", "scene_source", "scanline_strength"})
        want.erase(k);
    want.insert("colour_assist");
    want.insert("hud_opacity");
    EXPECT_EQ(got, want);
}

TEST(MenuRowReset, EachKeyResetsItsOwnSettings) {
    struct Case {
        const char* what;
        const char* key;
        int player;
        std::set<std::string> reset;  // file keys set back to their defaults
    };
    // The player is an index from 0 and is clamped, so 2 reaches p3, 7 reaches p4 and -1 reaches
    // p1. Companions go one way: resetting frame_generation also resets interpolation, but not the
    // reverse.
    const Case cases[] = {
        {"a switch", "vsync", 0, {"vsync"}},
        {"player 3's dead zone", "p.threshold", 2, {"p3_analog_deadzone"}},
        {"player 7 is player 4", "p.rumble", 7, {"p4_rumble"}},
        {"player -1 is player 1", "p.device", -1, {"p1_gamepad_device"}},
        {"turbo cues", "p.turbo", 1, {"p2_turbo_cues"}},
        {"hold", "p.hold", 0, {"p1_hold_to_attack"}},
        {"hold rate", "p.hold_rate", 3, {"p4_hold_to_attack_rate"}},
        {"resolution", "resolution", 0, {"width", "height"}},
        {"frame pacing with smoothing", "frame_generation", 0, {"frame_generation", "interpolation"}},
        {"smoothing alone, then its companions (none)", "interpolation", 0, {"interpolation"}},
        {"decals with their battle marks", "decals", 0, {"decals", "battle_marks"}},
        {"sky with its atmosphere and mist", "sky_quality", 0, {"sky_quality", "realm_atmosphere", "ground_mist"}},
        {"a key of no tab", "renderer", 0, {"renderer"}},
        {"a catalog setting outside the tracked set", "aspect_ratio", 0, {"aspect_ratio"}},
        {"an untracked per-player setting for player 2", "pN_axis_deadzone", 1, {"p2_axis_deadzone"}},
        {"an untracked picture companion", "battle_marks", 0, {"battle_marks"}},
        {"a binding family is no one setting", "pN_up .. pN_health", 0, {}},
        {"a binding row has no key", "p1_up", 0, {}},
        {"an unknown key", "no_such_key", 0, {}},
    };
    const PcSettings changed = all_changed();
    for (const Case& c : cases) {
        PcSettings s = changed;
        const bool known = pc_menu::reset_to_default(s, c.key, c.player);
        // An empty `reset` set has a second meaning: the key is not one setting, so the call must
        // return false and change nothing.
        EXPECT_EQ(known, !c.reset.empty()) << c.what;
        std::set<std::string> back;
        // Every key starts off its default, so any key that differs from `was` was moved by this
        // reset, and it must have landed on the default.
        const auto now = lines_of(s), def = lines_of(PcSettings{}), was = lines_of(changed);
        for (const auto& [k, v] : now)
            if (v != was.at(k)) {
                back.insert(k);
                EXPECT_EQ(v, def.at(k)) << c.what << ": " << k;
            }
        EXPECT_EQ(back, c.reset) << c.what;
    }
}

// The menu's "Default" command acts only on a keyed, enabled row that
// differs from its default, and says so.
TEST(MenuRowReset, TheDefaultCommandResetsTheFocusedRowOnly) {
    test::MenuRig rig;
    rig.menu->open();
    PcMenu::Impl& m = rig.impl();
    // Four different values show which player was hit: index 2 is the third slot, and only its
    // 3000 becomes the default of 12000.
    m.draft().analog_deadzone = {1000, 2000, 3000, 4000};
    m.transaction.status = "Settings saved";
    m.error_note = "kept";
    // The focused row is filled in by hand instead of being drawn. `enabled` keeps the value a
    // fresh RowInfo has; the "disabled" case below shows that the reset depends on it.
    m.subject = pc_menu::RowInfo{};
    m.subject.key = "p.threshold";
    m.subject.label = "Stick dead zone";
    m.subject.player = 2;
    m.subject.non_default = true;
    m.subject_valid = true;
    m.reset_focused();
    EXPECT_EQ(m.draft().analog_deadzone, (std::array<std::int32_t, 4>{1000, 2000, 12000, 4000}));
    EXPECT_EQ(m.status_note, "Stick dead zone reset to default");
    // A successful reset clears the older "Settings saved" text but leaves the error note alone.
    EXPECT_EQ(m.transaction.status, "");
    EXPECT_EQ(m.error_note, "kept");

    struct Case {
        const char* what;
        void (*spoil)(PcMenu::Impl&);
    };
    const Case refused[] = {
        {"at its default", [](PcMenu::Impl& i) { i.subject.non_default = false; }},
        {"disabled", [](PcMenu::Impl& i) { i.subject.enabled = false; }},
        {"no key", [](PcMenu::Impl& i) { i.subject.key.clear(); }},
        {"no focused row", [](PcMenu::Impl& i) { i.subject_valid = false; }},
    };
    for (const Case& c : refused) {
        // Any value other than the default will do, so that a reset which should have been refused
        // is visible.
        m.draft().analog_deadzone[2] = 5;
        m.status_note = "before";
        m.transaction.status = "Settings saved";
        m.subject.key = "p.threshold";
        // All conditions are made true again before `spoil` breaks one of them. In the other order
        // the refusal could come from an earlier case, or the broken condition would be repaired
        // before the call.
        m.subject.enabled = m.subject.non_default = m.subject_valid = true;
        c.spoil(m);
        m.reset_focused();
        EXPECT_EQ(m.draft().analog_deadzone[2], 5) << c.what;
        EXPECT_EQ(m.status_note, "before") << c.what;
        EXPECT_EQ(m.transaction.status, "Settings saved") << c.what;
    }
}

TEST(MenuRestartNote, NamesTheChangedNextStartSettingsInItsOrder) {
    // The row labels are shared and outlive a test, so a label left by an earlier drawn page would
    // replace the catalog text expected here. The entry is removed again at the end for the same
    // reason.
    pc_menu::row_labels().erase("skip_boot");
    const PcSettings before;
    PcSettings after = before;
    after.renderer = "gpu_exact";  // changed first, listed second
    after.skip_boot = !before.skip_boot;
    EXPECT_EQ(pc_menu::next_start_note(before, after), "Next start: Skip start-up screens, Renderer");

    // A row's label wins over the catalog's; the last drawn row decides.
    pc_menu::row_labels()["skip_boot"] = "Skip the intro";
    EXPECT_EQ(pc_menu::next_start_note(before, after), "Next start: Skip the intro, Renderer");
    pc_menu::row_labels().erase("skip_boot");

    struct Case {
        const char* what;
        void (*edit)(PcSettings&);
    };
    // Each edit changes a setting the note does not name. The expected text is fully empty,
    // without even the "Next start: " prefix.
    const Case silent[] = {
        {"an apply setting", [](PcSettings& s) { s.vsync = !s.vsync; }},
        {"a preview setting", [](PcSettings& s) { s.gore = "extreme"; }},
        {"width and height", [](PcSettings& s) { s.width = 800, s.height = 600; }},
        {"a per-player setting", [](PcSettings& s) { s.rumble[0] = false; }},
        {"a binding", [](PcSettings& s) { s.key_bindings[0][0] = "Q"; }},
        {"a next-start setting outside the list", [](PcSettings& s) { s.pixel_stats = "exact"; }},
        {"the joystick, outside the list", [](PcSettings& s) { s.joystick_mode = "49way"; }},
    };
    for (const Case& c : silent) {
        PcSettings s = before;
        c.edit(s);
        EXPECT_EQ(pc_menu::next_start_note(before, s), "") << c.what;
    }
    PcSettings music = before;
    // Voices is changed before music, yet the note lists Music first: the order is the note's own,
    // not that of the edits.
    music.audio_voice = "original";
    music.audio_music = "original";
    EXPECT_EQ(pc_menu::next_start_note(before, music), "Next start: Music, Voices");
}

}  // namespace
}  // namespace qel
