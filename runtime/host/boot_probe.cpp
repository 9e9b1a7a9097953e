// Boot probe: start-up timing lines.
#include "runtime/host/boot_probe.h"

#include <cstdio>

namespace qel {

void BootProbe::mark(const char* name) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
        last_ = now;
        started_ = true;
    }
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
    std::printf("Timing: platform %s +%lld ms\n", name, ms);
    std::fflush(stdout);
    last_ = now;
}

}  // namespace qel
