// Frame store: the hand-over of scan-out pictures from the run thread, where
// the graphics device delivers them, to the main thread, which shows the
// latest one; also writes that frame as a capture (PPM and JSON).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/platform/files/output_path_guard.h"

namespace qel {

// One scan-out picture. Once published it never changes; readers share it as
// a std::shared_ptr<const VideoFrame>.
struct VideoFrame {
    uint32_t width = 0;                // 1..16384
    uint32_t height = 0;               // 1..16384
    uint64_t sequence = 0;             // the device's scan-out sequence number
    uint64_t bus_ticks = 0;            // board time of the scan-out
    uint64_t refresh_attoseconds = 0;  // video refresh period
    // width * height words, top row first, red in bits 0-7, green 8-15,
    // blue 16-23; empty for a scan-out that delivered no pixels.
    std::vector<uint32_t> pixels;
};

class FrameStore {
public:
    // Recycled pixel vectors; frames hand their storage back here when the
    // last reader lets go, on whatever thread that is. The frame records and
    // their shared-pointer blocks are kept here too, so publishing in steady
    // state allocates nothing.
    class BufferPool {
    public:
        static constexpr std::size_t kMaxBuffers = 4;
        static constexpr std::size_t kMaxBlocks = 8;
        static constexpr std::size_t kBlockBytes = 128;
        BufferPool();
        ~BufferPool();
        BufferPool(const BufferPool&) = delete;
        BufferPool& operator=(const BufferPool&) = delete;

        void recycle(std::vector<uint32_t>&& buffer);
        // Moves the most recently recycled buffer into `out`; false when empty.
        bool take(std::vector<uint32_t>& out);
        std::size_t size() const;

        // Raw storage of up to kBlockBytes, reused (larger asks are plain
        // allocations).
        void* take_block(std::size_t bytes);
        void keep_block(void* block, std::size_t bytes) noexcept;

    private:
        mutable std::mutex mutex_;
        std::vector<std::vector<uint32_t>> buffers_;
        std::vector<void*> blocks_;
    };

    FrameStore();
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // Producer side (one thread at a time: the run thread, or the pending
    // frame drain after it stopped). Both throw std::runtime_error and leave
    // the latest frame unchanged for a size outside 1..16384 per side or above
    // 4096 * 4096 pixels. `pixels` may be null (a frame without pixels).
    void publish(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t sequence, uint64_t bus_ticks,
                 uint64_t refresh_attoseconds);
    // Takes the caller's vector into the frame without copying (an empty one
    // gives a frame without pixels; a shorter one than width * height throws)
    // and hands back an empty vector with the spare's or a pooled capacity.
    void publish_swap(std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, uint64_t sequence,
                      uint64_t bus_ticks, uint64_t refresh_attoseconds);

    // The newest frame, null before the first publication. Any thread.
    std::shared_ptr<const VideoFrame> latest() const;

    // Drains the graphics device's pending frames, then writes the latest
    // frame to `path` (PPM) and `path` + ".json" after checking both with a
    // copy of `guard` (a fresh guard when null). False, with no file written,
    // when there is no frame or it has no pixels.
    bool save_last(const std::string& path, const OutputPathGuard* guard) const;

    // The pool this store recycles into (tests and diagnostics).
    const BufferPool& pool() const { return *pool_; }

private:
    std::shared_ptr<VideoFrame> make_frame(uint32_t width, uint32_t height, uint64_t sequence, uint64_t bus_ticks,
                                           uint64_t refresh_attoseconds) const;
    void replace(std::shared_ptr<VideoFrame> frame);

    // Readers copy the latest frame under the lock; the producer swaps it.
    mutable std::mutex latest_mutex_;
    std::shared_ptr<VideoFrame> latest_;
    std::shared_ptr<BufferPool> pool_;
    std::vector<uint32_t> spare_;
};

// Writes `frame` as a binary PPM to `path` and its metadata to `path` + ".json",
// directly under their final names. Throws std::runtime_error on failure,
// before either file is opened when the frame's pixels do not fill its size.
void write_frame(const VideoFrame& frame, const std::filesystem::path& path);

}  // namespace qel
