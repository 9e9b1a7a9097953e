// The program's own diagnostic switches from the start copy of the
// environment.
#include "runtime/app/start/app_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel {

AppSwitches read_app_switches() {
    AppSwitches s;
    s.menu_capture = start_text("QEL_MENU_CAPTURE");
    s.import_no_autodetect = start_value("QEL_IMPORT_NO_AUTODETECT") != nullptr;
    return s;
}

}  // namespace qel
