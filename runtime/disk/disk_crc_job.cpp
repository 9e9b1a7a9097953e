// The full-image CRC-64 on a thread of its own.
#include "runtime/disk/disk_crc_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "runtime/disk/disk_identity.h"

namespace qel {

std::function<void()>& DiskCrcJob::before_reading() {
    // process-wide: a test's seam: it holds every job's reading
    static std::function<void()> hook;
    return hook;
}

DiskCrcJob::DiskCrcJob(int fd, std::uint64_t bytes, std::optional<std::string> cache_key,
                       const std::atomic<bool>* closing)
    : bytes_(bytes), cache_key_(std::move(cache_key)), closing_(closing) {
    // The duplicate shares its file position with the caller's descriptor, which does no harm
    // because read_exact passes pread an explicit offset.
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("cannot read the disk image for its fingerprint");
    // Started last, once fd_ is valid, since run() uses the members at once.
    thread_ = std::thread([this] { run(); });
}

DiskCrcJob::~DiskCrcJob() {
    stop_.store(true, std::memory_order_relaxed);
    // Joined before the close, because run() may still be reading through fd_.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
}

std::optional<std::uint64_t> DiskCrcJob::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return done_.load(std::memory_order_acquire); });
    return value_;
}

void DiskCrcJob::run() {
    // Read without a lock, so a hook must be set before the job is constructed.
    if (const auto& hook = before_reading()) hook();
    constexpr std::size_t kPiece = 1u << 20;
    std::vector<std::uint8_t> buffer(kPiece);
    std::uint64_t crc = 0, offset = 0;
    bool ok = true;
    while (offset < bytes_) {
        // A job whose controller lets the disk go ends at the next piece.
        if (stop_.load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        if (closing_ != nullptr && closing_->load(std::memory_order_relaxed)) {
            ok = false;
            stopped_at_close_.store(true, std::memory_order_release);
            break;
        }
        // For 2.5 MiB the pieces are 1 MiB, 1 MiB and 512 KiB.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes_ - offset, kPiece));
        if (!read_exact(fd_, offset, buffer.data(), n)) {
            ok = false;
            break;
        }
        crc = crc64(crc, buffer.data(), n);
        offset += n;
    }
    // A partial CRC is never cached. The write comes before done_, so wait() also waits for it.
    if (ok && cache_key_) disk_identity::write_cached(disk_identity::kCrcCacheFile, *cache_key_, crc);
    {
        // Without the lock, done_ could change between a waiter's check and its sleep, and the
        // notification would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        if (ok) value_ = crc;
        done_.store(true, std::memory_order_release);
    }
    finished_.notify_all();
}

}  // namespace qel
