// Test helper: the board tests' name for the shared scratch folder.
#pragma once

#include "tests/support/scratch_dir.h"

namespace qel::test {

using TempDir = ScratchDir;

}  // namespace qel::test
