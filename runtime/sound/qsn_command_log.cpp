// Sound command log: one guarded text file shared by the command filters of
// every shadow board; write errors stop the log with a report instead of
// leaving a silently truncated file.
#include "runtime/sound/qsn_command_log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/sound/sound_switches.h"

namespace qel {

QsnCommandLog::~QsnCommandLog() { close(); }

bool QsnCommandLog::open(const std::string& path, const OutputPathGuard& guard) {
    std::lock_guard<std::mutex> lock(mutex_);
    close_locked();
    name_ = path;
    reported_ = false;
    try {
        guard.validate_output(path, "sound command log");
    } catch (const std::exception& e) {
        fail_locked(std::string("QSN command log not written: ") + e.what());
        return false;
    }
    const int fd = open_output_file(path, OutputMode::replace);
    file_ = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (!file_ && fd >= 0) ::close(fd);
    if (!file_ && errno == EPERM) {
        fail_locked("QSN command log not written: " + path + " is not a regular file");
        return false;
    }
    if (!file_) {
        fail_locked("QSN command log not written: cannot open " + path + " (" + std::strerror(errno) + ")");
        return false;
    }
    return true;
}

void QsnCommandLog::adopt(std::FILE* file, std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    close_locked();
    file_ = file;
    name_ = std::move(name);
    reported_ = false;
}

bool QsnCommandLog::write(const char* line, size_t length, bool flush) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return false;
    errno = 0;
    if (std::fwrite(line, 1, length, file_) != length || (flush && std::fflush(file_) != 0)) {
        const int err = errno;
        fail_locked("QSN command log stopped: cannot write " + name_ + " (" +
                    (err ? std::strerror(err) : "write error") + ")");
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

bool QsnCommandLog::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    return close_locked();
}

bool QsnCommandLog::is_open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_ != nullptr;
}

bool QsnCommandLog::close_locked() {
    if (!file_) return true;
    errno = 0;
    const bool failed = std::ferror(file_) != 0 || std::fflush(file_) != 0;
    const int err = errno;
    const bool close_failed = std::fclose(file_) != 0;
    file_ = nullptr;
    if (failed || close_failed) {
        fail_locked("QSN command log incomplete: cannot write " + name_ + " (" +
                    (err ? std::strerror(err) : "write error") + ")");
        return false;
    }
    return true;
}

void QsnCommandLog::fail_locked(const std::string& what) {
    if (reported_) return;
    reported_ = true;
    std::fprintf(stderr, "%s\n", what.c_str());
}

namespace {

// Never destroyed: shadow worker threads may still log while the process exits.
struct SharedLog {
    QsnCommandLog log;
    std::once_flag once;
    std::atomic<bool> live{false};
};

SharedLog& shared_log() {
    // process-wide: the sound command log the process writes
    static SharedLog* s = new SharedLog;
    return *s;
}

void open_shared_log() {
    SharedLog& s = shared_log();
    // The log's file is read once, when the first line is logged.
    const std::string path = read_sound_switches().command_log;
    if (path.empty()) return;
    // Checked with the run's guard, so a log named after one of the run's
    // inputs or outputs is refused rather than written over it.
    if (!s.log.open(path, *run_guard())) return;
    s.live.store(true, std::memory_order_relaxed);
    // Flush the unflushed argument lines at exit and report if that fails.
    std::atexit([] {
        shared_log().live.store(false, std::memory_order_relaxed);
        shared_log().log.close();
    });
}

}  // namespace

void qsn_command_log_line(bool flush, const char* format, ...) {
    SharedLog& s = shared_log();
    std::call_once(s.once, open_shared_log);
    if (!s.live.load(std::memory_order_relaxed)) return;
    char line[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0) return;
    const size_t length = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
    if (!s.log.write(line, length, flush)) s.live.store(false, std::memory_order_relaxed);
}

}  // namespace qel
