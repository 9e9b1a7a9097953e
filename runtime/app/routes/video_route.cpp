// Video route: frame callbacks into the frame store and the gallery.
#include "runtime/app/routes/video_route.h"

#include "runtime/board/hardware.h"

namespace qel {

// Feeds the board's scan-out frames into the frame store this class derives from. One callback
// brings a pixel pointer, the other the device's own vector; both paths then test for dropping,
// publish, and tell the gallery and the machine's trace. The board keeps this route's address as
// user pointer, so the route must stay in place while installed. Machine and gallery may each be
// null, which skips their step.
VideoRoute::VideoRoute(Machine* machine_, FrameObserver* gallery_, const FastBootFlag* fast_boot_)
    : machine(machine_), gallery(gallery_), fast_boot(fast_boot_) {}

VideoRoute::~VideoRoute() { uninstall(); }

void VideoRoute::install() {
    qel_hardware_set_frame_callback(&VideoRoute::frame_callback, this);
    // Set before the second callback is tried; otherwise uninstall() in the catch would return
    // early and leave the first one pointing here.
    installed_ = true;
    try {
        qel_hardware_set_frame_take_callback(&VideoRoute::frame_take_callback, this);
    } catch (...) {
        uninstall();
        throw;
    }
}

void VideoRoute::uninstall() noexcept {
    if (!installed_) return;
    installed_ = false;
    // Each removal has its own try, so a failure in the first does not keep the second from
    // running.
    try {
        qel_hardware_set_frame_take_callback(nullptr, nullptr);
    } catch (...) {
    }
    try {
        qel_hardware_set_frame_callback(nullptr, nullptr);
    } catch (...) {
    }
}

// With a gallery, frames are kept even during a fast boot, so that it is offered them too.
bool VideoRoute::dropping() const { return gallery == nullptr && fast_boot_running(fast_boot); }

void VideoRoute::published(uint32_t width, uint32_t height, uint64_t sequence) {
    // Must run after publishing, because the gallery gets the frame read back through latest().
    if (gallery) gallery->observe(latest());
    // Packs the height above the low 32 bits of the sequence: height 480 and sequence 5 give
    // 0x000001E000000005.
    if (machine)
        machine->trace_event("gpu_frame", machine->ctx.pc, width, uint64_t{height} << 32 | (sequence & 0xFFFFFFFFu));
}

void VideoRoute::frame(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t sequence, uint64_t time,
                       uint64_t period) {
    if (dropping()) return;
    publish(pixels, width, height, sequence, time, period);
    published(width, height, sequence);
}

void VideoRoute::frame_take(std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, uint64_t sequence,
                            uint64_t time, uint64_t period) {
    if (dropping()) return;
    publish_swap(pixels, width, height, sequence, time, period);
    published(width, height, sequence);
}

void VideoRoute::frame_callback(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t sequence,
                                uint64_t time, uint64_t period, void* user) {
    static_cast<VideoRoute*>(user)->frame(pixels, width, height, sequence, time, period);
}

void VideoRoute::frame_take_callback(void* pixel_vector, uint32_t width, uint32_t height, uint64_t sequence,
                                     uint64_t time, uint64_t period, void* user) {
    auto* route = static_cast<VideoRoute*>(user);
    // A null vector cannot be bound to the reference frame_take() needs, so the scan-out goes
    // through frame() with null pixels.
    if (pixel_vector == nullptr) {
        route->frame(nullptr, width, height, sequence, time, period);
        return;
    }
    route->frame_take(*static_cast<std::vector<uint32_t>*>(pixel_vector), width, height, sequence, time, period);
}

}  // namespace qel
