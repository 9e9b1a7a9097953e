// Frame pacing of the interface-only loops.
#include "runtime/host/present/idle_frames.h"

#include <algorithm>

namespace qel {

// Input and animation raise a count of owed frames, and each drawn frame without animation pays
// one off; only at zero does wait_ms return the rest of the refresh period.
void IdleFrames::input() { owed_ = std::max(owed_, kFramesAfterInput); }

void IdleFrames::drawn(std::uint64_t now, bool animating) {
    drawn_ = true;
    last_drawn_ = now;
    if (animating) owed_ = std::max(owed_, 1);
    else if (owed_ > 0) --owed_;
}

std::uint64_t IdleFrames::wait_ms(std::uint64_t now) const {
    if (owed_ > 0 || !drawn_) return 0;
    // A clock reading earlier than the last drawing counts as no time passed; the unsigned
    // difference would wrap.
    const std::uint64_t since = now >= last_drawn_ ? now - last_drawn_ : 0;
    return since >= kRefreshMs ? 0 : kRefreshMs - since;
}

}  // namespace qel
