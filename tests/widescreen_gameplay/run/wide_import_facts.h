// The release facts the widescreen import port holds the player's files to:
// a raw disk of the release's size (sparse, so the import's read of it is
// quick), whose game program is the release's size, as the widescreen run
// guest is padded to it; the board attaches a disk of that size only.
#pragma once

#include "runtime/import/release_facts.h"

namespace qel::wide_test {

inline ReleaseFacts wide_import_facts() {
    return release_facts();
}

}  // namespace qel::wide_test
