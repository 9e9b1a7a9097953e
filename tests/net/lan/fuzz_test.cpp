// Damaged LAN datagrams from the network: seeded mutations of valid
// datagrams of every kind are decoded or refused (accepted ones encode back
// to the same bytes), their payload readers refuse what runs past the end,
// and a transport in a room that receives every case keeps working.
#include <gtest/gtest.h>

#include "tests/net/lan/memory_network.h"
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
    Bytes accept;
    put_string(accept, roster.room_id);
    put_u8(accept, 1);
    put_roster(accept, roster);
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
    MemoryNetwork net;
    LanMultiplayer host(test::memory_config(net, 1));
    LanMultiplayer member(test::memory_config(net, 2));
    std::string error;
    ASSERT_TRUE(host.open("Host", "b", error));
    ASSERT_TRUE(member.open("Member", "b", error));
    ASSERT_TRUE(host.host());
    ASSERT_TRUE(member.join("10.0.0.1"));
    test::run_until(net, {&host, &member}, 50);
    ASSERT_EQ(member.status(), "Joined LAN room");
    const Ipv4Address host_at{test::lan_ip(1), kLanPort}, member_at{test::lan_ip(2), kLanPort};

    std::uint64_t seed = 3621;
    for (const auto& [kind, payload] : sample_payloads()) {
        fz::Plan plan;
        plan.seed = seed++;
        plan.edits = 120;
        plan.fields = {{12, 4}, {20, 2}};
        const Bytes good = encode_lan_datagram({kind, 4242, kind != LanDatagramKind::leave, payload});
        ASSERT_TRUE(read_payload(kind, payload)) << int(kind);
        fz::run("LAN datagram kind " + std::to_string(int(kind)), fz::binary_mutations(good, plan),
                [&](const fz::Bytes& b) {
                    const auto d = decode_lan_datagram(b);
                    // Every case also reaches both machines of the room.
                    net.inject(member_at, host_at, b);
                    net.inject(host_at, member_at, b);
                    net.now += 1;
                    const std::uint64_t refused = host.refused_datagrams();
                    host.tick(net.now);
                    member.tick(net.now);
                    if (!d) {
                        EXPECT_EQ(host.refused_datagrams(), refused + 1) << "counted";
                        return fz::Verdict::refused;
                    }
                    EXPECT_EQ(encode_lan_datagram(*d), b);
                    return fz::accepted_if(read_payload(d->kind, d->payload));
                });
    }
    // Damaged payloads under valid headers reach the payload readers and the
    // transports' dispatch.
    std::uint32_t sequence = 900000;
    for (const auto& [kind, payload] : sample_payloads()) {
        if (payload.empty() || kind == LanDatagramKind::user || kind == LanDatagramKind::query) continue;
        fz::Plan plan;
        plan.seed = seed++;
        plan.scan_head = 16;
        fz::run("LAN payload kind " + std::to_string(int(kind)), fz::binary_mutations(payload, plan),
                [&, kind = kind](const fz::Bytes& p) {
                    const Bytes b = encode_lan_datagram({kind, sequence++, true, p});
                    net.inject(member_at, host_at, b);
                    net.inject(host_at, member_at, b);
                    net.now += 1;
                    host.tick(net.now);
                    member.tick(net.now);
                    return fz::accepted_if(read_payload(kind, p));
                });
    }
    // The cases included rosters and leaves from the host: whatever state the
    // room is in now, the transports still answer.
    host.take_packets();
    member.take_packets();
    member.leave();
    EXPECT_TRUE(member.join("10.0.0.1"));
    test::run_until(net, {&host, &member}, net.now + 50);
    EXPECT_FALSE(member.room_id().empty()) << member.status();
}

}  // namespace
}  // namespace qel::net
