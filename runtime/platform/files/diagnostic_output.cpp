// Diagnostic outputs through the run's output guard.
#include "runtime/platform/files/diagnostic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace qel {
namespace {

struct RunGuard {
    std::mutex mutex;
    std::shared_ptr<const OutputPathGuard> guard;
    std::set<std::pair<std::string, std::string>> refused;  // (role, path) already reported
};

RunGuard& state() {
    // Never destroyed: the finishers at the process's end (a recording's
    // summary file) check their outputs after the static destructors ran.
    static RunGuard* const s = new RunGuard;
    return *s;
}

void refuse(const std::filesystem::path& path, const std::string& role, const std::string& reason) {
    RunGuard& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (!s.refused.emplace(role, path.string()).second) return;
    }
    std::fprintf(stderr, "%s %s not written: %s\n", role.c_str(), path.string().c_str(), reason.c_str());
}

}  // namespace

void publish_run_guard(OutputPathGuard guard) {
    auto published = std::make_shared<const OutputPathGuard>(std::move(guard));
    RunGuard& s = state();
    std::lock_guard lock(s.mutex);
    s.guard = std::move(published);
}

std::shared_ptr<const OutputPathGuard> run_guard() {
    RunGuard& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.guard) s.guard = std::make_shared<const OutputPathGuard>(make_output_path_guard());
    return s.guard;
}

bool diagnostic_output_allowed(const std::filesystem::path& path, std::string_view role, const OutputPathGuard* own) {
    const std::string name(role);
    try {
        run_guard()->validate_output(path, name);
        if (own != nullptr) own->validate_output(path, name);
    } catch (const std::exception& e) {
        refuse(path, name, e.what());
        errno = EPERM;
        return false;
    }
    return true;
}

std::FILE* open_diagnostic_output(const std::filesystem::path& path, std::string_view role, OutputMode mode,
                                  const OutputPathGuard* own) {
    if (!diagnostic_output_allowed(path, role, own)) return nullptr;
    const std::string name(role);
    // Not blocking and not emptied before it is known to be a regular file:
    // a FIFO or a device put there after the check is neither waited on nor
    // written.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (mode == OutputMode::append ? O_APPEND : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        refuse(path, name, "not a regular file");
        errno = EPERM;
        return nullptr;
    }
    if (fd >= 0 && mode == OutputMode::replace && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, mode == OutputMode::append ? "a" : "w");
    if (file == nullptr) {
        // The caller may name the system's reason in a message of its own.
        const int reason = errno;
        if (fd >= 0) ::close(fd);
        refuse(path, name, std::string("cannot open (") + std::strerror(reason) + ")");
        errno = reason;
    }
    return file;
}

}  // namespace qel
