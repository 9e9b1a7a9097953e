// The CPU options a play run's slices take (`--play`, whatever its other
// options): a checkpoint a test makes for a play run to restore is saved
// under them, as a run's own checkpoints are, or the run refuses it.
#pragma once

#include "runtime/app/run/start/slice_options.h"
#include "runtime/app/start/command_line.h"

namespace qel::testing {

inline RunOptions play_run_options() {
    CommandLineOptions options = default_options(true, false, "");
    apply_play_defaults(options, "");
    return slice_options_from(options);
}

}  // namespace qel::testing
