// Durable file replacement: fsync of the staged file, rename with retries on
// transient errors, fsync of the containing folder.
#include "runtime/settings/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace qel::settings_io {
namespace {

void default_sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

FileSystemHooks& hooks_storage() {
    static FileSystemHooks hooks{&std::rename, &default_sleep};
    return hooks;
}

// The failures of a rename that may clear up by themselves: a busy target or
// an interrupted call. Everything else (permissions, missing folder, another
// file system) fails at once.
bool transient(int error) { return error == EBUSY || error == EINTR || error == EAGAIN || error == ETXTBSY; }

std::error_code fsync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {errno, std::generic_category()};
    std::error_code ec;
    if (::fsync(fd) != 0 && errno != EINVAL) ec = {errno, std::generic_category()};
    ::close(fd);
    return ec;
}

}  // namespace

FileSystemHooks& file_system_hooks() { return hooks_storage(); }

void reset_file_system_hooks() { hooks_storage() = FileSystemHooks{&std::rename, &default_sleep}; }

FlushStep flush_to_disk(const std::filesystem::path& file, std::error_code& error) {
    error.clear();
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = {errno, std::generic_category()};
        return FlushStep::open;
    }
    FlushStep step = FlushStep::none;
    if (::fsync(fd) != 0) {
        error = {errno, std::generic_category()};
        step = FlushStep::flush;
    }
    if (::close(fd) != 0 && step == FlushStep::none) {
        error = {errno, std::generic_category()};
        step = FlushStep::close;
    }
    return step;
}

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    FileSystemHooks& hooks = hooks_storage();
    for (int attempt = 1;; ++attempt) {
        errno = 0;
        if (hooks.rename_file(from.c_str(), to.c_str()) == 0) break;
        int error = errno ? errno : EIO;
        if (!transient(error) || attempt >= kReplaceAttempts) return {error, std::generic_category()};
        hooks.sleep_ms(kReplaceRetryMs);
    }
    std::filesystem::path folder = to.parent_path();
    if (folder.empty()) folder = ".";
    return fsync_folder(folder);
}

std::runtime_error file_error(const std::string& message, const std::filesystem::path& path,
                              const std::error_code& code) {
    std::string text = message + ": " + path.string();
    if (code) text += " (" + code.message() + ")";
    return std::runtime_error(text);
}

}  // namespace qel::settings_io
