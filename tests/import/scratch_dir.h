// Test fixtures of the import tests: the shared scratch folder and small
// file writers.
#pragma once

#include "tests/support/scratch_dir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::import_test {

using ScratchDir = qel::test::ScratchDir;

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write fixture " + path);
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A file of `size` bytes that takes no disk space: a hole after `head`.
inline void write_sparse(const std::string& path, std::uint64_t size, const std::vector<std::uint8_t>& head = {}) {
    write_bytes(path, head);
    std::filesystem::resize_file(path, size);
}

}  // namespace qel::import_test
