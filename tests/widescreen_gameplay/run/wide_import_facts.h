// The release facts the widescreen import port holds the player's files to:
// a small raw disk (as the import tests use) whose game program is large
// enough for the widescreen run guest padded to it.
#pragma once

#include "runtime/import/release_facts.h"

namespace qel::wide_test {

inline ReleaseFacts wide_import_facts() {
    ReleaseFacts f = release_facts();
    f.raw_disk_size = 4u << 20;
    f.game_program_size = 512u << 10;
    return f;
}

}  // namespace qel::wide_test
