// Stand-in background preparer for the preparer tests.
//   preparer_child <report> exit <code>         write the report, exit with <code>
//   preparer_child <report> sleep               write the report, sleep until killed
//   preparer_child <report> hold <cache> <gate> write the report, wait for the gate
//                                               file, clear the cache's pending mark
// The report holds one "arg:" line per argument and one "env:" line per
// environment entry, and is moved into place whole.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/session/fast_boot/background_preparers.h"
#include "tests/support/eventually.h"

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) return 100;
    const std::string report = argv[1];
    {
        std::ofstream out(report + ".part", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < argc; ++i) out << "arg:" << argv[i] << "\n";
        for (char** e = environ; *e; ++e) out << "env:" << *e << "\n";
    }
    std::filesystem::rename(report + ".part", report);

    const std::string mode = argv[2];
    if (mode == "exit" && argc > 3) return std::atoi(argv[3]);
    if (mode == "sleep") {
        for (;;) ::pause();
    }
    if (mode == "hold" && argc > 4) {
        // Held until the test lets go; a child whose test is gone gives up.
        const pid_t test = ::getppid();
        while (!std::filesystem::exists(argv[4])) {
            if (::getppid() != test) return 102;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        qel::castle_pending_clear(argv[3]);
        return 0;
    }
    return 101;
}
