// One peer's link as the service sees it: when it was last heard, the
// probes sent to it that still wait for their reply, and its smoothed round
// trip, fed by the replies.
#pragma once

#include <cstdint>
#include <set>

namespace qel::net {

struct PeerLink {
    std::uint64_t last_heard = 0;  // ms, 0 = never
    double smoothed_rtt = -1;      // ms, -1 = no sample yet
    double rtt_variation = 0;      // ms
    std::set<std::uint64_t> probes_out;  // send times of unanswered probes
    std::uint64_t newest_answered = 0;   // send time of the newest probe answered, 0 none
    double last_round_trip = -1;         // ms, the latest sample, -1 = none
};

constexpr std::uint64_t kMaxRoundTripMs = 10000;

// Folds the round trip of a probe sent at `sent_ms` and answered at
// `now_ms` into the link; a reply from the future or older than 10 s is
// ignored (false).
bool add_round_trip(PeerLink& link, std::uint64_t sent_ms, std::uint64_t now_ms);

// Notes a probe sent at `sent_ms`; probes older than 10 s are forgotten.
void note_probe_sent(PeerLink& link, std::uint64_t sent_ms);

// Takes the reply to the probe sent at `sent_ms`: only a probe that was
// sent and not yet answered gives a round trip, so a reply the network
// delivers twice, or one for a probe never sent, counts at most once
// (false when it does not count).
bool take_probe_reply(PeerLink& link, std::uint64_t sent_ms, std::uint64_t now_ms);

}  // namespace qel::net
