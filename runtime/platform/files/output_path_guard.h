// Output-path guard: the check every writer runs before it creates or
// replaces a file. It knows the run's inputs (each with a role and whether the
// run writes it back), the outputs registered so far and the folders whose
// files must never be written, and refuses an output that is empty, a
// symbolic link, not a regular file, inside or aliased into a protected
// folder, the same file as an input (unless that very input is saved back
// under its own role) or the same file as an output of another role. Every
// refusal is an exception whose text names the roles and the path.
//
// A guard is a plain value: writers copy the run's guard, add their own
// outputs to the copy and validate it. No internal locking.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qel {

class OutputPathGuard {
public:
    struct Entry {
        std::filesystem::path path;  // as the caller gave it
        std::string role;            // short lower-case description, part of every message
        bool persistence = false;    // inputs only: the run writes this file back
    };

    // An empty role throws std::invalid_argument; an empty path is ignored.
    void add_input(std::filesystem::path path, std::string role, bool persistence);
    // As add_input; an output already registered for the same file under the
    // same role is not registered again.
    void add_output(std::filesystem::path path, std::string role);
    // An empty role or path throws std::invalid_argument.
    void protect_directory(std::filesystem::path path, std::string role);

    // Checks every registered output in registration order, each against the
    // inputs, the protected folders and the outputs registered before it.
    void validate() const;
    // Checks one output (registered or not) against the inputs, the protected
    // folders and the registered outputs of other roles.
    void validate_output(const std::filesystem::path& path, const std::string& role) const;
    // The single-output check against the target's kind, the protected
    // folders and the inputs.
    void validate_against_inputs(const std::filesystem::path& path, const std::string& role) const;

    const std::vector<Entry>& inputs() const { return inputs_; }
    const std::vector<Entry>& outputs() const { return outputs_; }
    const std::vector<Entry>& protected_directories() const { return protected_; }

private:
    std::vector<Entry> inputs_;
    std::vector<Entry> outputs_;
    std::vector<Entry> protected_;
};

// The guard everybody starts from: the "roms" folder (role "project ROM
// assets") and the "extract" folder (role "original extracted assets") of the
// current working directory and of the program's source tree are protected.
// The folders need not exist.
OutputPathGuard make_output_path_guard();

}  // namespace qel
