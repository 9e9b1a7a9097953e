// The disk images' diagnostic switches from the start copy of the
// environment.
#include "runtime/disk/disk_switches.h"

#include "runtime/platform/process/start_environment.h"

namespace qel {

DiskSwitches read_disk_switches() {
    DiskSwitches s;
    s.no_identity_cache = start_value("QEL_NO_DISK_IDENTITY_CACHE") != nullptr;
    return s;
}

}  // namespace qel
