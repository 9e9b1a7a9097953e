// Output-path guard: keeps a run from writing over its own input files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qel {

class OutputPathGuard {
public:
    // Registers a file the run reads. `persistent` marks one the run may write
    // back under the same role (CMOS image, disk overlay).
    void add_input(const std::string& path, const std::string& role, bool persistent);
    // Records an output of the run under `role`.
    void add_output(const std::string& path, const std::string& role);
    // Throws std::runtime_error when `path` is not an acceptable output for `role`.
    void validate_output(const std::string& path, const std::string& role) const;

private:
    struct Entry {
        std::filesystem::path path;   // absolute, normalised
        std::string role;
        bool persistent = false;
    };
    std::vector<Entry> inputs_;
    std::vector<Entry> outputs_;
};

OutputPathGuard make_output_path_guard();

}  // namespace qel
