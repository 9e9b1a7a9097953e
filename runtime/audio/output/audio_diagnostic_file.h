// Diagnostic audio file (the host audio tap, the feeder trace): a streamed
// output checked with the run's output-path guard, written under a temporary
// name beside its target and moved over the target when it is closed, so an
// existing file is replaced only by a complete recording.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "runtime/platform/files/output_path_guard.h"

namespace qel {

class DurableFile;

class AudioDiagnosticFile {
public:
    // Validates `path` as an output of `role` with a copy of `guard` (a fresh
    // guard when null) and creates the temporary file. Throws
    // std::runtime_error when the path is refused or cannot be created.
    AudioDiagnosticFile(const std::string& path, const std::string& role, const OutputPathGuard* guard);
    // Closes the file (moves it over the target), ignoring failures.
    ~AudioDiagnosticFile();
    AudioDiagnosticFile(const AudioDiagnosticFile&) = delete;
    AudioDiagnosticFile& operator=(const AudioDiagnosticFile&) = delete;

    // Appends bytes; false once a write failed (the file then stays
    // unfinished and is removed at close).
    bool write(const void* data, std::size_t size);
    // Moves the recording over the target; later calls do nothing.
    void close();
    bool failed() const { return failed_; }

private:
    std::unique_ptr<DurableFile> file_;
    bool failed_ = false;
};

}  // namespace qel
