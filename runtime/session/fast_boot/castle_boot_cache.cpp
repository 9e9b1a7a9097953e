// Fast-boot checkpoint cache: the setup key, the checked load, the restore
// through the machine's checkpoint validation, and the staged save.
#include "runtime/session/fast_boot/castle_boot_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/import/digest.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/files/unique_fd.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderBytes = CastleBootCache::kKeyBytes + CastleBootCache::kDigestBytes;
constexpr int kStagingNames = 32;
constexpr std::size_t kTimekeeperBytes = 32768;

std::string sha256_of(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t nothing = 0;
    return sha256_fast::hex(size ? data : &nothing, size);
}

// Reads exactly `size` bytes unless the file ends or fails first.
bool read_exactly(int fd, void* into, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(into);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Opens a file for reading without blocking on a FIFO planted in its place.
int open_for_reading(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

std::string cache_name(const fs::path& path) { return "fast-boot cache " + path.string(); }

// Staging folders are claimed by creating them; the writer then holds an
// exclusive lock on the folder for as long as it uses it. The lock dies with
// its process, so a folder whose lock can be taken was left by a writer that
// crashed. Between the creation and the lock a remover may take the folder
// away; the writer notices that the locked folder is no longer the one at the
// path and moves on.
bool is_folder_at(int fd, const fs::path& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Opens and locks a staging folder. On a file system without locks a writer
// still uses the folder it created, but nothing there is ever taken for
// abandoned.
UniqueFd lock_folder(const fs::path& path, bool writer) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return UniqueFd();
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || !writer)) return UniqueFd();
    if (!is_folder_at(fd.get(), path)) return UniqueFd();
    return fd;
}

// Removes a staging folder that no live writer holds; true when the name is
// free afterwards.
bool remove_abandoned(const fs::path& stage) {
    struct stat st {};
    if (::lstat(stage.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return false;  // not a staging folder of ours
    UniqueFd held = lock_folder(stage, false);
    if (!held) return false;
    std::error_code ec;
    fs::remove_all(stage, ec);
    return !ec;
}

// Creates and locks the staging folder `stage`; an empty UniqueFd when the name is
// in use by a live writer.
UniqueFd claim_staging(const fs::path& stage) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::mkdir(stage.c_str(), 0700) == 0) return lock_folder(stage, true);
        if (errno != EEXIST)
            throw fs::filesystem_error("cannot create the fast-boot cache staging folder", stage,
                                       std::error_code(errno, std::generic_category()));
        if (attempt > 0 || !remove_abandoned(stage)) break;
    }
    return UniqueFd();
}

void sync_folder(const fs::path& folder) {
    (void)flush_to_disk(folder, true);  // only durability across a power cut depends on it
}

}  // namespace

void CastleBootCache::configure(const fs::path& folder, const fs::path& a, const fs::path& b, const fs::path& c,
                                const std::string& text) {
    std::string t = text;
    for (const fs::path* input : {&a, &b, &c}) {
        t += "|" + std::to_string(fs::file_size(*input)) + ":" +
             std::to_string(static_cast<std::int64_t>(fs::last_write_time(*input).time_since_epoch().count()));
    }
    for (const char* name : {"timekeeper.bin", "disk.qelovl"}) {
        t += "|";
        const fs::path save = folder / name;
        if (!fs::exists(save)) continue;
        std::vector<std::uint8_t> bytes = read(save);
        // The clock registers change on every run; they must not change the key.
        if (std::strcmp(name, "timekeeper.bin") == 0 && bytes.size() == kTimekeeperBytes) {
            bytes[0x7FF1] = 0;
            std::memset(bytes.data() + 0x7FF8, 0, kTimekeeperBytes - 0x7FF8);
        }
        t += sha256_of(bytes.data(), bytes.size());
    }
    key = sha256_of(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    path = folder / "castle-boot.cache";
}

std::string CastleBootCache::stored_key() const {
    UniqueFd fd(open_for_reading(path));
    if (!fd) return {};
    std::string stored(kKeyBytes, '\0');
    if (!read_exactly(fd.get(), stored.data(), kKeyBytes)) return {};
    return stored;
}

std::vector<std::uint8_t> CastleBootCache::load_checked() const {
    const std::string name = cache_name(path);
    if (key.size() != kKeyBytes) throw std::runtime_error(name + " has no setup key configured");
    UniqueFd fd(open_for_reading(path));
    if (!fd) throw std::runtime_error(name + " cannot be opened: " + std::strerror(errno));

    char header[kHeaderBytes];
    if (!read_exactly(fd.get(), header, kKeyBytes)) throw std::runtime_error(name + " is too short to hold a key");
    if (std::memcmp(header, key.data(), kKeyBytes) != 0)
        throw std::runtime_error(name + " was saved for another setup (its key differs)");
    if (!read_exactly(fd.get(), header + kKeyBytes, kDigestBytes))
        throw std::runtime_error(name + " is too short to hold its digest");

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw std::runtime_error(name + " cannot be measured");
    const auto file_size = static_cast<std::uint64_t>(st.st_size);
    if (file_size <= kHeaderBytes) throw std::runtime_error(name + " holds no checkpoint");
    if (file_size - kHeaderBytes > kMaxPayloadBytes)
        throw std::runtime_error(name + " is larger than a checkpoint can be");

    std::vector<std::uint8_t> payload(static_cast<std::size_t>(file_size - kHeaderBytes));
    if (!read_exactly(fd.get(), payload.data(), payload.size()))
        throw std::runtime_error(name + " could not be read whole");
    if (sha256_of(payload.data(), payload.size()) != std::string(header + kKeyBytes, kDigestBytes))
        throw std::runtime_error(name + " is damaged: its contents do not match their digest");
    return payload;
}

std::vector<std::uint8_t> CastleBootCache::load() const {
    try {
        return load_checked();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::uint8_t> CastleBootCache::restore(Machine& machine, CachedCheckpoint form,
                                                   std::size_t header_bytes) const {
    const std::string name = cache_name(path);
    std::vector<std::uint8_t> payload = load_checked();
    if (payload.size() <= header_bytes) throw std::runtime_error(name + " holds no checkpoint after its header");
    std::vector<std::uint8_t> header(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(header_bytes));

    std::vector<std::uint8_t> checkpoint;
    if (form == CachedCheckpoint::compressed) {
        try {
            checkpoint = net::decompress_checkpoint(payload.data() + header_bytes, payload.size() - header_bytes);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(name + " holds a damaged compressed checkpoint: " + e.what());
        }
    } else if (header_bytes == 0) {
        checkpoint = std::move(payload);
    } else {
        checkpoint.assign(payload.begin() + static_cast<std::ptrdiff_t>(header_bytes), payload.end());
    }
    payload = {};

    try {
        machine.load_network_state(checkpoint, true);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(name + " holds a checkpoint the machine refused: " + e.what());
    }
    return header;
}

void CastleBootCache::save(std::vector<std::uint8_t> payload, const OutputPathGuard* guard) const {
    const std::string name = cache_name(path);
    const OutputPathGuard checks = guard ? *guard : *run_guard();
    checks.validate_output(path.string(), "fast-boot cache");
    // A file that no load would accept must not replace a cache that works.
    if (key.size() != kKeyBytes) throw std::runtime_error(name + " has no setup key configured");
    if (payload.empty() || payload.size() > kMaxPayloadBytes)
        throw std::runtime_error(name + ": a checkpoint of " + std::to_string(payload.size()) +
                                 " bytes cannot be cached");

    const std::string digest = sha256_of(payload.data(), payload.size());
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string stem = path.filename().string() + ".stage-";

    // Folders that crashed writers left behind are cleared first, so that
    // they never pile up into a block on every later save.
    for (int n = 0; n < kStagingNames; ++n) {
        const fs::path stage = folder / (stem + std::to_string(n));
        struct stat st {};
        if (::lstat(stage.c_str(), &st) == 0) remove_abandoned(stage);
    }
    for (int n = 0; n < kStagingNames; ++n) {
        const fs::path stage = folder / (stem + std::to_string(n));
        const UniqueFd held = claim_staging(stage);
        if (!held) continue;

        const fs::path staged = stage / "checkpoint";
        try {
            DurableFileOptions options;
            options.temporary_name = [](int) { return std::string("checkpoint.tmp"); };
            options.remove_stale = true;
            write_file_durably(staged, options, [&](DurableSink& sink) {
                sink.write(key.data(), key.size());
                sink.write(digest.data(), digest.size());
                sink.write(payload.data(), payload.size());
            });
            if (durable_file_hooks().rename_file(staged.c_str(), path.c_str()) != 0)
                throw fs::filesystem_error("cannot move the fast-boot cache into place", staged, path,
                                           std::error_code(errno, std::generic_category()));
        } catch (...) {
            ::unlink(staged.c_str());
            ::rmdir(stage.c_str());
            throw;
        }
        sync_folder(folder);
        if (::rmdir(stage.c_str()) != 0)
            throw fs::filesystem_error("cannot remove the fast-boot cache staging folder", stage,
                                       std::error_code(errno, std::generic_category()));
        return;
    }
    throw std::runtime_error("castle cache staging unavailable");
}

std::vector<std::uint8_t> CastleBootCache::read(const fs::path& path) {
    UniqueFd fd(open_for_reading(path));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kMaxPayloadBytes)
        throw std::runtime_error("invalid castle cache file size");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    if (!read_exactly(fd.get(), bytes.data(), bytes.size())) throw std::runtime_error("incomplete castle cache read");
    return bytes;
}

bool cache_key_matches(const fs::path& record, const CastleBootCache& cache) {
    if (cache.key.size() != CastleBootCache::kKeyBytes) return false;
    UniqueFd fd(open_for_reading(record));
    if (!fd) return false;
    char stored[CastleBootCache::kKeyBytes];
    return read_exactly(fd.get(), stored, sizeof stored) && std::memcmp(stored, cache.key.data(), sizeof stored) == 0;
}

}  // namespace qel
