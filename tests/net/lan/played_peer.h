// Machines of the LAN that a test plays by hand, where no transport runs: a
// joiner that answers a host's accept as a copy of the program does (the
// accept's number and its public key, under the tag of the key it then
// shares with the host), and a host that accepts a transport's join and
// takes the member's answer for the key. Both then speak under that key.
#pragma once

#include <optional>
#include <string>

#include "runtime/net/lan/lan_datagram.h"
#include "runtime/net/lan/lan_multiplayer.h"
#include "tests/net/lan/memory_network.h"

namespace qel::net::test {

struct PlayedJoiner {
    LanKeyPair keys;
    std::optional<LanMemberKey> key;

    // The answer to the host's `accept` (its bytes as sent), acknowledging
    // `number` (the accept's own unless the test guesses another).
    Bytes answer(const Bytes& accept, std::optional<std::uint32_t> number = std::nullopt) {
        const auto d = decode_lan_datagram(accept);
        const auto a = d ? read_join_accept(d->payload) : std::nullopt;
        if (!a) return {};
        key = keys.agree(a->host_key, {a->room_id, a->player, d->sequence});
        if (!key) return {};
        return encode_lan_datagram(
            {LanDatagramKind::ack, 1, false, ack_payload(number.value_or(d->sequence), &keys.public_key())}, &*key);
    }
    Bytes datagram(LanDatagramKind kind, std::uint32_t sequence, bool reliable, const Bytes& payload = {}) const {
        return encode_lan_datagram({kind, sequence, reliable, payload}, key ? &*key : nullptr);
    }
};

struct PlayedHost {
    LanKeyPair keys;
    std::string room_id = "feedc0de00000000";
    std::uint32_t player = 1;
    std::uint32_t number = 0x5EA7ED01u;
    std::optional<LanMemberKey> key;

    // The accept of a join into seat `seat` with this roster, under the
    // drawn number.
    Bytes accept(const RosterPayload& roster, std::uint32_t seat = 1) {
        player = seat;
        Bytes r;
        put_roster(r, roster);
        return encode_lan_datagram(
            {LanDatagramKind::join_accept, number, true, join_accept_payload(room_id, seat, keys.public_key(), r)});
    }
    // The member's answer to the accept: true when it carries the number
    // and a key under that key's tag (then held).
    bool take_answer(const Bytes& ack) {
        const auto d = decode_lan_datagram(ack);
        const auto a = d ? read_ack(d->payload) : std::nullopt;
        if (!a || a->sequence != number || !a->joiner_key) return false;
        key = keys.agree(*a->joiner_key, {room_id, player, number});
        return key && lan_tag_checks(ack, *key);
    }
    Bytes datagram(LanDatagramKind kind, std::uint32_t sequence, bool reliable, const Bytes& payload = {}) const {
        return encode_lan_datagram({kind, sequence, reliable, payload}, key ? &*key : nullptr);
    }
};

// `member` (a transport at 10.0.0.1) joins the room of the host played at
// 10.0.0.2, seat 1 beside the host, and the played host takes its answer.
// True when both hold the key.
inline bool enter_played_room(MemoryNetwork& net, LanMultiplayer& member, PlayedHost& host) {
    const Ipv4Address host_at{lan_ip(2), kLanPort}, member_at{lan_ip(1), kLanPort};
    if (!member.join("10.0.0.2")) return false;
    const RosterPayload roster{host.room_id, {{0, "Host", "0.0.0.0", kLanPort}, {1, "A", "10.0.0.1", kLanPort}}, 1};
    net.inject(host_at, member_at, host.accept(roster));
    member.tick(net.now);
    for (auto it = net.log.rbegin(); it != net.log.rend(); ++it)
        if (it->kind() == LanDatagramKind::ack && it->from.ip == member_at.ip) return host.take_answer(it->bytes);
    return false;
}

// A transport at 10.0.0.1, open, in the room of a host played at 10.0.0.2
// (`entered` when both hold the key).
struct PlayedRoom {
    MemoryNetwork net;
    LanMultiplayer member{memory_config(net, 1)};
    PlayedHost host;
    bool entered = false;

    explicit PlayedRoom(const std::string& name = "A") {
        std::string error;
        entered = member.open(name, "build", error) && enter_played_room(net, member, host);
    }
};

}  // namespace qel::net::test
