// Test fixture of the whole-run tests: a raw game disk of the release's size
// whose /CODE/vmunix is a given program. A player's first start has no entry
// of the disk's identity in the cache, and neither has a run on this disk;
// only a test of a later start asks for the CRC-64 to be put into the
// disk-identity cache (XDG_CACHE_HOME must name a private folder), as a first
// start would have left it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "runtime/disk/disk_identity.h"
#include "runtime/import/release_facts.h"
#include "tests/board/support/fsys_image_builder.h"

namespace qel::testing {

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// a * b mod the CRC-64 polynomial (ECMA-182, not reflected).
inline std::uint64_t crc64_mulmod(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kPoly = 0x42F0E1EBA9EA3693ull;
    std::uint64_t r = 0;
    for (int i = 63; i >= 0; --i) {
        r = (r << 1) ^ ((r >> 63) ? kPoly : 0);
        if ((b >> i) & 1) r ^= a;
    }
    return r;
}

// The CRC of a message whose CRC is `crc`, followed by `zeros` zero bytes:
// crc times x^(8 * zeros), computed by squaring instead of reading the holes.
inline std::uint64_t crc64_after_zeros(std::uint64_t crc, std::uint64_t zeros) {
    std::uint64_t power = 1ull << 8;   // x^8
    std::uint64_t result = 1;          // x^0
    for (std::uint64_t n = zeros; n != 0; n >>= 1) {
        if (n & 1) result = crc64_mulmod(result, power);
        power = crc64_mulmod(power, power);
    }
    return crc64_mulmod(crc, result);
}

// A file of the disk beside the program: its folder below the root (names
// joined by '/') and its name.
struct GameDiskFile {
    std::string folder;
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Whether the disk's identity is in the cache before the run: only tests of
// a later start, which say so, put it there.
enum class DiskIdentity { not_cached, cached_by_an_earlier_start };

inline void write_game_disk(const std::filesystem::path& path, const std::vector<std::uint8_t>& program,
                            const std::vector<GameDiskFile>& files = {},
                            DiskIdentity identity = DiskIdentity::not_cached) {
    test::FsysImageBuilder b;
    const std::uint32_t code = b.add_dir(test::FsysImageBuilder::kRoot, "CODE");
    const std::uint32_t vmunix = b.add_file(code, "vmunix", program);
    // Folders by their path below the root; a path of several names
    // ("PLAYERS/MIN/YEL") makes each folder on the way.
    std::vector<std::pair<std::string, std::uint32_t>> folders;
    for (const GameDiskFile& f : files) {
        std::uint32_t folder = test::FsysImageBuilder::kRoot;
        std::string path;
        for (std::size_t at = 0; at <= f.folder.size();) {
            const std::size_t end = std::min(f.folder.find('/', at), f.folder.size());
            const std::string name = f.folder.substr(at, end - at);
            path += (path.empty() ? "" : "/") + name;
            std::uint32_t found = 0;
            for (const auto& [known, inode] : folders)
                if (known == path) found = inode;
            if (found == 0) {
                found = b.add_dir(folder, name);
                folders.emplace_back(path, found);
            }
            folder = found;
            at = end + 1;
        }
        b.add_file(folder, f.name, f.bytes);
    }
    test::BuiltImage img = b.build();
    // The boot record names the program's header in each of its copies.
    for (unsigned c = 0; c < 3; ++c) img.put32(512 + 0x50 + 4 * c, img.header_sector.at(vmunix)[c]);
    const std::uint64_t size = release_facts().raw_disk_size;
    img.write(path.string(), size);
    if (identity == DiskIdentity::not_cached) return;
    const std::uint64_t crc =
        crc64_after_zeros(crc64(0, img.bytes.data(), img.bytes.size()), size - img.bytes.size());
    const auto key = disk_identity::cache_key(path.string(), size);
    ASSERT_TRUE(key.has_value());
    disk_identity::write_cached(disk_identity::kCrcCacheFile, *key, crc);
}

}  // namespace qel::testing
