// Diagnostic audio file: guard check, temporary file, move at close.
#include "runtime/audio/output/audio_diagnostic_file.h"

#include <stdexcept>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/files/durable_file.h"

namespace qel {

AudioDiagnosticFile::AudioDiagnosticFile(const std::string& path, const std::string& role,
                                         const OutputPathGuard* guard) {
    OutputPathGuard checked = guard ? *guard : *run_guard();
    checked.add_output(path, role);
    checked.validate_output(path, role);
    try {
        file_ = std::make_unique<DurableFile>(path, DurableFileOptions{});
    } catch (const DurableFileError& e) {
        throw std::runtime_error("cannot create " + role + " file " + path + ": " + e.what());
    }
}

AudioDiagnosticFile::~AudioDiagnosticFile() {
    try {
        close();
    } catch (...) {
        // A diagnostic that cannot be finished is dropped; its temporary file
        // is removed with the DurableFile.
    }
}

bool AudioDiagnosticFile::write(const void* data, std::size_t size) {
    if (!file_ || failed_) return false;
    try {
        file_->sink().write(data, size);
    } catch (const DurableFileError&) {
        failed_ = true;
    }
    return !failed_;
}

void AudioDiagnosticFile::close() {
    if (!file_) return;
    std::unique_ptr<DurableFile> file = std::move(file_);
    if (!failed_) file->commit();
}

}  // namespace qel
