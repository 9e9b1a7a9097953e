// Video route: the board's scan-out frames into the frame store, offered to
// a frame gallery when the run keeps one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/app/routes/fast_boot_flag.h"
#include "runtime/gpu/frame_store.h"
#include "runtime/machine/machine.h"

namespace qel {

// What the route hands each published frame to (the frame gallery).
class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    virtual void observe(std::shared_ptr<const VideoFrame> frame) = 0;
};

class VideoRoute : public FrameStore {
public:
    // `gallery` is not owned and may be null; `fast_boot` is the run's
    // fast-boot flag (null: never set).
    VideoRoute(Machine* machine, FrameObserver* gallery, const FastBootFlag* fast_boot);
    // Removes both frame callbacks if installed.
    ~VideoRoute();

    // Installs the frame callback, then the frame-take callback, with this
    // route as user pointer; when the second fails the first is removed again.
    void install();
    // Clears the frame-take and the frame callback. Never throws.
    void uninstall() noexcept;

    // One scan-out. While a fast boot runs without a gallery it is dropped.
    void frame(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t sequence, uint64_t time,
               uint64_t period);
    void frame_take(std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, uint64_t sequence,
                    uint64_t time, uint64_t period);

    static void frame_callback(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t sequence,
                               uint64_t time, uint64_t period, void* user);
    // `pixel_vector` is the device's std::vector<uint32_t>.
    static void frame_take_callback(void* pixel_vector, uint32_t width, uint32_t height, uint64_t sequence,
                                    uint64_t time, uint64_t period, void* user);

    Machine* machine;
    FrameObserver* gallery;
    const FastBootFlag* fast_boot;

private:
    bool dropping() const;
    void published(uint32_t width, uint32_t height, uint64_t sequence);

    bool installed_ = false;
};

}  // namespace qel
