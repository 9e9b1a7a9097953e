// Runs the program (or a fixture build of it) as a child process for the
// application tests: a small fixed environment, a working folder, and the
// child's standard output and error captured through files.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/text_file.h"
#include "tests/support/eventually.h"

namespace qel::testing {

// An `extra` value that removes the variable from the child's environment.
inline const std::string kUnset = "\x01unset";

struct ChildResult {
    int code = -1;
    std::string out;
    std::string err;
    // Which bound of RunBound made finish_child end the child; empty when
    // the child ended by itself.
    std::string ended_by;
};

// A child started by start_child; finish_child waits for it and reads
// what it wrote.
struct StartedChild {
    pid_t pid = -1;
    std::filesystem::path out_file;
    std::filesystem::path err_file;
    std::string spawn_error;  // not empty: the child never started
    std::string command;      // the program and its arguments, for reports
};

// Starts `binary` with `args` in `cwd`; PATH, HOME, XDG_DATA_HOME and
// QEL_NO_MESSAGE_BOX are set (and QEL_GPU_ALLOW_CPU_DEVICE when `extra`
// names a DISPLAY and no SDL presenter), then `extra` is applied. The sanitizers'
// options of the test (their suppressions) pass on to the child, which is a
// sanitized build too, and so does the session bus address: without one,
// libdbus (SDL's start-up) forks to start a bus, and a sanitized child can
// hang in that fork. The test processes' shared Mesa shader cache passes on
// too, so a whole run reuses the CPU driver's compiles of the runs before it
// (the program keeps its folder per code setting under it). The output files
// lie beside `cwd` in its parent folder. With `own_group` the child leads a
// process group of its own, as a terminal's foreground job does, so that a
// signal to the group (Ctrl+C, a closed terminal) reaches it and its children.
inline StartedChild start_child(const std::string& binary, const std::vector<std::string>& args,
                                const std::filesystem::path& cwd,
                                const std::map<std::string, std::string>& extra = {}, bool own_group = false) {
    std::map<std::string, std::string> vars{{"PATH", "/usr/bin:/bin"},
                                            {"HOME", cwd.string()},
                                            {"XDG_DATA_HOME", (cwd / "xdg").string()},
                                            {"QEL_NO_MESSAGE_BOX", "1"}};
    for (const char* name :
         {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "DBUS_SESSION_BUS_ADDRESS", "MESA_SHADER_CACHE_DIR"})
        if (const char* value = std::getenv(name)) vars[name] = value;
    // A run with a display runs as on a player's machine with a graphics
    // card: the CPU device stands in for it (the Vulkan presenter refuses a
    // CPU device otherwise, and the SDL renderer would show the run). A run
    // of the SDL fallback keeps the machine without one.
    const auto presenter = extra.find("QEL_PRESENTER");
    if (extra.count("DISPLAY") != 0 && (presenter == extra.end() || presenter->second != "sdl"))
        vars["QEL_GPU_ALLOW_CPU_DEVICE"] = "1";
    for (const auto& [k, v] : extra) {
        if (v == kUnset)
            vars.erase(k);
        else
            vars[k] = v;
    }
    std::vector<std::string> env_text;
    for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{binary};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    StartedChild child;
    for (const std::string& word : argv_text) child.command += (child.command.empty() ? "" : " ") + word;
    child.out_file = cwd.parent_path() / (cwd.filename().string() + ".out");
    child.err_file = cwd.parent_path() / (cwd.filename().string() + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, child.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, child.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int spawned = posix_spawn(&child.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        child.pid = -1;
        child.spawn_error = std::string("spawn failed: ") + std::strerror(spawned);
    }
    return child;
}

inline std::string read_child_file(const std::filesystem::path& p) { return read_text(p); }

// Whether a started child still runs. Looks without reaping, so that
// finish_child still reads the exit code.
inline bool child_running(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

// The CPU time the child has used so far, all its threads and its own
// children's (a job that runs the program's work in children of its own)
// together, in seconds; -1 once it can no longer be read (the child ended).
inline double child_cpu_seconds(pid_t pid) {
    const std::optional<unsigned long long> ticks = test::process_tree_ticks(std::to_string(pid));
    return ticks ? double(*ticks) / double(sysconf(_SC_CLK_TCK)) : -1;
}

// The CPU seconds the child's threads named `name` have used, summed over
// every such thread seen so far (a thread's name passes to the threads it
// starts), keeping what a thread used once it ended.
class NamedThreadsCpu {
public:
    NamedThreadsCpu(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}

    double seconds() {
        const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
        std::error_code ec;
        for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
            std::ifstream comm(it->path() / "comm");
            std::string name;
            if (!std::getline(comm, name) || name != name_) continue;
            const std::string tid = it->path().filename().string();
            const std::optional<unsigned long long> ticks =
                test::process_ticks(std::to_string(pid_) + "/task/" + tid);
            if (ticks) seen_[tid] = std::max(seen_[tid], *ticks);
        }
        unsigned long long total = 0;
        for (const auto& [tid, ticks] : seen_) total += ticks;
        return double(total) / double(sysconf(_SC_CLK_TCK));
    }

private:
    pid_t pid_;
    std::string name_;
    std::map<std::string, unsigned long long> seen_;
};

// The child's CPU seconds spent while its threads named `name` did no work,
// counted from the first look: the bound of a wait for what those threads
// make. The game and the presenter keep working at the clock's pace while a
// loaded machine starves a build beside them, so a bound of the whole
// program's CPU time can run out before a slow build ends; a bound of the
// time the build stood still cannot.
class CpuWhileIdle {
public:
    CpuWhileIdle(pid_t pid, std::string name) : pid_(pid), threads_(pid, std::move(name)) {}

    double look() {
        const double program = child_cpu_seconds(pid_), work = threads_.seconds();
        if (looked_ && program >= 0 && work <= work_) idle_ += std::max(0.0, program - program_);
        if (program >= 0) program_ = program;
        work_ = work;
        looked_ = true;
        return idle_;
    }

private:
    pid_t pid_;
    NamedThreadsCpu threads_;
    bool looked_ = false;
    double program_ = 0, work_ = 0, idle_ = 0;
};

// The bound of a whole run of the program, which counts the program's own
// work (the CPU time of all its threads) rather than wall time, so that a
// loaded machine, which only stretches the run, does not end a correct run
// early. Two nets catch hangs: CPU time that stands still (the program
// waits for something that never comes), and a wall time far beyond any
// working run's.
// The clock is a seam: the tests of the bound step a clock of their own.
class RunBound {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    static constexpr double kCpuSeconds = 20 * 60;
    static constexpr auto kStill = std::chrono::minutes(5);
    static constexpr auto kWallNet = std::chrono::minutes(45);

    explicit RunBound(pid_t pid, Now now = Clock::now)
        : pid_(pid), now_(std::move(now)), start_(now_()), moved_(start_) {}

    // False once a bound is reached; why() then names it.
    bool within() {
        const Clock::time_point now = now_();
        const double cpu = child_cpu_seconds(pid_);
        if (cpu > cpu_ + 0.5) cpu_ = cpu, moved_ = now;
        if (cpu_ >= kCpuSeconds) why_ = "the program used its bound of CPU time";
        else if (now - moved_ >= kStill) why_ = "the program's CPU time stood still (a hang)";
        else if (now - start_ >= kWallNet) why_ = "the wall-time net passed (a hang)";
        return why_.empty();
    }
    // Which bound ended the run; empty while none did.
    const std::string& why() const { return why_; }

private:
    pid_t pid_;
    Now now_;
    Clock::time_point start_, moved_;
    double cpu_ = 0;
    std::string why_;
};

// Waits for `done` (looked at every 20 ms) while the child runs within
// `bound`; as a net for a step that never comes, also for at most
// `cpu_seconds` of the child's CPU time from the call on. False when the
// child ended or a bound came first and `done` still answers false. A wait
// bounded so counts the program's progress, not the machine's load.
inline bool until_child(pid_t pid, RunBound& bound, const std::function<bool()>& done, double cpu_seconds = 30) {
    const double start = child_cpu_seconds(pid);
    while (!done()) {
        if (!child_running(pid) || !bound.within() || child_cpu_seconds(pid) > start + cpu_seconds) return done();
        ::usleep(20 * 1000);
    }
    return true;
}

// Waits for the child to end, within `bound`: a child that reaches it is
// killed, and the result (and the test's error output) says which child it
// was and which bound ended it. Its exit code (128 + signal when a signal
// ended it) and its output.
inline ChildResult finish_child(StartedChild& child, RunBound& bound) {
    ChildResult r;
    if (child.pid <= 0) {
        r.err = child.spawn_error;
        return r;
    }
    // The process descriptor becomes readable when the child ends, so that
    // the wait wakes at once rather than at the next look.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
    while (true) {
        if (!child_running(child.pid)) break;
        if (!bound.within()) {
            r.ended_by = bound.why();
            ::kill(child.pid, SIGKILL);
            std::fprintf(stderr, "finish_child: killed the child %s: %s\n", child.command.c_str(), r.ended_by.c_str());
            break;
        }
        if (pidfd >= 0) {
            pollfd ready{pidfd, POLLIN, 0};
            ::poll(&ready, 1, 200);
        } else {
            ::usleep(20 * 1000);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_child_file(child.out_file);
    r.err = read_child_file(child.err_file);
    if (!r.ended_by.empty()) r.err += "\nfinish_child: killed the child " + child.command + ": " + r.ended_by + "\n";
    return r;
}

// finish_child within the usual bound of a whole run.
inline ChildResult finish_child(StartedChild& child) {
    RunBound bound(child.pid);
    return finish_child(child, bound);
}

// Runs `binary` as start_child does and waits for it.
inline ChildResult run_child(const std::string& binary, const std::vector<std::string>& args,
                             const std::filesystem::path& cwd, const std::map<std::string, std::string>& extra = {}) {
    StartedChild child = start_child(binary, args, cwd, extra);
    return finish_child(child);
}

}  // namespace qel::testing
