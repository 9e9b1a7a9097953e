// qel_port: plays Tolvane Ashkeep from the user's own game files.
#include <cstdlib>

#include "runtime/app/app_main.h"
#include "runtime/app/exit_watchdog.h"

int main(int argc, char** argv) {
    const int result = qel::qel_main(argc, argv);
    // The exit-time clean-up (atexit handlers, static destructors, stdio
    // flushing) runs under the watchdog, so a handler that never returns
    // still ends the process with the run's own code.
    qel::arm_exit_deadline(result, 10000, "the final clean-up");
    std::exit(result);
}
