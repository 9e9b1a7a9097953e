// IDE controller: attaching the read-only disk image, its memory mapping,
// sector lookup through the overlay and direct byte access.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "runtime/board/ide/fsys_file_service.h"
#include "runtime/disk/disk_crc_job.h"
#include "runtime/disk/disk_identity.h"
#include "runtime/board/ide/ide_controller.h"

namespace qel {
namespace {

// Opens a disk image read-only and serves sectors and byte ranges from it with the overlay on top.
// Reads use the memory mapping when there is one and the file descriptor otherwise; write_bytes
// stores changed sectors in overlay_ and leaves the image alone. attach checks its arguments and
// the image before it gives up the current disk, then resets the controller and hands it to the
// file service. The sector count set there bounds every later access.
constexpr std::uint64_t kMaxImageBytes = 1ull << 37;  // 2^28 sectors

}  // namespace

IdeController::~IdeController() {
    crc_job_.reset();
    // Must precede the unmapping: detaching waits for the service lock, so a reader still in use
    // finishes while the mapping and descriptor exist.
    file_service_detach(this);
    unmap_image();
    close_image();
}

void IdeController::close_image() {
    if (fd_ >= 0) ::close(fd_);
    // attached() tests for this value, and it keeps a second call from closing the descriptor
    // again.
    fd_ = -1;
}

void IdeController::attach(const std::string& path, std::uint8_t* guest_ram, std::uint64_t ram_size,
                           IdeGeometry geometry) {
    if (guest_ram == nullptr || ram_size == 0 || ram_size > (1ull << 32))
        throw std::invalid_argument("IDE requires a bounded guest RAM mapping");
    if (geometry.cylinders < 1 || geometry.cylinders > 65535 || geometry.heads < 1 || geometry.heads > 16 ||
        geometry.sectors < 1 || geometry.sectors > 255)
        throw std::invalid_argument("invalid ATA CHS geometry");
    // Opened without waiting for a writer (a FIFO is refused below), then read
    // blocking as a disk is.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open IDE image read-only");
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat st {};
    // Checks the opened descriptor, not the path, so the file examined is the one that gets used.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 512 ||
        std::uint64_t(st.st_size) > kMaxImageBytes || st.st_size % 512 != 0) {
        ::close(fd);
        throw std::runtime_error("IDE image must contain 1..2^28 complete 512-byte sectors");
    }
    const std::uint64_t sectors = std::uint64_t(st.st_size) / 512;
    // The default geometry of 6256 x 16 x 63 asks for 6306048 sectors, an image of exactly
    // 3228696576 bytes.
    if (std::uint64_t(geometry.cylinders) * geometry.heads * geometry.sectors != sectors) {
        ::close(fd);
        throw std::runtime_error("IDE geometry does not match raw disk size");
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

    // The previous disk is released only from here on; the throws above leave it attached.
    unmap_image();
    close_image();
    fd_ = fd;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    image_path_ = ec ? path : absolute.string();
    // The fingerprints and the CRC job belong to the previous image and must not be taken for the
    // new one's.
    identity_valid_ = crc_valid_ = crc_believed_ = false;
    crc_job_.reset();
    overlay_bound_ = false;
    overlay_path_.clear();
    ++overlay_revision_;
    sectors_ = static_cast<std::uint32_t>(sectors);
    // Needs fd_ and sectors_ already set, since the size of the view comes from them.
    map_image();
    ram_ = guest_ram;
    ram_size_ = ram_size;
    geometry_ = geometry;
    overlay_.clear();
    build_identify();
    reset();
    // Comes last because the file system reader works through read_bytes on this controller, which
    // needs the new image in place and the old overlay gone.
    file_service_attach(path, this);
}

void IdeController::map_image() {
    unmap_image();
    if (switches_.no_map || fd_ < 0) return;
    const std::uint64_t bytes = std::uint64_t(sectors_) * 512;
    struct stat st {};
    // A file that has since shrunk is not mapped, as touching pages past its end would raise
    // SIGBUS.
    if (::fstat(fd_, &st) != 0 || std::uint64_t(st.st_size) != bytes) return;
    void* view = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd_, 0);
    // Not an error: map_ stays null and reads fall back to the descriptor.
    if (view == MAP_FAILED) return;
    ::madvise(view, bytes, MADV_RANDOM);
    map_ = static_cast<const std::uint8_t*>(view);
    map_bytes_ = bytes;
}

void IdeController::unmap_image() {
    if (map_ != nullptr) ::munmap(const_cast<std::uint8_t*>(map_), map_bytes_);
    map_ = nullptr;
    map_bytes_ = 0;
}

bool IdeController::read_sector_into(std::uint32_t sector, Sector& out) const {
    if (!attached() || sector >= sectors_) return false;
    const auto it = overlay_.find(sector);
    if (it != overlay_.end()) {
        out = it->second;
        return true;
    }
    // Widened before multiplying, since sector 8388608 already starts at byte 2^32.
    const std::uint64_t offset = std::uint64_t(sector) * 512;
    if (map_ != nullptr) {
        std::memcpy(out.data(), map_ + offset, 512);
        return true;
    }
    return read_exact(fd_, offset, out.data(), 512);
}

void IdeController::read_bytes(std::uint64_t offset, void* destination, std::uint64_t length) const {
    const std::uint64_t size = std::uint64_t(sectors_) * 512;
    // Compares against size - offset so that a huge length cannot wrap. An empty read at the very
    // end of the image is allowed.
    if (!attached() || offset > size || length > size - offset)
        throw std::runtime_error("IDE direct read outside attached image");
    // Also keeps offset + length - 1 below from wrapping when both are zero.
    if (length == 0) return;
    if (destination == nullptr) throw std::invalid_argument("null IDE direct read destination");
    auto* out = static_cast<std::uint8_t*>(destination);
    // The whole range is filled from the image first; overlaid sectors are then copied over it.
    if (map_ != nullptr) {
        std::memcpy(out, map_ + offset, length);
    } else if (!read_exact(fd_, offset, out, length)) {
        throw std::runtime_error("IDE direct read failed");
    }
    if (overlay_.empty()) return;
    const std::uint64_t first = offset / 512, last = (offset + length - 1) / 512;
    for (std::uint64_t s = first; s <= last; ++s) {
        const auto it = overlay_.find(static_cast<std::uint32_t>(s));
        if (it == overlay_.end()) continue;
        // Clips the sector to the request. For offset 500 and length 600, sector 0 gives 12 bytes,
        // sector 1 all 512 at out + 12, and sector 2 the last 76 at out + 524.
        const std::uint64_t begin = std::max(offset, s * 512), end = std::min(offset + length, s * 512 + 512);
        std::memcpy(out + (begin - offset), it->second.data() + (begin - s * 512), end - begin);
    }
}

void IdeController::write_bytes(std::uint64_t offset, const void* source, std::uint64_t length) {
    const std::uint64_t size = std::uint64_t(sectors_) * 512;
    if (!attached() || offset > size || length > size - offset)
        throw std::runtime_error("IDE direct write outside attached image");
    if (length == 0) return;
    if (source == nullptr) throw std::invalid_argument("null IDE direct write source");
    const auto* in = static_cast<const std::uint8_t*>(source);
    const std::uint64_t first = offset / 512, last = (offset + length - 1) / 512;
    for (std::uint64_t s = first; s <= last; ++s) {
        Sector current;
        // A write may cover only part of a sector, so the remaining bytes come from its current
        // contents, earlier overlay writes included.
        if (!read_sector_into(static_cast<std::uint32_t>(s), current))
            throw std::runtime_error("IDE direct write base read failed");
        Sector changed = current;
        const std::uint64_t begin = std::max(offset, s * 512), end = std::min(offset + length, s * 512 + 512);
        std::memcpy(changed.data() + (begin - s * 512), in + (begin - offset), end - begin);
        // Rewriting identical data neither grows the overlay nor moves the revision. A sector
        // changed back to its image contents still keeps its entry.
        if (changed != current) {
            overlay_[static_cast<std::uint32_t>(s)] = changed;
            ++overlay_revision_;
        }
    }
}

}  // namespace qel
