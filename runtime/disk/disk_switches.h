// The disk images' diagnostic switches, read in one place from the start
// copy of the environment. Read at each attach, so a library test that sets
// a variable sees it at the next one.
#pragma once

namespace qel {

struct DiskSwitches {
    bool no_identity_cache = false;  // QEL_NO_DISK_IDENTITY_CACHE set: a large image's identity is read again each start
};

DiskSwitches read_disk_switches();

}  // namespace qel
