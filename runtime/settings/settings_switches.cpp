// The settings' switches from the start copy of the environment.
#include "runtime/settings/settings_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel {

SettingsSwitches read_settings_switches() {
    SettingsSwitches s;
    s.menu_show_hidden = start_value("QEL_MENU_SHOW_HIDDEN") != nullptr;
    return s;
}

}  // namespace qel
