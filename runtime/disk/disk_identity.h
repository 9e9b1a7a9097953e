// Disk fingerprints: CRC-64/ECMA-182, the sampled disk identity, the full
// image CRC, and their per-user cache files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qel {

// CRC-64/ECMA-182: polynomial 0x42F0E1EBA9EA3693, most significant bit first,
// initial value 0, no reflection, no final XOR. Continues `crc` over `data`.
std::uint64_t crc64(std::uint64_t crc, const void* data, std::size_t length);

// Reads exactly `length` bytes of a file at `offset`, retrying interrupted
// reads; false on a failure or a short file.
bool read_exact(int fd, std::uint64_t offset, void* destination, std::uint64_t length);

// Digests of the supported release's disk image. They come from the user's
// own file, which this project does not have; while unset, the shortcut that
// skips the full-image CRC for that disk is never taken.
struct KnownDisk {
    std::optional<std::uint64_t> sampled_identity;
    std::optional<std::uint64_t> full_crc64;
    std::uint64_t sectors = 6306048;
};
const KnownDisk& supported_release_disk();

namespace disk_identity {

constexpr const char* kIdentityCacheFile = "qel_disk_identity.txt";
constexpr const char* kCrcCacheFile = "qel_disk_crc64.txt";
constexpr std::uint64_t kCacheMinimumBytes = 256ull << 20;

// $XDG_CACHE_HOME/TolvaneAK, else ~/.cache/TolvaneAK; none without either.
std::optional<std::filesystem::path> cache_folder();

// "path|size|last-write ticks" of an image, or none when its time is unreadable.
std::optional<std::string> cache_key(const std::string& image_path, std::uint64_t image_bytes);

// A cached value stored under `key`, if any: the file holds the key, the
// value and a check of both (16 lower-case hexadecimal digits each); an entry
// whose check does not fit is none.
std::optional<std::uint64_t> read_cached(const std::string& file_name, const std::string& key);
// Replaces the cache file durably (temporary name, rename); failures are ignored.
void write_cached(const std::string& file_name, const std::string& key, std::uint64_t value);

// The sampled identity of the image behind `fd` (`bytes` long): the size, the
// first 4 MiB, 256 samples of 64 KiB and the last 1 MiB. False on a read failure.
bool compute_sampled(int fd, std::uint64_t bytes, std::uint64_t& identity);
// The CRC-64 of every byte of the image. False on a read failure.
bool compute_full(int fd, std::uint64_t bytes, std::uint64_t& crc);

// Whether the per-user caches may be used for an image of this size.
bool cache_enabled(std::uint64_t image_bytes);

}  // namespace disk_identity

// The CRC-64 of a whole raw image file, through the per-user cache: the import
// calls this once so that a later overlay check on the run thread finds it.
// Throws std::runtime_error when the image cannot be read.
std::uint64_t disk_image_crc64(const std::string& image_path);

}  // namespace qel
