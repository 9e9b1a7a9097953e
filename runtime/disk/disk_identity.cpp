// Disk fingerprints: CRC-64/ECMA-182, sampled identity, full CRC and caches.
#include "runtime/disk/disk_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "runtime/disk/disk_switches.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

constexpr std::uint64_t kPolynomial = 0x42F0E1EBA9EA3693ull;

// Eight tables: tables[0][b] is the CRC of the byte b, tables[k][b] that of b
// followed by k zero bytes, so that eight bytes are taken in one step.
using CrcTables = std::array<std::array<std::uint64_t, 256>, 8>;

CrcTables make_tables() {
    CrcTables t{};
    for (std::uint64_t i = 0; i < 256; ++i) {
        std::uint64_t crc = i << 56;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & (1ull << 63)) ? (crc << 1) ^ kPolynomial : crc << 1;
        t[0][i] = crc;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 56];
    return t;
}

const CrcTables& tables() {
    static const CrcTables t = make_tables();
    return t;
}

// CRC over [offset, offset + length) of the file in pieces of `piece` bytes.
bool crc_range(int fd, std::uint64_t offset, std::uint64_t length, std::size_t piece, std::uint64_t& crc) {
    std::vector<std::uint8_t> buffer(piece);
    while (length > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece));
        if (!read_exact(fd, offset, buffer.data(), n)) return false;
        crc = crc64(crc, buffer.data(), n);
        offset += n;
        length -= n;
    }
    return true;
}

bool parse_hex16(const std::string& text, std::uint64_t& value) {
    if (text.size() != 16) return false;
    value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else return false;
        value = value << 4 | digit;
    }
    return true;
}

// The check stored with a cache entry: the CRC-64 of its key and value, so
// that an entry changed on disk is recomputed instead of believed.
std::uint64_t entry_check(const std::string& key, std::uint64_t value) {
    std::uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = std::uint8_t(value >> (8 * i));
    return crc64(crc64(~0ull, key.data(), key.size()), le, 8);
}

// Opens the cache folder itself, refusing a link in its place.
int open_folder(const std::filesystem::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool read_exact(int fd, std::uint64_t offset, void* destination, std::uint64_t length) {
    auto* out = static_cast<std::uint8_t*>(destination);
    while (length > 0) {
        const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
    }
    return true;
}

std::uint64_t crc64(std::uint64_t crc, const void* data, std::size_t length) {
    const CrcTables& t = tables();
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Eight bytes at a time: the CRC so far is folded into the next eight
    // bytes read most significant first, and each byte of the sum goes
    // through the table of the zero bytes that follow it.
    for (; length >= 8; length -= 8, p += 8) {
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = word << 8 | p[i];
        word ^= crc;
        crc = t[7][word >> 56] ^ t[6][(word >> 48) & 0xff] ^ t[5][(word >> 40) & 0xff] ^
              t[4][(word >> 32) & 0xff] ^ t[3][(word >> 24) & 0xff] ^ t[2][(word >> 16) & 0xff] ^
              t[1][(word >> 8) & 0xff] ^ t[0][word & 0xff];
    }
    for (; length > 0; --length, ++p) crc = t[0][(crc >> 56) ^ *p] ^ (crc << 8);
    return crc;
}

const KnownDisk& supported_release_disk() {
    static const KnownDisk disk{};
    return disk;
}

namespace disk_identity {

std::optional<std::filesystem::path> cache_folder() {
    const char* xdg = qel::start_value("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "TolvaneAK";
    const char* home = qel::start_value("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".cache" / "TolvaneAK";
    return std::nullopt;
}

bool cache_enabled(std::uint64_t image_bytes) {
    return image_bytes >= kCacheMinimumBytes && !read_disk_switches().no_identity_cache;
}

std::optional<std::string> cache_key(const std::string& image_path, std::uint64_t image_bytes) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(image_path, ec);
    if (ec) return std::nullopt;
    return image_path + "|" + std::to_string(image_bytes) + "|" +
           std::to_string(static_cast<long long>(time.time_since_epoch().count()));
}

std::optional<std::uint64_t> read_cached(const std::string& file_name, const std::string& key) {
    const auto folder = cache_folder();
    if (!folder) return std::nullopt;
    const int dir = open_folder(*folder);
    if (dir < 0) return std::nullopt;
    // The file holds a path and 16 digits; anything far larger is not ours,
    // and a FIFO or device there is never waited on nor read.
    const FileRead read = read_bounded_file_at(dir, file_name, 65536, true);
    ::close(dir);
    if (read.fault != FileReadFault::none) {
        if (!(read.fault == FileReadFault::cannot_open && read.error == ENOENT))
            std::fprintf(stderr, "Disk identity: %s; the disk's fingerprint is computed again\n",
                         file_read_fault_text(read, *folder / file_name, 65536, "the cache entry").c_str());
        return std::nullopt;
    }
    const std::string text(read.bytes.begin(), read.bytes.end());
    const std::size_t first = text.find('\n');
    if (first == std::string::npos || text.substr(0, first) != key) return std::nullopt;
    const std::size_t second = text.find('\n', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const std::size_t third = text.find('\n', second + 1);
    if (third == std::string::npos) return std::nullopt;
    // An entry whose check does not fit (a changed digit) is no entry.
    std::uint64_t value, check;
    if (!parse_hex16(text.substr(first + 1, second - first - 1), value) ||
        !parse_hex16(text.substr(second + 1, third - second - 1), check) || check != entry_check(key, value))
        return std::nullopt;
    return value;
}

void write_cached(const std::string& file_name, const std::string& key, std::uint64_t value) {
    const auto folder = cache_folder();
    if (!folder) return;
    char digits[34];
    std::snprintf(digits, sizeof digits, "%016llx\n%016llx", static_cast<unsigned long long>(value),
                  static_cast<unsigned long long>(entry_check(key, value)));
    const std::string text = key + "\n" + digits + "\n";
    // The cache folder must be a real folder, not a link to one; the move
    // replaces a link at the file's name rather than writing through it.
    DurableFileOptions options;
    options.missing_folder = DurableFileOptions::MissingFolder::create;
    options.refuse_folder_link = true;
    options.mode = 0600;
    try {
        write_file_durably(*folder / file_name, text.data(), text.size(), options);
    } catch (const std::exception&) {
        // A cache that cannot be written is only computed again next time.
    }
}

bool compute_sampled(int fd, std::uint64_t bytes, std::uint64_t& identity) {
    constexpr std::size_t kPiece = 64 * 1024;
    std::uint8_t size_le[8];
    for (int i = 0; i < 8; ++i) size_le[i] = std::uint8_t(bytes >> (8 * i));
    std::uint64_t crc = crc64(0, size_le, 8);
    if (!crc_range(fd, 0, std::min<std::uint64_t>(bytes, 4ull << 20), kPiece, crc)) return false;
    const std::uint64_t stride = bytes / 256;
    for (std::uint64_t i = 0; i < 256; ++i) {
        const std::uint64_t offset = (i * stride) & ~std::uint64_t(511);
        if (offset >= bytes) continue;
        if (!crc_range(fd, offset, std::min<std::uint64_t>(bytes - offset, kPiece), kPiece, crc)) return false;
    }
    const std::uint64_t tail = std::min<std::uint64_t>(bytes, 1ull << 20);
    if (!crc_range(fd, bytes - tail, tail, kPiece, crc)) return false;
    identity = crc;
    return true;
}

bool compute_full(int fd, std::uint64_t bytes, std::uint64_t& crc) {
    crc = 0;
    return crc_range(fd, 0, bytes, 1u << 20, crc);
}

}  // namespace disk_identity

std::uint64_t disk_image_crc64(const std::string& image_path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(image_path, ec);
    const std::string path = ec ? image_path : absolute.string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open disk image " + path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot read disk image " + path);
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(st.st_size);
    std::optional<std::string> key;
    if (disk_identity::cache_enabled(bytes)) key = disk_identity::cache_key(path, bytes);
    if (key) {
        if (const auto cached = disk_identity::read_cached(disk_identity::kCrcCacheFile, *key)) {
            ::close(fd);
            return *cached;
        }
    }
    std::uint64_t crc = 0;
    const bool ok = disk_identity::compute_full(fd, bytes, crc);
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot read disk image " + path);
    if (key) disk_identity::write_cached(disk_identity::kCrcCacheFile, *key, crc);
    return crc;
}

}  // namespace qel
