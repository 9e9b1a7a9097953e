// The menu's diagnostics for automated checks, all off while their
// environment variable is unset: the rows log (QEL_MENU_ROWS_LOG: one line
// per row key and tab, "!duplicate" when a row is drawn twice in a frame),
// the navigation log (QEL_UI_NAV_LOG: 'D' a usable row's control was drawn,
// 'V' a row was focused with the navigation cursor shown), and the walk
// (QEL_UI_NAV_WALK=1: a virtual controller presses D-pad down through every
// tab until the focus stops moving, then prints "Nav walk: done"). Pages
// outside the menu register into the walk's page list.
#pragma once

#include <string>

namespace qel::pc_menu {

// The tab the logs name; the frame sets it at the start of every frame.
void set_log_tab(int tab);
void nav_log(char kind, const std::string& label);
void log_row(const char* key, const char* label, bool enabled);

}  // namespace qel::pc_menu
