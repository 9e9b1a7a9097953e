// The LAN transport's state and internal operations, shared by its socket
// and delivery code, its room membership and its discovery.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

#include "runtime/net/lan/answer_budget.h"
#include "runtime/net/lan/lan_multiplayer.h"
#include "runtime/net/lan/member_key.h"
#include "runtime/net/lan/replay_window.h"

namespace qel::net {

struct LanPeer {
    std::uint32_t player = 0;
    std::string name;
    std::string id;
    Ipv4Address address;
    std::uint64_t last_heard = 0;
    // Host side: the key the host shares with this member (none for the
    // host's own entry), and the member's datagrams seen.
    std::optional<LanMemberKey> key;
    ReplayWindow unreliable_seen;
    ReliableWindow reliable_seen;
};

// Host side: a member the room let go a moment ago, whose key is kept for a
// while so that what it still sends as a member is answered with the word
// that it is out, under that key (it takes no other).
struct DepartedMember {
    Ipv4Address address;
    LanMemberKey key{};
    std::uint64_t until = 0;
};

// A joiner the host answered but has not seated. The accept goes out under
// a sequence number drawn for this join from the system's random source
// (`answer`), with the host's public key; the joiner acknowledges it with
// its own public key, under the tag of the key the two then share, and only
// that acknowledgement from the joiner's endpoint seats it: it shows the
// joiner received what the host sent to its address. A join from an address
// that never reads the host's answer (a replay, a forged sender) holds no
// seat and starts no drop-in, whatever else comes from there; a few wrong
// guesses at the number withdraw the offer.
struct JoinCandidate {
    Ipv4Address address;
    std::string name;
    std::uint32_t player = 0;
    std::uint64_t since = 0;
    std::uint32_t answer = 0;
    std::uint32_t wrong_answers = 0;
};

struct FoundRoom {
    LanRoom room;
    std::uint64_t last_seen = 0;
};

struct PendingReliable {
    Bytes bytes;
    Ipv4Address address;
    std::uint64_t next_send = 0;
    std::uint64_t give_up = 0;
    std::uint64_t first_sent = 0;
    std::uint32_t sequence = 0;
    bool resent = false;
    std::uint32_t attempts = 0;
    bool answer = false;  // to an address outside the room: its resends are answers too
};

struct LanMultiplayer::Impl {
    static constexpr std::uint64_t kUserGiveUp = 15000;
    static constexpr std::uint64_t kControlGiveUp = 2500;
    static constexpr std::uint64_t kJoinDeadline = 6000;
    static constexpr std::uint64_t kHeartbeatEvery = 1000;
    static constexpr std::uint64_t kMemberSilence = 8000;
    static constexpr std::uint64_t kHostSilence = 15000;
    static constexpr std::uint64_t kSearchEvery = 1000;
    static constexpr std::uint64_t kRoomExpiry = 6000;
    static constexpr std::size_t kReadsPerTick = 1024;
    static constexpr std::size_t kStrangersKept = 64;
    static constexpr std::size_t kCandidatesKept = 8;
    static constexpr std::uint32_t kWrongAnswersAllowed = 3;
    static constexpr std::uint64_t kDepartedKept = 60000;
    static constexpr std::size_t kDepartedMost = 16;
    static constexpr std::uint64_t kTurnAwayWindow = 600000;
    static constexpr std::uint32_t kTurnAwaysBarred = 2;
    static constexpr std::uint64_t kBarred = 120000;
    static constexpr std::size_t kTurnedAwayKept = 64;

    explicit Impl(LanConfig config);

    // Transport (socket, delivery, user packets).
    bool send_datagram(const Ipv4Address& to, LanDatagramKind kind, const Bytes& payload, bool reliable,
                       std::uint64_t now);
    // The same under a sequence number of the caller's (a join accept's);
    // `answer`: it answers an address outside the room.
    bool send_numbered(const Ipv4Address& to, LanDatagramKind kind, const Bytes& payload, bool reliable,
                       std::uint64_t now, std::uint32_t sequence, bool answer = false);
    // The key of the datagrams to and from an endpoint: a member's (or a
    // departed member's) on the host, the host's on a member; none for
    // anyone else.
    const LanMemberKey* key_for(const Ipv4Address& address);
    // Whether one more answer to an address outside the room may go now.
    bool answer_allowed(const Ipv4Address& to, std::uint64_t now);
    void receive_all(std::uint64_t now);
    void process_packet(const Ipv4Address& from, const Bytes& bytes, std::uint64_t now);
    // A datagram whose tag checked under its sender's key.
    void member_datagram(const Ipv4Address& from, const LanDatagram& datagram, std::uint64_t now);
    // A datagram of anyone else: a searcher, a joiner, the host a join
    // waits for, a stranger.
    void outside_datagram(const Ipv4Address& from, const LanDatagram& datagram, const Bytes& bytes,
                          std::uint64_t now);
    void acknowledge(const Ipv4Address& from, std::uint32_t sequence, std::uint64_t now);
    void handle_ack(const Ipv4Address& from, std::uint32_t sequence, std::uint64_t now);
    void service_reliable(std::uint64_t now);
    void purge_endpoint(const Ipv4Address& address);
    bool send_user(const std::string& id, const Bytes& bytes, bool reliable, std::uint64_t now);
    std::uint64_t base_interval(const Ipv4Address& address) const;
    void close_socket();

    // Rooms.
    void handle_join(const Ipv4Address& from, const Bytes& payload, std::uint64_t now);
    void reject_join(const Ipv4Address& to, const std::string& reason, std::uint64_t now);
    void handle_join_accept(const Ipv4Address& from, const LanDatagram& datagram);
    // The joiner's answer to its accept: the accept's number and its key.
    void answer_accept(std::uint64_t now);
    bool install_roster(const Bytes& payload);
    Bytes roster_payload(const LanPeer* extra = nullptr);
    JoinCandidate* candidate_at_endpoint(const Ipv4Address& address);
    // The endpoint's joiner, answered and not seated (none for a member).
    const JoinCandidate* unseated_joiner(const Ipv4Address& address);
    void seat_candidate(const Ipv4Address& from, const Ack& ack, const Bytes& bytes, std::uint64_t now);
    void expire_candidates(std::uint64_t now);
    // Takes a candidate out with what was sent to it.
    void withdraw_candidate(std::size_t index);
    std::string unseated_name(const std::string& name) const;
    void broadcast_roster(std::uint64_t now);
    void rebuild_roster();
    void handle_leave(const Ipv4Address& from, std::uint64_t now);
    void service_heartbeats(std::uint64_t now);
    std::string make_room_id() const;
    void reset_room();
    LanPeer* peer_at_endpoint(const Ipv4Address& address);
    void drop_peer(std::uint32_t player);
    void send_leaves(const Ipv4Address& to);
    void tell_removed(const Ipv4Address& to, std::uint64_t now);
    bool roster_leaves_out_self(const Bytes& payload) const;
    const DepartedMember* departed_at(const Ipv4Address& address);
    void answer_stranger(const Ipv4Address& from, std::uint64_t now);
    bool join_endpoint(const LanEndpoint& endpoint);

    // Discovery.
    void service_search(std::uint64_t now);
    void handle_query(const Ipv4Address& from, const Bytes& payload, std::uint64_t now);
    void handle_discovery_reply(const Ipv4Address& from, const Bytes& payload, std::uint64_t now);
    void refresh_public_rooms(std::uint64_t now);

    LanConfig config;
    std::unique_ptr<DatagramSocket> socket;
    bool opened = false;
    bool hosting = false;
    bool in_room = false;
    bool joining = false;
    bool started = false;
    bool searching = false;
    std::string player_name;
    std::string build_id;
    std::string room_id;
    std::string status;
    std::uint32_t next_sequence = 1;
    std::uint64_t next_search = 0;
    std::uint64_t next_heartbeat = 0;
    std::uint64_t host_last_heard = 0;
    std::uint64_t now = 0;
    std::uint64_t join_deadline = 0;
    std::uint32_t roster_version = 0;
    std::uint32_t installed_roster_version = 0;
    Ipv4Address host_address;
    std::uint16_t slot_mask = 0;
    std::uint32_t local_player = 0;
    std::map<std::uint32_t, LanPeer> peers;
    std::map<std::string, FoundRoom> found_rooms;
    std::vector<LanRoom> rooms;
    std::vector<LanMember> roster;
    std::vector<LanPacket> inbox;
    std::deque<PendingReliable> pending;
    std::unordered_map<std::string, double> round_trip;
    std::uint16_t port = kLanPort;
    std::uint64_t refused = 0;
    // Host side: when each endpoint outside the room was last told so.
    std::unordered_map<std::string, std::uint64_t> strangers_told;
    // Host side: joiners answered and not yet seated (oldest first).
    std::vector<JoinCandidate> candidates;
    // Host side: the room's key pair, whose public half every accept carries.
    std::optional<LanKeyPair> room_keys;
    // Host side: members let go a moment ago.
    std::vector<DepartedMember> departed;
    // Joiner side: this join's key pair; once accepted, the key shared with
    // the host and the accept's number (a resent accept is answered again).
    std::optional<LanKeyPair> join_keys;
    std::optional<LanMemberKey> host_key;
    std::uint32_t accepted_sequence = 0;
    ReplayWindow host_unreliable_seen;
    ReliableWindow host_reliable_seen;
    // What is answered to addresses outside the room.
    AnswerBudget answers;
    // Host side: the addresses whose members were turned away, and until
    // when they get no seat (kept from room to room).
    struct TurnedAway {
        std::uint32_t times = 0;
        std::uint64_t last = 0;
        std::uint64_t barred_until = 0;
    };
    std::unordered_map<std::uint32_t, TurnedAway> turned_away;
    // Member side: the host sent a roster without this machine (it was taken
    // out of a room that goes on; its leave follows).
    bool removed_told = false;
    Bytes receive_buffer;  // one 64 KiB read buffer for every tick
};

// Spaces, tabs, carriage returns and line feeds off both ends.
std::string trim_name(const std::string& text);

}  // namespace qel::net
