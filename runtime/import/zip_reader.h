// ZIP member reader: takes single stored or Deflate members out of the ROM-set
// archive, checked against the central directory's size and CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// Largest archive and largest inflated member the reader accepts (64 MiB).
inline constexpr std::uint64_t kZipSizeLimit = 67108864;

// The named member of the archive at `zip_path` (UTF-8), inflated and checked.
std::vector<std::uint8_t> read_zip_member(const std::string& zip_path, const std::string& member);

// The whole file; refuses files over kZipSizeLimit ("<path> is larger than expected").
std::vector<std::uint8_t> read_whole_file(const std::string& path);

// The member taken from an archive already in memory; `zip_path` only names
// the archive in messages.
std::vector<std::uint8_t> read_zip_member_from_bytes(const std::vector<std::uint8_t>& archive,
                                                     const std::string& zip_path, const std::string& member);

namespace zip {
// Decodes a raw RFC 1951 stream of exactly `size` bytes up to its final block,
// producing at most `expected_size` bytes.
std::vector<std::uint8_t> inflate(const std::uint8_t* data, std::size_t size, std::uint64_t expected_size);
}  // namespace zip

}  // namespace qel
