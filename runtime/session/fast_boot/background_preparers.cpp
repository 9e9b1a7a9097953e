// Background preparer processes: starting copies of the program with
// posix_spawn and an environment built for the child, and the ".pending"
// marks of running preparers.
#include "runtime/session/fast_boot/background_preparers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/session/fast_boot/background_children.h"

// process-wide: the C library's own environment table
extern char** environ;

namespace qel {
namespace {

namespace fs = std::filesystem;

// Longest program path accepted, as for the system's own path queries.
constexpr std::size_t kMaxProgramPath = 32767;
// Nice value of a child started below normal priority.
constexpr int kBelowNormalNice = 10;

// A file descriptor that becomes readable when process `pid` ends (any
// process, not only a child); -1 with errno set when there is none. Called
// through syscall: this C library's header does not declare it for C++.
int open_process_fd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The target of a /proc link; empty when it cannot be read or is too long.
std::string read_link(const std::string& link) {
    std::string buffer(kMaxProgramPath + 1, '\0');
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) > kMaxProgramPath) return {};
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::string own_program() { return read_link("/proc/self/exe"); }

// The path a running copy of `program` shows as its image; empty when unknown.
std::string image_path_of(const fs::path& program) {
    if (program.empty()) return own_program();
    std::error_code ec;
    const fs::path full = fs::weakly_canonical(program, ec);
    return ec ? std::string() : full.string();
}

// This process's arguments after the program name, as it was started.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    bool first = true;
    while (std::getline(in, arg, '\0')) {
        if (!first) args.push_back(arg);
        first = false;
    }
    return args;
}

struct Mark {
    std::string key;
    long long pid = 0;
};

// Longest pending mark taken: a cache key, a process id and line ends.
constexpr std::uint64_t kMarkBytes = 4096;

bool read_mark(const fs::path& cache, Mark& mark) {
    const fs::path path = castle_pending_path(cache);
    std::string refusal;
    const std::optional<std::string> text = read_found_text(path, kMarkBytes, refusal);
    if (!refusal.empty()) std::cerr << "Fast boot: " << refusal << "; it counts as no preparer running\n";
    if (!text) return false;
    std::istringstream in(*text);
    in >> mark.key >> mark.pid;
    return static_cast<bool>(in);
}

// Starts the child; errno-style result (0 on success) as posix_spawn gives it.
int start_child(const std::string& program, const std::vector<std::string>& argv,
                const std::vector<std::string>& envp, bool own_group, pid_t& pid, int output_fd = -1) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : envp) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    // No inherited descriptors: a pipe of ours (a launcher reading our
    // output) must not stay open in a preparer that outlives us.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The output is the file opened (and checked) before: the child never
    // opens the path itself.
    if (output_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    if (own_group) {
        // Its own process group, so that the terminal's interrupt of the game
        // does not reach a preparer (which the game ends itself at exit).
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    const int r = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

EnvironmentPairs with_pairs(EnvironmentPairs pairs, std::initializer_list<std::pair<const char*, const char*>> more) {
    for (const auto& [name, value] : more) pairs.emplace_back(name, value);
    return pairs;
}

// Waits for a process that need not be our child to end.
bool wait_for_process(int pidfd, pid_t pid, std::uint32_t milliseconds) {
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(std::min<std::uint32_t>(milliseconds, 0x7FFFFFFF)));
        } while (r < 0 && errno == EINTR);
        return r > 0;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (read_link("/proc/" + std::to_string(pid) + "/exe").empty()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

std::vector<std::string> current_environment() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    return entries;
}

std::vector<std::string> arguments_without_diagnostic_outputs(const std::vector<std::string>& arguments) {
    const std::vector<std::string>& options = diagnostic_output_options();
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const std::string option = word.substr(0, word.find('='));
        if (std::find(options.begin(), options.end(), option) == options.end()) {
            kept.push_back(word);
            continue;
        }
        if (option.size() == word.size()) ++i;  // the value is the next word
    }
    return kept;
}

std::vector<std::string> child_environment(const std::vector<std::string>& parent, const EnvironmentPairs& pairs) {
    std::vector<std::string> env = parent;
    for (const auto& [name, value] : pairs) {
        const std::string prefix = name + "=";
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; }),
                  env.end());
        if (!value.empty()) env.push_back(prefix + value);
    }
    return env;
}

std::uint32_t spawn_self(const ChildLaunch& launch, pid_t* pid_out) {
    const std::string program = launch.program.empty() ? own_program() : launch.program.string();
    if (program.empty() || program.size() > kMaxProgramPath) return kSpawnFailed;

    std::vector<std::string> argv{program};
    // A copy given this process's own arguments, or its environment, must
    // not write the diagnostic outputs they name: this process writes them.
    const std::vector<std::string> args =
        launch.arguments.empty() ? arguments_without_diagnostic_outputs(own_arguments()) : launch.arguments;
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--headless");
    // The renderer options reach the child in its own environment block, as
    // the run's record holds them (the process environment is never written
    // for them).
    // The switches naming the run's diagnostic outputs are taken out with
    // them.
    EnvironmentPairs record;
    for (const std::string& name : renderer_record_names()) record.emplace_back(name, "");
    for (const auto& [name, words] : renderer_record_pairs(launch.renderer))
        for (auto& [n, v] : record)
            if (n == name) v = words;
    for (const std::string& name : diagnostic_output_switches()) record.emplace_back(name, "");
    std::vector<std::string> inherited = child_environment(current_environment(), record);
    if (!launch.drop_prefixes.empty()) {
        auto dropped = [&](const std::string& entry) {
            for (const std::string& prefix : launch.drop_prefixes) {
                if (entry.size() < prefix.size()) continue;
                bool same = true;
                for (std::size_t i = 0; i < prefix.size() && same; ++i)
                    same = std::toupper(static_cast<unsigned char>(entry[i])) ==
                           std::toupper(static_cast<unsigned char>(prefix[i]));
                if (same) return true;
            }
            return false;
        };
        inherited.erase(std::remove_if(inherited.begin(), inherited.end(), dropped), inherited.end());
    }
    const std::vector<std::string> envp = child_environment(inherited, launch.environment);
    // Opened once, through the run's guard and the regular-file-only open:
    // a link to one of the run's files or a FIFO put there is refused (with
    // its line), and the child then writes nowhere.
    std::FILE* log = launch.output.empty() ? nullptr
                                           : open_diagnostic_output(launch.output, launch.output_role, OutputMode::replace);
    struct CloseLog {
        std::FILE* file;
        ~CloseLog() {
            if (file) std::fclose(file);
        }
    } close_log{log};
    const int output = log ? ::fileno(log) : -1;

    pid_t pid = 0;
    if (!launch.wait) {
        if (start_child(program, argv, envp, true, pid, output) != 0 &&
            start_child(program, argv, envp, false, pid, output) != 0)
            return kSpawnFailed;
        if (pid_out) *pid_out = pid;
        errno = 0;
        const int nice_now = ::getpriority(PRIO_PROCESS, 0);
        const int nice = errno == 0 ? std::max(nice_now, kBelowNormalNice) : kBelowNormalNice;
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice);  // a refusal is harmless
        background_children_add(pid);
        return 0;
    }

    if (start_child(program, argv, envp, false, pid, output) != 0) return kSpawnFailed;
    if (pid_out) *pid_out = pid;
    const std::optional<std::uint32_t> code = background_child_wait(pid, launch.milliseconds);
    return code ? *code : kSpawnTimedOut;
}

std::uint32_t castle_refresh_spawn(const RendererRecord& renderer, const std::vector<std::string>& arguments, bool wait,
                                   std::uint32_t milliseconds, pid_t* pid, const fs::path& program) {
    ChildLaunch launch;
    launch.program = program;
    launch.renderer = renderer;
    launch.arguments = arguments;
    launch.environment = {{"QEL_PREPARE_CASTLE_CACHE", "background"}, {"QEL_NO_MESSAGE_BOX", "1"}};
    launch.wait = wait;
    launch.milliseconds = milliseconds;
    return spawn_self(launch, pid);
}

std::uint32_t background_spawn(const RendererRecord& renderer, const std::vector<std::string>& arguments,
                               const EnvironmentPairs& environment, bool wait, std::uint32_t milliseconds, pid_t* pid,
                               const fs::path& program) {
    ChildLaunch launch;
    launch.program = program;
    launch.renderer = renderer;
    launch.arguments = arguments;
    launch.environment = with_pairs(environment, {{"QEL_PREPARE_CASTLE_CACHE", ""}, {"QEL_NO_MESSAGE_BOX", "1"}});
    launch.wait = wait;
    launch.milliseconds = milliseconds;
    return spawn_self(launch, pid);
}

fs::path castle_pending_path(const fs::path& cache) {
    fs::path mark = cache;
    mark += ".pending";
    return mark;
}

void castle_pending_mark(const fs::path& cache, const std::string& key, pid_t pid, const OutputPathGuard* guard) {
    try {
        const fs::path mark = castle_pending_path(cache);
        const OutputPathGuard checks = guard ? *guard : *run_guard();
        checks.validate_output(mark.string(), "fast-boot pending mark");
        const std::string text = key + "\n" + std::to_string(pid ? pid : ::getpid()) + "\n";
        write_file_durably(mark, text.data(), text.size());
    } catch (const std::exception&) {
        // A mark that cannot be written counts as no mark.
    }
}

void castle_pending_clear(const fs::path& cache) {
    Mark mark;
    if (!read_mark(cache, mark) || mark.pid != ::getpid()) return;
    std::error_code ignored;
    fs::remove(castle_pending_path(cache), ignored);
}

PendingState pending_state(const fs::path& cache, const std::string& key, std::uint32_t milliseconds,
                           const fs::path& program) {
    Mark mark;
    if (!read_mark(cache, mark) || mark.key != key || mark.pid <= 0 || mark.pid > 0x7FFFFFFF ||
        mark.pid == ::getpid())
        return PendingState::none;
    const pid_t pid = static_cast<pid_t>(mark.pid);

    const int pidfd = open_process_fd(pid);
    if (pidfd < 0 && errno == ESRCH) return PendingState::none;
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{pidfd};

    // The id may now belong to another program: only a copy of ours counts.
    // A process that has ended but is not yet reaped shows no image: the
    // preparer the mark names has ended.
    const std::string expected = image_path_of(program);
    const std::string actual = read_link("/proc/" + std::to_string(pid) + "/exe");
    if (actual.empty() && pidfd >= 0 && wait_for_process(pidfd, pid, 0)) return PendingState::ended;
    if (expected.empty() || actual != expected) return PendingState::none;

    if (milliseconds) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 0);  // refusals are quiet
    return wait_for_process(pidfd, pid, milliseconds) ? PendingState::ended : PendingState::running;
}

bool castle_pending_wait(const fs::path& cache, const std::string& key, std::uint32_t milliseconds,
                         const fs::path& program) {
    return pending_state(cache, key, milliseconds, program) == PendingState::ended;
}

bool castle_pending_active(const fs::path& cache, const std::string& key, const fs::path& program) {
    return pending_state(cache, key, 0, program) == PendingState::running;
}

}  // namespace qel
