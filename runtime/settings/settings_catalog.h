// Settings catalog: one documented row per settings key (or key family) with
// its menu page, label, values, default, how it takes effect and a note; the
// Markdown listing of it is what --list-settings prints.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel {

enum class SettingStatus : std::uint32_t { live = 0, bridged = 1, stored_only = 2 };

struct SettingInfo {
    const char* key;
    const char* page;
    const char* label;
    const char* values;
    const char* default_value;
    SettingStatus status;
    const char* note;
};

const std::vector<SettingInfo>& setting_catalog();
// The row whose key is exactly `key` (pattern rows by their pattern), or null.
const SettingInfo* setting_info(const std::string& key);
// "live", "bridged", or "stored only" for every other value.
const char* setting_status_name(SettingStatus status);
// The whole catalog as a Markdown table, LF line ends; its last column says
// "row" for a setting the menu has a row for (`has_menu_row`, the menu's
// own answer) and "file only" for the others. A "|" in a cell is escaped.
std::string setting_catalog_markdown(const std::function<bool(const SettingInfo&)>& has_menu_row);

// Whether a menu shows the row: stored-only settings stay hidden unless
// QEL_MENU_SHOW_HIDDEN is set (to anything). The variable is read once.
bool setting_row_shown(const SettingInfo& row);
bool setting_row_shown(const SettingInfo& row, bool show_hidden);

// Settings whose note says they take effect at the next start.
bool setting_applies_at_next_start(const SettingInfo& row);

}  // namespace qel
