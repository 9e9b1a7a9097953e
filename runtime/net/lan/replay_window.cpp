// A sliding window of kSize numbers, the newest at its top.
#include "runtime/net/lan/replay_window.h"

namespace qel::net {

bool ReplayWindow::take(std::uint32_t sequence) {
    if (!any_) {
        any_ = true;
        newest_ = sequence;
        seen_.reset();
        seen_.set(sequence % kSize);
        return true;
    }
    const auto ahead = static_cast<std::int32_t>(sequence - newest_);
    if (ahead > 0) {
        // The numbers passed over leave the window's bottom.
        if (static_cast<std::uint32_t>(ahead) >= kSize)
            seen_.reset();
        else
            for (std::uint32_t n = newest_ + 1; n != sequence; ++n) seen_.reset(n % kSize);
        newest_ = sequence;
        seen_.set(sequence % kSize);
        return true;
    }
    if (static_cast<std::uint32_t>(-static_cast<std::int64_t>(ahead)) >= kSize) return false;
    if (seen_.test(sequence % kSize)) return false;
    seen_.set(sequence % kSize);
    return true;
}

}  // namespace qel::net
