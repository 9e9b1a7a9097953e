// The hand-over of the ray-reconstruction guides between the scene renderer
// and an upscaler that reconstructs the traced lighting itself. The upscaler
// side says whether it wants guides (`request`); the renderer publishes the
// guide images of each frame whose lighting produced them, with the frame's
// view and size, and the upscaler copies the latest publication. Both sides
// take the exchange's lock only for the copy of the record.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "runtime/gpu/device/types.h"

namespace qel::rt {

// One publication: the three guide images at render size (resources of the
// publishing renderer's device), the states they are left in, the frame's
// world-to-view transform as a row-major 4 x 4 matrix (translation in the
// fourth column, last row 0 0 0 1), the guide size and the publication's
// serial (1 for the first; 0: nothing published).
struct RrGuides {
    gpu::Resource normal_roughness;
    gpu::Resource diffuse_albedo;
    gpu::Resource specular_albedo;
    std::array<gpu::ResourceStates, 3> states{};
    std::array<float, 16> world_to_view{};
    std::uint32_t width = 0, height = 0;
    std::uint64_t frame = 0;
};

class GuideExchange {
public:
    // The upscaler's side: guides are wanted (or no longer).
    void request(bool on) { requested_.store(on, std::memory_order_relaxed); }
    bool requested() const { return requested_.load(std::memory_order_relaxed); }

    // The renderer's side: the guides of its latest frame; the serial is
    // the exchange's, one more than the last publication's. `owner` names
    // the publisher for withdraw().
    void publish(const void* owner, RrGuides guides);
    // The owner's images are going away: a publication of it is cleared
    // (its serial stays, so a consumer sees the change).
    void withdraw(const void* owner);
    // A copy of the latest publication.
    RrGuides latest() const;

private:
    std::atomic<bool> requested_{false};
    mutable std::mutex mutex_;
    RrGuides guides_;
    const void* owner_ = nullptr;
    std::uint64_t serial_ = 0;
};

// The process's one exchange, which a renderer uses unless it is given its own.
GuideExchange& process_guides();

}  // namespace qel::rt
