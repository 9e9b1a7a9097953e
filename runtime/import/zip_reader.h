// ZIP member reader: takes single stored or Deflate members out of the ROM-set
// archive, checked against the central directory's size and CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel {

// Largest inflated member, and largest stored member, the reader accepts
// (64 MiB); also the most read_whole_file reads.
inline constexpr std::uint64_t kZipSizeLimit = 67108864;
// Largest central directory the reader accepts (an arcade set's is a few
// hundred bytes).
inline constexpr std::uint64_t kZipDirectoryLimit = 16777216;

// A refusal of the reader: what() says it for the log, `kind` for callers
// that word it for the player, with the member's name as stored (its folder
// included) and, for an unknown method, its number.
struct ZipError : std::runtime_error {
    enum class Kind {
        cannot_open,           // not a regular file that opens
        not_a_zip,             // shorter than an end record
        no_directory,          // no end record where it may lie
        zip64_or_damaged,      // a ZIP64 archive, or a directory offset past the file's end
        directory_unreadable,  // the directory's read failed
        directory,             // an entry breaks the directory's rules, or more follow the count
        not_found,             // no entry of that base name
        local_header,          // the member's local header is missing
        out_of_range,          // its data lies outside the file, or is too large
        unreadable,            // its data's read failed
        method,                // neither stored nor Deflate
        does_not_decompress,   // the stream is damaged or of another size
        crc_mismatch,          // the bytes differ from the directory's CRC-32
    };
    ZipError(Kind kind, const std::string& text, std::string stored_name = {}, std::uint32_t method = 0);
    Kind kind;
    std::string stored_name;
    std::uint32_t method = 0;
};

// A member as read and decompressed, before its CRC-32 is compared with the
// directory's.
struct ZipMember {
    std::vector<std::uint8_t> bytes;
    std::uint32_t directory_crc = 0;
    std::string stored_name;
};

// The first member of the archive at `zip_path` (UTF-8) whose base name (the
// part after the last slash or backslash) is `member`, inflated and checked
// against the directory's size and CRC-32. Reads the archive's end, its
// directory and that member only. Throws ZipError.
std::vector<std::uint8_t> read_zip_member(const std::string& zip_path, const std::string& member);
// The same without the CRC-32 comparison, which the caller makes.
ZipMember take_zip_member(const std::string& zip_path, const std::string& member);

// The whole file; refuses files over kZipSizeLimit ("<path> is larger than expected").
std::vector<std::uint8_t> read_whole_file(const std::string& path);

// The member taken from an archive already in memory; `zip_path` only names
// the archive in messages.
std::vector<std::uint8_t> read_zip_member_from_bytes(const std::vector<std::uint8_t>& archive,
                                                     const std::string& zip_path, const std::string& member);

namespace zip {
// Decodes a raw RFC 1951 stream of exactly `size` bytes up to its final block
// with zlib, producing at most `expected_size` bytes; a damaged stream is a
// std::runtime_error whose text begins "zip: ".
std::vector<std::uint8_t> inflate(const std::uint8_t* data, std::size_t size, std::uint64_t expected_size);
}  // namespace zip

}  // namespace qel
