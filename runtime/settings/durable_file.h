// Durable file replacement for the settings files: flush a staged file to
// disk, move it over its target in one rename and flush the folder entry.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qel::settings_io {

// The file-system calls behind the replace, replaceable by tests to provoke
// failures. rename_file returns 0 or sets errno like rename(2).
struct FileSystemHooks {
    int (*rename_file)(const char* from, const char* to);
    void (*sleep_ms)(unsigned milliseconds);
};

FileSystemHooks& file_system_hooks();
void reset_file_system_hooks();

// Attempts of a replace that keeps failing with a transient error: one first
// try and 40 retries, 50 ms apart.
constexpr int kReplaceAttempts = 41;
constexpr unsigned kReplaceRetryMs = 50;

// Which step of flush_to_disk failed.
enum class FlushStep { none, open, flush, close };

// Opens an existing file for writing, fsyncs it and closes it. Returns the
// first failing step with its error; the descriptor is closed in every case.
FlushStep flush_to_disk(const std::filesystem::path& file, std::error_code& error);

// Renames `from` over `to`, retrying transient failures, then fsyncs the
// folder of `to` so that the new directory entry is on disk.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Builds "message: path" plus " (system text)" when `code` is set.
std::runtime_error file_error(const std::string& message, const std::filesystem::path& path,
                              const std::error_code& code = {});

}  // namespace qel::settings_io
