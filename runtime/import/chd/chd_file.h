// The CHD version 5 container: header checks, the compressed and the
// uncompressed map, the metadata list with the disk geometry, and hunk reads
// with their CRC-16 checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::import::chd {

// A refusal or a read failure. `what()` is a plain sentence without a
// prefix, for instance "the header is version 4; only version 5 is understood".
class ChdError : public std::runtime_error {
public:
    enum class Kind { invalid, needs_parent, damaged };
    ChdError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

inline constexpr std::size_t kHeaderBytes = 124;
inline constexpr std::uint32_t kMaxHunkBytes = 512 * 1024;
// The decoded map takes 16 bytes per hunk in memory and a compressed map can
// describe many hunks in few bits, so the count is bounded (256 MiB of map at
// most): at 4 KiB hunks this is a 64 GiB disk.
inline constexpr std::uint64_t kMaxHunkCount = std::uint64_t(1) << 24;

struct Header {
    std::uint32_t length = 0;
    std::uint32_t version = 0;
    std::array<std::uint32_t, 4> compressors{};
    std::uint64_t logical_bytes = 0;
    std::uint64_t map_offset = 0;
    std::uint64_t metadata_offset = 0;
    std::uint32_t hunk_bytes = 0;
    std::uint32_t unit_bytes = 0;
    std::array<std::uint8_t, 20> raw_sha1{};
    std::array<std::uint8_t, 20> sha1{};
    std::array<std::uint8_t, 20> parent_sha1{};
    std::uint32_t hunk_count = 0;  // derived from the logical size

    bool compressed() const { return compressors[0] != 0; }
    bool has_parent() const;
};

// Checks the 124 header bytes of a file of `file_size` bytes. Throws
// ChdError (invalid, or needs_parent for a non-zero parent SHA-1).
Header parse_header(const std::uint8_t* bytes, std::size_t size, std::uint64_t file_size);

// Map entry types after resolution; the last two come from the uncompressed map.
enum : std::uint8_t {
    kTypeCodec0 = 0,  // ... kTypeCodec0 + 3
    kTypeRaw = 4,
    kTypeSelf = 5,
    kTypeParent = 6,
    kTypeRawUnchecked = 16,  // uncompressed map: raw block, no CRC
    kTypeZero = 17,          // uncompressed map: not stored, all zero
};

struct MapEntry {
    std::uint64_t offset = 0;  // file offset, hunk number (self) or unit (parent)
    std::uint32_t length = 0;
    std::uint16_t crc = 0;
    std::uint8_t type = 0;
};

// Decodes a compressed map: `map` holds the 16-byte map header and the bit
// stream after it. The entries are checked against the header and the file
// size; self references are resolved to the stored hunk they end at. Throws
// ChdError (invalid).
std::vector<MapEntry> decode_compressed_map(const std::uint8_t* map, std::size_t size, const Header& header,
                                            std::uint64_t file_size);
// The 12-byte layout of one decoded entry, over which the map CRC runs.
std::array<std::uint8_t, 12> entry_bytes(const MapEntry& e);

// CRC-16 (polynomial 0x1021, initial value 0xFFFF, not reflected).
std::uint16_t crc16(const void* data, std::size_t size, std::uint16_t crc = 0xFFFF);

struct MetadataEntry {
    std::uint32_t tag = 0;
    std::uint8_t flags = 0;
    std::uint64_t data_offset = 0;
    std::uint32_t length = 0;
};

struct Geometry {
    std::uint32_t cylinders = 0, heads = 0, sectors = 0, bytes_per_sector = 0;
};

// Parses GDDD text "CYLS:c,HEADS:h,SECS:s,BPS:b" (trailing NULs dropped);
// nullopt when it is not exactly that form with positive 32-bit numbers.
std::optional<Geometry> parse_geometry(const std::string& text);

class HunkCodec;

// An open CHD over a C file that the caller owns and keeps open.
class ChdFile {
public:
    // Reads and checks everything but the hunks. Throws ChdError.
    explicit ChdFile(std::FILE* file);
    ~ChdFile();
    ChdFile(const ChdFile&) = delete;
    ChdFile& operator=(const ChdFile&) = delete;

    const Header& header() const { return header_; }
    const std::vector<MapEntry>& map() const { return map_; }
    const std::vector<MetadataEntry>& metadata() const { return metadata_; }
    const Geometry& geometry() const { return geometry_; }
    std::uint64_t file_size() const { return file_size_; }
    // Set when the geometry's size differs from the logical size (which
    // reads then follow); empty otherwise.
    const std::string& geometry_note() const { return geometry_note_; }

    std::vector<std::uint8_t> read_metadata(const MetadataEntry& entry) const;

    // Decodes hunk `index` into `out` (hunk_bytes bytes) and checks its CRC.
    // Throws ChdError (damaged) with a sentence on what is wrong.
    void read_hunk(std::uint32_t index, std::uint8_t* out);

private:
    void read_at(std::uint64_t offset, void* out, std::size_t size) const;
    void read_uncompressed_map();
    void read_metadata_list();
    void read_stored(const MapEntry& e, std::uint8_t* out);

    std::FILE* file_;
    int fd_;
    std::uint64_t file_size_ = 0;
    Header header_;
    std::vector<MapEntry> map_;
    std::vector<MetadataEntry> metadata_;
    Geometry geometry_;
    std::string geometry_note_;
    std::unique_ptr<HunkCodec> codecs_[4];
    std::vector<std::uint8_t> block_;
};

// Lower-case hexadecimal of a digest.
std::string hex_text(const std::uint8_t* bytes, std::size_t size);

}  // namespace qel::import::chd
