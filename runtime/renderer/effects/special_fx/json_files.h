// The engine's configuration folders: the *.json files of one folder in byte
// order of their names, and reading one file whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::spfx {

// Regular files (following symbolic links) whose extension is ".json" in any
// case, no subfolders, sorted by file name in byte order; empty for a missing
// or unreadable folder.
[[nodiscard]] std::vector<std::filesystem::path> json_files_in(const std::filesystem::path& folder);
// The whole file, or nothing when it cannot be opened.
[[nodiscard]] std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace qel::spfx
