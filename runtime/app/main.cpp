// qel_port: plays Tolvane Ashkeep from the user's own game files.
#include <cstdlib>

#include "runtime/app/exit_watchdog.h"
#include "runtime/app/whole_program.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/process/end_signals.h"

int main(int argc, char** argv) {
    // A crash still moves the saves it had written whole into place.
    qel::complete_whole_saves_at_crashes();
    // A closed terminal ends the run as SIGTERM does, with its saves; a
    // reader that went away fails the write instead of ending the process.
    qel::take_outside_end_signals();
    // The run owns the settings and the renderer record; the program's parts
    // above its start-up are made here and handed to it, and stay until the
    // process ends.
    qel::WholeProgram program;
    const int result = qel::qel_main(argc, argv, program.parts());
    // The exit-time clean-up (atexit handlers, static destructors, stdio
    // flushing) runs under the watchdog, so a handler that never returns
    // still ends the process with the run's own code.
    qel::arm_exit_deadline(result, 10000, "the final clean-up");
    std::exit(result);
}
