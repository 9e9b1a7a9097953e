// PC settings record: defaults of the bindings, equality and the enhancement
// mask.
#include "runtime/settings/pc_settings.h"

#include "runtime/settings/bridge/setting_word_reader.h"
#include "runtime/settings/settings_catalog.h"
#include "runtime/settings/settings_text.h"

namespace qel {

// Supplies the parts of the settings record that need more than a member default: the binding
// tables, access to the operator switches by index, equality, and values derived for other
// components. Bindings, action names and operator names are tied together only by their order, so
// a change to one list must be made in its partners. Equality walks the setting descriptors first
// and then compares by hand the members listed after them.
std::array<std::array<std::string, PcSettings::kActionCount>, PcSettings::kPlayers>
PcSettings::default_key_bindings() {
    // The columns follow the order of actions: index 4 is attack, "J" for the first player, and
    // index 9 is health, "H". The empty braces give players three and four ten empty strings each.
    return {{
        {"W", "S", "A", "D", "J", "K", "L", "Return", "5", "H"},
        {"Up", "Down", "Left", "Right", "Keypad 1", "Keypad 2", "Keypad 3", "Keypad Enter", "6", "Keypad 4"},
        {},
        {},
    }};
}

std::array<std::array<std::string, PcSettings::kActionCount>, PcSettings::kPlayers>
PcSettings::default_pad_bindings() {
    // Same column order as the keyboard table, so "start" comes before "back" because start
    // precedes coin. The words are tokens from gamepad_button_bindings.
    const std::array<std::string, kActionCount> pad{"dpad_up", "dpad_down", "dpad_left", "dpad_right", "south",
                                                     "east",    "west",      "start",     "back",       "north"};
    return {{pad, pad, pad, pad}};
}

const std::array<const char*, PcSettings::kActionCount> actions{"up",     "down",  "left",  "right", "attack",
                                                                 "magic",  "turbo", "start", "coin",  "health"};

const std::array<const char*, 3> operator_names{"test", "service", "tilt"};

namespace {

// Both pointer tables follow operator_names: test, service, tilt.
std::string PcSettings::*const kOperatorKeys[3] = {&PcSettings::key_test, &PcSettings::key_service,
                                                   &PcSettings::key_tilt};
std::string PcSettings::*const kOperatorPads[3] = {&PcSettings::pad_test, &PcSettings::pad_service,
                                                   &PcSettings::pad_tilt};

}  // namespace

// The index is not checked in these four accessors and must be 0 to 2.
std::string& operator_key(PcSettings& s, std::size_t index) { return s.*kOperatorKeys[index]; }
const std::string& operator_key(const PcSettings& s, std::size_t index) { return s.*kOperatorKeys[index]; }
std::string& operator_pad(PcSettings& s, std::size_t index) { return s.*kOperatorPads[index]; }
const std::string& operator_pad(const PcSettings& s, std::size_t index) { return s.*kOperatorPads[index]; }

bool PcSettings::operator==(const PcSettings& o) const {
    for (const SettingInfo& setting : setting_descriptors())
        if (!setting_equal(*this, o, setting)) return false;
    if (key_bindings != o.key_bindings || pad_bindings != o.pad_bindings) return false;
    if (pad_test != o.pad_test || pad_service != o.pad_service || pad_tilt != o.pad_tilt) return false;

    // The kept lists compare position by position, so the same lines in another order make the
    // records unequal.
    if (unknown_lines.size() != o.unknown_lines.size()) return false;
    for (std::size_t i = 0; i < unknown_lines.size(); ++i)
        if (unknown_lines[i].key != o.unknown_lines[i].key || unknown_lines[i].value != o.unknown_lines[i].value)
            return false;
    if (unread_lines.size() != o.unread_lines.size()) return false;
    for (std::size_t i = 0; i < unread_lines.size(); ++i)
        if (unread_lines[i].text != o.unread_lines[i].text || unread_lines[i].reason != o.unread_lines[i].reason)
            return false;
    if (crt_params.size() != o.crt_params.size()) return false;
    for (std::size_t i = 0; i < crt_params.size(); ++i)
        if (crt_params[i].name != o.crt_params[i].name || !(crt_params[i].value == o.crt_params[i].value))
            return false;
    return true;
}

// Combines the switches that are "on": level 1 turns on damage_reactions, projectile_feedback,
// keep_hero_weapon and summoning_effects, giving 1 + 128 + 256 + 512 = 897.
std::uint32_t PcSettings::enhancement_mask() const {
    struct Bit {
        const char* key;
        std::string PcSettings::*member;
        std::uint32_t value;
    };
    // Each value is one distinct bit, given explicitly, so the order of rows is free. Bits 4 and
    // 64 belong to no row.
    static constexpr Bit kBits[] = {
        {"damage_reactions", &PcSettings::damage_reactions, 1u},
        {"death_spectacle", &PcSettings::death_spectacle, 2u},
        {"realm_atmosphere", &PcSettings::realm_atmosphere, 8u},
        {"battle_marks", &PcSettings::battle_marks, 16u},
        {"ground_mist", &PcSettings::ground_mist, 32u},
        {"projectile_feedback", &PcSettings::projectile_feedback, 128u},
        {"keep_hero_weapon", &PcSettings::keep_hero_weapon, 256u},
        {"summoning_effects", &PcSettings::summoning_effects, 512u},
        {"dismemberment", &PcSettings::dismemberment, 1024u},
    };
    std::uint32_t mask = 0;
    for (const Bit& b : kBits)
        if (setting_switch_named(b.key, this->*b.member, "on", "off")) mask |= b.value;
    return mask;
}

}  // namespace qel

namespace qel {
std::string crt_params_list(const PcSettings& s) {
    std::string text;
    for (const CrtParam& p : s.crt_params) {
        // The separator goes in only once text exists, so none leads or trails.
        if (!text.empty()) text += ';';
        text += p.name + "=" + settings_float_text(p.value);
    }
    return text;
}
RasterOptions raster_options(const PcSettings& s) {
    // With anisotropy at 16 this gives 1 while scene_source is on and 16 when it is off.
    return {s.render_workers, s.scene_source ? 1u : s.anisotropy};
}

}  // namespace qel
