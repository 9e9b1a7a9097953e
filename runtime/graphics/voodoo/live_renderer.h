// Live GPU renderer seam: the interface the Voodoo device feeds its register
// stream into and takes finished frames from, and the presenter's frame hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

// Raised by picture savers while they need a CPU-readable frame.
// process-wide: between the picture savers and the board's Voodoo2, which meet nowhere else
extern std::atomic<int32_t> cpu_frame_requests;
// Frame-drain function of the device that owns the GPU feed, or null.
using FrameDrainFn = void (*)();
extern std::atomic<FrameDrainFn> pending_frame_drain;

}  // namespace qel

namespace qel::gpu {

// The GPU renderer that replays the recorded register stream on its own
// thread. Records are kind | count << 8 followed by count words.
class LiveRenderer {
public:
    struct FrameInfo {
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t sequence = 0;
        uint64_t time = 0;        // bus ticks
        uint64_t period = 0;      // attoseconds
        bool cpu_readable = false;
        uint32_t scale = 0;       // of the frame's pixels; 0: the renderer's scale()
    };

    // Makes a renderer (scale 1..16) with the renderer configuration's
    // exactness and depth (depth16: 16-bit depth above 1x as well); null
    // when no GPU renderer is built in.
    using Factory = std::unique_ptr<LiveRenderer> (*)(unsigned scale, bool exact, bool depth16);
    static std::unique_ptr<LiveRenderer> create(unsigned scale, bool exact, bool depth16);
    // Installed by the GPU renderer's library; null removes it.
    static void set_factory(Factory factory) noexcept;

    virtual ~LiveRenderer();

    // Slot order is part of the interface.
    virtual void record(unsigned kind, const uint32_t* words, uint64_t count) = 0;
    virtual void append2(unsigned kind, uint32_t first, uint32_t second) = 0;
    virtual void append3(unsigned kind, uint32_t first, uint32_t second, uint32_t third) = 0;
    virtual void append_run(unsigned kind, uint32_t address, uint32_t value) = 0;
    virtual void publish() = 0;
    virtual void request_frame(const FrameInfo& info) = 0;
    virtual bool take_frame(FrameInfo& info, std::vector<uint32_t>& pixels, bool wait) = 0;
    virtual unsigned scale() const = 0;
    // Draws at `scale` (1..16) from the records that follow on: the targets
    // are made anew at that scale and the frames after carry it.
    virtual void rescale(unsigned scale) = 0;
    virtual std::string statistics() = 0;

    // True while a GPU presenter takes the scan-out directly.
    bool presenter_attached() const { return presenter_attached_.load(std::memory_order_acquire); }
    void set_presenter_attached(bool attached) { presenter_attached_.store(attached, std::memory_order_release); }

protected:
    LiveRenderer() = default;
    LiveRenderer(const LiveRenderer&) = delete;
    LiveRenderer& operator=(const LiveRenderer&) = delete;

private:
    std::atomic<bool> presenter_attached_{false};
};

}  // namespace qel::gpu
