// The menu's diagnostics for automated checks, all off while their
// environment variable is unset: the rows log (QEL_MENU_ROWS_LOG: one line
// per row key and tab, "!duplicate" when a row is drawn twice in a frame),
// the navigation log (QEL_UI_NAV_LOG: 'D' a usable row's control was drawn,
// 'V' a row was focused with the navigation cursor shown, each only the
// first time; 'F' the shown focus moved to a row, every time), and the
// navigation walk (QEL_UI_NAV_WALK=1): a virtual controller presses D-pad
// down through every tab of the menu until the focus stops moving; it names
// each usable row the focus never reached and prints "Nav walk: done".
#pragma once

#include <functional>
#include <string>

namespace qel::pc_menu {

// The tab the logs name; the frame sets it at the start of every frame.
void set_log_tab(int tab);
void nav_log(char kind, const std::string& label);
void log_row(const char* key, const char* label, bool enabled);

// The walk's controller: presses (down) or releases an SDL gamepad button.
using WalkButton = std::function<void(int button, bool down)>;
// How the walk attaches its controller; the platform installs it (this
// layer has no controllers of its own). An empty result: none attached.
void set_walk_controller(std::function<WalkButton()> attach);

// Whether QEL_UI_NAV_WALK asks for the walk (read once).
bool walk_enabled();
// One frame of the walk. `page` names the menu tab shown, `focused` is its
// focused row's label (empty for none), `menu_tab` the menu's tab.
void walk_frame(const std::string& page, const std::string& focused, int menu_tab);
// The walk printed its end line.
bool walk_finished();

}  // namespace qel::pc_menu
