// The value texts rows compare: switches read "on"/"off", real numbers
// keep three significant digits, counts and the dead zone are decimal, the
// resolution is "W x H", texts are stored as they are ("(empty)" when
// empty), the frame pacing row reads "arcade", "smooth" or the generator,
// the p. keys read the addressed player (clamped to 1..4), and any other key
// reads empty there; a drawn row compares a catalog setting outside that
// set by its settings-file text instead, so it still shows its marks.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/menu_fields.h"
#include "runtime/settings/graphics_options.h"
#include "runtime/settings/settings_catalog.h"

namespace qel {
namespace {

using pc_menu::row_value;

TEST(RowValues, EachFamilyRendersItsValue) {
    struct Case {
        const char* what;
        void (*edit)(PcSettings&);
        const char* key;
        int player;
        const char* text;
    };
    const Case cases[] = {
        {"switch on", [](PcSettings& s) { s.vsync = true; }, "vsync", 0, "on"},
        {"switch off", [](PcSettings& s) { s.vsync = false; }, "vsync", 0, "off"},
        {"real", [](PcSettings& s) { s.volume = 0.85f; }, "volume", 0, "0.85"},
        {"real without trailing zeros", [](PcSettings& s) { s.volume = 1.0f; }, "volume", 0, "1"},
        {"real percent", [](PcSettings& s) { s.audio_music_volume = 100; }, "audio_music_volume", 0, "100"},
        {"real large", [](PcSettings& s) { s.audio_music_volume = 1234.5f; }, "audio_music_volume", 0, "1.23e+03"},
        {"real small", [](PcSettings& s) { s.gamma = 0.000123f; }, "gamma", 0, "0.000123"},
        {"count", [](PcSettings& s) { s.hud_opacity = 75; }, "hud_opacity", 0, "75"},
        {"resolution", [](PcSettings& s) { s.width = 1920, s.height = 1080; }, "resolution", 0, "1920 x 1080"},
        {"dead zone of player 2", [](PcSettings& s) { s.analog_deadzone[1] = -3; }, "p.threshold", 1, "-3"},
        {"hold rate", [](PcSettings& s) { s.hold_to_attack_rate[0] = 12; }, "p.hold_rate", 0, "12"},
        {"player 7 is player 4", [](PcSettings& s) { s.gamepad_device[3] = "pad-4"; }, "p.device", 7, "pad-4"},
        {"player -2 is player 1", [](PcSettings& s) { s.gamepad_device[0] = "pad-1"; }, "p.device", -2, "pad-1"},
        {"empty controller", [](PcSettings& s) { s.gamepad_device[2] = ""; }, "p.device", 2, "(empty)"},
        {"rumble of player 3", [](PcSettings& s) { s.rumble[2] = false; }, "p.rumble", 2, "off"},
        {"turbo cues", [](PcSettings& s) { s.turbo_cues[0] = true; }, "p.turbo", 0, "on"},
        {"hold", [](PcSettings& s) { s.hold_to_attack[3] = true; }, "p.hold", 3, "on"},
        {"empty device", [](PcSettings& s) { s.audio_device = ""; }, "audio_device", 0, "(empty)"},
        {"long device kept whole", [](PcSettings& s) { s.audio_device = "Speakers (High Definition Audio)"; },
         "audio_device", 0, "Speakers (High Definition Audio)"},
        {"option text", [](PcSettings& s) { s.gore = "extreme"; }, "gore", 0, "extreme"},
        {"arcade pacing", [](PcSettings& s) { s.frame_generation = "off", s.interpolation = false; },
         "frame_generation", 0, "arcade"},
        {"smooth pacing", [](PcSettings& s) { s.frame_generation = "off", s.interpolation = true; },
         "frame_generation", 0, "smooth"},
        {"generator", [](PcSettings& s) { s.frame_generation = "dlss_g", s.interpolation = false; },
         "frame_generation", 0, "dlss_g"},
        {"generator with smoothing", [](PcSettings& s) { s.frame_generation = "dlss_g", s.interpolation = true; },
         "frame_generation", 0, "dlss_g"},
        {"empty generator stays empty", [](PcSettings& s) { s.frame_generation = ""; }, "frame_generation", 0, ""},
        {"width alone", [](PcSettings&) {}, "width", 0, ""},
        {"a per-player file key", [](PcSettings&) {}, "p1_rumble", 0, ""},
        {"an untracked setting", [](PcSettings&) {}, "battle_marks", 0, ""},
        {"an unknown key", [](PcSettings&) {}, "no_such_key", 0, ""},
        {"a misspelt key", [](PcSettings&) {}, "VSync", 0, ""},
    };
    for (const Case& c : cases) {
        PcSettings s;
        c.edit(s);
        EXPECT_EQ(row_value(s, c.key, c.player), c.text) << c.what;
    }
}

// The keys with a text (the tracked fields, the resolution and the
// per-player rows): each reads non-empty in the default record, and a
// change to its setting changes its text. Every graphics option has one.
TEST(RowValues, TheKnownKeysAreTheTrackedFieldsAndTheMenuKeys) {
    const PcSettings defaults;
    for (const pc_menu::MenuField& f : pc_menu::menu_fields()) {
        SCOPED_TRACE(f.key);
        const std::string before = row_value(defaults, f.key, 0);
        EXPECT_FALSE(before.empty());
        PcSettings changed = defaults;
        switch (f.kind) {
        case pc_menu::MenuField::flag: changed.*f.flag_member = !(changed.*f.flag_member); break;
        case pc_menu::MenuField::real: changed.*f.real_member = changed.*f.real_member * 2 + 1; break;
        case pc_menu::MenuField::count: changed.*f.count_member += 3; break;
        case pc_menu::MenuField::text: changed.*f.text_member += "x"; break;
        }
        if (std::string(f.key) == "frame_generation") changed.frame_generation = "fsr_fg";
        EXPECT_NE(row_value(changed, f.key, 0), before);
    }
    for (const char* key : {"resolution", "p.device", "p.threshold", "p.rumble", "p.turbo", "p.hold", "p.hold_rate"}) {
        EXPECT_FALSE(row_value(defaults, key, 0).empty()) << key;
    }
    for (const GraphicsOption& o : graphics_options())
        EXPECT_NE(pc_menu::find_menu_field(o.key), nullptr) << o.key << ": every graphics option has a text";
}

// Each tracked field edits the member its key's descriptor names, with
// that member's type; no key is tracked twice.
TEST(RowValues, EachTrackedFieldIsTheMemberItsKeyNames) {
    std::set<std::string> keys;
    for (const pc_menu::MenuField& f : pc_menu::menu_fields()) {
        SCOPED_TRACE(f.key);
        EXPECT_TRUE(keys.insert(f.key).second) << "tracked twice";
        const SettingInfo* d = setting_descriptor(f.key);
        ASSERT_NE(d, nullptr);
        switch (f.kind) {
        case pc_menu::MenuField::flag: EXPECT_TRUE(d->member == SettingMember(f.flag_member)); break;
        case pc_menu::MenuField::real: EXPECT_TRUE(d->member == SettingMember(f.real_member)); break;
        case pc_menu::MenuField::count: EXPECT_TRUE(d->member == SettingMember(f.count_member)); break;
        case pc_menu::MenuField::text: EXPECT_TRUE(d->member == SettingMember(f.text_member)); break;
        }
    }
    // A NaN always counts as a change.
    const pc_menu::MenuField* gamma = pc_menu::find_menu_field("gamma");
    ASSERT_NE(gamma, nullptr);
    PcSettings a, b;
    a.gamma = b.gamma = std::nanf("");
    EXPECT_TRUE(gamma->differs(a, b));
    EXPECT_EQ(pc_menu::find_menu_field("width"), nullptr);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The text a drawn row compares: the tracked keys keep row_value's form, a
// catalog setting outside them reads its settings-file text (the p. keys
// and pattern keys for the row's player), and a key the catalog does not
// know stays empty.
TEST(RowValues, DrawnRowsCompareEveryCatalogSettingByItsText) {
    struct Case {
        const char* what;
        void (*edit)(PcSettings&);
        const char* key;
        int player;
        const char* text;
    };
    const Case cases[] = {
        {"a tracked switch keeps on/off", [](PcSettings& s) { s.vsync = true; }, "vsync", 0, "on"},
        {"the resolution keeps its pair", [](PcSettings& s) { s.width = 1280, s.height = 800; }, "resolution", 0,
         "1280 x 800"},
        {"an untracked shape", [](PcSettings& s) { s.aspect_ratio = "21:9"; }, "aspect_ratio", 0, "21:9"},
        {"an untracked companion", [](PcSettings& s) { s.battle_marks = "off"; }, "battle_marks", 0, "off"},
        {"an untracked per-player setting of player 3", [](PcSettings& s) { s.axis_deadzone[2] = 900; },
         "pN_axis_deadzone", 2, "900"},
        {"player 9 is player 4", [](PcSettings& s) { s.axis_deadzone[3] = 77; }, "pN_axis_deadzone", 9, "77"},
        {"an unknown key", [](PcSettings&) {}, "no_such_key", 0, ""},
        {"a concrete per-player key has no catalog row", [](PcSettings&) {}, "p1_axis_deadzone", 0, ""},
    };
    for (const Case& c : cases) {
        PcSettings s;
        c.edit(s);
        EXPECT_EQ(pc_menu::row_text(s, c.key, c.player), c.text) << c.what;
    }
    // A change of an untracked setting shows: its text differs from the default's.
    PcSettings s;
    s.aspect_ratio = "21:9";
    EXPECT_NE(pc_menu::row_text(s, "aspect_ratio", 0), pc_menu::row_text(PcSettings{}, "aspect_ratio", 0));
}

}  // namespace
}  // namespace qel
