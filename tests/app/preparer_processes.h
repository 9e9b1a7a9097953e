// The background preparers of whole runs as a test sees them from outside:
// the pending mark that names a preparer, the /proc entries of its process,
// and waits for a process that is a child of the test's child.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/session/fast_boot/background_preparers.h"
#include "tests/support/eventually.h"

namespace qel::testing {

struct PreparerMark {
    std::string key;
    long long pid = 0;
};

// The pending mark beside `cache`: its key and process id (0 without one).
inline PreparerMark read_preparer_mark(const std::filesystem::path& cache) {
    PreparerMark m;
    std::ifstream in(castle_pending_path(cache), std::ios::binary);
    in >> m.key >> m.pid;
    return m;
}

// A /proc file of `pid` split at its NUL bytes; empty once the process is gone.
inline std::vector<std::string> proc_entries(long long pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::vector<std::string> entries;
    for (std::string e; std::getline(in, e, '\0');) entries.push_back(e);
    return entries;
}

// Waits for a process that is not our child to end, bounded by the work of
// the test's process tree (the process is a child of the test's child), not
// by wall time. False when the bound came first.
inline bool wait_for_process_end(long long pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const bool ended = test::eventually([&] { return ::poll(&p, 1, 100) > 0; }, std::chrono::milliseconds(0));
    ::close(fd);
    return ended;
}

inline bool process_running(long long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

// The parent process of `pid` (0 when it is gone).
inline long long parent_of(long long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("PPid:", 0) == 0) return std::stoll(line.substr(5));
    return 0;
}

// Process `pid` runs and is a copy of `binary` (not another process that
// took the id since).
inline bool running_copy(long long pid, const std::string& binary) {
    const std::vector<std::string> args = proc_entries(pid, "cmdline");
    return process_running(pid) && !args.empty() && args[0] == binary;
}

}  // namespace qel::testing
