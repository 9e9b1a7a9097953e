// The program's own diagnostic switches from the start copy of the
// environment.
#include "runtime/app/app_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel {

AppSwitches read_app_switches() {
    AppSwitches s;
    if (const char* v = start_value("QEL_MENU_CAPTURE")) s.menu_capture = v;
    s.import_no_autodetect = start_value("QEL_IMPORT_NO_AUTODETECT") != nullptr;
    return s;
}

}  // namespace qel
