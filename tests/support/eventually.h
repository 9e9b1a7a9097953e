// Waiting in a test for what another thread or process must do sooner or
// later. The bound counts work, not wall time: the CPU time this test
// process (all its threads, a CPU graphics driver's among them) and its
// running child processes use while the test waits. A loaded machine only
// stretches such a wait; it never ends a correct one early. A net catches a
// hang: CPU time that stands still for minutes. No test reads how long a
// wait took; time-dependent behaviour is tested on an injected clock.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace qel::test {

// Generous: a test process with a CPU graphics driver may use several cores.
inline constexpr double kEventualCpuSeconds = 600;
inline constexpr std::chrono::minutes kEventualStill{5};

namespace detail {

}  // namespace detail

// utime + stime of a process from /proc/<pid>/stat, in clock ticks, and
// with `reaped` also cutime + cstime (its children that ended and were
// waited for); nothing when it cannot be read (the process ended).
inline std::optional<unsigned long long> process_ticks(const std::string& pid, bool reaped = false) {
    // One line; the stream's read turns a read error (the process ending
    // meanwhile: "No such process") into its failbit, where an iterator over
    // the buffer would throw it.
    std::ifstream in("/proc/" + pid + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The fields after the program's name, which may hold spaces and ends at
    // the last ')': utime is the 14th field and stime the 15th.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    unsigned long long ticks = 0;
    const int last = reaped ? 17 : 15;
    for (int n = 3; n <= last && fields >> field; ++n)
        if (n >= 14) ticks += std::stoull(field);
    if (!fields) return std::nullopt;
    return ticks;
}

namespace detail {

// The CPU ticks of the running children of `pid` and of theirs, to a small
// depth (a test's child may start a helper of its own), each with its own
// children that ended: a child's CPU time moves into its parent's figure
// when it is waited for, so the sum does not drop when one ends.
inline unsigned long long children_ticks(const std::string& pid, int depth) {
    if (depth == 0) return 0;
    unsigned long long ticks = 0;
    const std::string tasks = "/proc/" + pid + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return 0;
    while (const dirent* task = ::readdir(dir)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream children(tasks + "/" + task->d_name + "/children");
        std::string child;
        while (children >> child) ticks += process_ticks(child, true).value_or(0) + children_ticks(child, depth - 1);
    }
    ::closedir(dir);
    return ticks;
}

}  // namespace detail

// The CPU ticks of a process and of its children, running or ended and
// waited for, to a small depth; nothing when the process cannot be read.
inline std::optional<unsigned long long> process_tree_ticks(const std::string& pid) {
    const std::optional<unsigned long long> own = process_ticks(pid, true);
    if (!own) return std::nullopt;
    return *own + detail::children_ticks(pid, 3);
}

// The CPU seconds this process and its children (running, or ended and
// waited for) have used.
inline double process_tree_cpu_seconds() {
    timespec own{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    rusage reaped{};
    ::getrusage(RUSAGE_CHILDREN, &reaped);
    const double ticks = double(detail::children_ticks(std::to_string(::getpid()), 3));
    return double(own.tv_sec) + double(own.tv_nsec) * 1e-9 + double(reaped.ru_utime.tv_sec) +
           double(reaped.ru_stime.tv_sec) + double(reaped.ru_utime.tv_usec + reaped.ru_stime.tv_usec) * 1e-6 +
           ticks / double(::sysconf(_SC_CLK_TCK));
}

// A wait's bound, for waits that look now and then in loops of their own:
// `cpu_seconds` of the process tree's CPU time from its making, and the net
// for a hang (that CPU time standing still for kEventualStill). within()
// reads the CPU time at most ten times a second, however often it is asked.
class WorkBound {
public:
    explicit WorkBound(double cpu_seconds = kEventualCpuSeconds)
        : cpu_seconds_(cpu_seconds), start_(process_tree_cpu_seconds()), seen_(start_),
          moved_(std::chrono::steady_clock::now()), looked_(moved_) {}

    // False once a bound is reached; why() then names it.
    bool within() {
        if (!why_.empty()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - looked_ < std::chrono::milliseconds(100)) return true;
        looked_ = now;
        const double cpu = process_tree_cpu_seconds();
        if (cpu > seen_ + 0.5) seen_ = cpu, moved_ = now;
        if (cpu - start_ >= cpu_seconds_)
            why_ = std::to_string(int(cpu - start_)) + " s of CPU time passed (the bound of the wait)";
        else if (now - moved_ >= kEventualStill)
            why_ = "the CPU time stood still for minutes (a hang)";
        return why_.empty();
    }
    const std::string& why() const { return why_; }

private:
    double cpu_seconds_, start_, seen_;
    std::chrono::steady_clock::time_point moved_, looked_;
    std::string why_;
};

// Calls `done` every `poll` until it answers true; false when it still
// answers false once the process tree used `cpu_seconds` of CPU time from
// the call on, or when that CPU time stood still for kEventualStill (a
// hang). Giving up says which bound ended the wait.
template <typename Done>
bool eventually(Done&& done, std::chrono::milliseconds poll = std::chrono::milliseconds(2),
                double cpu_seconds = kEventualCpuSeconds) {
    WorkBound bound(cpu_seconds);
    while (!done()) {
        if (!bound.within()) {
            const bool last = done();
            if (!last) std::fprintf(stderr, "eventually: gave up: %s\n", bound.why().c_str());
            return last;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// Waits for a GPU fence to reach `value`, bounded as `eventually` is, and
// gives the device's last answer: ready, device_lost, or timeout when the
// bound passed first.
template <typename Device, typename Fence>
auto wait_for_fence(Device& device, Fence fence, std::uint64_t value) {
    auto result = device.wait(fence, value, 0);
    eventually(
        [&] {
            result = device.wait(fence, value, 50);
            return result != decltype(result)::timeout;
        },
        std::chrono::milliseconds(0));
    return result;
}

// The wait of a read-back: a fence that is not reached ends the test with
// an exception that says what was read and what the device answered, so a
// starved or lost device never hands on a picture of zeros.
template <typename Device, typename Fence>
void require_fence(Device& device, Fence fence, std::uint64_t value, const char* what) {
    const auto result = wait_for_fence(device, fence, value);
    if (result == decltype(result)::ready) return;
    throw std::runtime_error(std::string("the GPU never finished ") + what +
                             (result == decltype(result)::timeout ? " (the wait's bound of CPU time passed)"
                                                                  : " (the device was lost)"));
}

}  // namespace qel::test
