// Saving of the settings files: test seam and file error texts.
#include "runtime/settings/durable_file.h"

namespace qel::settings_io {

FileSystemHooks& file_system_hooks() { return durable_file_hooks(); }

void reset_file_system_hooks() { reset_durable_file_hooks(); }

std::runtime_error file_error(const std::string& message, const std::filesystem::path& path,
                              const std::error_code& code) {
    std::string text = message + ": " + path.string();
    if (code) text += " (" + code.message() + ")";
    return std::runtime_error(text);
}

}  // namespace qel::settings_io
