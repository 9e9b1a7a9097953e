// The IDE controller's diagnostic switches, read in one place from the
// start copy of the environment when a controller is made.
#pragma once

namespace qel {

struct IdeSwitches {
    bool no_map = false;           // QEL_IDE_NO_MAP not empty nor beginning with '0': the image is read, not mapped
    bool identity_report = false;  // QEL_OVERLAY_IDENTITY_REPORT set: the disk's identity figures on standard error
};

IdeSwitches read_ide_switches();

}  // namespace qel
