// The HD texture packs' switches the interface's pictures follow.
#include "runtime/host/ui/theme/interface_packs.h"

namespace qel::menu_theme {
namespace {

// process-wide: the pictures that follow it are the theme's, the title's and the hall's caches of the one interface the process draws; main thread only
PackSwitches g_switches;

}  // namespace

PackSwitches interface_pack_switches() { return g_switches; }
void set_interface_pack_switches(const PackSwitches& switches) { g_switches = switches; }

}  // namespace qel::menu_theme
