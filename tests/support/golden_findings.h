// The findings folder of a test that compares with goldens kept in the
// source tree (golden pictures, mix references): a failing case leaves what
// it made there, with a note naming the goldens' folder, so that
// tools/accept_goldens.sh can copy a reviewed finding over its golden.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qel::test {

// Where a golden test finds its goldens and leaves its findings.
struct GoldenFolders {
    std::filesystem::path goldens;  // <case>.<kind>, in the source tree
    std::filesystem::path output;   // in the build tree
};

// The note in a findings folder that names the goldens' folder.
inline constexpr const char* kGoldenSourceNote = "golden-source";

// Makes the findings folder `output` and leaves the note naming `goldens`.
inline void leave_golden_source_note(const std::filesystem::path& output, const std::filesystem::path& goldens) {
    std::error_code ec;
    std::filesystem::create_directories(output, ec);
    std::ofstream(output / kGoldenSourceNote) << goldens.string() << "\n";
}

// The names of the files in the findings folder `output`, sorted (none when
// it does not exist).
inline std::vector<std::string> golden_findings(const std::filesystem::path& output) {
    std::vector<std::string> names;
    std::error_code ec;
    if (!std::filesystem::exists(output, ec)) return names;
    for (const auto& e : std::filesystem::directory_iterator(output)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qel::test
