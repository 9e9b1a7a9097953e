// The usable processors from the thread's affinity mask; the idle ones from
// the runnable count of /proc/loadavg ("running/total", its fourth field),
// read through a descriptor kept open.
#include "runtime/platform/process/processors.h"

#include <algorithm>
#include <cstring>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace qel {

unsigned usable_processors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned idle_processors_of(const char* loadavg_text, long online) {
    // Past the three load figures to "running/total".
    const char* at = loadavg_text;
    for (int field = 0; field < 3; ++field) {
        at = std::strchr(at, ' ');
        if (!at) return 0;
        ++at;
    }
    long running = 0;
    const char* digits = at;
    for (; *at >= '0' && *at <= '9' && running < 1000000; ++at) running = running * 10 + (*at - '0');
    if (at == digits || *at != '/' || running < 1) return 0;
    return online > running ? static_cast<unsigned>(online - running) : 0;
}

unsigned idle_processors() {
#if defined(__linux__)
    // Opening the file and asking for the online count each time took
    // about as long again as the read itself (some 10 us on a loaded
    // machine), before every large copy; processors seldom come and go.
    static const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    static const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = 0;
    return idle_processors_of(text, online);
#else
    return 0;
#endif
}

}  // namespace qel
