// Reading the files of a high-definition texture pack. A pack is outside
// input: a file is read only when it is a regular file that, with every
// symbolic link resolved, lies inside the pack's folder, and only up to a
// stated size. The check is made on the opened file itself, so a link that
// is swapped between the check and the read cannot lead outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qel::textures {

enum class PackRead {
    ok,       // the bytes are in the output
    missing,  // there is no such file (nothing is reported)
    refused,  // the file exists but may not be read; one refusal line was written
};

// Reads `file` whole into `out`. A file larger than `limit` bytes is refused,
// or, with `prefix_only`, only its first `limit` bytes are read.
PackRead read_pack_file(const std::filesystem::path& folder, const std::filesystem::path& file, std::size_t limit,
                        std::vector<std::uint8_t>& out, bool prefix_only = false);

// Whether `inner`, with every link resolved, is `folder` itself or lies inside
// it; false when either cannot be resolved.
bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& inner);

}  // namespace qel::textures
