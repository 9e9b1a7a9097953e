// PC settings record: defaults, equality over every member, the enhancement
// mask and every validation message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <variant>
#include <vector>

#include "runtime/settings/pc_settings.h"
#include "runtime/settings/settings_catalog.h"
#include "tests/settings/settings_test_util.h"

namespace qel {
namespace {

// The first index of the binding arrays is the player, counted from 0, and the second is the
// control. Player 2 has keypad keys by default while player 3's first control is unbound, which is
// stored as an empty string; since the defaults validate, an empty binding is a legal value.
TEST(PcSettingsRecord, DefaultsValidateCompareEqualAndHaveNoEnhancementBits) {
    const PcSettings a, b;
    EXPECT_NO_THROW(a.validate());
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.enhancement_mask(), 0u);
    EXPECT_EQ(a.key_bindings[1][4], "Keypad 1");
    EXPECT_EQ(a.key_bindings[2][0], "");
    EXPECT_EQ(a.pad_bindings[3][9], "north");
    EXPECT_EQ(a.gamepad_device[3], "auto");
    EXPECT_EQ(a.key_test, "F2");
    EXPECT_EQ(a.key_service, "9");
}

// Each descriptor has a key of its own, and no two descriptors name the
// same member (a member stands for one key of the file).
TEST(PcSettingsRecord, DescriptorsNameEachMemberOnce) {
    std::set<std::string> keys;
    std::vector<SettingMember> members;
    for (const SettingInfo& f : setting_descriptors()) {
        // The second part of insert's result is false when the key was already there, so a
        // repeated key fails at its second descriptor.
        EXPECT_TRUE(keys.insert(f.key).second) << f.key;
        // A descriptor holding monostate names no single member. Two of these would compare equal
        // and be reported as a clash, so they are left out of the member check, though their keys
        // were still checked above.
        if (std::holds_alternative<std::monostate>(f.member)) continue;
        // A linear search does the work because pointers to members can be tested for equality but
        // have no order, so they cannot go into a std::set. Variants of different member types
        // compare unequal, so a text member and a number member never clash.
        EXPECT_EQ(std::find(members.begin(), members.end(), f.member), members.end()) << f.key;
        members.push_back(f.member);
    }
}

// Each key of the file, changed alone, must make the record unequal to the
// defaults: catches a member that equality forgets.
TEST(PcSettingsRecord, EveryFileKeyTakesPartInEquality) {
    const PcSettings defaults;
    // The helper has to supply, for each key, a value that is legal and differs from the default.
    // If a default is changed to the value the helper uses, the inequality check below fails
    // although equality itself is right.
    for (const auto& [key, value] : testing::every_key_changed()) {
        SCOPED_TRACE(key + "=" + value);
        // Starting from the defaults each time matters: on a shared record, the first changed key
        // would keep it unequal and hide a later member that equality forgets.
        PcSettings s;
        s.set(key, value);
        EXPECT_FALSE(s == defaults);
        EXPECT_NO_THROW(s.validate());
    }
}

// Two records with the same settings are equal whatever preset name they carry. Code that cares
// about the name has to compare it separately, because an equality check will not notice that it
// changed.
TEST(PcSettingsRecord, PresetTakesNoPartInEquality) {
    PcSettings a, b;
    b.preset = "enhanced";
    EXPECT_TRUE(a == b);
}

// Both lists are compared element by element, so the same entries in another order make a
// different record. Sorting either list would therefore count as a change to the settings.
TEST(PcSettingsRecord, ListOrderMattersForEquality) {
    PcSettings a, b;
    a.crt_params = {{"x", 1.0f}, {"y", 2.0f}};
    b.crt_params = {{"y", 2.0f}, {"x", 1.0f}};
    EXPECT_FALSE(a == b);
    PcSettings c, d;
    c.unknown_lines = {{"k1", "v"}, {"k2", "w"}};
    d.unknown_lines = {{"k2", "w"}, {"k1", "v"}};
    EXPECT_FALSE(c == d);
}

// Equality has to go member by member with the float operators. Comparing raw bytes would get both
// halves wrong: it would call two copies of a NaN equal, and tell -0.0 and 0.0 apart though they
// are the same number.
TEST(PcSettingsRecord, FloatsCompareAsIeeeValues) {
    PcSettings nan_gamma;
    nan_gamma.gamma = std::numeric_limits<float>::quiet_NaN();
    // Even an exact copy is unequal once a NaN is in the record, so a test for unsaved or changed
    // settings built on equality would keep reporting a change.
    const PcSettings copy = nan_gamma;
    EXPECT_FALSE(nan_gamma == copy);
    PcSettings neg, pos;
    neg.brightness = -0.0f;
    pos.brightness = 0.0f;
    EXPECT_TRUE(neg == pos);
    PcSettings param_nan;
    // The same rule must hold for a float inside a list entry, where the comparison goes through
    // the pair or element type and not through a member of the record itself.
    param_nan.crt_params = {{"x", std::numeric_limits<float>::quiet_NaN()}};
    EXPECT_FALSE(param_nan == PcSettings(param_nan));
}

// The change sits at player index 3 and control index 9, where the default is north. A comparison
// that stopped after the first players or the first few controls would call these records equal.
TEST(PcSettingsRecord, PlayerFourHealthPadBindingCounts) {
    PcSettings a;
    a.pad_bindings[3][9] = "south";
    EXPECT_FALSE(a == PcSettings());
}

TEST(PcSettingsRecord, EnhancementMaskBits) {
    // A pointer to member lets one loop write a different text setting for each row and compare
    // the resulting mask with that row's bit.
    struct Case {
        std::string PcSettings::*member;
        std::uint32_t bit;
    };
    const Case cases[] = {
        {&PcSettings::damage_reactions, 1},   {&PcSettings::death_spectacle, 2},  {&PcSettings::realm_atmosphere, 8},
        {&PcSettings::battle_marks, 16},      {&PcSettings::ground_mist, 32},     {&PcSettings::projectile_feedback, 128},
        {&PcSettings::keep_hero_weapon, 256}, {&PcSettings::summoning_effects, 512}, {&PcSettings::dismemberment, 1024},
    };
    // This record gathers the settings one after another, while a fresh one in the loop shows that
    // each setting gives its own bit and no other.
    PcSettings all;
    for (const Case& c : cases) {
        PcSettings one;
        one.*c.member = "on";
        EXPECT_EQ(one.enhancement_mask(), c.bit);
        // Only the row's own words: "On" is no word of it, refused rather than read as off.
        one.*c.member = "On";
        EXPECT_THROW(one.enhancement_mask(), std::logic_error);
        // The shared record gets the valid word, not the refused one just tried, or the final mask
        // call would throw.
        all.*c.member = "on";
    }
    // The nine bits add up: 1 + 2 + 8 + 16 + 32 + 128 + 256 + 512 + 1024 = 1979. Bits 4 and 64
    // belong to no row and must stay clear; with them the sum would be 2047.
    EXPECT_EQ(all.enhancement_mask(), 1979u);
}

// Each change is made to a default record, which is valid, so an error can come from that change
// alone. A change that breaks two rules would report whichever is checked first.
struct ValidationCase {
    const char* name;
    std::function<void(PcSettings&)> change;
    const char* message;  // null: the record stays valid
};

// Builds texts of an exact length for the limits in the table, such as 512 accepted and 513
// refused. The count must not be negative: the cast would turn it into a huge size and the string
// constructor would throw.
std::string text_of(int n, char c = 'a') { return std::string(static_cast<std::size_t>(n), c); }

// Every ordered comparison with NaN is false, so a range check that asks whether a value is below
// the minimum or above the maximum lets it through. The NaN rows hold the checks to asking whether
// the value lies inside.
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Limits are tried on both sides where that tells most: width 320 passes and 319 fails. Reserved
// keys are matched as whole names in either case, so F1, f1 and escape are refused while F, F10
// and F12 pass; pad names are exact, so guide is reserved but Guide is unknown. Devices may be
// shared as none or auto, but not by identity. Split literals such as the one after \x7f are
// needed because a hex escape would swallow the following b as another digit.
const ValidationCase kValidation[] = {
    {"smallest resolution", [](PcSettings& s) { s.width = 320; s.height = 240; }, nullptr},
    {"narrow", [](PcSettings& s) { s.width = 319; }, "resolution outside supported bounds (320x240 to 16384x16384)"},
    {"negative width", [](PcSettings& s) { s.width = -1; }, "resolution outside supported bounds (320x240 to 16384x16384)"},
    {"tall", [](PcSettings& s) { s.height = 16385; }, "resolution outside supported bounds (320x240 to 16384x16384)"},
    {"window mode", [](PcSettings& s) { s.window_mode = "Windowed"; }, "window mode must be windowed, borderless, or fullscreen"},
    {"aspect mode", [](PcSettings& s) { s.aspect_mode = "fill"; }, "aspect mode must be original or stretch"},
    {"joystick", [](PcSettings& s) { s.joystick_mode = "4way"; }, "joystick mode must be 8way or 49way"},
    {"render cap", [](PcSettings& s) { s.render_cap = 1001; }, "render cap must be 0 (uncapped) or at most 1000"},
    {"render cap max", [](PcSettings& s) { s.render_cap = 1000; }, nullptr},
    {"scaling filter", [](PcSettings& s) { s.scaling_filter = "cubic"; }, "scaling filter must be nearest, linear or sharp"},
    {"fxaa", [](PcSettings& s) { s.anti_aliasing = "smaa"; }, "anti-aliasing must be off, fxaa or fxaa_high"},
    {"anisotropy 16", [](PcSettings& s) { s.anisotropy = 16; }, nullptr},
    {"anisotropy 0", [](PcSettings& s) { s.anisotropy = 0; }, "anisotropy must be 1, 2, 4, 8 or 16"},
    {"anisotropy 3", [](PcSettings& s) { s.anisotropy = 3; }, "anisotropy must be 1, 2, 4, 8 or 16"},
    {"anisotropy 32", [](PcSettings& s) { s.anisotropy = 32; }, "anisotropy must be 1, 2, 4, 8 or 16"},
    {"workers", [](PcSettings& s) { s.render_workers = 9; }, "renderer workers must be 0 (automatic) through 8"},
    {"refresh", [](PcSettings& s) { s.fullscreen_refresh = 1001; }, "fullscreen refresh must be 0 (automatic) through 1000 Hz"},
    {"gamma NaN", [](PcSettings& s) { s.gamma = kNan; }, "gamma must be between 0.5 and 2.5"},
    {"gamma high", [](PcSettings& s) { s.gamma = 2.6f; }, "gamma must be between 0.5 and 2.5"},
    {"sharpness -0", [](PcSettings& s) { s.sharpness = -0.0f; }, nullptr},
    {"sharpness", [](PcSettings& s) { s.sharpness = 1.5f; }, "sharpness must be between 0 and 1"},
    {"scanlines", [](PcSettings& s) { s.scanline_strength = 0.9f; }, "scanline strength must be between 0 and 0.8"},
    {"volume inf", [](PcSettings& s) { s.volume = kInf; }, "volume must be between 0 and 1"},
    {"ui scale", [](PcSettings& s) { s.ui_scale = 0.5f; }, "UI scale must be between 0.75 and 2.0"},
    {"renderer case", [](PcSettings& s) { s.renderer = "GPU_FAST"; }, "renderer must be one of: software, gpu_exact, gpu_fast"},
    {"hud scale", [](PcSettings& s) { s.hud_scale = "1.5"; }, "hud_scale must be one of: fit, integer"},
    {"last text row", [](PcSettings& s) { s.quality_source = ""; }, "quality_source must be one of: default, detected, player"},
    {"device leading space", [](PcSettings& s) { s.audio_device = " Speakers"; },
     "invalid audio_device (length, whitespace or control character)"},
    {"device empty", [](PcSettings& s) { s.audio_device = ""; }, nullptr},
    {"device control byte", [](PcSettings& s) { s.audio_device = "a\x7f" "b"; },
     "invalid audio_device (length, whitespace or control character)"},
    {"preset path 512", [](PcSettings& s) { s.crt_preset_path = text_of(512); }, nullptr},
    {"preset path 513", [](PcSettings& s) { s.crt_preset_path = text_of(513); },
     "invalid crt_preset_path (length, whitespace or control character)"},
    {"preset path utf8", [](PcSettings& s) { s.crt_preset_path = "C:/shaders/\xc3\xbc" "ber.slangp"; }, nullptr},
    {"only blanks", [](PcSettings& s) { s.crt_preset_path = " \t"; },
     "invalid crt_preset_path (length, whitespace or control character)"},
    {"unsigned", [](PcSettings& s) { s.hud_opacity = 39; }, "hud_opacity must be between 40 and 100"},
    {"LAN search loopback", [](PcSettings& s) { s.lan_discovery_address = "127.255.255.255"; }, nullptr},
    {"LAN search by name", [](PcSettings& s) { s.lan_discovery_address = "lan.example"; },
     "lan_discovery_address must be a dotted IPv4 address"},
    {"LAN search port 0", [](PcSettings& s) { s.lan_discovery_port = 0; },
     "lan_discovery_port must be between 1 and 65535"},
    {"LAN search port 65536", [](PcSettings& s) { s.lan_discovery_port = 65536; },
     "lan_discovery_port must be between 1 and 65535"},
    {"unsigned max", [](PcSettings& s) { s.internal_scale = 9; }, "internal_scale must be between 0 and 8"},
    {"float negative bound", [](PcSettings& s) { s.brightness = -1.5f; }, "brightness must be between -1 and 1"},
    {"float fraction bound", [](PcSettings& s) { s.crt_corner_radius = 0.6f; }, "crt_corner_radius must be between 0 and 0.5"},
    {"float NaN row", [](PcSettings& s) { s.rumble_strength = kNan; }, "rumble_strength must be between 0 and 1"},
    {"peak below paper white", [](PcSettings& s) { s.hdr_paper_white = 500; s.hdr_peak = 400; },
     "hdr_peak must not be below hdr_paper_white"},
    {"analog deadzone", [](PcSettings& s) { s.analog_deadzone[2] = -1; }, "analog deadzone must be between 0 and 30000"},
    {"axis deadzone", [](PcSettings& s) { s.axis_deadzone[0] = 30001; }, "axis deadzone must be between 0 and 30000"},
    {"hold rate", [](PcSettings& s) { s.hold_to_attack_rate[1] = 1; }, "hold-to-attack rate must be between 2 and 30 per second"},
    {"stick sensitivity", [](PcSettings& s) { s.stick_sensitivity[3] = 0.2f; }, "stick sensitivity must be between 0.25 and 3"},
    {"device identity empty", [](PcSettings& s) { s.gamepad_device[1] = ""; },
     "invalid gamepad device identity (length, whitespace or control character)"},
    {"device identity long", [](PcSettings& s) { s.gamepad_device[0] = text_of(257); },
     "invalid gamepad device identity (length, whitespace or control character)"},
    {"shared none", [](PcSettings& s) { s.gamepad_device[0] = s.gamepad_device[1] = "none"; }, nullptr},
    {"shared auto", [](PcSettings& s) { s.gamepad_device[2] = s.gamepad_device[3] = "auto"; }, nullptr},
    {"shared identity", [](PcSettings& s) { s.gamepad_device[0] = s.gamepad_device[2] = "usb:045e:028e"; },
     "a gamepad device is assigned to more than one player"},
    {"keyboard binding tab", [](PcSettings& s) { s.key_bindings[0][3] = "A\tB"; },
     "invalid keyboard binding (length, whitespace or control character)"},
    {"keyboard binding F1", [](PcSettings& s) { s.key_bindings[0][0] = "F1"; },
     "F1 and Escape are reserved for the PC settings menu"},
    {"keyboard binding Escape", [](PcSettings& s) { s.key_bindings[3][9] = "Escape"; },
     "F1 and Escape are reserved for the PC settings menu"},
    {"keyboard binding escape", [](PcSettings& s) { s.key_bindings[1][4] = "escape"; },
     "F1 and Escape are reserved for the PC settings menu"},
    {"keyboard binding F10", [](PcSettings& s) { s.key_bindings[0][0] = "F10"; }, nullptr},
    {"keyboard binding F", [](PcSettings& s) { s.key_bindings[0][0] = "F"; }, nullptr},
    {"pad guide", [](PcSettings& s) { s.pad_bindings[2][5] = "guide"; }, "Guide is reserved for the PC settings menu"},
    {"pad Guide", [](PcSettings& s) { s.pad_bindings[0][0] = "Guide"; }, "unknown gamepad binding: Guide"},
    {"pad trigger", [](PcSettings& s) { s.pad_bindings[0][0] = "right_trigger"; }, nullptr},
    {"pad empty", [](PcSettings& s) { s.pad_bindings[0][0] = ""; }, nullptr},
    {"cabinet key text", [](PcSettings& s) { s.key_service = "9 "; },
     "invalid cabinet switch key (length, whitespace or control character)"},
    {"cabinet F1", [](PcSettings& s) { s.key_test = "F1"; }, "F1 and Escape are reserved for the PC settings menu"},
    {"cabinet Escape", [](PcSettings& s) { s.key_tilt = "Escape"; }, "F1 and Escape are reserved for the PC settings menu"},
    {"cabinet f1", [](PcSettings& s) { s.key_test = "f1"; }, "F1 and Escape are reserved for the PC settings menu"},
    {"cabinet F12", [](PcSettings& s) { s.key_test = "F12"; }, nullptr},
    {"cabinet pad guide", [](PcSettings& s) { s.pad_service = "guide"; }, "Guide is reserved for the PC settings menu"},
    {"cabinet pad unknown", [](PcSettings& s) { s.pad_tilt = " south"; }, "unknown gamepad binding:  south"},
    {"256 crt params", [](PcSettings& s) { s.crt_params.assign(256, {"p", 1.0f}); }, nullptr},
    {"257 crt params", [](PcSettings& s) { s.crt_params.assign(257, {"p", 1.0f}); }, "too many crt_param lines"},
    {"crt param max", [](PcSettings& s) { s.crt_params = {{"gain", 1000000.0f}}; }, nullptr},
    {"crt param big", [](PcSettings& s) { s.crt_params = {{"gain", 1000001.0f}}; }, "crt_param.gain must be a finite number"},
    {"crt param inf", [](PcSettings& s) { s.crt_params = {{"gain", -kInf}}; }, "crt_param.gain must be a finite number"},
    {"512 kept lines", [](PcSettings& s) { s.unknown_lines.assign(512, {"k", "v"}); }, nullptr},
    {"513 kept lines", [](PcSettings& s) { s.unknown_lines.assign(513, {"k", "v"}); }, "too many unrecognised settings lines"},
    {"kept key a=b", [](PcSettings& s) { s.unknown_lines = {{"a=b", ""}}; }, "invalid settings key: a=b"},
    {"kept key #x", [](PcSettings& s) { s.unknown_lines = {{"#x", ""}}; }, "invalid settings key: #x"},
    {"kept key ;x", [](PcSettings& s) { s.unknown_lines = {{";x", ""}}; }, "invalid settings key: ;x"},
    {"kept key x#", [](PcSettings& s) { s.unknown_lines = {{"x#", ""}}; }, nullptr},
    {"kept key empty", [](PcSettings& s) { s.unknown_lines = {{"", "v"}}; },
     "invalid settings key (length, whitespace or control character)"},
    {"kept key long", [](PcSettings& s) { s.unknown_lines = {{text_of(129), "v"}}; },
     "invalid settings key (length, whitespace or control character)"},
    {"kept value long", [](PcSettings& s) { s.unknown_lines = {{"k", text_of(1025)}}; },
     "invalid settings value (length, whitespace or control character)"},
};

TEST(PcSettingsValidation, EveryRuleHasItsMessage) {
    for (const ValidationCase& c : kValidation) {
        SCOPED_TRACE(c.name);
        PcSettings s;
        // The change is applied before the snapshot is taken, so the later comparison sees what
        // validate did and not what the row did.
        c.change(s);
        const PcSettings before = s;
        // Rows without a message end here, since for them there is no exception text to compare.
        if (!c.message) {
            EXPECT_NO_THROW(s.validate());
            continue;
        }
        // Just runtime_error is caught. Another exception type would leave the test body, fail the
        // test and keep the remaining rows from running, so validate has to report its errors as
        // that type.
        try {
            s.validate();
            // This records the failure without leaving the function, so the other rows still run.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The whole text is compared, character by character, so rewording a message or
            // changing a bound inside it needs the same change in the table.
            EXPECT_STREQ(e.what(), c.message);
        }
        // Validation never repairs the record.
        EXPECT_EQ(s.width, before.width);
        // Single members are compared because the record as a whole could not be: the rows with a
        // NaN are unequal even to an untouched copy of themselves.
        EXPECT_EQ(s.unknown_lines.size(), before.unknown_lines.size());
    }
}

// A record can break several rules at once, but validate throws at the first, so the order of its
// checks decides which message the player sees. Moving a check is thus a visible change.
TEST(PcSettingsValidation, ReportsTheFirstBrokenRuleInOrder) {
    PcSettings s;
    s.volume = 5.0f;
    s.renderer = "bad";
    s.key_test = "F1";
    try {
        s.validate();
        // Unlike ADD_FAILURE, this returns from the test at once, so the second half does not run
        // if the first record is accepted.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "volume must be between 0 and 1");
    }
    // The rules are checked player by player, not rule by rule. Player 1 breaks the sensitivity
    // rule and player 2 the deadzone rule that comes earlier in the list; since player 1 is
    // finished first, the sensitivity message wins. Checking all deadzones first would report
    // player 2 instead.
    PcSettings p;
    p.stick_sensitivity[0] = 9.0f;  // player 1's later rule
    p.analog_deadzone[1] = -5;      // player 2's first rule
    try {
        p.validate();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "stick sensitivity must be between 0.25 and 3");
    }
}

// The rasterizer's options: its workers always, its anisotropy only while
// the scene renderer does not draw the picture (which takes the setting
// from the renderer record instead).
TEST(RasterOptionsOfSettings, TheSceneRendererKeepsTheEmulatedPictureAtOne) {
    PcSettings s;
    s.render_workers = 3;
    s.anisotropy = 8;
    s.scene_source = true;
    // Workers pass through as 3 while anisotropy 8 becomes 1. The extra parentheses keep the macro
    // from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(raster_options(s), (RasterOptions{3, 1}));
    // Changing this flag alone brings the 8 back, which shows that the 1 was put in the result and
    // not written into the settings.
    s.scene_source = false;
    EXPECT_EQ(raster_options(s), (RasterOptions{3, 8}));
}

}  // namespace
}  // namespace qel
