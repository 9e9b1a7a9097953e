// The lockstep session bound to the party's members and the game's
// timeline: which peer id holds which player number, whether a packet came
// from the right peer, one tick of the timeline at a time, and the session's
// outbound packets addressed to peers with a redundant batch ("QELB") of the
// recent ones, so a lost datagram is repaired by the next send.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/net/lockstep/network_session.h"

namespace qel::net {

struct MultiplayerPeer {
    std::string id;
    std::uint32_t player = 0;
    bool host = false;
};

struct MultiplayerPacket {
    std::string peer;  // empty when broadcast
    Bytes bytes;
    bool reliable = false;
    bool broadcast = false;
};

struct MultiplayerRuntimeSnapshot {
    bool active = false;
    SessionRole role = SessionRole::client;
    std::uint32_t local_player = 0;
    std::uint16_t active_players = 1;
    std::uint64_t next_tick = 0;
    std::string error;
};

class MultiplayerRuntime {
public:
    static constexpr std::size_t kRecentPackets = 8;

    bool begin(SessionRole role, const std::vector<MultiplayerPeer>& peers, std::uint32_t local_player,
               std::uint64_t input_delay, std::string* error = nullptr);
    bool begin_host(const std::vector<MultiplayerPeer>& peers, std::uint32_t local_player, std::uint64_t input_delay,
                    std::string* error = nullptr) {
        return begin(SessionRole::host, peers, local_player, input_delay, error);
    }
    bool begin_client(const std::vector<MultiplayerPeer>& peers, std::uint32_t local_player,
                      std::uint64_t input_delay, std::string* error = nullptr) {
        return begin(SessionRole::client, peers, local_player, input_delay, error);
    }
    void stop();

    std::optional<TickInputs> advance(std::uint64_t tick, const PadState& pad, bool allow_fill);
    bool record_local(std::uint64_t tick, const PadState& pad);
    bool receive(const std::string& peer_id, const Bytes& bytes);
    bool disconnect(const std::string& peer_id);
    std::vector<MultiplayerPacket> take_outbound();
    std::vector<std::string> waiting_on() const;
    std::string peer_for_player(std::uint32_t player) const;

    bool host() const { return session_ && session_->role() == SessionRole::host; }
    std::uint64_t next_tick() const { return next_tick_; }
    std::uint16_t active_players() const { return session_ ? session_->active() : 0; }
    std::uint32_t local_player() const { return session_ ? session_->local_player() : 0; }
    std::uint16_t filled() const { return filled_; }
    const std::string& error() const { return error_; }
    // Packets `receive` refused since the session began.
    std::uint64_t refused_packets() const { return refused_; }
    MultiplayerRuntimeSnapshot snapshot() const;
    bool fail(std::string text);

    NetworkSession* session() { return session_.get(); }
    const NetworkSession* session() const { return session_.get(); }

private:
    bool receive_batch(const std::string& peer_id, const Bytes& bytes);
    bool receive_packet(const std::string& peer_id, const Bytes& bytes);

    std::unique_ptr<NetworkSession> session_;
    std::map<std::string, std::uint32_t> peers_;
    std::string host_peer_;
    std::uint64_t next_tick_ = 0;
    std::optional<PlayerInputFrame> recorded_;
    std::uint16_t filled_ = 0;
    std::deque<Bytes> recent_;
    std::string error_;
    std::uint64_t refused_ = 0;
};

// The redundant batch: "QELB", version 1, a count 1..8, then each packet
// with its 16-bit length.
Bytes encode_batch(const std::deque<Bytes>& packets);
bool is_batch(const Bytes& bytes);

}  // namespace qel::net
