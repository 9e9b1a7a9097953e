// Round-trip smoothing: the first sample sets the estimate and half of it
// as the variation; later ones move them by 1/8 and 1/4. Each probe's reply
// counts once.
#include "runtime/net/service/peer_link.h"

#include <algorithm>
#include <cmath>

namespace qel::net {

bool add_round_trip(PeerLink& link, std::uint64_t sent_ms, std::uint64_t now_ms) {
    if (now_ms < sent_ms || now_ms - sent_ms > kMaxRoundTripMs) return false;
    const double sample = static_cast<double>(now_ms - sent_ms);
    link.last_round_trip = sample;
    if (link.smoothed_rtt < 0) {
        link.smoothed_rtt = sample;
        link.rtt_variation = sample / 2;
    } else {
        link.rtt_variation = 0.75 * link.rtt_variation + 0.25 * std::fabs(link.smoothed_rtt - sample);
        link.smoothed_rtt = 0.875 * link.smoothed_rtt + 0.125 * sample;
    }
    return true;
}

void note_probe_sent(PeerLink& link, std::uint64_t sent_ms) {
    const std::uint64_t oldest = sent_ms > kMaxRoundTripMs ? sent_ms - kMaxRoundTripMs : 0;
    link.probes_out.erase(link.probes_out.begin(), link.probes_out.lower_bound(oldest));
    link.probes_out.insert(sent_ms);
}

bool take_probe_reply(PeerLink& link, std::uint64_t sent_ms, std::uint64_t now_ms) {
    const auto it = link.probes_out.find(sent_ms);
    if (it == link.probes_out.end()) return false;
    link.probes_out.erase(it);
    if (!add_round_trip(link, sent_ms, now_ms)) return false;
    link.newest_answered = std::max(link.newest_answered, sent_ms);
    return true;
}

}  // namespace qel::net
