// The settings menu's diagnostic switches, read in one place from the start
// copy of the environment, once in a run, and its in-process test seams (a
// test that starts the program gives the --test-menu-* options instead).
#pragma once

#include <optional>
#include <string>

namespace qel::pc_menu {

struct MenuSwitches {
    bool focus_page = false;             // QEL_MENU_FOCUS=page: the page, not the tab bar, takes the focus
    std::optional<int> page;             // QEL_MENU_PAGE: the page the menu opens on
    std::optional<int> tab;              // QEL_MENU_TAB: the tab the menu opens on
    std::optional<float> scroll;         // QEL_MENU_SCROLL: the page's pinned scroll, in layout pixels
    std::string help_key;                // QEL_MENU_HELP_KEY: the row whose help shows as if focused
    bool show_hidden = false;            // QEL_MENU_SHOW_HIDDEN set: stored-only rows shown, disabled
    std::string ui_gallery;              // QEL_UI_GALLERY: the gallery picture to draw
    std::string nav_log;                 // QEL_UI_NAV_LOG: the file of every row reached
    std::string rows_log;                // QEL_MENU_ROWS_LOG: the file of every row drawn
    bool nav_walk = false;               // QEL_UI_NAV_WALK beginning with 1: the menu walks itself
};

MenuSwitches read_menu_switches();

// The record, read on first use. Main thread only, as the menu is.
const MenuSwitches& menu_switches();

// The menu's test seams: set by a test that drives the menu in its own
// process, never read from the environment. Main thread only.
struct MenuTestHooks {
    std::string dialog;  // "rename" or "save": that profile dialog opens from the third frame on
    std::string scene;   // a binary PPM shown behind the menu as the game's picture
};
MenuTestHooks& menu_test_hooks();

}  // namespace qel::pc_menu
