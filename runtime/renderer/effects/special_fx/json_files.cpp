/*
 * Lists a folder's JSON files in a repeatable order and reads single files whole. File system
 * trouble is reported through error codes and empty results.
 */
#include "runtime/renderer/effects/special_fx/json_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "runtime/platform/files/bounded_file.h"

namespace qel::spfx {

std::vector<std::filesystem::path> json_files_in(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
        // A separate error code, so an entry whose type cannot be read is skipped without ending
        // the walk. An error in ec ends it, and the files found so far are still returned.
        std::error_code type_ec;
        if (!fs::is_regular_file(it->path(), type_ec)) continue;
        std::string ext = it->path().extension().string();
        for (char& c : ext) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (ext == ".json") files.push_back(it->path());
    }
    // Directory iteration has no specified order.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

// Effect maps and recipe books are text files of a few hundred kilobytes.
constexpr std::uint64_t kJsonFileLimit = 64ull << 20;

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
    FileRead read = read_bounded_file(file, kJsonFileLimit);
    // Any fault gives nullopt, so callers can tell a failed read from an empty file.
    if (read.fault != FileReadFault::none) return std::nullopt;
    return std::string(read.bytes.begin(), read.bytes.end());
}

}  // namespace qel::spfx
