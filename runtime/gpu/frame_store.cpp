// Frame store: latest scan-out frame, pixel buffer recycling and frame captures.
#include "runtime/gpu/frame_store.h"

#include <fstream>
#include <new>
#include <stdexcept>
#include <utility>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/image/ppm_image.h"
#include "runtime/graphics/voodoo/live_renderer.h"

namespace qel {
namespace {

constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 4096ull * 4096ull;
static_assert(sizeof(VideoFrame) <= FrameStore::BufferPool::kBlockBytes);

// Hands the pool's blocks to the frames' shared-pointer control blocks.
template <class T>
struct PooledAllocator {
    using value_type = T;
    std::shared_ptr<FrameStore::BufferPool> pool;
    explicit PooledAllocator(std::shared_ptr<FrameStore::BufferPool> p) : pool(std::move(p)) {}
    template <class U>
    PooledAllocator(const PooledAllocator<U>& other) : pool(other.pool) {}
    T* allocate(std::size_t n) { return static_cast<T*>(pool->take_block(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { pool->keep_block(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PooledAllocator<U>& other) const {
        return pool == other.pool;
    }
};

// Owns a pool reference so that frames may outlive the store that made them.
struct RecyclingDeleter {
    std::shared_ptr<FrameStore::BufferPool> pool;
    void operator()(VideoFrame* frame) const noexcept {
        if (frame->pixels.capacity() != 0) {
            try {
                pool->recycle(std::move(frame->pixels));
            } catch (...) {
                // The pool could not keep it: the storage is freed with the frame.
            }
        }
        frame->~VideoFrame();
        pool->keep_block(frame, sizeof(VideoFrame));
    }
};

// Holds the graphics device's CPU-frame request up while it drains, so the
// frames it hands over carry pixels.
class FrameRequest {
public:
    FrameRequest() { cpu_frame_requests.fetch_add(1); }
    ~FrameRequest() { cpu_frame_requests.fetch_sub(1); }
    FrameRequest(const FrameRequest&) = delete;
    FrameRequest& operator=(const FrameRequest&) = delete;
};

void drain_pending_frames() {
    FrameRequest request;
    if (FrameDrainFn drain = pending_frame_drain.load()) drain();
}

}  // namespace

FrameStore::BufferPool::BufferPool() {
    buffers_.reserve(kMaxBuffers);
    blocks_.reserve(kMaxBlocks);
}

FrameStore::BufferPool::~BufferPool() {
    for (void* block : blocks_) ::operator delete(block);
}

void* FrameStore::BufferPool::take_block(std::size_t bytes) {
    if (bytes > kBlockBytes) return ::operator new(bytes);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!blocks_.empty()) {
            void* block = blocks_.back();
            blocks_.pop_back();
            return block;
        }
    }
    return ::operator new(kBlockBytes);
}

void FrameStore::BufferPool::keep_block(void* block, std::size_t bytes) noexcept {
    if (bytes <= kBlockBytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (blocks_.size() < kMaxBlocks) {
            blocks_.push_back(block);  // within the reserved capacity
            return;
        }
    }
    ::operator delete(block);
}

void FrameStore::BufferPool::recycle(std::vector<uint32_t>&& buffer) {
    if (buffer.capacity() == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffers_.size() >= kMaxBuffers) return;  // the caller's vector frees it
    buffer.clear();
    buffers_.push_back(std::move(buffer));
}

bool FrameStore::BufferPool::take(std::vector<uint32_t>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffers_.empty()) return false;
    out = std::move(buffers_.back());
    buffers_.pop_back();
    return true;
}

std::size_t FrameStore::BufferPool::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffers_.size();
}

FrameStore::FrameStore() : pool_(std::make_shared<BufferPool>()) {}

FrameStore::~FrameStore() = default;

std::shared_ptr<VideoFrame> FrameStore::make_frame(uint32_t width, uint32_t height, uint64_t sequence,
                                                   uint64_t bus_ticks, uint64_t refresh_attoseconds) const {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        uint64_t{width} * uint64_t{height} > kMaxPixels)
        throw std::runtime_error("GPU frame exceeds bounded host handoff dimensions");
    // The record and its control block both come from the pool's blocks.
    void* storage = pool_->take_block(sizeof(VideoFrame));
    VideoFrame* record = new (storage) VideoFrame{};
    // On a failure the shared pointer's constructor runs the deleter itself.
    std::shared_ptr<VideoFrame> frame(record, RecyclingDeleter{pool_}, PooledAllocator<VideoFrame>(pool_));
    frame->width = width;
    frame->height = height;
    frame->sequence = sequence;
    frame->bus_ticks = bus_ticks;
    frame->refresh_attoseconds = refresh_attoseconds;
    return frame;
}

void FrameStore::publish(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t sequence,
                         uint64_t bus_ticks, uint64_t refresh_attoseconds) {
    std::shared_ptr<VideoFrame> frame = make_frame(width, height, sequence, bus_ticks, refresh_attoseconds);
    if (pixels != nullptr) {
        // The spare's storage (or a pooled one) is reused when it is large enough.
        if (spare_.capacity() == 0) pool_->take(spare_);
        frame->pixels.swap(spare_);
        frame->pixels.assign(pixels, pixels + std::size_t{width} * height);
    }
    replace(std::move(frame));
}

void FrameStore::publish_swap(std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, uint64_t sequence,
                              uint64_t bus_ticks, uint64_t refresh_attoseconds) {
    std::shared_ptr<VideoFrame> frame = make_frame(width, height, sequence, bus_ticks, refresh_attoseconds);
    const std::size_t count = std::size_t{width} * height;
    if (!pixels.empty()) {
        if (pixels.size() < count)
            throw std::runtime_error("GPU frame handoff holds fewer pixels than its dimensions");
        frame->pixels.swap(pixels);
        frame->pixels.resize(count);
    }
    replace(std::move(frame));

    // Give the device a buffer for its next frame: the spare when it is
    // larger, else the most recently pooled one.
    pixels.clear();
    if (pixels.capacity() < spare_.capacity()) pixels.swap(spare_);
    pixels.clear();
    if (pixels.capacity() == 0) pool_->take(pixels);
}

void FrameStore::replace(std::shared_ptr<VideoFrame> frame) {
    {
        std::lock_guard<std::mutex> lock(latest_mutex_);
        latest_.swap(frame);
    }
    // `frame` now holds the previous frame, which nobody can load any more.
    // Dropping it hands its storage to the pool when no reader still holds
    // it (the reference count orders that with the reader's last access);
    // the producer then keeps it as the spare for the next copy.
    frame.reset();
    if (spare_.capacity() == 0) pool_->take(spare_);
}

std::shared_ptr<const VideoFrame> FrameStore::latest() const {
    std::lock_guard<std::mutex> lock(latest_mutex_);
    return latest_;
}

bool FrameStore::save_last(const std::string& path, const OutputPathGuard* guard) const {
    drain_pending_frames();
    if (path.empty()) throw std::invalid_argument("empty frame capture path");
    OutputPathGuard checked = guard ? *guard : *run_guard();
    const std::string metadata = path + ".json";
    checked.add_output(path, "frame capture");
    checked.add_output(metadata, "frame metadata");
    checked.validate_output(path, "frame capture");
    checked.validate_output(metadata, "frame metadata");

    std::shared_ptr<const VideoFrame> frame = latest();
    if (!frame || frame->pixels.empty()) return false;
    write_frame(*frame, path);
    return true;
}

void write_frame(const VideoFrame& frame, const std::filesystem::path& path) {
    if (frame.pixels.size() != std::size_t{frame.width} * frame.height)
        throw std::runtime_error("frame capture holds the wrong number of pixels");
    {
        const std::vector<std::uint8_t> bytes = form_ppm_from_words(frame.width, frame.height, frame.pixels.data());
        std::ofstream image;
        if (!open_output_stream(image, path, OutputMode::replace))
            throw std::runtime_error("cannot create actual frame capture");
        image.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        image.close();
        if (!image) throw std::runtime_error("frame capture write failed");
    }
    std::ofstream meta;
    if (!open_output_stream(meta, path.string() + ".json", OutputMode::replace)) throw std::runtime_error("cannot create frame capture metadata");
    meta << "{\n"
         << "  \"format\": \"PPM P6 RGB, actual Voodoo scanout\",\n"
         << "  \"width\": " << frame.width << ",\n"
         << "  \"height\": " << frame.height << ",\n"
         << "  \"sequence\": " << frame.sequence << ",\n"
         << "  \"bus_ticks\": " << frame.bus_ticks << ",\n"
         << "  \"refresh_attoseconds\": " << frame.refresh_attoseconds << ",\n"
         << "  \"source_alpha\": 255\n"
         << "}\n";
    meta.close();
    if (!meta) throw std::runtime_error("frame metadata write failed");
}

}  // namespace qel
