// Boot probe: start-up timing lines.
#include "runtime/host/boot_probe.h"

#include <cstdio>
#include <iostream>

namespace qel {

// Prints the time since the previous mark and restarts the interval; a probe that is off returns
// before it reads the clock or changes its state.
void BootProbe::mark(const char* name) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
        last_ = now;
        started_ = true;
    }
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
    std::cout << "Timing: platform " << name << " +" << ms << " ms\n" << std::flush;
    last_ = now;
}

}  // namespace qel
