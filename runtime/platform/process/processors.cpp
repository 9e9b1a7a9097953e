// The usable processors from the thread's affinity mask; the idle ones from
// the runnable count of /proc/loadavg ("running/total", its fourth field).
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

unsigned idle_processors() {
#if defined(__linux__)
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    // Past the three load figures to "running/total".
    const char* at = text;
    for (int field = 0; field < 3; ++field) {
        at = std::strchr(at, ' ');
        if (!at) return 0;
        ++at;
    }
    long running = 0;
    for (; *at >= '0' && *at <= '9'; ++at) running = running * 10 + (*at - '0');
    if (*at != '/' || running < 1) return 0;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > running ? static_cast<unsigned>(online - running) : 0;
#else
    return 0;
#endif
}

}  // namespace qel
