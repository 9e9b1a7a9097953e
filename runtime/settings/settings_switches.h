// The settings' switches, read in one place from the start copy of the
// environment, once, the first time the menu asks which rows it shows.
#pragma once

namespace qel {

struct SettingsSwitches {
    bool menu_show_hidden = false;  // QEL_MENU_SHOW_HIDDEN set: the menu shows the settings kept in the file only
};

SettingsSwitches read_settings_switches();

}  // namespace qel
