// The IDE controller's diagnostic switches from the start copy of the environment.
#include "runtime/board/ide/ide_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel {

IdeSwitches read_ide_switches() {
    IdeSwitches s;
    const char* no_map = start_value("QEL_IDE_NO_MAP");
    s.no_map = no_map != nullptr && no_map[0] != '\0' && no_map[0] != '0';
    s.identity_report = start_value("QEL_OVERLAY_IDENTITY_REPORT") != nullptr;
    return s;
}

}  // namespace qel
