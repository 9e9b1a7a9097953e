// The party's packets between lobby members (one reliable ordered channel,
// one unreliable, at most 1170 bytes, a bounded queue of received ones),
// the acceptance of peers' connections, and the ping probes to the owners
// of the lobbies found, which owners answer at a limited rate.
#include <algorithm>
#include <utility>

#include "runtime/net/online/eos_multiplayer_impl.h"

namespace qel::net {
namespace {

// Moves party packets and ping probes through the platform, polling for received ones at each
// tick. Sending and draining both check the peer against member_ids, which the roster refresh
// rebuilds, so a machine must appear in the roster before its data passes. Ping traffic has its
// own socket and channel and needs no shared lobby: a machine outside a lobby probes the owners of
// found rooms, and a lobby owner echoes the stamp back. Receive loops, the inbound queue and ping
// replies all have fixed limits, so a burst cannot occupy a tick without end.
constexpr int kReceivesPerChannel = 256;
constexpr int kPingReceives = 128;
constexpr std::uint64_t kPingEveryMs = 1500;
constexpr std::uint32_t kMaxRoundTripMs = 5000;
constexpr std::size_t kMaxSamples = 4;
constexpr std::uint32_t kRepliesPerWindow = 64;
constexpr std::uint64_t kReplyWindowMs = 1000;
constexpr std::size_t kMaxProbes = 24;
constexpr std::size_t kPingBytes = 7;

// Builds two fixed bytes, the kind (0 asks, 1 answers) and a little-endian 32-bit stamp: 2 + 1 + 4
// = 7 bytes, the exact size service_pings accepts.
Bytes ping_packet(std::uint8_t kind, std::uint32_t stamp) {
    Bytes b{0x51, 0x50, kind};
    put_le32(b, stamp);
    return b;
}

}  // namespace

// Checks the state, then the size, then the peer, and leaves the reason for a refusal in status.
// Reliable data goes on channel 0 and the rest on channel 1; drain_packets reads the reliable flag
// back from the channel number.
bool EosMultiplayer::Impl::send(const std::string& member_id, const Bytes& bytes, bool reliable) {
    if (!logged_in || leaving || lobby_id.empty()) {
        status = "No active EOS lobby";
        return false;
    }
    if (bytes.empty() || bytes.size() > kEosMaxPacket) {
        status = "P2P packet must contain 1.." + std::to_string(kEosMaxPacket) + " bytes";
        return false;
    }
    if (!member_ids.count(member_id) || member_id == local_user) {
        status = "P2P peer is not a lobby member";
        return false;
    }
    const int result = platform->send_packet(local_user, member_id, kNetSocket, reliable ? 0 : 1, bytes, reliable);
    if (result != online_result::success) {
        report("Send P2P packet", result, false);
        return false;
    }
    return true;
}

bool EosMultiplayer::send(const std::string& member_id, const Bytes& bytes, bool reliable) {
    return impl_->send(member_id, bytes, reliable);
}

bool EosMultiplayer::broadcast(const Bytes& bytes, bool reliable) {
    Impl& d = *impl_;
    bool all = true;
    for (const auto& [id, user] : d.member_ids) {
        if (id == d.local_user) continue;
        // The send stands left of the && so that it still runs after an earlier failure; swapped,
        // one failed peer would cut off the peers after it. With no other member the result is
        // true.
        all = d.send(id, bytes, reliable) && all;
    }
    return all;
}

// Hands over the whole queue and leaves an empty one, which also makes room again under the
// inbound limit.
std::vector<EosPacket> EosMultiplayer::take_packets() { return std::exchange(impl_->inbound, {}); }

// Takes up to 256 packets from each channel per call; what remains waits for the next tick.
void EosMultiplayer::Impl::drain_packets() {
    for (std::uint8_t channel = 0; channel <= 1; ++channel) {
        for (int i = 0; i < kReceivesPerChannel; ++i) {
            OnlineReceived in;
            const int result = platform->receive_packet(local_user, channel, kEosMaxPacket, in);
            if (result == online_result::not_found) break;
            if (result != online_result::success) {
                report("Receive P2P packet", result, false);
                break;
            }
            // The backend reports an oversized packet by its size, so this check drops it. The
            // channel is checked too because it decides the reliable flag below.
            if (in.data.size() > kEosMaxPacket || in.channel > 1) {
                report("Receive P2P packet", online_result::invalid_parameters, false);
                continue;
            }
            if (in.socket != kNetSocket || !member_ids.count(in.from)) continue;
            // When the queue is full the loop goes on receiving and discards, so the newest
            // packets are lost and the queued ones keep their order.
            if (inbound.size() >= kEosMaxInbound) {
                status = "P2P packet queue limit reached; dropping traffic";
                continue;
            }
            inbound.push_back({in.from, std::move(in.data), in.channel == 0});
        }
    }
}

void EosMultiplayer::Impl::connection_request(const std::string& local, const std::string& remote,
                                              const std::string& socket) {
    if (leaving || local != local_user || local_user.empty()) return;
    if (socket == kNetSocket) {
        // A peer may connect before the roster refresh has listed it, so the check can fall back
        // to a fresh read of the lobby.
        if (!is_lobby_member(remote)) return;
        const int result = platform->accept_connection(local_user, remote, kNetSocket);
        if (result != online_result::success) report("Accept P2P connection", result, false);
    } else if (socket == kPingSocket) {
        // Probes come from machines that have not joined, so membership is not required here, only
        // that this machine owns a lobby.
        if (!lobby_owner || lobby_id.empty()) return;
        platform->accept_connection(local_user, remote, kPingSocket);
    }
}

void EosMultiplayer::Impl::service_pings() {
    if (!platform || local_user.empty() || !logged_in) return;
    const std::uint32_t now32 = static_cast<std::uint32_t>(now_ms);
    // Probes go out only while no lobby is held, being created or being left. Receiving below goes
    // on regardless, since an owner has to answer.
    if (lobby_id.empty() && !lobby_op_pending && !leaving) {
        for (auto& [id, probe] : probes) {
            if (probe.next_send_ms > now_ms) continue;
            probe.next_send_ms = now_ms + kPingEveryMs;
            platform->send_packet(local_user, probe.owner, kPingSocket, kPingChannel, ping_packet(0, now32), false);
        }
    }
    for (int i = 0; i < kPingReceives; ++i) {
        OnlineReceived in;
        if (platform->receive_packet(local_user, kPingChannel, kEosMaxPacket, in) != online_result::success) break;
        if (in.data.size() != kPingBytes || in.data[0] != 0x51 || in.data[1] != 0x50 || in.socket != kPingSocket)
            continue;
        const std::uint32_t stamp = std::uint32_t(in.data[3]) | std::uint32_t(in.data[4]) << 8 |
                                    std::uint32_t(in.data[5]) << 16 | std::uint32_t(in.data[6]) << 24;
        if (in.data[2] == 1) {
            // Both stamps come from this machine's clock, so the two clocks need not agree.
            // Unsigned subtraction survives the 32-bit wrap: sent at 0xFFFFFFF0 and back at 0x10
            // gives 32 ms. A stamp ahead of the clock gives a huge value and is dropped by the
            // limit.
            const std::uint32_t rtt = now32 - stamp;
            if (rtt >= kMaxRoundTripMs) continue;
            for (auto& [id, probe] : probes) {
                if (probe.owner != in.from) continue;
                probe.samples.push_back(static_cast<std::int32_t>(rtt));
                while (probe.samples.size() > kMaxSamples) probe.samples.pop_front();
                // The lowest of the last four samples is shown, which hides single delays: 80, 60,
                // 95 and 70 give 60. The public rows and the search rows are both updated so that
                // they agree.
                const std::int32_t best = *std::min_element(probe.samples.begin(), probe.samples.end());
                for (EosRoom& r : rooms)
                    if (r.id == id) r.ping_ms = best;
                for (SearchRoom& s : search_rooms)
                    if (s.room.id == id) s.room.ping_ms = best;
            }
        } else if (in.data[2] == 0) {
            if (!lobby_owner || lobby_id.empty() || leaving) continue;
            bool answer = true;
            if (now_ms >= reply_window_start + kReplyWindowMs) {
                reply_window_start = now_ms;
                reply_window_count = 1;
            } else {
                // The request that opens a window has set the count to 1, so counts 1 to 63 pass
                // here and a window gives 64 answers in all.
                answer = reply_window_count++ <= kRepliesPerWindow - 1;
            }
            if (answer)
                platform->send_packet(local_user, in.from, kPingSocket, kPingChannel, ping_packet(1, stamp), false);
        }
    }
}

// Rebuilds the probe table from the current search rooms, so rooms that have disappeared are no
// longer probed. Own rooms, incompatible rooms and rooms without an owner id are skipped.
void EosMultiplayer::Impl::retarget_pings() {
    std::map<std::string, PingProbe> next;
    std::size_t taken = 0;
    for (const SearchRoom& s : search_rooms) {
        if (taken >= kMaxProbes) break;
        if (s.owner.empty() || s.owner == local_user || !s.room.compatible) continue;
        ++taken;
        if (next.count(s.room.id)) continue;
        const auto old = probes.find(s.room.id);
        // The same room with the same owner keeps its samples and send time, so a repeated search
        // does not reset its ping. A changed owner starts again without samples, and a send time
        // of 0 makes its first probe due at once.
        if (old != probes.end() && old->second.owner == s.owner) next.emplace(s.room.id, std::move(old->second));
        else next.emplace(s.room.id, PingProbe{s.owner, 0, {}});
    }
    probes = std::move(next);
}

}  // namespace qel::net
