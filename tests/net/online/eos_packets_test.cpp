// Peer packets between lobby members and the ping probes to lobby owners,
// over the in-process lobby service.
#include <gtest/gtest.h>

#include "tests/net/online/online_world.h"

namespace qel::net::test {
namespace {

// Signs in two players and puts both in one public lobby, Ada as host and Bo joined through a
// search. It throws on failure because gtest's ASSERT macros cannot be used in a constructor. The
// member initialisers run in order of declaration, so world must stay first, and Ada is opened
// before Bo: tests reach Bo's backend as platform(1).
struct Lobby2 {
    Lobby2() {
        if (!ada.host("") || !world.step_until([&] { return ada.status() == "Public lobby online"; }))
            throw std::runtime_error("no lobby");
        // Read before the search starts, so that the wait ends on a newer result list and not on
        // one already there.
        const std::uint32_t g = bo.search_generation();
        if (!bo.search() || !world.step_until([&] { return bo.search_generation() > g; }) || bo.rooms().empty() ||
            !bo.join(bo.rooms()[0].id) ||
            !world.step_until([&] { return ada.members().size() == 2 && bo.members().size() == 2; }))
            throw std::runtime_error("no join");
        // Relies on the roster standing in join order: the host at index 0, Bo at index 1.
        ada_id = ada.members()[0].id;
        bo_id = bo.members()[1].id;
    }
    OnlineWorld world;
    EosMultiplayer& ada = world.open("Ada");
    EosMultiplayer& bo = world.open("Bo");
    std::string ada_id, bo_id;
};

TEST(EosPackets, SizesMembersAndTheStateOfTheLobby) {
    Lobby2 l;
    // Each row is one send from Ada; a null status means the status text is not checked. Ada's own
    // id is refused with the same message as a stranger's.
    struct Case {
        std::size_t size;
        std::string to;
        bool sent;
        const char* status;
    } cases[] = {
        {1170, l.bo_id, true, nullptr},
        {1, l.bo_id, true, nullptr},
        {1171, l.bo_id, false, "P2P packet must contain 1..1170 bytes"},
        {0, l.bo_id, false, "P2P packet must contain 1..1170 bytes"},
        {10, l.ada_id, false, "P2P peer is not a lobby member"},
        {10, "stranger", false, "P2P peer is not a lobby member"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(l.ada.send(c.to, Bytes(c.size, 7), true), c.sent) << c.size << " " << c.to;
        if (c.status) {
            EXPECT_EQ(l.ada.status(), c.status);
        }
    }
    // Of the six sends just the first two were accepted, so two packets arrive, the 1170-byte one
    // in front. The second take_packets finds nothing because the first one emptied the queue.
    l.world.step();
    const auto got = l.bo.take_packets();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data.size(), 1170u);
    EXPECT_EQ(got[0].from, l.ada_id);
    EXPECT_TRUE(l.bo.take_packets().empty());

    // The scripted result is used up by the next send, and the status joins the operation's name
    // with the kit's text for the result.
    l.world.service.fail_next("send", {online_result::timed_out});
    EXPECT_FALSE(l.ada.send(l.bo_id, Bytes{1}, false));
    EXPECT_EQ(l.ada.status(), "Send P2P packet: EOS_TimedOut");

    // The leave runs as posted work on Bo's backend, which then posts the notice to Ada's. The
    // second tick gives that notice time to arrive, so that Ada's roster is down to herself before
    // she broadcasts.
    l.bo.leave();
    l.world.step(2);
    EXPECT_FALSE(l.bo.send(l.ada_id, Bytes{1}, true));
    EXPECT_EQ(l.bo.status(), "No active EOS lobby");
    EXPECT_TRUE(l.ada.broadcast(Bytes{1}, true));  // nobody else: true
}

TEST(EosPackets, ChannelsArriveInOrderReliableFirstAndTheQueueIsBounded) {
    Lobby2 l;
    // Sent in the order 10, 0, 11, 1, 12, 2 and expected back as 0, 1, 2, 10, 11, 12: the reliable
    // packets come first, and each kind keeps its own order.
    for (std::uint8_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(l.ada.send(l.bo_id, Bytes{std::uint8_t(10 + i)}, false));
        ASSERT_TRUE(l.ada.send(l.bo_id, Bytes{i}, true));
    }
    l.world.step();
    const auto got = l.bo.take_packets();
    ASSERT_EQ(got.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(got[i].reliable, i < 3) << i;
        EXPECT_EQ(got[i].data[0], i < 3 ? i : 10 + (i - 3)) << i;
    }
    // Beyond 1024 queued packets traffic is dropped; 256 per tick a channel.
    for (int i = 0; i < 1100; ++i) ASSERT_TRUE(l.ada.send(l.bo_id, Bytes{std::uint8_t(i)}, true));
    // Four ticks at 256 packets read exactly 1024, which fills the queue without passing the
    // limit, so the message must not be there yet. The fifth tick meets packet 1025 and sets it.
    l.world.step(4);
    EXPECT_NE(l.bo.status(), "P2P packet queue limit reached; dropping traffic");
    l.world.step();
    EXPECT_EQ(l.bo.status(), "P2P packet queue limit reached; dropping traffic");
    const auto kept = l.bo.take_packets();
    ASSERT_EQ(kept.size(), 1024u);
    // The oldest packets are the ones kept. The last of them is number 1023, whose payload byte is
    // 1023 mod 256 = 255.
    EXPECT_EQ(kept.back().data[0], std::uint8_t(1023));
}

TEST(EosPackets, BroadcastGoesToEveryOtherMemberAndReportsAFailedSend) {
    Lobby2 l;
    EosMultiplayer& cy = l.world.open("Cy");
    const std::uint32_t g = cy.search_generation();
    ASSERT_TRUE(cy.search());
    ASSERT_TRUE(l.world.step_until([&] { return cy.search_generation() > g; }));
    ASSERT_TRUE(cy.join(cy.rooms()[0].id));
    // Ada's roster must name Cy before the broadcast, or there would be a single recipient and the
    // sums below would not hold.
    ASSERT_TRUE(l.world.step_until([&] { return l.ada.members().size() == 3 && cy.members().size() == 3; }));
    // One scripted failure hits the first of the two sends. A total of one received packet then
    // shows that the broadcast went on to the other member; which member came first is left open.
    l.world.service.fail_next("send", {online_result::timed_out});
    EXPECT_FALSE(l.ada.broadcast(Bytes{5}, true));
    l.world.step();
    // One of the two got it; the other send failed.
    EXPECT_EQ(l.bo.take_packets().size() + cy.take_packets().size(), 1u);
    EXPECT_TRUE(l.ada.broadcast(Bytes{6}, true));
    l.world.step();
    EXPECT_EQ(l.bo.take_packets().size(), 1u);
    EXPECT_EQ(cy.take_packets().size(), 1u);
}

TEST(EosPackets, ConnectionsAreAcceptedFromMembersOnlyAlsoOnesJoinedSinceTheLastRead) {
    Lobby2 l;
    // Packets are handed straight to Bo's backend, as if they came from the network. Without an
    // accepted connection they are held there and raise a connection request.
    FakeBackend& bo_platform = l.world.platform(1);
    // A stranger's packets are never accepted.
    bo_platform.deliver({"stranger", kNetSocket, 0, Bytes{1}});
    l.world.step(2);
    EXPECT_TRUE(l.bo.take_packets().empty());
    EXPECT_FALSE(bo_platform.accepted.count({"stranger", kNetSocket}));
    // A member that joined since the last roster read is found by a fresh read.
    auto& lobby = l.world.service.lobbies.begin()->second;
    // Written into the service directly, so no joined notice is posted and Bo's last roster does
    // not contain the newcomer.
    lobby.members.push_back({"newcomer", {}});
    bo_platform.deliver({"newcomer", kNetSocket, 0, Bytes{2}});
    l.world.step();
    EXPECT_TRUE(bo_platform.accepted.count({"newcomer", kNetSocket}));
}

TEST(EosPings, OwnersAnswerAtALimitedRateAndTheRoomShowsTheLowestRecentRoundTrip) {
    OnlineWorld world;
    EosMultiplayer& ada = world.open("Ada");
    ASSERT_TRUE(ada.host(""));
    ASSERT_TRUE(world.step_until([&] { return ada.status() == "Public lobby online"; }));
    EosMultiplayer& bo = world.open("Bo");
    world.service.latency_ms = 20;  // 40 ms there and back, plus the reply's tick
    world.step(60);
    ASSERT_TRUE(bo.search());
    ASSERT_TRUE(world.step_until([&] { return bo.search_generation() == 1; }));
    // -1 stands for a room whose owner has not answered yet.
    EXPECT_EQ(bo.rooms()[0].ping_ms, -1);
    ASSERT_TRUE(world.step_until([&] { return bo.rooms()[0].ping_ms >= 0; }, 200));
    EXPECT_GE(bo.rooms()[0].ping_ms, 40);
    // The first probe waited for the connection; the next ones do not.
    world.step(1600);
    EXPECT_GE(bo.rooms()[0].ping_ms, 40);
    EXPECT_LE(bo.rooms()[0].ping_ms, 45);

    // A lower sample lowers the ping; four samples are kept.
    FakeBackend& bo_platform = world.platform(1);
    const std::string owner = world.service.lobbies.begin()->second.owner;
    // Forges an answer from the owner: three leading bytes, the third being 1 for an answer and 0
    // for a request, then the send time as four little-endian bytes. It is queued as already due
    // and read one tick later, so an age of 10 is measured as 11 ms.
    auto reply = [&](std::uint32_t age) {
        Bytes b{0x51, 0x50, 1};
        put_le32(b, static_cast<std::uint32_t>(world.service.now) - age);
        bo_platform.queues[kPingChannel].push_back({0, {owner, kPingSocket, kPingChannel, b}});
        world.step();
    };
    reply(10);
    EXPECT_EQ(bo.rooms()[0].ping_ms, 11);
    reply(6000);  // too old: ignored
    // As a 32-bit number this age is -256, which puts the send time 256 ms ahead of the service
    // clock.
    reply(0xFFFFFF00u);  // from the future: ignored
    EXPECT_EQ(bo.rooms()[0].ping_ms, 11);
    // Four new samples of 31 ms fill all the places, and the lowest of those kept rises from 11 to
    // 31.
    for (int i = 0; i < 4; ++i) reply(30);
    EXPECT_EQ(bo.rooms()[0].ping_ms, 31);  // the 11 ms sample dropped out
    // A new search keeps the probe of the same owner; a new owner's lobby
    // gets a fresh probe with no samples.
    ASSERT_TRUE(bo.search());
    ASSERT_TRUE(world.step_until([&] { return bo.search_generation() == 2; }));
    EXPECT_EQ(bo.rooms()[0].ping_ms, 31);
    auto& lobby = world.service.lobbies.begin()->second;
    const std::string real_owner = lobby.owner;
    lobby.owner = "someone-else";
    ASSERT_TRUE(bo.search());
    ASSERT_TRUE(world.step_until([&] { return bo.search_generation() == 3; }));
    {
        Bytes b{0x51, 0x50, 1};
        // Measured as 50 + 1 = 51 ms. Had the 31 ms samples been kept, the lowest would still read
        // 31.
        put_le32(b, static_cast<std::uint32_t>(world.service.now) - 50);
        bo_platform.queues[kPingChannel].push_back({0, {"someone-else", kPingSocket, kPingChannel, b}});
        world.step();
    }
    EXPECT_EQ(bo.rooms()[0].ping_ms, 51) << "the old owner's samples are gone";
    lobby.owner = real_owner;

    // The owner answers 64 requests in one second and ignores the rest.
    world.service.latency_ms = 0;
    FakeBackend& ada_platform = world.platform(0);
    int answers = 0;
    // Counts the answers on their way to Bo, 3 + 4 = 7 bytes with a third byte of 1, and returns
    // true so that each packet is dropped after counting.
    bo_platform.drop = [&](const OnlineReceived& p) {
        if (p.socket == kPingSocket && p.data.size() == 7 && p.data[2] == 1) ++answers;
        return true;
    };
    // Lets a full second pass so that earlier answers do not use up the limit, then clears the
    // count of answers given to Bo's own probes meanwhile.
    world.step(1000);
    answers = 0;
    for (int i = 0; i < 100; ++i) {
        Bytes b{0x51, 0x50, 0};
        put_le32(b, 1);
        ada_platform.queues[kPingChannel].push_back({0, {bo_platform.user, kPingSocket, kPingChannel, b}});
    }
    world.step();
    EXPECT_EQ(answers, 64);
}

TEST(EosPings, OnlyTheFirst24CompatibleLobbiesAreProbed) {
    OnlineWorld world;
    // Lobbies written straight into the service. Their owners have no platform, so a probe is
    // counted as a send and then goes nowhere. Numbering from 100 keeps the ids equally long, and
    // so in numeric order when sorted as text.
    for (int i = 0; i < 30; ++i) {
        FakeLobbyService::Lobby lobby;
        lobby.id = "l" + std::to_string(100 + i);
        lobby.bucket = kLobbyBucket;
        lobby.owner = "owner" + std::to_string(i);
        lobby.attributes = {{"QEL_BUILD", "QELNative-test"}, {"QEL_PROTOCOL", "2"}};
        lobby.members = {{lobby.owner, {}}};
        world.service.lobbies[lobby.id] = lobby;
    }
    EosMultiplayer& bo = world.open("Bo");
    ASSERT_TRUE(bo.search());
    ASSERT_TRUE(world.step_until([&] { return bo.search_generation() == 1; }));
    // The requests go out in the tick the search completes, and again
    // every 1.5 s.
    EXPECT_EQ(world.service.calls["send"], 24);
    world.step(1499);
    EXPECT_EQ(world.service.calls["send"], 24);
    world.step();
    EXPECT_EQ(world.service.calls["send"], 48);
}

}  // namespace
}  // namespace qel::net::test
