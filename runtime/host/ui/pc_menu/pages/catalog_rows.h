// Rows generated from the settings catalog: each catalog setting of a tab
// gets a uniform row whose control follows the setting's values: a switch
// for 0 and 1, a dropdown for a list of words, a slider or number field for
// a range, a text field otherwise.
#pragma once

#include <string>
#include <vector>

#include "runtime/settings/settings_catalog.h"

namespace qel::pc_menu {

struct RowKind {
    enum Kind { toggle, choice, integer, real, text, binding, list } kind = text;
    std::vector<std::string> values;  // choice: the stored words
    double low = 0, high = 0;         // integer and real
};

// How the row of a catalog setting edits it.
RowKind row_kind(const SettingInfo& row);

// The accessibility keys the General tab draws in its own section.
bool accessibility_key(const std::string& key);

}  // namespace qel::pc_menu
