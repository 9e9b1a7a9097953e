// Background child processes of the program.
#include "runtime/session/fast_boot/background_children.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace qel {

// process-wide: the child processes the process started, waited for by the process
std::vector<pid_t> g_children;
std::mutex g_children_mutex;

namespace {

// A file descriptor that becomes readable when process `pid` ends (any
// process, not only a child); -1 with errno set when there is none. Called
// through syscall: this C library's header does not declare it for C++.
int open_process_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

std::uint32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    // A crashed child must not read as a success.
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 0;
}

void forget(pid_t pid) {
    g_children.erase(std::remove(g_children.begin(), g_children.end(), pid), g_children.end());
}

// Waits until `pid` has ended (without reaping it); false after the time.
bool wait_for_end(pid_t pid, std::uint32_t milliseconds) {
    const int fd = open_process_fd(pid);
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(std::min<std::uint32_t>(milliseconds, 0x7FFFFFFF)));
        } while (r < 0 && errno == EINTR);
        ::close(fd);
        return r > 0;
    }
    if (errno == ESRCH) return true;
    // No process file descriptors: poll the child's state.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (!background_child_running(pid)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

void background_children_add(pid_t child) {
    std::lock_guard<std::mutex> lock(g_children_mutex);
    g_children.push_back(child);
}

void background_children_stop() {
    std::lock_guard<std::mutex> lock(g_children_mutex);
    for (pid_t child : g_children) {
        // A process cannot be given another's exit code here; it is killed
        // and reaped so that no zombie outlives this process's run.
        if (::kill(child, SIGKILL) == 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
        }
    }
    g_children.clear();
}

std::optional<std::uint32_t> background_child_wait(pid_t pid, std::uint32_t milliseconds) {
    if (pid <= 0) return std::nullopt;
    if (!wait_for_end(pid, milliseconds)) return std::nullopt;
    // Reaped under the list's lock so that background_children_stop never
    // signals a process id that may have been reused.
    std::lock_guard<std::mutex> lock(g_children_mutex);
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    forget(pid);
    return r == pid ? exit_code_of(status) : 0u;
}

bool background_child_running(pid_t pid) {
    if (pid <= 0) return false;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

void background_child_terminate(pid_t pid) {
    if (pid <= 0) return;
    std::lock_guard<std::mutex> lock(g_children_mutex);
    // Only an unreaped child of ours is signalled: its id cannot have been
    // reused by another process.
    siginfo_t info{};
    const bool ours = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
    if (ours && ::kill(pid, SIGKILL) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    forget(pid);
}

void background_children_kill_now() noexcept {
    std::unique_lock<std::mutex> lock(g_children_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (const pid_t pid : g_children)
        if (pid > 0) ::kill(pid, SIGKILL);
}

}  // namespace qel
