// The sequence numbers of one room member's unreliable datagrams seen
// lately. An unreliable datagram is never sent again, so a number that comes
// twice is a copy played again (a machine that read it off the LAN sends it
// once more, its tag still good): it is taken once, and one more than the
// window behind the newest number is not taken at all. Numbers compare as
// serial numbers (they go from 4,294,967,295 round to 1).
#pragma once

#include <bitset>
#include <cstdint>

namespace qel::net {

class ReplayWindow {
public:
    static constexpr std::uint32_t kSize = 1024;
    // True the first time a number within the window comes.
    bool take(std::uint32_t sequence);

private:
    std::uint32_t newest_ = 0;
    bool any_ = false;
    std::bitset<kSize> seen_;  // by number modulo kSize, for the window below newest_
};

}  // namespace qel::net
