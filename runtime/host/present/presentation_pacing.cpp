// Presentation pacing on the main thread.
#include "runtime/host/present/presentation_pacing.h"

namespace qel {

void PresentationPacing::presented(std::int64_t now, std::uint32_t cap) {
    if (cap == 0) {
        valid_ = false;
        return;
    }
    const std::int64_t period = 1'000'000'000 / cap;
    // Counting from the due time rather than from now keeps the cadence when
    // a picture goes out a little late; a full period late starts afresh.
    std::int64_t t = now;
    if (valid_for(cap) && now >= next_due_ && now - next_due_ < period) t = next_due_;
    next_due_ = t + period;
    cap_ = cap;
    valid_ = true;
}

bool PresentationPacing::due(std::int64_t now, std::uint32_t cap) const {
    return cap == 0 || !valid_for(cap) || now >= next_due_;
}

}  // namespace qel
