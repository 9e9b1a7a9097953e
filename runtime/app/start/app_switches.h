// The program's own diagnostic switches (those of its start, menu run and
// import screen), read in one place from the start copy of the environment.
#pragma once

#include <optional>
#include <string>

namespace qel {

struct AppSwitches {
    std::optional<std::string> menu_capture;  // QEL_MENU_CAPTURE: with --menu-render-test, the menu's last picture (PPM)
    bool import_no_autodetect = false;        // QEL_IMPORT_NO_AUTODETECT set: the import screen searches for no files
};

AppSwitches read_app_switches();

}  // namespace qel
