// The multiplayer service over the online transport on the in-process
// lobby service: a party that hosts, finds, joins, launches and plays the
// same pads on every member; the host leaving a running game and the lobby
// owner the service names taking the party on; the configuration search;
// Quick Join's choice; the presence count; and the shipped build, which has
// no online service and plays on the local network only.
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/net/service/service_impl.h"
#include "tests/net/online/fake_lobby.h"
#include "tests/net/service/party_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::net {
namespace {

using test::contains;
using test::FakeLobbyService;
using test::ScopedEnv;

struct OnlineNetwork {
    OnlineNetwork() {
        sdk.builtin = test::online_config_text();
        service.latency_ms = 3;
    }
    // No configuration file anywhere: the build's configuration is used.
    ScopedEnv no_file{"QEL_EOS_CONFIG", "/nonexistent/qel/eos.ini"};
    FakeLobbyService service;
    test::FakeSdk sdk{service};
};

MultiplayerServiceConfig online_config(OnlineNetwork& n) {
    MultiplayerServiceConfig c;
    c.online_sdk = &n.sdk;
    c.steady_us = [&n] { return n.service.now * 1000; };
    c.compress_checkpoint = test::tag_compress;
    c.decompress_checkpoint = test::tag_decompress;
    c.program_folder = [] { return std::string(); };
    return c;
}

struct OnlineParty : OnlineNetwork, test::PartyMachines {
    explicit OnlineParty(int members)
        : PartyMachines(service.now, [this](std::uint32_t) { return online_config(*this); }) {
        for (int i = 0; i < members; ++i) add();
    }

    bool join(std::size_t i) {
        if (!services[i]->search_eos()) return false;
        if (!pump_until(
                [&] {
                    const MultiplayerServiceSnapshot s = services[i]->snapshot();
                    return !s.busy && !s.rooms.empty();
                },
                500))
            return false;
        const auto rooms = services[i]->snapshot().rooms;
        if (!services[i]->join(rooms[0].id)) return false;
        return pump_until(
            [&] {
                for (std::size_t m = 0; m <= i; ++m)
                    if (services[m]->snapshot().members.size() != i + 1) return false;
                return true;
            },
            2000);
    }

    bool form() {
        if (!services[0]->host_eos("Online party")) return false;
        if (!pump_until([&] { return services[0]->snapshot().hosting; }, 500)) return false;
        for (std::size_t i = 1; i < services.size(); ++i)
            if (!join(i)) return false;
        return true;
    }

    void drop(std::size_t i) {
        services.erase(services.begin() + i);
        machines.erase(machines.begin() + i);
        loads.erase(loads.begin() + i);
    }
};

TEST(OnlineParty, HostsFindsJoinsLaunchesAndPlaysTheSameTicks) {
    for (int members : {2, 4}) {
        SCOPED_TRACE(members);
        OnlineParty party(members);
        ASSERT_TRUE(party.form()) << party.services.back()->snapshot().status;
        const MultiplayerServiceSnapshot lobby = party.services[1]->snapshot();
        EXPECT_TRUE(lobby.online_available);
        ASSERT_EQ(lobby.rooms.size(), 1u);
        EXPECT_FALSE(lobby.rooms[0].lan);
        EXPECT_EQ(lobby.rooms[0].name, "Online party");
        EXPECT_EQ(party.services[1]->transport(), Transport::online);
        EXPECT_FALSE(party.services[1]->launch());  // not the host
        ASSERT_TRUE(party.services[0]->launch());
        ASSERT_TRUE(party.pump_until([&] { return party.all_active(); })) << party.services[1]->snapshot().status;
        EXPECT_EQ(party.service.lobbies.begin()->second.attributes.at("QEL_STATE"), "playing");
        for (std::size_t i = 0; i < party.services.size(); ++i) {
            EXPECT_EQ(party.services[i]->local_player(), i) << i;
            EXPECT_EQ(party.machines[i], party.machines[0]) << "member " << i << " runs the host's state";
            EXPECT_EQ(party.loads[i], i == 0 ? 0 : 1) << i;
            EXPECT_TRUE(party.services[i]->take_launch_request()) << i;
        }
        std::vector<std::vector<std::uint64_t>> digests;
        ASSERT_TRUE(party.play(300, digests));
        for (std::size_t i = 1; i < digests.size(); ++i) EXPECT_EQ(digests[i], digests[0]) << i;
    }
}

// Slow and lossy lobby services: every third packet of the unreliable
// channel is lost and packets take their time; the party still agrees on
// every tick.
TEST(OnlineParty, PlaysTheSameTicksOverASlowAndLossyService) {
    struct Case {
        std::uint64_t latency_ms;
        int lose_every;  // the unreliable channel's n-th packets are lost; 0: none
    } cases[] = {{1, 3}, {12, 0}, {12, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latency_ms << " ms, lose every " << c.lose_every);
        OnlineParty party(3);
        party.service.latency_ms = c.latency_ms;
        ASSERT_TRUE(party.form());
        int sent = 0;
        for (test::FakeBackend* backend : party.service.platforms)
            backend->drop = [&sent, every = c.lose_every](const OnlineReceived& p) {
                return every > 0 && p.channel == 1 && ++sent % every == 0;
            };
        ASSERT_TRUE(party.launch_all());
        std::vector<std::vector<std::uint64_t>> digests;
        ASSERT_TRUE(party.play(300, digests));
        EXPECT_EQ(digests[1], digests[0]);
        EXPECT_EQ(digests[2], digests[0]);
        EXPECT_TRUE(c.lose_every == 0 || sent > 0) << "the unreliable channel carried traffic";
    }
}

TEST(OnlineParty, ADamagedCheckpointIsRefusedBeforeItReplacesTheMachine) {
    OnlineParty party(2);
    ASSERT_TRUE(party.form());
    // A network that damages the first chunk and still frames it correctly.
    for (test::FakeBackend* backend : party.service.platforms)
        backend->tamper = [](OnlineReceived& p) {
            auto sync = decode_sync(p.data);
            if (!sync || sync->kind != SyncMessage::chunk || sync->offset != 0 || sync->payload.size() < 10) return;
            sync->payload[9] ^= 0x40;
            p.data = encode_sync(*sync);
        };
    const Bytes before = party.machines[1];
    ASSERT_TRUE(party.services[0]->launch());
    ASSERT_TRUE(party.pump_until([&] {
        return party.services[1]->last_error() == "The party's game state arrived damaged";
    })) << party.services[1]->snapshot().status;
    EXPECT_EQ(party.loads[1], 0);
    EXPECT_EQ(party.machines[1], before);
    EXPECT_FALSE(party.services[1]->active());
    // The member gives up after its failure has stood 1.5 s.
    ASSERT_TRUE(party.pump_until([&] { return !party.services[1]->synchronizing(); }, 3000));
    EXPECT_TRUE(contains(party.notice_texts(1), "Could not synchronize with the party - left the game"));
    EXPECT_EQ(party.services[1]->snapshot().status, "Party synchronization failed");
    EXPECT_TRUE(party.pump_until([&] { return party.services[1]->snapshot().room_id.empty(); }, 500))
        << "the lobby's leave completes";
    EXPECT_EQ(party.loads[1], 0);
}

// The host leaves the running game: the lobby service names the member
// that joined first the owner, that machine becomes the host, streams its
// game to the others and the party plays on with identical ticks.
TEST(OnlineParty, TheHostLeavingARunningGameMigratesItToTheNewOwner) {
    OnlineParty party(3);
    party.set_names({"Ann", "Bo", "Cleo"});
    ASSERT_TRUE(party.form());
    ASSERT_TRUE(party.launch_all());
    std::vector<std::vector<std::uint64_t>> digests;
    ASSERT_TRUE(party.play(300, digests));
    EXPECT_EQ(digests[1], digests[0]);
    EXPECT_EQ(digests[2], digests[0]);
    for (std::size_t i = 0; i < 3; ++i) party.notice_texts(i);

    // Bo's game went on differently from Cleo's: the migration copies Bo's.
    party.machines[1] = test::machine_state(77);
    party.services[0]->leave();
    party.pump_all(20);
    party.drop(0);
    ASSERT_TRUE(party.pump_until([&] {
        return party.services[0]->snapshot().hosting && party.all_active() && !party.services[0]->synchronizing() &&
               !party.services[1]->synchronizing();
    })) << party.services[1]->snapshot().status;
    EXPECT_EQ(party.machines[1], party.machines[0]);
    EXPECT_EQ(party.machines[0], test::machine_state(77));
    EXPECT_EQ(party.services[0]->local_player(), 1u);  // seats are kept
    EXPECT_EQ(party.services[1]->local_player(), 2u);
    const auto bo = party.notice_texts(0), cleo = party.notice_texts(1);
    EXPECT_TRUE(contains(bo, "You are now the host"));
    EXPECT_TRUE(contains(cleo, "Bo is now the host"));
    EXPECT_TRUE(contains(bo, "Host left - migrating the game"));
    EXPECT_EQ(party.service.lobbies.begin()->second.attributes.at("QEL_NAME"), "Bo's game");

    ASSERT_TRUE(party.play(300, digests));
    EXPECT_EQ(digests[1], digests[0]);
}

TEST(OnlineParty, ADropInGetsTheRunningGameAndPingsShowInTheBrowserAndTheLobby) {
    OnlineParty party(2);
    ASSERT_TRUE(party.form());
    ASSERT_TRUE(party.launch_all());
    std::vector<std::vector<std::uint64_t>> digests;
    ASSERT_TRUE(party.play(40, digests));
    party.machines[0] = test::machine_state(99);  // the host's game went on
    party.notice_texts(0);

    // The newcomer's browser measures the round trip to the lobby's owner
    // (3 ms each way on this service) before it joins.
    party.add();
    ASSERT_TRUE(party.services[2]->search_eos());
    ASSERT_TRUE(party.pump_until([&] {
        const auto rooms = party.services[2]->snapshot().rooms;
        return rooms.size() == 1 && rooms[0].ping_ms >= 0;
    }, 5000));
    const MultiplayerServiceRoom room = party.services[2]->snapshot().rooms[0];
    EXPECT_TRUE(room.playing);
    EXPECT_EQ(room.players, 2u);
    EXPECT_GE(room.ping_ms, 6);
    EXPECT_LE(room.ping_ms, 20);
    ASSERT_TRUE(party.join(2));
    ASSERT_TRUE(party.pump_until([&] { return party.all_active() && !party.services[0]->synchronizing(); }))
        << party.services[2]->snapshot().status;
    EXPECT_TRUE(contains(party.notice_texts(0), "Player dropping in - syncing the game"));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(party.machines[i], test::machine_state(99)) << i;
    ASSERT_TRUE(party.play(120, digests));
    EXPECT_EQ(digests[1], digests[0]);
    EXPECT_EQ(digests[2], digests[0]);
    // The lobby's members show their links' round trips; this machine's own is unknown.
    party.pump_all(1200);
    const auto members = party.services[0]->snapshot().members;
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].ping_ms, -1);
    EXPECT_TRUE(members[0].local && members[0].host);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_GE(members[i].ping_ms, 6) << i;
        EXPECT_LE(members[i].ping_ms, 20) << i;
    }
}

// A member's machine drops off the lobby service without leaving: the
// lobby loses it, the others go on without a synchronization.
TEST(OnlineParty, AMemberThatDropsOffTheServiceIsLeftBehind) {
    OnlineParty party(3);
    party.set_names({"Ann", "Bo", "Cleo"});
    ASSERT_TRUE(party.form());
    ASSERT_TRUE(party.launch_all());
    std::vector<std::vector<std::uint64_t>> digests;
    ASSERT_TRUE(party.play(60, digests));
    for (std::size_t i = 0; i < 3; ++i) party.notice_texts(i);
    std::string cleo;
    for (const MultiplayerServiceMember& m : party.services[2]->snapshot().members)
        if (m.local) cleo = m.id;
    ASSERT_FALSE(cleo.empty());
    party.silent.insert(2);
    party.service.disconnect(cleo);
    ASSERT_TRUE(party.pump_until([&] { return party.services[0]->snapshot().members.size() == 2; }, 3000));
    party.pump_all(50);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(party.services[i]->synchronizing()) << i;
        EXPECT_TRUE(party.services[i]->active()) << i;
    }
    EXPECT_TRUE(contains(party.notice_texts(0), "Cleo left the party"));
    party.drop(2);
    party.silent.clear();
    ASSERT_TRUE(party.play(120, digests));
    EXPECT_EQ(digests[1], digests[0]);
}

TEST(OnlineParty, QuickJoinPicksTheNearestOpenGameWithTheFewestPlayers) {
    auto room = [](const char* id, std::uint32_t players, bool compatible, std::int32_t ping) {
        EosRoom r;
        r.id = id;
        r.players = players;
        r.capacity = 4;
        r.compatible = compatible;
        r.ping_ms = ping;
        return r;
    };
    struct Case {
        std::vector<EosRoom> rooms;
        const char* chosen;  // null: none
    } cases[] = {
        {{room("40ms-3p", 3, true, 40), room("40ms-1p", 1, true, 40), room("unknown-0p", 0, true, -1)}, "40ms-1p"},
        {{room("full", 4, true, 5), room("other-build", 1, false, 1), room("unknown", 2, true, -1)}, "unknown"},
        {{room("unknown-2p", 2, true, -1), room("unknown-1p", 1, true, -1), room("unknown-1p-later", 1, true, -1)},
         "unknown-1p"},
        {{room("90ms", 0, true, 90), room("30ms", 3, true, 30)}, "30ms"},
        {{room("full", 4, true, 5), room("", 0, true, 5)}, nullptr},
    };
    for (const Case& c : cases) {
        const EosRoom* chosen = quick_join_choice(c.rooms);
        if (!c.chosen) {
            EXPECT_EQ(chosen, nullptr);
            continue;
        }
        ASSERT_NE(chosen, nullptr) << c.chosen;
        EXPECT_EQ(chosen->id, c.chosen);
    }
}

}  // namespace
}  // namespace qel::net
