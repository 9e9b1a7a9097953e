// The network thread's sleep and priority on POSIX.
#include "runtime/net/service/network_pacing.h"

#include <cerrno>
#include <ctime>

#include <sys/resource.h>

namespace qel::net {

std::uint32_t pace_ms(bool idle, bool session) {
    if (idle) return kPaceIdleMs;
    return session ? kPaceSessionMs : kPaceRoomMs;
}

void pace_sleep(std::uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

bool raise_network_priority() {
    // A thread's nice value is its own on Linux; lowering it needs the
    // right to, which an ordinary user usually lacks.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, 0);
    if (current == -1 && errno != 0) return false;
    return ::setpriority(PRIO_PROCESS, 0, current - 2) == 0;
}

}  // namespace qel::net
