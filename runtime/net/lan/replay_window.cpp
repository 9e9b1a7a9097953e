// A sliding window of Size numbers, the newest at its top.
#include "runtime/net/lan/replay_window.h"

namespace qel::net {

template <std::uint32_t Size>
bool SequenceWindow<Size>::take(std::uint32_t sequence) {
    if (!any_) {
        any_ = true;
        newest_ = sequence;
        seen_.reset();
        seen_.set(sequence % Size);
        return true;
    }
    const auto ahead = static_cast<std::int32_t>(sequence - newest_);
    if (ahead > 0) {
        // The numbers passed over leave the window's bottom.
        if (static_cast<std::uint32_t>(ahead) >= Size)
            seen_.reset();
        else
            for (std::uint32_t n = newest_ + 1; n != sequence; ++n) seen_.reset(n % Size);
        newest_ = sequence;
        seen_.set(sequence % Size);
        return true;
    }
    if (static_cast<std::uint32_t>(-static_cast<std::int64_t>(ahead)) >= Size) return false;
    if (seen_.test(sequence % Size)) return false;
    seen_.set(sequence % Size);
    return true;
}

template class SequenceWindow<1024>;
template class SequenceWindow<65536>;

}  // namespace qel::net
