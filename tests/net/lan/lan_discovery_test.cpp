// LAN discovery over the in-process network on the test's clock: the query
// schedule, replies and their echoes, pings, expiry and the room list.
#include <gtest/gtest.h>

#include "runtime/net/lan/lan_multiplayer.h"
#include "tests/net/lan/memory_network.h"

namespace qel::net {
namespace {

using test::MemoryNetwork;

struct Searcher {
    MemoryNetwork net;
    LanMultiplayer s{test::memory_config(net, 1)};
    const Ipv4Address self{test::lan_ip(1), kLanPort};
    Searcher() {
        std::string error;
        EXPECT_TRUE(s.open("Seeker", "build", error));
        EXPECT_TRUE(s.search());
    }
    // A reply as host 10.0.0.host would send it, echoing `echo` when given.
    void reply(std::uint32_t host, const std::string& room, std::optional<std::uint32_t> echo,
               const std::string& build = "build", bool started = false, std::uint32_t members = 1,
               const std::string& name = "Host") {
        // The reply's own echo field stays empty; the echo travels as the query payload that the
        // host would be answering. Without one the query is empty and the reply carries no echo.
        // The datagram is only queued here, and the searcher takes it at its next tick.
        DiscoveryReply r{room, name, build, members, 4, started, std::nullopt};
        Bytes query;
        if (echo) put32(query, *echo);
        net.inject({test::lan_ip(host), kLanPort}, self,
                   encode_lan_datagram({LanDatagramKind::discovery_reply, 1, false, discovery_reply_payload(r, query)}));
    }
};

TEST(LanDiscovery, QueriesOncePerSecondWhileSearchingOutsideARoom) {
    Searcher t;
    EXPECT_EQ(t.s.status(), "Searching for LAN rooms...");
    // 5000 is 0x1388, which the query carries low byte first as 88 13 00 00. A host sends these
    // bytes back, and the searcher gets the round trip by subtracting them from its clock.
    t.net.now = 5000;
    t.s.tick(5000);
    auto queries = t.net.sent(LanDatagramKind::query);
    ASSERT_EQ(queries.size(), 1u) << "the first query goes out at the first tick";
    EXPECT_EQ(queries[0]->to.ip, test::kBroadcastIp);
    EXPECT_EQ(queries[0]->to.port, kLanPort);
    const auto q = decode_lan_datagram(queries[0]->bytes);
    EXPECT_EQ(q->payload, (Bytes{0x88, 0x13, 0, 0})) << "the low 32 bits of the clock";
    test::run_until(t.net, {&t.s}, 8000, 100);
    // One query each at 5000, 6000, 7000 and 8000; the count includes the first one above.
    EXPECT_EQ(t.net.sent(LanDatagramKind::query).size(), 4u);
    // In a room no queries go out.
    LanMultiplayer host(test::memory_config(t.net, 2));
    std::string error;
    ASSERT_TRUE(host.open("Host", "build", error));
    ASSERT_TRUE(host.host());
    // Joining by address works without the room being listed, so this test needs no discovery
    // reply first.
    ASSERT_TRUE(t.s.join("10.0.0.2"));
    test::run_until(t.net, {&t.s, &host}, 8100);
    ASSERT_EQ(t.s.status(), "Joined LAN room");
    // Counted only once the join is complete. The almost four seconds that follow would add
    // several queries if the schedule still ran.
    const std::size_t n = t.net.sent(LanDatagramKind::query).size();
    test::run_until(t.net, {&t.s, &host}, 12000, 100);
    EXPECT_EQ(t.net.sent(LanDatagramKind::query).size(), n);
}

TEST(LanDiscovery, HostsAnswerWithAnEchoOfFourBytesOnly) {
    MemoryNetwork net;
    LanMultiplayer host(test::memory_config(net, 2));
    std::string error;
    ASSERT_TRUE(host.open("Host", "build", error));
    // No transport lives at this address, so the answers are read from the network's record of
    // sent datagrams. Its port differs from kLanPort to show that a host answers the endpoint that
    // asked, not the game's usual port.
    const Ipv4Address asker{test::lan_ip(9), 40000};
    net.inject(asker, {test::lan_ip(2), kLanPort}, encode_lan_datagram({LanDatagramKind::query, 1, false, {1, 2, 3, 4}}));
    host.tick(1);
    EXPECT_TRUE(net.sent(LanDatagramKind::discovery_reply).empty()) << "only a host answers";
    ASSERT_TRUE(host.host());
    // A host keeps answering after the start, and its replies then say that the room has started.
    ASSERT_TRUE(host.start());
    struct Case {
        Bytes query;
        bool echo;
    };
    // The query's length alone decides about the echo: a query of any other length than four bytes
    // is still answered, just without one.
    const Case cases[] = {{{1, 2, 3, 4}, true}, {{1, 2, 3}, false}, {{1, 2, 3, 4, 5}, false}, {{}, false}};
    for (const Case& c : cases) {
        net.inject(asker, {test::lan_ip(2), kLanPort}, encode_lan_datagram({LanDatagramKind::query, 1, false, c.query}));
        host.tick(2);
        // The network keeps every datagram sent, so the last reply is the one to this case's
        // query.
        const auto* sent = net.sent(LanDatagramKind::discovery_reply).back();
        EXPECT_EQ(endpoint_key(sent->to), endpoint_key(asker));
        const auto r = read_discovery_reply(decode_lan_datagram(sent->bytes)->payload);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->room_id, host.room_id());
        EXPECT_EQ(r->host_name, "Host");
        EXPECT_EQ(r->members, 1u);
        EXPECT_TRUE(r->started);
        EXPECT_EQ(r->echo.has_value(), c.echo) << c.query.size();
        if (c.echo) {
            EXPECT_EQ(*r->echo, 0x04030201u);
        }
    }
}

TEST(LanDiscovery, PingsFromEchoes) {
    Searcher t;
    struct Step {
        std::uint64_t now;
        std::optional<std::uint32_t> echo;
        std::int32_t ping;
    };
    // A sample is the clock minus the echo. The first one is taken whole (2040 - 2000 = 40); later
    // ones are smoothed as (3 × old + sample + 2) / 4, where the 2 rounds to nearest. A sample of
    // 10,000 ms or more is left out and the old estimate stays.
    const Step steps[] = {
        {1000, std::nullopt, -1},  // no echo: no estimate yet
        {2040, 2000, 40},
        {3040, 3000, 40},
        {4080, 4000, 50},          // (3 × 40 + 80 + 2) / 4
        {20000, 10000, 50},        // 10,000 ms old: the ping stays
        {30000, 29999 - 9998, 50}, // 9,999 ms: taken (3 × 50 + 9999 + 2) / 4
    };
    for (const Step& s : steps) {
        t.net.now = s.now;
        t.reply(2, "aaaa", s.echo);
        t.s.tick(s.now);
        // Between 4080 and 20000 the room is silent for far longer than the 6 s expiry. It keeps
        // its ping of 50 only if a tick takes the waiting reply before it drops old rooms; a room
        // listed anew would show -1.
        ASSERT_EQ(t.s.rooms().size(), 1u) << s.now;
        // The last sample is 30000 - 20001 = 9999, just under the limit, so the ping jumps to
        // 10151 / 4 = 2537.
        const std::int32_t expected = s.now == 30000 ? (3 * 50 + 9999 + 2) / 4 : s.ping;
        EXPECT_EQ(t.s.rooms()[0].ping_ms, expected) << s.now;
    }
    EXPECT_EQ(t.s.status(), "LAN rooms found");
}

TEST(LanDiscovery, RoomListOrderReplacementAndExpiry) {
    Searcher t;
    t.net.now = 100;
    // The replies arrive in the order bbbb, aaaa, aaa, so the sorted list below can't come from
    // the order of arrival. The room of another build is listed too, marked as not compatible.
    t.reply(2, "bbbb", 100, "build", true, 3, "");
    t.reply(3, "aaaa", 100, "other");
    t.reply(4, "aaa", 100);
    t.s.tick(100);
    ASSERT_EQ(t.s.rooms().size(), 3u);
    EXPECT_EQ(t.s.rooms()[0].room_id, "aaa") << "a prefix sorts first";
    EXPECT_EQ(t.s.rooms()[1].room_id, "aaaa");
    EXPECT_FALSE(t.s.rooms()[1].compatible);
    const LanRoom& b = t.s.rooms()[2];
    EXPECT_TRUE(b.compatible);
    EXPECT_TRUE(b.started);
    EXPECT_EQ(b.players, 3u);
    EXPECT_EQ(b.capacity, 4u);
    EXPECT_EQ(b.name, "bbbb") << "an empty host name shows the room id";
    EXPECT_EQ(b.endpoint.host, "10.0.0.2");
    EXPECT_EQ(b.endpoint.port, kLanPort);
    // The same id from another address: one room, the later endpoint.
    t.net.now = 3000;
    // Rooms are told apart by id, not by address, so this reply updates bbbb in place. It also
    // renews the time the room was last heard, which is why bbbb outlives the other two below.
    t.reply(5, "bbbb", 3000);
    t.s.tick(3000);
    ASSERT_EQ(t.s.rooms().size(), 3u);
    EXPECT_EQ(t.s.rooms()[2].endpoint.host, "10.0.0.5");
    // The rooms not heard since 100 go at the first refresh after 6,100.
    test::run_until(t.net, {&t.s}, 6100, 100);
    // At 6100 the two silent rooms are exactly 6,000 ms old, which is not yet too old. At 7200
    // they are past the limit, while bbbb, heard at 3000, is only 4,200 ms old.
    EXPECT_EQ(t.s.rooms().size(), 3u) << "not before 6,000 ms have passed";
    test::run_until(t.net, {&t.s}, 7200, 100);
    ASSERT_EQ(t.s.rooms().size(), 1u);
    EXPECT_EQ(t.s.rooms()[0].room_id, "bbbb");
    // A listed room is joined by its id, asking for that room.
    LanMultiplayer host(test::memory_config(t.net, 5));
    std::string error;
    ASSERT_TRUE(host.open("H", "build", error));
    ASSERT_TRUE(host.host());
    ASSERT_TRUE(t.s.join("bbbb"));
    // The request is already on the network before any tick, so join() sends it at once.
    const auto* join = t.net.sent(LanDatagramKind::join).back();
    EXPECT_EQ(join->to.ip, test::lan_ip(5));
    EXPECT_EQ(read_join(decode_lan_datagram(join->bytes)->payload)->room_id, "bbbb");
    test::run_until(t.net, {&t.s, &host}, t.net.now + 50);
    EXPECT_EQ(t.s.status(), "Invalid join request") << "the host's own id differs";
}

// The list a member returns to after its room ended (no search runs since
// it joined) keeps no room that has gone: a room not heard from within the
// expiry leaves it, as it does while searching.
TEST(LanDiscovery, ARoomThatIsGoneLeavesTheListOutsideASearch) {
    Searcher t;
    LanMultiplayer host(test::memory_config(t.net, 2));
    std::string error;
    ASSERT_TRUE(host.open("Host", "build", error));
    ASSERT_TRUE(host.host());
    // The room gets into the list by a real query and answer here, not by an injected reply, so
    // both transports have to be ticked.
    test::run_until(t.net, {&t.s, &host}, 1500, 100);
    ASSERT_EQ(t.s.rooms().size(), 1u);
    ASSERT_TRUE(t.s.join(t.s.rooms()[0].room_id));
    test::run_until(t.net, {&t.s, &host}, 1700, 10);
    ASSERT_EQ(t.s.status(), "Joined LAN room");
    host.close();   // the host's program ends: its leaves end the member's room
    // Only the searcher is ticked from here on. The leave sent by close() is already on the
    // network, and the member's next ticks take it and end its room.
    test::run_until(t.net, {&t.s}, 2000, 10);
    ASSERT_TRUE(t.s.room_id().empty());
    EXPECT_EQ(t.s.rooms().size(), 1u) << "heard 1 s ago: still listed";
    test::run_until(t.net, {&t.s}, 9000, 100);
    EXPECT_TRUE(t.s.rooms().empty()) << "not heard for more than 6 s";
}

TEST(LanDiscovery, RepliesAreTakenOnlyWhileSearchingAndNotInARoom) {
    MemoryNetwork net;
    LanMultiplayer s(test::memory_config(net, 1));
    std::string error;
    ASSERT_TRUE(s.open("S", "build", error));
    DiscoveryReply r{"cafe", "H", "build", 1, 4, false, std::nullopt};
    // Ticking before search() makes the transport take this reply and drop it. Left waiting, it
    // would be read after the search began and the room would be listed.
    net.inject({test::lan_ip(2), kLanPort}, {test::lan_ip(1), kLanPort},
               encode_lan_datagram({LanDatagramKind::discovery_reply, 1, false, discovery_reply_payload(r, {})}));
    s.tick(1);
    EXPECT_TRUE(s.rooms().empty()) << "not searching";
    ASSERT_TRUE(s.search());
    Bytes damaged = discovery_reply_payload(r, {});
    // Without an echo the last byte is the started flag, which may only be 0 or 1. A 7 there makes
    // the whole reply unreadable, so the room isn't listed even though its id and names are
    // intact.
    damaged.back() = 7;
    net.inject({test::lan_ip(2), kLanPort}, {test::lan_ip(1), kLanPort},
               encode_lan_datagram({LanDatagramKind::discovery_reply, 1, false, damaged}));
    s.tick(2);
    EXPECT_TRUE(s.rooms().empty()) << "a malformed reply is ignored";
    EXPECT_EQ(s.status(), "Searching for LAN rooms...");
    s.close();
    EXPECT_TRUE(s.rooms().empty());
}

}  // namespace
}  // namespace qel::net
