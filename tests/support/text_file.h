// A file's bytes as text, and text cut into lines, for tests that read what
// a program wrote (logs, settings, saves). A missing file reads as empty,
// and one whose reading fails reads as what came before the failure (a
// /proc file of a process that ends meanwhile fails with "No such process").
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qel::testing {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // The stream's insertion turns a read error into its failbit, where an
    // iterator over the buffer would throw it.
    if (in) text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace qel::testing
