// The CPU options every slice of a run takes, as its command line makes
// them. A checkpoint records the execution profile of the options it was
// saved under (the clock and its costs, exception dispatch) and a machine
// refuses one saved under another, so whatever restores a checkpoint of a
// run — the fast boot's castle and fly-overs, a replay's resume — gives the
// machine these options first.
#pragma once

#include "runtime/cpu/run_options.h"

namespace qel {

struct CommandLineOptions;

RunOptions slice_options_from(const CommandLineOptions& options);

}  // namespace qel
