// The HD texture packs' switches the interface's pictures follow (the
// theme's HUD font and logo, the title's class faces, the hall's portraits):
// those of the settings in force, which the platform hands over at its start
// and at each Apply. Main thread; work the interface runs on another thread
// is handed the switches it was asked with.
#pragma once

#include "runtime/platform/options/pack_switches.h"

namespace qel::menu_theme {

PackSwitches interface_pack_switches();
void set_interface_pack_switches(const PackSwitches& switches);

}  // namespace qel::menu_theme
