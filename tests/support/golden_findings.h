// The findings folder of a test that compares with goldens kept in the
// source tree (golden pictures, mix references): a failing case leaves what
// it made there, with a note naming the goldens' folder, so that
// tools/accept_goldens.sh can copy a reviewed finding over its golden.
#pragma once

#include <filesystem>
#include <fstream>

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

}  // namespace qel::test
