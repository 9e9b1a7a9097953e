// Helpers shared by the settings tests: scratch folders, a valid other value
// of one setting and a table of every settings-file key with a valid
// non-default value.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/settings/pc_settings.h"
#include "runtime/settings/settings_catalog.h"
#include "runtime/settings/settings_text.h"
#include "tests/support/scratch_dir.h"

namespace qel::testing {

using ScratchDir = qel::test::ScratchDir;

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A valid value other than the default for one setting, as --set takes it.
inline std::string other_value(const SettingInfo& setting, const PcSettings& defaults) {
    const std::string now = setting_file_text(defaults, setting, 1);
    for (const std::string& word : setting.words)
        if (word != now) return word;
    switch (setting.form) {
    case SettingForm::address: return "10.0.0.255";
    case SettingForm::key_binding: return now == "F7" ? "F8" : "F7";
    case SettingForm::device: return "pad-2";
    case SettingForm::free_text: return "Custom Value";
    default: break;
    }
    const SettingMember& m = setting.member;
    if (std::holds_alternative<bool PcSettings::*>(m) || std::holds_alternative<PlayerFlags PcSettings::*>(m))
        return now == "1" ? "0" : "1";
    const bool real = std::holds_alternative<float PcSettings::*>(m) || std::holds_alternative<PlayerReals PcSettings::*>(m);
    auto text = [real](double v) { return real ? settings_float_text(float(v)) : std::to_string(std::int64_t(v)); };
    const std::string top = text(setting.range.maximum);
    return top != now ? top : text(setting.range.minimum);
}

// Every key the settings file carries, each with a valid value that differs
// from the default.
inline std::vector<std::pair<std::string, std::string>> every_key_changed() {
    std::vector<std::pair<std::string, std::string>> keys{
        {"width", "1280"},          {"height", "720"},          {"window_mode", "borderless"},
        {"aspect_mode", "stretch"}, {"joystick_mode", "49way"}, {"vsync", "0"},
        {"render_cap", "144"},      {"volume", "0.25"},         {"ui_scale", "1.5"},
        {"integer_scaling", "1"},   {"scaling_filter", "sharp"}, {"anti_aliasing", "fxaa"},
        {"anisotropy", "8"},        {"render_workers", "3"},    {"fullscreen_refresh", "120"},
        {"gamma", "2.2"},           {"sharpness", "0.5"},       {"scanline_strength", "0.4"},
        {"show_performance", "1"},  {"pause_unfocused", "1"},   {"skip_boot", "0"},
        {"key_test", "F3"},         {"pad_test", "misc1"},      {"key_service", "F4"},
        {"pad_service", "misc2"},   {"key_tilt", "T"},          {"pad_tilt", "misc3"},
    };
    const PcSettings d;
    const std::size_t listed = keys.size();
    for (const SettingInfo& f : setting_descriptors()) {
        if (std::holds_alternative<std::monostate>(f.member) || f.per_player()) continue;
        bool named = false;
        for (std::size_t i = 0; i < listed; ++i) named = named || keys[i].first == f.key;
        if (named) continue;
        if (auto text = std::get_if<std::string PcSettings::*>(&f.member)) {
            // Free text, except where a rule asks for a form (an IPv4 address).
            std::string value = f.form == SettingForm::address ? "10.0.0.255" : "Custom Value";
            for (const std::string& v : f.words)
                if (v != d.**text) {
                    value = v;
                    break;
                }
            keys.emplace_back(f.key, value);
        } else if (auto flag = std::get_if<bool PcSettings::*>(&f.member)) {
            keys.emplace_back(f.key, d.**flag ? "0" : "1");
        } else if (auto count = std::get_if<std::uint32_t PcSettings::*>(&f.member)) {
            const auto lo = std::uint32_t(f.range.minimum), hi = std::uint32_t(f.range.maximum);
            keys.emplace_back(f.key, std::to_string(d.**count != hi ? hi : lo));
        } else if (auto real = std::get_if<float PcSettings::*>(&f.member)) {
            float v = float(f.range.minimum + f.range.maximum) / 2;
            if (v == d.**real) v = float(f.range.minimum);
            std::ostringstream s;
            s << v;
            keys.emplace_back(f.key, s.str());
        }
    }
    // One key plays one action of one player: every binding its own key
    // (none of the operator keys above among them).
    // A key that is its binding's default is passed over, so each value
    // differs from the default.
    static const char* const kKeys[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                        "N", "O", "P", "Q", "R", "S", "U", "V", "W", "X", "Y", "Z", "0",
                                        "1", "2", "3", "4", "5", "6", "7", "8", "9", "F5", "F6", "F7",
                                        "F8", "F9", "F10", "F11", "F12", "Home", "End", "Insert", "Delete",
                                        "PageUp", "PageDown", "Keypad 0", "Keypad 1", "Keypad 2", "Keypad 3"};
    // One button of a player's controller plays one of that player's
    // actions: each action a button of its own, none a default's or a
    // cabinet switch's (misc1 to misc3 above).
    static const char* const kButtons[PcSettings::kActionCount] = {
        "right_paddle1", "right_paddle2", "left_paddle1", "left_paddle2", "misc4",
        "misc5",         "misc6",         "touchpad",     "left_stick",   "right_stick"};
    std::size_t next_key = 0;
    const auto key_for = [&](std::size_t player, std::size_t action) {
        while (next_key < std::size(kKeys) && d.key_bindings[player][action] == kKeys[next_key]) ++next_key;
        return std::string(next_key < std::size(kKeys) ? kKeys[next_key++] : "");
    };
    for (int p = 1; p <= 4; ++p) {
        const std::string n = "p" + std::to_string(p) + "_";
        keys.emplace_back(n + "gamepad_device", "pad-" + std::to_string(p));
        keys.emplace_back(n + "analog_deadzone", "8000");
        keys.emplace_back(n + "axis_deadzone", "4000");
        keys.emplace_back(n + "hold_to_attack", "1");
        keys.emplace_back(n + "hold_to_attack_rate", "20");
        keys.emplace_back(n + "turbo_cues", "0");
        keys.emplace_back(n + "stick_sensitivity", "2.5");
        keys.emplace_back(n + "rumble", "0");
        for (std::size_t a = 0; a < PcSettings::kActionCount; ++a) {
            keys.emplace_back(n + actions[a], key_for(std::size_t(p - 1), a));
            keys.emplace_back(n + "pad_" + actions[a], kButtons[a]);
        }
    }
    keys.emplace_back("crt_param.Curvature_2", "0.25");
    return keys;
}

}  // namespace qel::testing
