// Test-time writer of CHD version 5 hard-disk images: builds a file from a raw
// image with a chosen map form, a storage choice per hunk (the codecs zlib,
// lzma, zstd, flac and huff, raw, self and parent references), metadata and
// the header digests, with knobs that damage the result on purpose. It shares
// no code with the program's CHD reader, so the two can only agree by both
// following the CHD format description.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::chd_test {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 20>;

// A FourCC as the big-endian value of its four characters.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}
inline constexpr std::uint32_t tag_zlib = fourcc("zlib");
inline constexpr std::uint32_t tag_lzma = fourcc("lzma");
inline constexpr std::uint32_t tag_zstd = fourcc("zstd");
inline constexpr std::uint32_t tag_flac = fourcc("flac");
inline constexpr std::uint32_t tag_huff = fourcc("huff");
inline constexpr std::uint32_t tag_gddd = fourcc("GDDD");
inline constexpr std::uint32_t tag_idnt = fourcc("IDNT");

// How one hunk is stored.
enum class Store : std::uint8_t {
    zlib, lzma, zstd, flac, huff,  // compressed with that codec (its tag must be in a slot)
    raw,                           // type 4, or a block of the uncompressed map
    self,                          // same content as hunk `target` of this file
    parent,                        // same content as the parent's data at unit `target`
    absent,                        // uncompressed map only: entry 0 (zeros, or the parent's hunk)
};

struct HunkPlan {
    Store store = Store::raw;
    std::uint64_t target = 0;  // hunk number (self) or unit number (parent)
};

struct Metadata {
    std::uint32_t tag = 0;
    std::uint8_t flags = 1;  // bit 0: part of the combined SHA-1
    Bytes data;
};

// The GDDD entry "CYLS:c,HEADS:h,SECS:s,BPS:b" with its NUL, flags 1.
Metadata gddd(std::uint32_t cylinders, std::uint32_t heads, std::uint32_t sectors, std::uint32_t bps);

struct ChdOptions {
    std::uint32_t hunk_bytes = 4096;
    std::uint32_t unit_bytes = 512;
    bool compressed_map = true;
    // Header codec slots; the compressed map needs slot 0 non-zero.
    std::array<std::uint32_t, 4> codecs{tag_lzma, tag_zlib, tag_huff, tag_flac};
    // Storage per hunk; hunk i uses hunks[i % size]; empty means all raw.
    std::vector<HunkPlan> hunks;
    // A hunk whose content equals an earlier stored hunk becomes a self
    // reference to the first such hunk (compressed map only).
    bool dedupe = false;
    // Uncompressed map: a raw hunk that is all zero becomes entry 0.
    bool skip_zero_hunks = true;
    // Use the pseudo types 9..13 where they fit instead of explicit 5 and 6.
    bool pseudo_types = true;
    // Compressed map: place the map before the data blocks instead of last.
    bool map_before_data = false;
    // Map Huffman code lengths to send instead of the built ones.
    std::optional<std::array<std::uint8_t, 16>> map_code_lengths;
    // Field widths of the map; the smallest that fit by default.
    std::optional<std::uint8_t> length_bits, self_bits, parent_bits;
    char flac_byte_order = 'L';    // 'L' or 'B'
    bool lzma_end_marker = false;  // plain LZMA1 stream with its end marker
    std::vector<Metadata> metadata;
    Digest parent_sha1{};

    // Damage.
    std::uint32_t version = 5;
    std::optional<std::uint32_t> wrong_crc_hunk;     // its map CRC is off (map CRC still right)
    std::optional<std::uint32_t> corrupt_data_hunk;  // one byte of its stored block flipped
    bool wrong_map_crc = false;
    std::optional<std::uint64_t> truncate_to;
};

struct ChdFile {
    Bytes bytes;
    std::uint32_t hunk_count = 0;
    Digest raw_sha1{};
    Digest sha1{};
    std::uint64_t map_offset = 0;
    std::uint64_t metadata_offset = 0;
    std::uint64_t first_data_offset = 0;  // compressed map
    Bytes decoded_map;                    // compressed map: hunk count x 12 bytes
    std::vector<Store> stored_as;         // per hunk, after dedupe and zero skipping
};

// Builds the file for `image` (its logical bytes; the last hunk is padded
// with zeros). Throws std::invalid_argument for options it cannot honour.
ChdFile build_chd(std::span<const std::uint8_t> image, const ChdOptions& options);

void save_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Building blocks, exposed for checking the writer itself.
std::uint16_t crc16(std::span<const std::uint8_t> data);  // CRC-16/IBM-3740
Digest sha1(std::span<const std::uint8_t> data);
std::string hex(std::span<const std::uint8_t> data);
// One hunk as the codec's stored block.
Bytes compress_hunk(Store codec, std::span<const std::uint8_t> hunk, const ChdOptions& options);
// Canonical code lengths of at most `max_length` bits for the frequencies.
std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint64_t>& frequencies, unsigned max_length);

}  // namespace qel::chd_test
