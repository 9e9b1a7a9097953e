// Floods of the datagrams that draw an answer (queries, joins, reliable
// datagrams of any kind, a member's traffic from outside the room) under
// addresses nobody holds, at 100, 1,000 and 10,000 a second, on a network
// whose system holds what goes to such an address a while, charged to the
// sending socket, and refuses what no longer fits (memory_network.h): a
// party in play plays the same ticks in the same stepped time as a party
// that gets none, its sends never refused, and a machine that searches
// meanwhile finds the room and drops in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/net/lan/lan_datagram.h"
#include "runtime/net/sync/sync_packet.h"
#include "tests/net/service/lan_services.h"

namespace qel::net {
namespace {

using test::Party;

struct FloodKind {
    const char* name;
    LanDatagramKind kind;
    bool reliable;
    std::function<Bytes(const std::string& room_id)> payload;
};

const std::vector<FloodKind>& flood_kinds() {
    static const std::vector<FloodKind> kinds = {
        {"queries", LanDatagramKind::query, false, [](const std::string&) { return Bytes{1, 2, 3, 4}; }},
        {"joins", LanDatagramKind::join, true,
         [](const std::string&) { return join_payload({"", "QELNative-test", "Mallory"}); }},
        {"reliable packets", LanDatagramKind::user, true,
         [](const std::string&) {
             SyncPacket request;
             request.kind = SyncMessage::request;
             request.value = 2;
             return encode_sync(request);
         }},
        {"heartbeats", LanDatagramKind::heartbeat, false, [](const std::string&) { return Bytes{}; }},
        {"reliable rosters", LanDatagramKind::roster, true,
         [](const std::string& room) {
             Bytes out;
             put_roster(out, {room, {{0, "Mallory", "0.0.0.0", kLanPort}}, 9});
             return out;
         }},
    };
    return kinds;
}

struct Outcome {
    std::vector<std::vector<std::uint64_t>> ticks;
    std::vector<std::uint64_t> play_ms;
    std::vector<std::string> notices[3];
    std::vector<std::string> members;
    std::uint64_t refused_sends = 0;
};

// A party of two plays 60 ticks; then, its host flooded (`per_second` 0:
// not), 5 s pass, it plays 300 ticks, a third machine searches, joins and
// drops in, and all three play 150 ticks.
Outcome run(const FloodKind* kind, std::uint32_t per_second) {
    Party party(2);
    party.net.holding.on = true;
    party.set_names({"Host", "Member", "Late"});
    Outcome o;
    EXPECT_TRUE(party.playing(60));
    std::vector<std::vector<std::uint64_t>> digests;

    const std::string room = party.services[0]->snapshot().room_id;
    std::uint32_t sent = 0, sequence = 5000;
    const Ipv4Address host_at{test::lan_ip(1), kLanPort};
    if (kind)
        party.every_ms = [&](std::uint64_t now) {
            // Spread evenly: as many as are due by this millisecond.
            const std::uint64_t due = now * per_second / 1000;
            for (; sent < due; ++sent) {
                // Addresses of the LAN where nobody is, and their ports, in turn.
                const Ipv4Address from{test::lan_ip(100 + sent % 150), static_cast<std::uint16_t>(40000 + sent % 997)};
                party.net.inject(from, host_at,
                                 encode_lan_datagram({kind->kind, sequence++, kind->reliable, kind->payload(room)}));
            }
        };
    if (kind) sent = static_cast<std::uint32_t>(party.now * per_second / 1000);
    const auto play = [&](std::uint64_t ticks) {
        const std::uint64_t from = party.now;
        EXPECT_TRUE(party.play(ticks, digests));
        for (auto& d : digests) o.ticks.push_back(std::move(d));
        o.play_ms.push_back(party.now - from);
    };
    // Five seconds of the party's own traffic, then play: the ticks come a
    // millisecond apart here, and what the flood costs shows when it has run
    // a while (what it left held goes only after the system's wait).
    party.pump_all(5000);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::string& t : party.notice_texts(i)) o.notices[i].push_back(std::move(t));
    play(300);
    party.add();
    party.set_names({"Host", "Member", "Late"});
    EXPECT_TRUE(party.join(2)) << "the search finds the room and the join is answered";
    EXPECT_TRUE(party.pump_until([&] { return party.all_active() && !party.services[0]->synchronizing(); }));
    play(150);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::string& t : party.notice_texts(i)) o.notices[i].push_back(std::move(t));
    for (const MultiplayerServiceMember& m : party.services[0]->snapshot().members) o.members.push_back(m.name);
    o.refused_sends = party.net.refused_sends;
    return o;
}

TEST(StrangerFloods, NoFloodUnderAddressesNobodyHoldsSlowsThePartyOrKeepsAJoinerOut) {
    const Outcome calm = run(nullptr, 0);
    ASSERT_EQ(calm.members, (std::vector<std::string>{"Host", "Member", "Late"}));
    ASSERT_EQ(calm.ticks.size(), 5u);
    ASSERT_TRUE(calm.ticks[1] == calm.ticks[0] && calm.ticks[3] == calm.ticks[2] && calm.ticks[4] == calm.ticks[2]);
    EXPECT_EQ(calm.refused_sends, 0u);
    for (const FloodKind& kind : flood_kinds())
        for (const std::uint32_t per_second : {100u, 1000u, 10000u}) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(per_second) + " a second");
            const Outcome flooded = run(&kind, per_second);
            EXPECT_EQ(flooded.refused_sends, 0u) << "no send of the party's refused";
            ASSERT_EQ(flooded.ticks.size(), 5u);
            EXPECT_TRUE(flooded.ticks[0] == calm.ticks[0] && flooded.ticks[1] == calm.ticks[0]) << "the same ticks";
            // A flood of joins holds seats on offer: the searcher may sit in
            // another, and the party then plays other pads.
            EXPECT_TRUE(flooded.ticks[3] == flooded.ticks[2] && flooded.ticks[4] == flooded.ticks[2])
                << "the three agree";
            EXPECT_EQ(flooded.play_ms, calm.play_ms) << "in the same time: no stall";
            EXPECT_EQ(flooded.members, calm.members) << "the searcher dropped in";
            for (int i = 0; i < 3; ++i) EXPECT_EQ(flooded.notices[i], calm.notices[i]) << "machine " << i;
        }
}

}  // namespace
}  // namespace qel::net
