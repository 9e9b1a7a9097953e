// LAN datagram format: the 20-byte "QEL4" header (version, kind, reliable
// flag, tag flag, sequence, payload length, FNV-1a-32 of the payload), the
// payload, and between the members of a room a 16-byte tag after it (their
// key's tag of the header and payload, member_key.h); the payloads of
// discovery, room membership and acknowledgements, with the small rules on
// player numbers and member ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/net/lan/member_key.h"
#include "runtime/net/wire/bytes.h"

namespace qel::net {

enum class LanDatagramKind : std::uint8_t {
    user = 0,
    query = 1,
    discovery_reply = 2,
    join = 3,
    join_accept = 4,
    join_reject = 5,
    heartbeat = 6,
    roster = 7,
    leave = 8,
    start = 9,
    ack = 10,
};

struct LanDatagram {
    LanDatagramKind kind = LanDatagramKind::user;
    std::uint32_t sequence = 0;
    bool reliable = false;
    Bytes payload;
    bool tagged = false;  // decoded: a tag follows the payload
};

constexpr std::size_t kLanHeaderSize = 20;
constexpr std::size_t kLanMaxPayload = 61440;
constexpr std::uint16_t kLanPort = 47891;
constexpr std::uint32_t kLanCapacity = 4;

// Untagged, or with the tag of `key` after the payload (the header's byte 7
// then says so). Empty when the payload is too long.
Bytes encode_lan_datagram(const LanDatagram& datagram, const LanMemberKey* key = nullptr);
// The header and payload of either form; the tag is checked apart.
std::optional<LanDatagram> decode_lan_datagram(const Bytes& bytes);
// Whether the encoded datagram carries the tag of `key`.
bool lan_tag_checks(const Bytes& bytes, const LanMemberKey& key);

void put32(Bytes& out, std::uint32_t value);
void put_string(Bytes& out, const std::string& text);

bool valid_lan_player(std::uint32_t player);
std::optional<std::uint32_t> first_free_lan_player(std::uint16_t mask);
std::string lan_peer_id(const std::string& room_id, std::uint32_t player);

// Payloads of the membership and discovery kinds.
struct DiscoveryReply {
    std::string room_id, host_name, build_id;
    std::uint32_t members = 0;
    std::uint32_t capacity = kLanCapacity;
    bool started = false;
    std::optional<std::uint32_t> echo;
};
Bytes discovery_reply_payload(const DiscoveryReply& reply, const Bytes& query_payload);
std::optional<DiscoveryReply> read_discovery_reply(const Bytes& payload);

struct JoinRequest {
    std::string room_id, build_id, player_name;
};
Bytes join_payload(const JoinRequest& request);
std::optional<JoinRequest> read_join(const Bytes& payload);

struct RosterEntry {
    std::uint32_t player = 0;
    std::string name;
    std::string address;  // dotted IPv4 text as the host sees the member
    std::uint16_t port = 0;
};
struct RosterPayload {
    std::string room_id;
    std::vector<RosterEntry> entries;  // ascending player number
    std::uint32_t version = 0;
};
void put_roster(Bytes& out, const RosterPayload& roster);
// Reads a roster that must end the reader's buffer.
std::optional<RosterPayload> read_roster(ByteReader& in);

// The accept: the room id, the player byte (1..3), the host's public key
// for this join, then the roster.
struct JoinAccept {
    std::string room_id;
    std::uint32_t player = 0;
    LanPublicKey host_key{};
    Bytes roster;  // the rest of the payload
};
Bytes join_accept_payload(const std::string& room_id, std::uint32_t player, const LanPublicKey& host_key,
                          const Bytes& roster);
// The room id, the player byte and the key; the roster is read by its installer.
std::optional<JoinAccept> read_join_accept(const Bytes& payload);

// The reason of a join_reject that is exactly one string.
std::optional<std::string> read_join_reject(const Bytes& payload);
// An acknowledgement: the sequence number, and in the joiner's answer to
// its accept the joiner's public key after it.
struct Ack {
    std::uint32_t sequence = 0;
    std::optional<LanPublicKey> joiner_key;
};
Bytes ack_payload(std::uint32_t sequence, const LanPublicKey* joiner_key = nullptr);
// Exactly four bytes, or four and a key.
std::optional<Ack> read_ack(const Bytes& payload);

}  // namespace qel::net
