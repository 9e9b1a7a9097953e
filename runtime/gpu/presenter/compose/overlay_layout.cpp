// Overlay placement, the 2D layer's placement rule and the overlay
// descriptor table.
#include "runtime/gpu/presenter/compose/overlay_layout.h"

#include <algorithm>
#include <cmath>

namespace qel::gpu {
namespace hud_layout {
namespace {

// Nearest integer, halves away from zero.
long nearest(float v) { return std::lround(v); }
// Two numbers of equal parity differ by an even amount, so centring one width in the other leaves
// whole-pixel margins.
bool same_parity(long a, long b) { return ((a ^ b) & 1) == 0; }

}  // namespace

// The aspect step first narrows and centres the layer, then the integer step fits a whole-number
// scale inside that result. Without a layer aspect the picture rectangle is the starting point.
Rect layer_rect(const Rect& rect, const LayerInput& in) {
    Rect out = rect;
    if (in.layer_aspect > 0.1f) {
        const float p = in.picture_aspect > 0.1f ? in.picture_aspect : 1.3333334f;
        const long rw = nearest(rect.width);
        // The layer keeps the picture's height, so its width scales by the ratio of the aspects. A
        // rectangle 1004 wide at 4:3 with a layer aspect of 1 gives 753, lowered to 752 to match
        // parity, which leaves 126 on each side.
        long n = nearest(in.layer_aspect * rect.width / p);
        if (!same_parity(n, rw)) n -= 1;
        out.width = std::min(float(n), rect.width);
        out.height = rect.height;
        // A width within two pixels of the layer's own is replaced by it, which avoids a slight
        // horizontal rescale: 752 becomes 754 for a layer of 754 texels. The parity test keeps the
        // margins whole.
        if (!in.integer && in.width != 0 && std::fabs(out.width - float(in.width)) <= 2.0f &&
            same_parity(long(in.width), rw))
            out.width = std::min(float(in.width), rect.width);
        out.x = rect.x + (rect.width - out.width) * 0.5f;
        out.y = rect.y;
    }
    if (in.integer && in.width != 0 && in.height != 0) {
        // A 320 by 240 layer in 1440 by 1080 fits 4.5 times, so it is drawn at 4 times, 1280 by
        // 960, offset by 80 and 60. The scale never drops below 1, so a layer larger than the
        // rectangle overhangs it on both sides.
        const float s = std::max(std::floor(std::min(out.width / float(in.width), out.height / float(in.height))), 1.0f);
        const float w = float(in.width) * s, h = float(in.height) * s;
        return {out.x + std::floor((out.width - w) * 0.5f), out.y + std::floor((out.height - h) * 0.5f), w, h};
    }
    out.x = std::floor(out.x);
    out.y = std::floor(out.y);
    return out;
}

}  // namespace hud_layout

// Maps the display's top left corner to (-1, 1) and its bottom right to (1, -1), turning y
// upwards. The size must be non-zero in both directions.
void overlay_projection(const std::array<float, 2>& pos, const std::array<float, 2>& size, float out[16]) {
    const float l = pos[0], t = pos[1], r = l + size[0], b = t + size[1];
    const float m[16] = {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 0.5f, 0,
                         (r + l) / (l - r), (t + b) / (b - t), 0.5f, 1};
    // The shader multiplies the matrix by the column (x, y, 0, 1); register
    // k holds what x, y, z and 1 contribute, so the rows are the transpose.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) out[row * 4 + col] = m[col * 4 + row];
}

std::optional<ScissorRect> overlay_scissor(const OverlayFrame& frame, const OverlayCommand& c, std::uint32_t width,
                                           std::uint32_t height) {
    const float sx = float(width) / frame.display_size[0], sy = float(height) / frame.display_size[1];
    const float l = frame.display_pos[0], t = frame.display_pos[1];
    ScissorRect r;
    // Left and top round down, right and bottom round up, so scaling never cuts off a partly
    // covered pixel: at a scale of 1.5, a clip from 11 to 21 becomes 16 to 32. Clamping then keeps
    // it on the target.
    r.left = std::max(0, static_cast<std::int32_t>(std::floor((c.clip_rect[0] - l) * sx)));
    r.top = std::max(0, static_cast<std::int32_t>(std::floor((c.clip_rect[1] - t) * sy)));
    r.right = std::min(static_cast<std::int32_t>(std::ceil((c.clip_rect[2] - l) * sx)), std::int32_t(width));
    r.bottom = std::min(static_cast<std::int32_t>(std::ceil((c.clip_rect[3] - t) * sy)), std::int32_t(height));
    if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
    return r;
}

std::optional<std::uint32_t> OverlayDescriptorTable::acquire() {
    for (std::uint32_t d = 0; d < kCount; ++d)
        if (!used_[d]) {
            used_[d] = true;
            return d;
        }
    return std::nullopt;
}

// The descriptor stays marked as used while it waits, so acquire cannot hand it out to be
// overwritten while earlier frames may still read it.
void OverlayDescriptorTable::release_later(std::uint64_t frame_index, std::uint32_t descriptor) {
    deferred_.emplace_back(frame_index + kReleaseDelay, descriptor);
}

void OverlayDescriptorTable::release_due(std::uint64_t frame_index) {
    std::erase_if(deferred_, [&](const std::pair<std::uint64_t, std::uint32_t>& f) {
        // A release queued in frame 10 is kept at frame 12 and freed at 13. Nothing is freed until
        // this is called, so it must run as frames advance.
        if (f.first > frame_index) return false;
        used_[f.second] = false;
        return true;
    });
}

// Descriptors waiting for release still count as taken.
std::uint32_t OverlayDescriptorTable::free_count() const {
    return static_cast<std::uint32_t>(std::count(used_.begin(), used_.end(), false));
}

OverlayDescriptorTable::Resolved OverlayDescriptorTable::resolve_external(std::uint64_t key, Resource resource,
                                                                          std::uint64_t frame_index) {
    Resolved out;
    auto found = external_.find(key);
    if (found != external_.end()) {
        if (found->second.resource == resource) {
            // Refreshing the frame number protects the entry from being evicted later in this same
            // frame.
            found->second.last_used = frame_index;
            out.descriptor = found->second.descriptor;
            return out;
        }
        // A new texture under a known key: the old one waits out the frames
        // in flight, its descriptor three frames more.
        release_later(frame_index, found->second.descriptor);
        out.retire.push_back(found->second.resource);
        // The old descriptor is still waiting, so the new texture needs another one. If none is
        // free, the key is left without an entry and a later call tries again.
        external_.erase(found);
    }
    const std::optional<std::uint32_t> d = acquire();
    if (!d) {
        // Every descriptor is taken: free the external entry used longest
        // ago, not in this frame, so that this draw fits a later frame.
        ++starved_;
        auto oldest = external_.end();
        for (auto it = external_.begin(); it != external_.end(); ++it)
            if (it->second.last_used < frame_index &&
                (oldest == external_.end() || it->second.last_used < oldest->second.last_used))
                oldest = it;
        if (oldest != external_.end()) {
            release_later(frame_index, oldest->second.descriptor);
            out.retire.push_back(oldest->second.resource);
            external_.erase(oldest);
        }
        // The descriptor is left empty: the evicted one is not free yet, so this draw has to go
        // without.
        return out;
    }
    external_[key] = {resource, *d, frame_index};
    out.descriptor = d;
    out.write_view = true;
    return out;
}

}  // namespace qel::gpu
