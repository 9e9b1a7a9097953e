// The sequence numbers of one room member's datagrams seen lately, one
// window for its unreliable datagrams and one for its reliable ones.
//
// An unreliable datagram is never sent again, so a number that comes twice
// is a copy played again (a machine that read it off the LAN sends it once
// more, its tag still good). A reliable datagram comes again while its
// acknowledgement is on its way, and a machine that read it off the LAN may
// play it again at any later time. Either way a number is taken once, and a
// number at or below the window's floor (the window's size behind the
// newest) is never taken: the window refuses what it can no longer tell
// apart rather than forget it. The reliable window is wide enough that a
// datagram still being resent (for at most 15 s) stays inside it at any
// rate a member sends. Numbers compare as serial numbers (they go from
// 4,294,967,295 round to 1).
#pragma once

#include <bitset>
#include <cstdint>

namespace qel::net {

template <std::uint32_t Size>
class SequenceWindow {
public:
    static constexpr std::uint32_t kSize = Size;
    // True the first time a number above the window's floor comes.
    bool take(std::uint32_t sequence);

private:
    std::uint32_t newest_ = 0;
    bool any_ = false;
    std::bitset<Size> seen_;  // by number modulo Size, for the window below newest_
};

using ReplayWindow = SequenceWindow<1024>;
using ReliableWindow = SequenceWindow<65536>;

extern template class SequenceWindow<1024>;
extern template class SequenceWindow<65536>;

}  // namespace qel::net
