// Sound command log: a text record of the host's sound commands and the DSP's
// replies, written by the unfiltered stem's command filter.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "runtime/platform/files/output_path_guard.h"

namespace qel {

// One log file shared by every thread. Each line is written in one call under
// the log's lock. A refused or failed open and the first write error are
// reported once on standard error; after that the log stays closed.
class QsnCommandLog {
public:
    QsnCommandLog() = default;
    QsnCommandLog(const QsnCommandLog&) = delete;
    QsnCommandLog& operator=(const QsnCommandLog&) = delete;
    ~QsnCommandLog();

    // Checks `path` with the guard, then opens it for writing (replacing it).
    bool open(const std::string& path, const OutputPathGuard& guard);
    // Takes over an open stream; `name` is used in error reports.
    void adopt(std::FILE* file, std::string name);
    // Writes one line, flushing when asked; false when the log is closed or
    // this write failed.
    bool write(const char* line, size_t length, bool flush);
    // Flushes and closes; false when that failed (reported).
    bool close();
    bool is_open() const;

private:
    void fail_locked(const std::string& what);
    bool close_locked();

    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::string name_;
    bool reported_ = false;
};

// Appends one formatted line to the process-wide log, opening it from the
// environment at the first call (the path checked with the run's output
// guard); does nothing when no log is configured or its path is refused.
void qsn_command_log_line(bool flush, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace qel
