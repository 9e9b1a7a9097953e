// Final play saves at shutdown: the last write of the disk overlay and the
// CMOS image after the run thread has ended, and the keeper of report
// failures that lets those saves be written even when a report fails first.
#pragma once

#include <iosfwd>
#include <string>

namespace qel {

class Machine;
class PlaySaves;

// Writes the final saves on the main thread, once, after the run thread has
// ended (the machine must not be executing). With play saves on it first
// prints "Play saves: <n> periodic writes during the session; writing final
// state". While a party holds this PC's saves it prints "Play saves: a party
// ran last; this PC's save files are kept as they were" and writes nothing.
// Otherwise it writes `disk_overlay` and then `save_nvram` (the run's
// --disk-overlay and --save-nvram; empty: not written), each through the
// machine's durable writers, with one "Saved ..." line each. Both are tried
// even when the first fails; the failures are then thrown together as one
// std::runtime_error.
void write_final_play_saves(Machine& machine, const PlaySaves& saves, const std::string& disk_overlay,
                            const std::string& save_nvram, std::ostream& out);

}  // namespace qel
