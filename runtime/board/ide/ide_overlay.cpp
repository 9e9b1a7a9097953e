// IDE controller: the QELIDE1 save overlay file and the disk fingerprints
// that tie a saved overlay to its original disk image.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "runtime/disk/disk_crc_job.h"
#include "runtime/disk/disk_identity.h"
#include "runtime/board/ide/ide_controller.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Writes the sectors held in overlay_ to a checksummed file and reads them back, refusing a file
// made for a disk of another size, geometry or CRC. The full CRC64 may come from memory, a known
// disk, a cache file, a background job or a direct read. save_overlay stores it in the header, and
// load_overlay compares it before the records are swapped in. Both keep overlay_revision_,
// saved_revision_, overlay_bound_ and overlay_path_ in step, which tell whether the file already
// matches memory. crc_believed_ marks a CRC taken over without reading the image, so a mismatch
// leads to a real read first.
constexpr char kMagic[8] = {'Q', 'E', 'L', 'I', 'D', 'E', '1', '\0'};
constexpr std::size_t kHeaderBytes = 64;
// A record is a 4-byte sector number followed by the sector's data.
constexpr std::size_t kRecordBytes = 516;
// The largest overlay the format holds: the header, every record the save
// limit allows and the trailer.
constexpr std::uint64_t kLargestOverlayFile = kHeaderBytes + kRecordBytes * IdeController::kOverlaySaveLimit + 8;

// Stores the low byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01. The
// file format depends on this.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
// Each byte is widened before its shift; otherwise a top byte of 0x80 or more would be shifted
// into the sign bit of an int.
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | std::uint64_t(get32(p + 4)) << 32; }

// Compares the files themselves rather than the spelling of their paths, so a link or a relative
// path to the same file is recognised. An empty name, a missing file or a file system error counts
// as "not the same".
bool same_file(const fs::path& a, const std::string& b) {
    if (b.empty()) return false;
    std::error_code ec;
    return fs::exists(a, ec) && fs::equivalent(a, b, ec) && !ec;
}

// Makes the remembered path independent of later changes of the working directory. If it cannot be
// resolved, the path is kept as given.
std::string absolute_string(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.string();
}

}  // namespace

// Looks in memory first, then in the cache file, and reads samples of the disk last. A failed read
// throws before identity_valid_ is set, so a later call tries again.
std::uint64_t IdeController::sampled_disk_identity() {
    if (!attached()) throw std::runtime_error("cannot fingerprint detached IDE disk");
    if (identity_valid_) return identity_;
    const std::uint64_t bytes = std::uint64_t(sectors_) * kSectorBytes;
    // Stays empty when caching is off for this size or no key can be made; both the lookup and the
    // store below are then skipped.
    std::optional<std::string> key;
    if (disk_identity::cache_enabled(bytes)) key = disk_identity::cache_key(image_path_, bytes);
    if (key) {
        if (const auto cached = disk_identity::read_cached(disk_identity::kIdentityCacheFile, *key)) {
            identity_ = *cached;
            identity_valid_ = true;
            return identity_;
        }
    }
    std::uint64_t identity = 0;
    if (!disk_identity::compute_sampled(fd_, bytes, identity)) throw std::runtime_error("truncated IDE save overlay");
    identity_ = identity;
    identity_valid_ = true;
    if (key) disk_identity::write_cached(disk_identity::kIdentityCacheFile, *key, identity);
    return identity;
}

// Tries to fill crc_ from a known disk or the cache and returns false if neither has it. Both
// successes set crc_believed_, because the value was not computed from this image; load_overlay
// relies on that flag before it refuses a save.
bool IdeController::crc_without_reading() {
    const std::uint64_t bytes = std::uint64_t(sectors_) * kSectorBytes;
    const KnownDisk& known = supported_release_disk();
    // The sampled identity is read only where a known disk could match it.
    if (known.sampled_identity && known.full_crc64 && known.sectors == sectors_ &&
        *known.sampled_identity == sampled_disk_identity()) {
        crc_ = *known.full_crc64;
        crc_valid_ = crc_believed_ = true;
        return true;
    }
    // The full CRC reads the whole image; once done it is kept per user.
    if (disk_identity::cache_enabled(bytes)) {
        if (const auto key = disk_identity::cache_key(image_path_, bytes)) {
            if (const auto cached = disk_identity::read_cached(disk_identity::kCrcCacheFile, *key)) {
                crc_ = *cached;
                crc_valid_ = crc_believed_ = true;
                return true;
            }
        }
    }
    return false;
}

// Returns the CRC64 of the whole image and may block for as long as reading it takes. Once
// crc_valid_ is set, later calls return the stored value.
std::uint64_t IdeController::original_disk_crc64() {
    if (!attached()) throw std::runtime_error("cannot fingerprint detached IDE disk");
    if (crc_valid_) return crc_;
    const std::uint64_t bytes = std::uint64_t(sectors_) * kSectorBytes;
    const bool report = switches_.identity_report;
    std::optional<std::string> key;
    // Disks with fewer sectors than the save limit use no shortcut, job or cache and go straight
    // to the full read. The report mode also reads in full, because it prints computed values.
    if (sectors_ >= kOverlaySaveLimit) {
        if (report) {
            std::fprintf(stderr, "overlay identity: bytes=%llu sampled=0x%016llx\n",
                         static_cast<unsigned long long>(bytes),
                         static_cast<unsigned long long>(sampled_disk_identity()));
        } else {
            if (crc_without_reading()) return crc_;
            if (crc_job_) {
                // Read on its own thread already: its value, when it comes.
                const std::optional<std::uint64_t> value = crc_job_->wait();
                // Must be asked before the reset on the next line destroys the job.
                const bool stopped = crc_job_->stopped_at_close();
                crc_job_.reset();
                // Stopped by the close before its end: read here instead.
                if (!value && stopped) return original_disk_crc64();
                // No value and no stop means that the job's read itself failed.
                if (!value) throw std::runtime_error("truncated IDE save overlay");
                crc_ = *value;
                crc_valid_ = true;
                // The job computed this from the image, so load_overlay treats a mismatch as
                // final.
                crc_believed_ = false;
                return crc_;
            }
            // The key is made only on this path, so the store at the end is skipped for small
            // disks and for the report mode.
            if (disk_identity::cache_enabled(bytes)) key = disk_identity::cache_key(image_path_, bytes);
        }
    }
    std::uint64_t crc = 0;
    if (!disk_identity::compute_full(fd_, bytes, crc)) throw std::runtime_error("truncated IDE save overlay");
    if (report) std::fprintf(stderr, "overlay identity: full_crc=0x%016llx\n", static_cast<unsigned long long>(crc));
    crc_ = crc;
    crc_valid_ = true;
    crc_believed_ = false;
    if (key) disk_identity::write_cached(disk_identity::kCrcCacheFile, *key, crc);
    return crc;
}

// Starts the background CRC at most once and only where it saves a wait: not for a small disk, a
// known CRC, a job already running or the report mode. If a shortcut supplies the value,
// crc_valid_ is set and no job is made.
void IdeController::start_disk_crc() {
    if (!attached() || crc_valid_ || crc_job_ || sectors_ < kOverlaySaveLimit || switches_.identity_report) return;
    if (crc_without_reading()) return;
    const std::uint64_t bytes = std::uint64_t(sectors_) * kSectorBytes;
    std::optional<std::string> key;
    if (disk_identity::cache_enabled(bytes)) key = disk_identity::cache_key(image_path_, bytes);
    // The cache key goes along with the job, since original_disk_crc64 returns a job's value
    // without storing it in the cache file.
    crc_job_ = std::make_unique<DiskCrcJob>(fd_, bytes, std::move(key), closing_);
}

// The variant for callers that must not wait on a large disk: it starts the job if needed and
// returns nullopt while that is pending. Small disks and the report mode are still read on the
// spot.
std::optional<std::uint64_t> IdeController::known_disk_crc64() {
    if (!attached()) throw std::runtime_error("cannot fingerprint detached IDE disk");
    if (crc_valid_) return crc_;
    if (sectors_ < kOverlaySaveLimit || switches_.identity_report) return original_disk_crc64();
    start_disk_crc();
    // start_disk_crc may have found the value without a job.
    if (crc_valid_) return crc_;
    if (disk_crc_pending()) return std::nullopt;
    // The job is no longer pending, so this call collects its result or, if it was stopped, reads
    // the disk.
    return original_disk_crc64();
}

// Returns true when the file is up to date or there is nothing to keep, and false when
// wait_for_disk_crc is off and the disk's CRC is still being computed; nothing is written then.
// Other failures throw.
bool IdeController::save_overlay(const std::string& path, bool wait_for_disk_crc) {
    if (!attached()) throw std::runtime_error("cannot save detached IDE disk");
    if (path.empty()) throw std::runtime_error("empty IDE overlay path");
    if (overlay_.size() > kOverlaySaveLimit) throw std::runtime_error("IDE overlay exceeds 256 MiB save limit");
    const fs::path target(path);
    if (same_file(target, image_path_))
        throw std::runtime_error("IDE overlay cannot replace its original disk image");
    // Nothing changed since the last save or load of this very file. same_file also requires the
    // file to exist, so a deleted overlay is written again.
    if (overlay_bound_ && saved_revision_ == overlay_revision_ && same_file(target, overlay_path_)) return true;
    std::error_code exists_ec;
    // An empty overlay with no file yet holds nothing to keep: it is not
    // worth waiting for the disk's CRC to write it.
    last_save_kept_nothing_ = false;
    if (disk_crc_pending() && overlay_.empty() && !overlay_bound_ && !fs::exists(target, exists_ec)) {
        last_save_kept_nothing_ = true;
        return true;
    }
    std::uint64_t disk_crc = 0;
    if (wait_for_disk_crc) {
        disk_crc = original_disk_crc64();
    } else if (const std::optional<std::uint64_t> known = known_disk_crc64()) {
        disk_crc = *known;
    } else {
        return false;
    }

    // Layout: magic at 0, the number 1 at 8, header size at 12, disk bytes at 16, disk CRC at 24,
    // cylinders, heads and sectors at 32, 36 and 40, sector size at 44, record count at 48. Bytes
    // 56 to 63 stay zero, and read_overlay_file insists on that.
    std::uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, kMagic, 8);
    put32(header + 8, 1);
    put32(header + 12, kHeaderBytes);
    put64(header + 16, std::uint64_t(sectors_) * kSectorBytes);
    put64(header + 24, disk_crc);
    put32(header + 32, geometry_.cylinders);
    put32(header + 36, geometry_.heads);
    put32(header + 40, geometry_.sectors);
    put32(header + 44, kSectorBytes);
    put64(header + 48, overlay_.size());

    std::error_code ec;
    if (fs::exists(target, ec)) {
        // Only the header of what is there is read, and only of a regular
        // file: a FIFO or a device in its place is never opened to wait.
        const FileRead existing = read_file_head(target, kHeaderBytes);
        if (existing.fault == FileReadFault::not_regular)
            throw std::runtime_error("refusing to replace " + path + ": it is not a regular file");
        if (existing.fault != FileReadFault::none || existing.bytes.size() != kHeaderBytes)
            throw std::runtime_error("truncated IDE save overlay");
        // The first 48 bytes tie a file to its disk. The record count at 48 is left out, because
        // it may differ from one save to the next.
        if (std::memcmp(existing.bytes.data(), header, 48) != 0)
            throw std::runtime_error("refusing to replace an unrelated or incompatible IDE save file");
    }

    // The map has no fixed order, while read_overlay_file accepts only strictly ascending sector
    // numbers.
    std::vector<std::uint32_t> order;
    order.reserve(overlay_.size());
    for (const auto& entry : overlay_) order.push_back(entry.first);
    std::sort(order.begin(), order.end());

    // Staged as overlay.tmp in a folder of its own beside the target; the
    // folder chain of the target is created first.
    DurableFileOptions options;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // The clock value sets this save's names apart from those of other saves, and i gives a new
    // name for each attempt.
    options.temporary_name = [now](int i) { return ".qel-save-" + std::to_string(now) + "-" + std::to_string(i); };
    options.name_attempts = 100;
    options.staged_file = "overlay.tmp";
    options.missing_folder = DurableFileOptions::MissingFolder::create_or_throw;
    options.retry_transient = true;
    auto contents = [&](DurableSink& sink) {
        std::vector<std::uint8_t> out;
        out.reserve(1u << 20);
        out.insert(out.end(), header, header + kHeaderBytes);
        std::uint64_t crc = 0;
        // Carries the checksum across the chunks, so it equals one CRC over the header and all the
        // records, however they are split.
        auto flush = [&] {
            crc = crc64(crc, out.data(), out.size());
            sink.write(out.data(), out.size());
            out.clear();
        };
        for (const std::uint32_t sector : order) {
            if (sector >= sectors_) throw std::runtime_error("out-of-range sector in IDE overlay");
            std::uint8_t number[4];
            put32(number, sector);
            out.insert(out.end(), number, number + 4);
            const Sector& data = overlay_.at(sector);
            out.insert(out.end(), data.begin(), data.end());
            // Writes in chunks of about 1 MiB instead of holding the whole file. The first chunk
            // is full after 2032 records: 64 + 2032 * 516 = 1048576.
            if (out.size() >= (1u << 20)) flush();
        }
        // Writes the rest; for an empty overlay that is the header alone.
        flush();
        std::uint8_t trailer[8];
        put64(trailer, crc);
        // Goes to the sink directly, because the checksum does not cover itself.
        sink.write(trailer, 8);
    };
    try {
        write_file_durably(target, options, contents);
    } catch (const DurableFileError& e) {
        // Turns the failed step into this controller's own messages. The last two steps leave the
        // switch and are reported with the system's error code.
        switch (e.step()) {
        case DurableStep::folder:
        case DurableStep::stage:
            throw fs::filesystem_error("cannot create temporary IDE save directory", e.path(), e.code());
        case DurableStep::reserve: throw std::runtime_error("cannot reserve temporary IDE save directory");
        case DurableStep::create: throw std::runtime_error("cannot create temporary IDE save");
        case DurableStep::write: throw std::runtime_error("failed to write IDE save overlay");
        case DurableStep::flush: throw std::runtime_error("cannot flush IDE save overlay");
        case DurableStep::close: throw std::runtime_error("cannot close IDE save overlay");
        case DurableStep::replace:
        case DurableStep::sync_folder: break;
        }
        throw std::system_error(e.code().value(), std::generic_category(), "replace IDE overlay");
    }
    // Reached only after the durable write returned. A throw before this leaves the revisions
    // apart, so the next save does not take the early return.
    saved_revision_ = overlay_revision_;
    overlay_bound_ = true;
    overlay_path_ = absolute_string(path);
    return true;
}

namespace {

// An overlay file read and checked as far as it can be without its disk:
// the header's own fields, the record count against the file's size, the
// sector order and the checksum.
struct OverlayFile {
    std::uint8_t header[kHeaderBytes];
    std::unordered_map<std::uint32_t, IdeController::Sector> sectors;
};

// The disk an overlay is loaded onto: its size and geometry, checked with the
// header's own fields (before the sizes and the checksum, as a load reports it).
struct OverlayDisk {
    std::uint64_t bytes;
    IdeGeometry geometry;
};

// Reads and checks a whole overlay and throws at the first fault. Without a disk the header's own
// size bounds the sector numbers, and geometry is not compared. The disk CRC at offset 24 is not
// checked here in either case; load_overlay does that.
OverlayFile read_overlay_file(const std::string& path, const std::optional<OverlayDisk>& disk) {
    FileRead read = read_bounded_file(path, kLargestOverlayFile);
    if (read.fault == FileReadFault::cannot_open) throw std::runtime_error("cannot open IDE save overlay");
    // A file above the largest size cannot match any permitted record count, hence the same
    // message as for a wrong count.
    if (read.fault == FileReadFault::too_large) throw std::runtime_error("invalid IDE save record count or file size");
    if (read.fault != FileReadFault::none) throw std::runtime_error(file_read_fault_text(read, "the overlay", kLargestOverlayFile));
    const std::vector<std::uint8_t>& bytes = read.bytes;
    const std::uint64_t file_size = bytes.size();

    OverlayFile file;
    std::uint8_t* header = file.header;
    if (file_size < kHeaderBytes) throw std::runtime_error("truncated IDE save overlay");
    std::memcpy(header, bytes.data(), kHeaderBytes);
    if (std::memcmp(header, kMagic, 8) != 0 || get32(header + 8) != 1 || get32(header + 12) != kHeaderBytes ||
        get32(header + 44) != IdeController::kSectorBytes || get64(header + 56) != 0 ||
        (disk && (get64(header + 16) != disk->bytes || get32(header + 32) != disk->geometry.cylinders ||
                  get32(header + 36) != disk->geometry.heads || get32(header + 40) != disk->geometry.sectors)))
        throw std::runtime_error("incompatible IDE save overlay header or disk geometry");
    const std::uint64_t disk_sectors = get64(header + 16) / IdeController::kSectorBytes;
    const std::uint64_t n = get64(header + 48);
    // The count is bounded before it is multiplied, so the product cannot overflow. 72 is the
    // 64-byte header plus the 8-byte trailer: two records need 2 * 516 + 72 = 1104 bytes.
    if (n > IdeController::kOverlaySaveLimit || n > disk_sectors || file_size != kRecordBytes * n + 72)
        throw std::runtime_error("invalid IDE save record count or file size");

    std::uint64_t crc = crc64(0, header, kHeaderBytes);
    file.sectors.reserve(static_cast<std::size_t>(n));
    // Starts below zero so that sector 0 is accepted first. Being signed and 64 bits wide, it
    // still holds every 32-bit sector number.
    std::int64_t previous = -1;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* record = bytes.data() + kHeaderBytes + i * kRecordBytes;
        crc = crc64(crc, record, kRecordBytes);
        const std::uint32_t sector = get32(record);
        // Each number must exceed the one before, which rules out duplicates as well: after 5,
        // another 5 or a 4 is refused.
        if (sector >= disk_sectors || std::int64_t(sector) <= previous)
            throw std::runtime_error("duplicate, unsorted, or out-of-range IDE save sector");
        previous = sector;
        std::memcpy(file.sectors[sector].data(), record + 4, IdeController::kSectorBytes);
    }
    // The exact size check above guarantees that the last 8 bytes are the trailer and not part of
    // a record.
    if (get64(bytes.data() + file_size - 8) != crc) throw std::runtime_error("IDE save overlay checksum mismatch");
    return file;
}

}  // namespace

// Checks a file without a disk at hand. Passing does not show that it belongs to a particular
// disk.
void check_ide_overlay_file(const std::string& path) { (void)read_overlay_file(path, std::nullopt); }

std::uint64_t largest_ide_overlay_file() { return kLargestOverlayFile; }

// Replaces the overlay with the one in the file. All checks come before the swap, so a refused
// file leaves the current overlay in place.
void IdeController::load_overlay(const std::string& path) {
    if (!attached()) throw std::runtime_error("cannot load overlay without original disk");
    // A command in progress or an active bus master could otherwise see sectors from two different
    // overlays.
    if (transfer_ != Transfer::none || (bm_.status & 0x01))
        throw std::runtime_error("cannot replace IDE overlay during a transfer");
    OverlayFile file = read_overlay_file(path, OverlayDisk{std::uint64_t(sectors_) * kSectorBytes, geometry_});
    const std::uint8_t* header = file.header;
    // The call has to stand on the left: it may be what fetches the CRC and sets crc_believed_.
    if (get64(header + 24) != original_disk_crc64() && crc_believed_) {
        // A cached or known fingerprint is only a shortcut: before a save is
        // refused as another disk's, the disk itself is read.
        crc_ = 0;
        if (!disk_identity::compute_full(fd_, std::uint64_t(sectors_) * kSectorBytes, crc_))
            throw std::runtime_error("truncated IDE save overlay");
        crc_believed_ = false;
        const std::uint64_t bytes = std::uint64_t(sectors_) * kSectorBytes;
        if (disk_identity::cache_enabled(bytes))
            if (const auto key = disk_identity::cache_key(image_path_, bytes))
                disk_identity::write_cached(disk_identity::kCrcCacheFile, *key, crc_);
    }
    // crc_ is in memory by now, so this comparison does not read the disk again.
    if (get64(header + 24) != original_disk_crc64())
        throw std::runtime_error("IDE save belongs to a different original disk");

    overlay_.swap(file.sectors);
    ++overlay_revision_;
    // Loaded content counts as saved: saving to the same path with no further change returns at
    // once.
    saved_revision_ = overlay_revision_;
    overlay_bound_ = true;
    overlay_path_ = absolute_string(path);
}

}  // namespace qel
