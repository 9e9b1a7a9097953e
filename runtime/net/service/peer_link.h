// One peer's link as the service sees it: when it was last heard and its
// smoothed round trip, fed by probe replies.
#pragma once

#include <cstdint>

namespace qel::net {

struct PeerLink {
    std::uint64_t last_heard = 0;  // ms, 0 = never
    double smoothed_rtt = -1;      // ms, -1 = no sample yet
    double rtt_variation = 0;      // ms
};

constexpr std::uint64_t kMaxRoundTripMs = 10000;

// Folds the round trip of a probe sent at `sent_ms` and answered at
// `now_ms` into the link; a reply from the future or older than 10 s is
// ignored (false).
bool add_round_trip(PeerLink& link, std::uint64_t sent_ms, std::uint64_t now_ms);

}  // namespace qel::net
