// Damaged LAN datagrams from the network: seeded mutations of valid
// datagrams of every kind are decoded or refused (accepted ones encode back
// to the same bytes), their payload readers refuse what runs past the end,
// and transports in rooms that receive every case, also under the key of
// their room's other machine, keep working.
#include <gtest/gtest.h>

#include "tests/net/lan/memory_network.h"
#include "tests/net/lan/played_peer.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel::net {
namespace {

namespace fz = ::qel::test::fuzz;
using test::MemoryNetwork;

// A valid payload of every kind, in kind order.
std::vector<std::pair<LanDatagramKind, Bytes>> sample_payloads() {
    std::vector<std::pair<LanDatagramKind, Bytes>> out;
    Bytes q;
    put32(q, 123456);
    RosterPayload roster{"0123456789abcdef", {{0, "Host", "0.0.0.0", 0}, {1, "A", "10.0.0.2", kLanPort}}, 7};
    Bytes r;
    put_roster(r, roster);
    LanPublicKey host_key{};
    host_key[0] = 9;
    const Bytes accept = join_accept_payload(roster.room_id, 1, host_key, r);
    Bytes reject;
    put_string(reject, "Room is full");
    Bytes ack;
    put32(ack, 99);
    out.push_back({LanDatagramKind::user, {1, 2, 3, 4, 5, 6, 7, 8}});
    out.push_back({LanDatagramKind::query, q});
    out.push_back({LanDatagramKind::discovery_reply,
                   discovery_reply_payload({"0123456789abcdef", "Host", "b", 2, 4, true, std::nullopt}, q)});
    out.push_back({LanDatagramKind::join, join_payload({"0123456789abcdef", "b", "Ana"})});
    out.push_back({LanDatagramKind::join_accept, accept});
    out.push_back({LanDatagramKind::join_reject, reject});
    out.push_back({LanDatagramKind::heartbeat, {}});
    out.push_back({LanDatagramKind::roster, r});
    out.push_back({LanDatagramKind::leave, {}});
    out.push_back({LanDatagramKind::start, {}});
    out.push_back({LanDatagramKind::ack, ack});
    return out;
}

// Reads the payload with its kind's reader; true when it was taken.
bool read_payload(LanDatagramKind kind, const Bytes& p) {
    switch (kind) {
    case LanDatagramKind::discovery_reply:
        return read_discovery_reply(p).has_value();
    case LanDatagramKind::join:
        return read_join(p).has_value();
    case LanDatagramKind::join_accept: {
        const auto a = read_join_accept(p);
        if (!a) return false;
        ByteReader in(a->roster);
        return read_roster(in).has_value();
    }
    case LanDatagramKind::join_reject:
        return read_join_reject(p).has_value();
    case LanDatagramKind::roster: {
        ByteReader in(p);
        return read_roster(in).has_value();
    }
    case LanDatagramKind::ack:
        return read_ack(p).has_value();
    default:
        return true;
    }
}

TEST(LanFuzz, DatagramsOfEveryKind) {
    // A host at 10.0.0.1 with a member played at 10.0.0.2; a member at
    // 10.0.0.3 of a host played at 10.0.0.2 (the played machine holds both
    // keys).
    MemoryNetwork net;
    LanMultiplayer host(test::memory_config(net, 1));
    LanMultiplayer member(test::memory_config(net, 3));
    std::string error;
    ASSERT_TRUE(host.open("Host", "b", error));
    ASSERT_TRUE(member.open("Member", "b", error));
    ASSERT_TRUE(host.host());
    const Ipv4Address host_at{test::lan_ip(1), kLanPort}, played_at{test::lan_ip(2), kLanPort},
        member_at{test::lan_ip(3), kLanPort};
    test::PlayedJoiner played_member;
    net.inject(played_at, host_at, encode_lan_datagram({LanDatagramKind::join, 1, true, join_payload({"", "b", "P"})}));
    host.tick(++net.now);
    ASSERT_FALSE(net.sent(LanDatagramKind::join_accept, host_at.ip).empty());
    net.inject(played_at, host_at, played_member.answer(net.sent(LanDatagramKind::join_accept, host_at.ip).back()->bytes));
    host.tick(++net.now);
    ASSERT_EQ(host.members().size(), 2u);
    test::PlayedHost played_host;
    ASSERT_TRUE(member.join("10.0.0.2"));
    const RosterPayload room{played_host.room_id, {{0, "H", "0.0.0.0", kLanPort}, {1, "Member", "10.0.0.3", kLanPort}}, 1};
    net.inject(played_at, member_at, played_host.accept(room));
    member.tick(++net.now);
    ASSERT_EQ(member.status(), "Joined LAN room");
    ASSERT_TRUE(played_host.take_answer(net.sent(LanDatagramKind::ack, member_at.ip).back()->bytes));
    const auto to_both = [&](const Bytes& to_host, const Bytes& to_member) {
        net.inject(played_at, host_at, to_host);
        net.inject(played_at, member_at, to_member);
        net.now += 1;
        host.tick(net.now);
        member.tick(net.now);
    };

    std::uint64_t seed = 3621;
    for (const auto& [kind, payload] : sample_payloads()) {
        for (const bool tagged : {false, true}) {
            fz::Plan plan;
            plan.seed = seed++;
            plan.edits = 120;
            plan.fields = {{12, 4}, {20, 2}};
            const LanDatagram datagram{kind, 4242, kind != LanDatagramKind::leave, payload};
            const Bytes good = encode_lan_datagram(datagram, tagged ? &*played_member.key : nullptr);
            ASSERT_TRUE(read_payload(kind, payload)) << int(kind);
            fz::run("LAN datagram kind " + std::to_string(int(kind)) + (tagged ? " tagged" : ""),
                    fz::binary_mutations(good, plan), [&](const fz::Bytes& b) {
                        const auto d = decode_lan_datagram(b);
                        // Every case also reaches both machines.
                        const std::uint64_t refused = host.refused_datagrams();
                        to_both(b, b);
                        if (!d) {
                            EXPECT_EQ(host.refused_datagrams(), refused + 1) << "counted";
                            return fz::Verdict::refused;
                        }
                        Bytes again = encode_lan_datagram(*d);
                        if (d->tagged) again[7] = 1;
                        EXPECT_EQ(again, Bytes(b.begin(), b.end() - (d->tagged ? kLanTagSize : 0)));
                        return fz::accepted_if(read_payload(d->kind, d->payload));
                    });
        }
    }
    // Damaged payloads under valid headers and tags reach the payload
    // readers and the transports' dispatch.
    std::uint32_t sequence = 900000;
    for (const auto& [kind, payload] : sample_payloads()) {
        if (payload.empty() || kind == LanDatagramKind::user || kind == LanDatagramKind::query) continue;
        fz::Plan plan;
        plan.seed = seed++;
        plan.scan_head = 16;
        fz::run("LAN payload kind " + std::to_string(int(kind)), fz::binary_mutations(payload, plan),
                [&, kind = kind](const fz::Bytes& p) {
                    const LanDatagram d{kind, sequence++, true, p};
                    to_both(played_member.datagram(d.kind, d.sequence, true, p),
                            played_host.datagram(d.kind, d.sequence, true, p));
                    return fz::accepted_if(read_payload(kind, p));
                });
    }
    // The cases included rosters and leaves from the played host: whatever
    // state the rooms are in now, the transports still answer.
    host.take_packets();
    member.take_packets();
    member.leave();
    EXPECT_TRUE(member.join("10.0.0.1"));
    test::run_until(net, {&host, &member}, net.now + 50);
    EXPECT_FALSE(member.room_id().empty()) << member.status();
}

}  // namespace
}  // namespace qel::net
