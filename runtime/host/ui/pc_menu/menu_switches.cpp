// The settings menu's switches from the start copy of the environment.
#include "runtime/host/ui/pc_menu/menu_switches.h"

#include <cstdlib>

#include "runtime/platform/process/start_environment.h"

namespace qel::pc_menu {
namespace {

std::string text_of(const char* name) {
    const char* v = start_value(name);
    return v != nullptr ? v : "";
}

std::optional<int> int_of(const char* name) {
    const char* v = start_value(name);
    if (v == nullptr) return std::nullopt;
    return std::atoi(v);
}

}  // namespace

MenuSwitches read_menu_switches() {
    MenuSwitches s;
    s.focus_page = text_of("QEL_MENU_FOCUS") == "page";
    s.page = int_of("QEL_MENU_PAGE");
    s.tab = int_of("QEL_MENU_TAB");
    if (const char* v = start_value("QEL_MENU_SCROLL")) s.scroll = float(std::atof(v));
    s.help_key = text_of("QEL_MENU_HELP_KEY");
    s.show_hidden = start_value("QEL_MENU_SHOW_HIDDEN") != nullptr;
    s.ui_gallery = text_of("QEL_UI_GALLERY");
    s.nav_log = text_of("QEL_UI_NAV_LOG");
    s.rows_log = text_of("QEL_MENU_ROWS_LOG");
    s.nav_walk = text_of("QEL_UI_NAV_WALK").rfind("1", 0) == 0;
    // The detection switch (QEL_MENU_TEST_DETECT) is known and changes
    // nothing: a detection run needs the live preview, which the menu lacks.
    return s;
}

const MenuSwitches& menu_switches() {
    // process-wide: switches read once, from the start copy of the environment
    static StartRecord<MenuSwitches> record(&read_menu_switches);
    return record.get();
}

MenuTestHooks& menu_test_hooks() {
    // process-wide: a test's seam for the menu
    static MenuTestHooks hooks;
    return hooks;
}

}  // namespace qel::pc_menu
