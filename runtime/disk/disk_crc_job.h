// The full-image CRC-64 of a disk image read on a thread of its own, so that
// no caller waits for the whole disk unless it needs the value at once. The
// value is kept in the per-user cache when the thread finishes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qel {

class DiskCrcJob {
public:
    // Reads `bytes` bytes of the image behind `fd` (duplicated: the caller
    // may close its own) and stores the value under `cache_key` when there is
    // one. While `closing` (the owner's flag, null: none) is set, the job ends
    // at its next piece without a value: the program closes, and the close
    // needs the value only when a save has something to keep. Throws
    // std::runtime_error when the descriptor cannot be duplicated.
    DiskCrcJob(int fd, std::uint64_t bytes, std::optional<std::string> cache_key,
               const std::atomic<bool>* closing = nullptr);
    // Stops the reading at its next piece and waits for the thread.
    ~DiskCrcJob();
    DiskCrcJob(const DiskCrcJob&) = delete;
    DiskCrcJob& operator=(const DiskCrcJob&) = delete;

    // Whether the thread has finished (with a value, a failed read, or
    // stopped by the close).
    bool done() const { return done_.load(std::memory_order_acquire); }
    // Whether the close stopped this job before its value was read: whoever
    // still needs the value then reads the disk for it.
    bool stopped_at_close() const { return stopped_at_close_.load(std::memory_order_acquire); }

    // Waits for the thread; the value, or none after a failed read.
    std::optional<std::uint64_t> wait();

    // Called by each job's thread before it reads anything: tests hold the
    // reading there to see what happens while the value is unknown.
    static std::function<void()>& before_reading();

private:
    void run();

    int fd_ = -1;
    std::uint64_t bytes_ = 0;
    std::optional<std::string> cache_key_;
    const std::atomic<bool>* closing_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> stopped_at_close_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    std::optional<std::uint64_t> value_;
    std::thread thread_;
};

}  // namespace qel
