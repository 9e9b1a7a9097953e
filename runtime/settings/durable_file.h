// Saving of the settings files: the test seam of the durable replace behind
// them and the text of their file errors. The replace itself is the
// program's one durable write (runtime/platform/files/durable_file.h).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "runtime/platform/files/durable_file.h"

namespace qel::settings_io {

// The file-system calls behind the replace, replaceable by tests to provoke
// failures. rename_file returns 0 or sets errno like rename(2).
using FileSystemHooks = DurableFileHooks;

FileSystemHooks& file_system_hooks();
void reset_file_system_hooks();

// Attempts of a replace that keeps failing with a transient error: one first
// try and 40 retries, 50 ms apart.
constexpr int kReplaceAttempts = kDurableReplaceAttempts;
constexpr unsigned kReplaceRetryMs = kDurableRetryMs;

// Removes the staging folders (".qel-settings-A-B" holding only "new.ini")
// that saves killed during their write left in `folder`, when untouched for a
// minute before `now`; every save does this first.
void remove_stale_staging(const std::filesystem::path& folder, std::filesystem::file_time_type now);

// Builds "message: path" plus " (system text)" when `code` is set.
std::runtime_error file_error(const std::string& message, const std::filesystem::path& path,
                              const std::error_code& code = {});

}  // namespace qel::settings_io
