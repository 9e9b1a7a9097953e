// LAN datagram header and payload codecs.
#include "runtime/net/lan/lan_datagram.h"

#include <algorithm>
#include <cstring>

namespace qel::net {

namespace {
// Turns LAN datagrams and their payloads into bytes and back. Encoding writes a fixed header, the
// payload and, given a key, a tag over both; decoding checks the header, the exact size and the
// checksum before it copies the payload out. A tag is only noted while decoding, so the receiver
// must pass the same raw bytes to lan_tag_checks to verify it. The payload writers and readers
// work in pairs that must keep the same field order, and a reader returns nullopt for input it
// refuses.
constexpr std::uint8_t kMagic[4] = {'Q', 'E', 'L', '4'};
constexpr std::uint8_t kVersion = 1;
// The decoder refuses kinds above this one, so a kind added after ack must move this bound too.
constexpr std::uint8_t kLastKind = static_cast<std::uint8_t>(LanDatagramKind::ack);
}  // namespace

void put32(Bytes& out, std::uint32_t value) { put_le32(out, value); }

void put_string(Bytes& out, const std::string& text) {
    // The length prefix is 16 bits, so longer text is cut to 65535 bytes to keep the prefix and
    // the bytes written in agreement.
    const std::size_t n = std::min<std::size_t>(text.size(), 65535);
    put_u16(out, static_cast<std::uint16_t>(n));
    put_raw(out, text.data(), n);
}

// Byte offsets in the header are magic 0, version 4, kind 5, reliable 6, tag flag 7, sequence 8,
// payload length 12 and checksum 16. The decoder and lan_tag_checks read some of these by index,
// so the order here is fixed.
Bytes encode_lan_datagram(const LanDatagram& d, const LanMemberKey* key) {
    if (d.payload.size() > kLanMaxPayload) return {};
    Bytes out;
    out.reserve(kLanHeaderSize + d.payload.size() + (key ? kLanTagSize : 0));
    put_raw(out, kMagic, 4);
    put_u8(out, kVersion);
    put_u8(out, static_cast<std::uint8_t>(d.kind));
    put_u8(out, d.reliable ? 1 : 0);
    put_u8(out, key ? 1 : 0);
    put32(out, d.sequence);
    put32(out, static_cast<std::uint32_t>(d.payload.size()));
    put32(out, fnv1a32(d.payload.data(), d.payload.size()));
    put_raw(out, d.payload.data(), d.payload.size());
    if (key) {
        // Taken once the header and payload are complete, so the tag also covers the tag flag, the
        // sequence and the checksum.
        const LanTag tag = lan_tag(*key, out.data(), out.size());
        put_raw(out, tag.data(), tag.size());
    }
    return out;
}

std::optional<LanDatagram> decode_lan_datagram(const Bytes& bytes) {
    if (bytes.size() < kLanHeaderSize) return std::nullopt;
    if (std::memcmp(bytes.data(), kMagic, 4) != 0) return std::nullopt;
    if (bytes[4] != kVersion || bytes[7] > 1 || bytes[6] > 1 || bytes[5] > kLastKind) return std::nullopt;
    const std::size_t tag = bytes[7] == 1 ? kLanTagSize : 0;
    // With this lower bound the subtraction in the length check below cannot wrap. A tagged
    // datagram of 120 bytes must state a payload length of 120 - 20 - 16 = 84.
    if (bytes.size() < kLanHeaderSize + tag || bytes.size() > kLanHeaderSize + kLanMaxPayload + tag)
        return std::nullopt;
    ByteReader in(bytes);
    // Steps over the magic and the four single bytes already checked by index, leaving the reader
    // at the sequence.
    in.raw(8);
    LanDatagram d;
    d.kind = static_cast<LanDatagramKind>(bytes[5]);
    d.reliable = bytes[6] == 1;
    d.tagged = tag != 0;
    d.sequence = in.u32();
    const std::uint32_t length = in.u32();
    const std::uint32_t checksum = in.u32();
    if (length != bytes.size() - kLanHeaderSize - tag) return std::nullopt;
    if (fnv1a32(bytes.data() + kLanHeaderSize, length) != checksum) return std::nullopt;
    d.payload = Bytes(bytes.begin() + kLanHeaderSize, bytes.begin() + static_cast<std::ptrdiff_t>(kLanHeaderSize + length));
    return d;
}

bool lan_tag_checks(const Bytes& bytes, const LanMemberKey& key) {
    // The size test comes first because it makes byte 7 readable and keeps the body length from
    // wrapping.
    if (bytes.size() < kLanHeaderSize + kLanTagSize || bytes[7] != 1) return false;
    const std::size_t body = bytes.size() - kLanTagSize;
    return lan_tag_matches(key, bytes.data(), body, bytes.data() + body);
}

bool valid_lan_player(std::uint32_t player) { return player < 4; }

std::optional<std::uint32_t> first_free_lan_player(std::uint16_t mask) {
    // Only the low four bits stand for players. Mask 11 (binary 1011) gives player 2, while 15 is
    // a full room and gives nullopt.
    if (mask > 15) return std::nullopt;
    for (std::uint32_t p = 0; p < 4; ++p)
        if (!(mask & (1u << p))) return p;
    return std::nullopt;
}

std::string lan_peer_id(const std::string& room_id, std::uint32_t player) {
    if (!valid_lan_player(player)) return {};
    return room_id + "#" + std::to_string(player);
}

Bytes discovery_reply_payload(const DiscoveryReply& reply, const Bytes& query_payload) {
    Bytes out;
    put_string(out, reply.room_id);
    put_string(out, reply.host_name);
    put_string(out, reply.build_id);
    put_u8(out, static_cast<std::uint8_t>(reply.members));
    put_u8(out, static_cast<std::uint8_t>(reply.capacity));
    put_u8(out, reply.started ? 1 : 0);
    // The query's four bytes go back untouched, so the searcher can compare them with its own
    // clock. A query of another size gets a reply without an echo.
    if (query_payload.size() == 4) put_raw(out, query_payload.data(), 4);
    return out;
}

std::optional<DiscoveryReply> read_discovery_reply(const Bytes& payload) {
    ByteReader in(payload);
    DiscoveryReply r;
    r.room_id = in.string();
    r.host_name = in.string();
    r.build_id = in.string();
    r.members = in.u8();
    r.capacity = in.u8();
    if (!in.ok() || r.room_id.empty() || r.capacity != kLanCapacity || r.members > r.capacity) return std::nullopt;
    // A reply may end after the capacity, after the started byte, or after a four-byte echo; other
    // lengths are refused. Started stays false and the echo stays empty when they are absent.
    if (in.at_end()) return r;
    const std::uint8_t started = in.u8();
    if (started > 1) return std::nullopt;
    r.started = started == 1;
    if (in.at_end()) return r;
    if (in.remaining() != 4) return std::nullopt;
    r.echo = in.u32();
    return r;
}

Bytes join_payload(const JoinRequest& request) {
    Bytes out;
    put_string(out, request.room_id);
    put_string(out, request.build_id);
    put_string(out, request.player_name);
    return out;
}

std::optional<JoinRequest> read_join(const Bytes& payload) {
    ByteReader in(payload);
    JoinRequest r;
    r.room_id = in.string();
    r.build_id = in.string();
    r.player_name = in.string();
    if (!in.at_end()) return std::nullopt;
    return r;
}

void put_roster(Bytes& out, const RosterPayload& roster) {
    put_string(out, roster.room_id);
    put_u8(out, static_cast<std::uint8_t>(roster.entries.size()));
    for (const RosterEntry& e : roster.entries) {
        put_u8(out, static_cast<std::uint8_t>(e.player));
        put_string(out, e.name);
        put_string(out, e.address);
        put_u16(out, e.port);
    }
    put32(out, roster.version);
}

std::optional<RosterPayload> read_roster(ByteReader& in) {
    RosterPayload r;
    r.room_id = in.string();
    const std::uint32_t count = in.u8();
    if (!in.ok() || count < 1 || count > 4) return std::nullopt;
    // One bit per player number already read, so a roster naming a player twice is refused. After
    // players 0 and 2 it holds 5.
    std::uint16_t seen = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        RosterEntry e;
        e.player = in.u8();
        e.name = in.string();
        e.address = in.string();
        e.port = in.u16();
        // The player range is tested before the shift, which keeps the shift count within 0 to 3.
        if (!in.ok() || !valid_lan_player(e.player) || (seen & (1u << e.player))) return std::nullopt;
        seen = static_cast<std::uint16_t>(seen | (1u << e.player));
        r.entries.push_back(std::move(e));
    }
    r.version = in.u32();
    if (!in.at_end()) return std::nullopt;
    return r;
}

Bytes join_accept_payload(const std::string& room_id, std::uint32_t player, const LanPublicKey& host_key,
                          const Bytes& roster) {
    Bytes out;
    put_string(out, room_id);
    put_u8(out, static_cast<std::uint8_t>(player));
    put_raw(out, host_key.data(), host_key.size());
    // The roster goes last with no length of its own, because read_join_accept takes all the bytes
    // that remain.
    put_raw(out, roster.data(), roster.size());
    return out;
}

std::optional<JoinAccept> read_join_accept(const Bytes& payload) {
    ByteReader in(payload);
    JoinAccept a;
    a.room_id = in.string();
    a.player = in.u8();
    const std::uint8_t* key = in.raw(kLanPublicKeySize);
    // A null key means the payload ended too soon, so this test must come before the copy.
    if (!key || a.room_id.empty() || a.player < 1 || a.player > 3) return std::nullopt;
    std::copy(key, key + kLanPublicKeySize, a.host_key.begin());
    a.roster = in.rest();
    return a;
}

std::optional<std::string> read_join_reject(const Bytes& payload) {
    ByteReader in(payload);
    std::string reason = in.string();
    if (!in.at_end()) return std::nullopt;
    return reason;
}

Bytes ack_payload(std::uint32_t sequence, const LanPublicKey* joiner_key) {
    Bytes out(4 + (joiner_key ? kLanPublicKeySize : 0));
    // Writes the sequence low byte first, as read_ack expects: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sequence >> (8 * i));
    if (joiner_key) std::copy(joiner_key->begin(), joiner_key->end(), out.begin() + 4);
    return out;
}

std::optional<Ack> read_ack(const Bytes& payload) {
    // Just these two sizes pass, so the key read further down has all its bytes.
    if (payload.size() != 4 && payload.size() != 4 + kLanPublicKeySize) return std::nullopt;
    ByteReader in(payload);
    Ack a;
    a.sequence = in.u32();
    if (payload.size() == 4) return a;
    const std::uint8_t* key = in.raw(kLanPublicKeySize);
    a.joiner_key.emplace();
    std::copy(key, key + kLanPublicKeySize, a.joiner_key->begin());
    return a;
}

}  // namespace qel::net
