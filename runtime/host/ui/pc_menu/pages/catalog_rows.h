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

// The word a choice row shows for a stored value of `key` (the anti-aliasing
// modes, the renderers and other tokens by their names; any other value
// with its first letter raised and "_" as a space).
std::string value_label(const std::string& key, const std::string& value);
// The label a catalog row shows: the catalog's, without internal names.
std::string row_label(const SettingInfo& row);
// The help text of a catalog row: its note without the program's internal
// names (environment variables), raw tokens given by their labels, as full
// sentences; "Values: " and the labels when the note says nothing else.
std::string row_help(const SettingInfo& row);

// A percent or decibel slider on a float; Left and Right step it by one.
bool unit_slider(const char* id, float& value, float low, float high, const char* format, float width);


}  // namespace qel::pc_menu
