// The settings the menu tracks one by one: their keys in a fixed order, each
// with its field of the settings record. Apply & save names the changed
// ones that wait for the next start in this order, the rows render their
// values as text from it, and the row reset copies a field's default with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"

namespace qel::pc_menu {

struct MenuField {
    enum Kind { flag, real, count, text };

    const char* key;
    Kind kind;
    bool PcSettings::*flag_member = nullptr;
    float PcSettings::*real_member = nullptr;
    std::uint32_t PcSettings::*count_member = nullptr;
    std::string PcSettings::*text_member = nullptr;

    // The field differs between the two records (a NaN always differs).
    bool differs(const PcSettings& a, const PcSettings& b) const;
    void copy(PcSettings& to, const PcSettings& from) const;
};

// The 116 settings-file keys, in the order the "Next start: " note lists them.
const std::vector<MenuField>& menu_fields();
// The entry of `key` (exact, case-sensitive), or null.
const MenuField* find_menu_field(const std::string& key);

// The player a per-player menu key addresses: `player` clamped to 0..3.
std::size_t menu_player(int player);

}  // namespace qel::pc_menu
