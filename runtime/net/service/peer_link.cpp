// Round-trip smoothing: the first sample sets the estimate and half of it
// as the variation; later ones move them by 1/8 and 1/4.
#include "runtime/net/service/peer_link.h"

#include <cmath>

namespace qel::net {

bool add_round_trip(PeerLink& link, std::uint64_t sent_ms, std::uint64_t now_ms) {
    if (now_ms < sent_ms || now_ms - sent_ms > kMaxRoundTripMs) return false;
    const double sample = static_cast<double>(now_ms - sent_ms);
    if (link.smoothed_rtt < 0) {
        link.smoothed_rtt = sample;
        link.rtt_variation = sample / 2;
    } else {
        link.rtt_variation = 0.75 * link.rtt_variation + 0.25 * std::fabs(link.smoothed_rtt - sample);
        link.smoothed_rtt = 0.875 * link.smoothed_rtt + 0.125 * sample;
    }
    return true;
}

}  // namespace qel::net
