// The release facts the widescreen import port holds the player's files to:
// a small raw disk (as the import tests use) whose game program is the
// release's size, as the widescreen run guest is padded to it.
#pragma once

#include "runtime/import/release_facts.h"

namespace qel::wide_test {

inline ReleaseFacts wide_import_facts() {
    ReleaseFacts f = release_facts();
    f.raw_disk_size = 8u << 20;
    return f;
}

}  // namespace qel::wide_test
