// Thread priority through the calling thread's own nice value (Linux keeps
// one per thread).
#include "runtime/platform/process/thread_priority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qel {

int set_thread_nice(int nice, bool relative) {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (relative) {
        errno = 0;
        const int now = ::getpriority(PRIO_PROCESS, tid);
        if (now == -1 && errno != 0) return errno;
        nice += now;
    }
    return ::setpriority(PRIO_PROCESS, tid, nice) == 0 ? 0 : errno;
}

}  // namespace qel
