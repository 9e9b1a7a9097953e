/*
 * Lists a folder's JSON files in file name order and loads whole files as raw bytes; a folder or
 * file that cannot be opened yields an empty list or nullopt instead of an exception.
 */
#include "runtime/special_fx/json_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qel::spfx {

std::vector<std::filesystem::path> json_files_in(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    // An error while stepping ends the walk but keeps the files found so far.
    for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
        std::error_code type_ec;
        if (!fs::is_regular_file(it->path(), type_ec)) continue;
        std::string ext = it->path().extension().string();
        for (char& c : ext) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (ext == ".json") files.push_back(it->path());
    }
    // Directory order is unspecified, so sorting makes the result repeatable.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qel::spfx
