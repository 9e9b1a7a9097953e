// The multiplayer service over LAN transports on an in-process network with
// a stepped clock: names, the refusals of hosting and joining, a party that
// hosts, finds, joins, launches and plays the same pads on every member, a
// room that vanishes under a running party, the notice queue, probe
// replies feeding the round trip, and sends the transport refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <memory>
#include <set>

#include "runtime/net/service/multiplayer_service.h"
#include "runtime/net/service/service_impl.h"
#include "runtime/profile/hero_bytes.h"
#include "tests/net/lan/memory_network.h"
#include "tests/net/service/lan_services.h"
#include "tests/net/service/party_fixture.h"

namespace qel::net {
namespace {

using test::contains;
using test::machine_state;
using test::MemoryNetwork;
using test::Party;
using test::service_config;
using test::ScopedEnv;


TEST(PlayerNames, TrimCutAndFallBack) {
    const std::string seventy(70, 'a');
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  " + seventy + "\t ", std::string(63, 'a')},
        {"   \t\n", "Player"},
        {"", "Player"},
        {" Ada ", "Ada"},
        {"two words", "two words"},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_player_name(c.in), c.out) << "[" << c.in << "]";
}

TEST(PlayerNames, StartFromUsernameThenUser) {
    {
        ScopedEnv a("USERNAME", " Mira "), b("USER", "ignored");
        EXPECT_EQ(default_player_name(), "Mira");
    }
    {
        ScopedEnv a("USERNAME", nullptr), b("USER", "tomas");
        EXPECT_EQ(default_player_name(), "tomas");
        MultiplayerService service("QELNative-test");
        EXPECT_EQ(service.player_name(), "tomas");
    }
    {
        ScopedEnv a("USERNAME", ""), b("USER", nullptr);
        EXPECT_EQ(default_player_name(), "Player");
    }
}

TEST(MultiplayerService, NameChangesUpdateTheStatusOnlyWhenTheNameChanges) {
    MemoryNetwork net;
    MultiplayerService service("QELNative-test", service_config(net, 1));
    service.set_player_name("  Rook  ");
    EXPECT_EQ(service.player_name(), "Rook");
    EXPECT_EQ(service.snapshot().status, "Player name updated");
    service.leave();
    service.set_player_name("Rook");
    EXPECT_EQ(service.snapshot().status, "Left multiplayer room");
}

TEST(MultiplayerService, RefusalsBeforeAndInsideARoom) {
    MemoryNetwork net;
    MultiplayerService service("QELNative-test", service_config(net, 1));
    EXPECT_EQ(service.snapshot().status, "Choose LAN or Internet multiplayer");
    EXPECT_FALSE(service.join("x"));
    EXPECT_EQ(service.snapshot().status, "Search for a room before joining");
    EXPECT_FALSE(service.launch());  // no transport, not hosting

    ASSERT_TRUE(service.host_lan());
    const std::string room = service.snapshot().room_id;
    ASSERT_FALSE(room.empty());
    EXPECT_FALSE(service.host_lan());    // already in a room: kept
    EXPECT_FALSE(service.search_lan());  // the same
    EXPECT_EQ(service.snapshot().room_id, room);
    EXPECT_TRUE(service.snapshot().hosting);
    EXPECT_EQ(service.transport(), Transport::lan);

    service.leave();
    EXPECT_EQ(service.snapshot().room_id, "");
    EXPECT_EQ(service.snapshot().status, "Left multiplayer room");
    EXPECT_EQ(service.transport(), Transport::lan);  // stays selected
    service.close();
    EXPECT_EQ(service.transport(), Transport::none);
}

TEST(MultiplayerService, QuickJoinOffersNoOnlineGameInThisBuild) {
    MemoryNetwork net;
    MultiplayerService service("QELNative-test", service_config(net, 1));
    EXPECT_FALSE(service.quick_join());
    EXPECT_EQ(service.snapshot().status, "Online play is not available right now");
    EXPECT_FALSE(service.snapshot().online_available);
    EXPECT_TRUE(service.snapshot().lan_available);
    // Online lobbies refuse without touching the LAN room.
    ASSERT_TRUE(service.host_lan());
    const std::string room = service.snapshot().room_id;
    EXPECT_FALSE(service.host_eos("Lobby"));
    EXPECT_EQ(service.last_error(), "Internet multiplayer is not available in this build");
    EXPECT_EQ(service.snapshot().status, "Internet multiplayer is not available in this build");
    EXPECT_FALSE(service.search_eos());
    EXPECT_EQ(service.snapshot().room_id, room);
    EXPECT_EQ(service.transport(), Transport::lan);
}

TEST(MultiplayerService, AnOpenFailureIsKeptAndTriedAgain) {
    MultiplayerServiceConfig config;
    int opens = 0;
    config.lan.open_socket = [&opens](std::uint16_t, bool&, std::string& error) -> std::unique_ptr<DatagramSocket> {
        ++opens;
        error = "no socket here";
        return nullptr;
    };
    MultiplayerService service("QELNative-test", std::move(config));
    EXPECT_FALSE(service.host_lan());
    EXPECT_FALSE(service.last_error().empty());
    EXPECT_EQ(service.snapshot().status, service.last_error());
    EXPECT_EQ(service.transport(), Transport::none);
    EXPECT_FALSE(service.search_lan());
    EXPECT_EQ(opens, 2);
}

TEST(MultiplayerService, HostFindJoinLaunchSynchronizeAndPlayTheSameTicks) {
    for (int members : {2, 4}) {
        SCOPED_TRACE(members);
        Party party(members);
        ASSERT_TRUE(party.form());
        EXPECT_FALSE(party.services[1]->launch());  // not the host
        ASSERT_TRUE(party.services[0]->launch());
        EXPECT_FALSE(party.services[0]->launch());  // synchronizing
        EXPECT_TRUE(party.services[0]->synchronizing());
        EXPECT_EQ(party.services[0]->snapshot().status, "Synchronizing party...");
        ASSERT_TRUE(party.pump_until([&] { return party.all_active(); })) << party.services[1]->snapshot().status;
        for (std::size_t i = 0; i < party.services.size(); ++i) {
            MultiplayerService& s = *party.services[i];
            EXPECT_TRUE(s.launched()) << i;
            EXPECT_FALSE(s.synchronizing()) << i;
            EXPECT_TRUE(s.take_launch_request()) << i;
            EXPECT_FALSE(s.take_launch_request()) << i;  // taken once
            EXPECT_EQ(s.local_player(), i) << i;
            EXPECT_EQ(s.snapshot().input_delay, i == 0 ? 0u : kMinClientDelay) << i;
            EXPECT_EQ(party.machines[i], party.machines[0]) << "member " << i << " runs the host's state";
            EXPECT_EQ(party.loads[i], i == 0 ? 0 : 1) << i;
            const auto texts = party.notice_texts(i);
            EXPECT_TRUE(contains(texts, "Party synchronized - play resumed")) << i;
            if (i == 0) {
                EXPECT_TRUE(contains(texts, "Starting the game - synchronizing party"));
            }
        }
        std::vector<std::vector<std::uint64_t>> digests;
        ASSERT_TRUE(party.play(300, digests));
        for (std::size_t i = 1; i < digests.size(); ++i) EXPECT_EQ(digests[i], digests[0]) << i;
        // A repeated call for a tick already returned gives nothing.
        EXPECT_FALSE(party.services[0]->advance(0, {}));
    }
}

// Every machine's hero travels with its requests and accepts; the host's
// seat table goes into its checkpoint and out again as the resume, so
// every machine's sink gets the same table of all the party's heroes.
TEST(MultiplayerService, EveryMachineSeatsThePartysHeroesFromOneSeatTable) {
    Party party(2);
    const Bytes heroes[2] = {Bytes{1, 'A', 'N', 'N'}, Bytes{1, 'B', 'O'}};
    std::vector<Bytes> tables[2];
    for (int i = 0; i < 2; ++i) {
        party.services[i]->set_local_hero(heroes[i]);
        party.services[i]->set_seat_table_sink([&tables, i](const Bytes& t) { tables[i].push_back(t); });
    }
    ASSERT_TRUE(party.form());
    const Bytes host_before = party.machines[0];
    // A member in a room asks for the game every second, with its hero.
    party.pump_all(1100);
    ASSERT_TRUE(party.launch_all());
    const Bytes expected = profile::encode_seat_table({{0, heroes[0]}, {1, heroes[1]}});
    ASSERT_FALSE(tables[0].empty());
    EXPECT_EQ(tables[0].back(), expected);
    // The member takes it from the checkpoint it loaded and from the resume.
    ASSERT_EQ(tables[1].size(), 2u);
    EXPECT_EQ(tables[1][0], expected);
    EXPECT_EQ(tables[1][1], expected);
    // The machine state it loaded carries no seat table of its own, and the
    // host's saved checkpoint, which the table travelled after, is left as
    // it was.
    EXPECT_EQ(party.machines[1], party.machines[0]);
    EXPECT_EQ(party.machines[0], host_before);
}

TEST(MultiplayerService, APlayerDroppingInGetsTheRunningGame) {
    Party party(2);
    ASSERT_TRUE(party.form());
    ASSERT_TRUE(party.launch_all());
    std::vector<std::vector<std::uint64_t>> digests;
    ASSERT_TRUE(party.play(40, digests));
    party.machines[0] = machine_state(99);  // the host's game went on
    party.notice_texts(0);

    party.add();
    ASSERT_TRUE(party.join(2));
    ASSERT_TRUE(party.pump_until([&] { return party.all_active() && !party.services[0]->synchronizing(); }))
        << party.services[2]->snapshot().status;
    EXPECT_TRUE(contains(party.notice_texts(0), "Player dropping in - syncing the game"));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(party.machines[i], party.machines[0]) << i;
    EXPECT_TRUE(party.services[2]->take_launch_request());
    ASSERT_TRUE(party.play(120, digests));
    EXPECT_EQ(digests[1], digests[0]);
    EXPECT_EQ(digests[2], digests[0]);
}

TEST(MultiplayerService, AMemberLeavingARunningGameCostsNoSynchronization) {
    Party party(3);
    party.set_names({"Ann", "Bo", "Cleo"});
    ASSERT_TRUE(party.form());
    // Entering a room is one notice; later arrivals are announced by name.
    const auto host_texts = party.notice_texts(0);
    EXPECT_TRUE(contains(host_texts, "Joined multiplayer lobby"));
    EXPECT_TRUE(contains(host_texts, "Bo joined the party"));
    EXPECT_TRUE(contains(host_texts, "Cleo joined the party"));
    const auto cleo_texts = party.notice_texts(2);
    EXPECT_TRUE(contains(cleo_texts, "Joined multiplayer lobby"));
    EXPECT_FALSE(contains(cleo_texts, "Bo joined the party")) << "members found on entry are not announced";

    ASSERT_TRUE(party.launch_all());
    std::vector<std::vector<std::uint64_t>> digests;
    ASSERT_TRUE(party.play(30, digests));
    party.notice_texts(0);
    party.notice_texts(1);

    party.services[2]->leave();
    ASSERT_TRUE(party.pump_until([&] { return party.services[0]->snapshot().members.size() == 2; }, 2000));
    party.pump_all(20);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(party.services[i]->synchronizing()) << i;
        EXPECT_TRUE(party.services[i]->active()) << i;
    }
    std::vector<MultiplayerNotification> left;
    for (const MultiplayerNotification& n : party.services[0]->take_notifications())
        if (n.kind == MultiplayerNotification::left) left.push_back(n);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].text, "Cleo left the party");
    EXPECT_EQ(left[0].detail, "Cleo");
    EXPECT_EQ(left[0].player, 2);
    party.services.pop_back();
    party.machines.pop_back();
    ASSERT_TRUE(party.play(60, digests));
    EXPECT_EQ(digests[1], digests[0]);
}

// A member's Impl in the room of a hosting service on the memory network.
struct JoinedMember {
    explicit JoinedMember(MemoryNetwork& n)
        : net(n), host("QELNative-test", service_config(n, 1)), member("QELNative-test", service_config(n, 2)) {
        EXPECT_TRUE(host.host_lan());
        EXPECT_TRUE(member.ensure_lan());
        member.transport = Transport::lan;
        EXPECT_TRUE(member.lan.join(LanEndpoint{"10.0.0.1", kLanPort}));
        for (int i = 0; i < 50 && member.lan.members().size() < 2; ++i) step(1);
    }
    void step(std::uint64_t ms) {
        net.now += ms;
        host.pump(net.now);
        member.lan.tick(net.now);
    }
    MemoryNetwork& net;
    MultiplayerService host;
    MultiplayerService::Impl member;
};

// A hosting Impl with one member of its room on the memory network.
struct HostWithMember {
    explicit HostWithMember(MemoryNetwork& n)
        : net(n), host("QELNative-test", service_config(n, 1)), member("QELNative-test", service_config(n, 2)) {
        EXPECT_TRUE(host.take_up_lan() && host.lan.host());
        EXPECT_TRUE(member.join_endpoint("10.0.0.1"));
        for (int i = 0; i < 50 && host.lan.members().size() < 2; ++i) step(1);
    }
    void step(std::uint64_t ms) {
        net.now += ms;
        member.pump(net.now);
        host.lan.tick(net.now);
    }
    std::string member_id() const {
        for (const MultiplayerService::Impl::RosterEntry& e : host.roster_entries())
            if (!e.local) return e.id;
        return {};
    }
    std::vector<std::string> notices() {
        std::vector<std::string> texts;
        for (const MultiplayerNotification& n : host.notifications) texts.push_back(n.text);
        host.notifications.clear();
        return texts;
    }
    MemoryNetwork& net;
    MultiplayerService::Impl host;
    MultiplayerService member;
};

// A machine that hosts a party whose game it never reached cannot hand the
// game on: told so by a launched member's request, or finding itself host
// of a synchronization that belongs to another owner, it leaves the party.
TEST(MultiplayerServiceImpl, AHostThatNeverReachedThePartysGameLeavesTheParty) {
    struct Case {
        const char* what;
        std::uint64_t request_value;  // 0: no request; the synchronization is another owner's
        bool leaves;
    } cases[] = {
        {"a launched member lost the epoch", 1, true},
        {"a member that never launched asks", 2, false},
        {"the synchronization belongs to the old owner", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryNetwork net;
        HostWithMember h(net);
        const std::string from = h.member_id();
        ASSERT_FALSE(from.empty());
        MultiplayerService::Impl& d = h.host;
        ASSERT_TRUE(d.hosting());
        ASSERT_FALSE(d.launched);
        if (c.request_value != 0) {
            SyncPacket request;
            request.kind = SyncMessage::request;
            request.epoch = 77;
            request.value = c.request_value;
            d.sync_packet(from, request, net.now);
        } else {
            d.syncing = true;
            d.sync_owner = from;
        }
        h.notices();
        d.sync_pump(net.now);
        if (c.leaves) {
            EXPECT_EQ(d.status, "The host left the party");
            EXPECT_TRUE(contains(h.notices(), "The host left before the game reached this PC - left the party"));
            EXPECT_TRUE(d.room_id().empty()) << "the room is left";
            EXPECT_FALSE(d.syncing);
            EXPECT_FALSE(d.orphaned);
        } else {
            EXPECT_FALSE(d.room_id().empty());
            EXPECT_FALSE(contains(h.notices(), "The host left before the game reached this PC - left the party"));
        }
    }
}

TEST(MultiplayerServiceImpl, TheWantedDelayFollowsTheRoundTripToTheHost) {
    MemoryNetwork net;
    JoinedMember j(net);
    ASSERT_EQ(j.member.lan.members().size(), 2u);
    EXPECT_EQ(j.member.wanted_input_delay(), 2u) << "no sample yet";
    struct Case {
        double rtt, variation;
        std::uint64_t delay;
    } cases[] = {{20, 5, 2}, {100, 20, 5}, {300, 0, 8}, {900, 100, 8}, {0, 0, 1}};
    for (const Case& c : cases) {
        j.member.links[j.member.owner_id()] = {1, c.rtt, c.variation, {}};
        EXPECT_EQ(j.member.wanted_input_delay(), c.delay) << c.rtt << " ms";
    }
}

TEST(MultiplayerServiceImpl, TheDelayRisesAtOnceAndFallsOneTickASecondAfterThreeSeconds) {
    MemoryNetwork net;
    JoinedMember j(net);
    MultiplayerService::Impl& d = j.member;
    PeerLink& link = d.links[d.owner_id()];
    link = {1, 100, 20, {}};  // wants 5
    ASSERT_TRUE(d.initialize_runtime());
    NetworkSession& session = *d.runtime.session();
    EXPECT_EQ(session.input_delay(), 5u) << "the session starts at the wanted delay";
    link = {1, 20, 5, {}};  // wants 2
    d.adapt_input_delay(10000);
    EXPECT_EQ(session.input_delay(), 5u) << "the wanted delay has only just dropped";
    d.adapt_input_delay(12999);
    EXPECT_EQ(session.input_delay(), 5u);
    d.adapt_input_delay(13000);
    EXPECT_EQ(session.input_delay(), 4u);
    d.adapt_input_delay(13999);
    EXPECT_EQ(session.input_delay(), 4u);
    d.adapt_input_delay(14000);
    EXPECT_EQ(session.input_delay(), 3u);
    // A pending clock correction postpones the next step down.
    d.pending_nudge_us = 1500;
    d.adapt_input_delay(16000);
    EXPECT_EQ(session.input_delay(), 3u);
    d.pending_nudge_us = 0;
    d.adapt_input_delay(16001);
    EXPECT_EQ(session.input_delay(), 2u);
    // A higher wanted delay is taken at once.
    link = {1, 300, 0, {}};
    d.adapt_input_delay(16002);
    EXPECT_EQ(session.input_delay(), 8u);
}

TEST(MultiplayerServiceImpl, TicksArrivingTwelveMillisecondsEarlyMoveTheClockForwardInSteps) {
    MemoryNetwork net;
    JoinedMember j(net);
    MultiplayerService::Impl& d = j.member;
    ASSERT_TRUE(d.initialize_runtime());
    const std::string host = d.owner_id();
    std::uint64_t tick = 0;
    // Each tick arrives, and is taken 12 ms later.
    auto arrive_and_take = [&] {
        ASSERT_TRUE(d.runtime.receive(host, encode_tick({tick, 3, {}})));
        d.stamp_arrivals();
        net.now += 12;
        d.note_guest_take(tick);
        ++tick;
    };
    for (int i = 0; i < 19; ++i) arrive_and_take();
    EXPECT_EQ(d.pending_nudge_us, 0);
    arrive_and_take();
    EXPECT_EQ(d.pending_nudge_us, 6000) << "12,000 us of slack less the 6,000 kept";
    for (int i = 0; i < 4; ++i) {
        arrive_and_take();
        EXPECT_EQ(d.clock_nudge_us.load(), 1500 * (i + 1));
    }
    EXPECT_EQ(d.pending_nudge_us, 0);
    // The accumulated correction never leaves +-20,000 us.
    d.clock_nudge_us = 19000;
    d.pending_nudge_us = 3000;
    arrive_and_take();
    EXPECT_EQ(d.clock_nudge_us.load(), 20000);
}

// The key from a member's own view of the room: sorted, the host marked,
// the local flag left out; the owner is the host's id.
TEST(MultiplayerService, AMemberThatFallsSilentIsRemovedAndThePartyGoesOn) {
    Party party(3);
    party.set_names({"Ann", "Bo", "Cleo"});
    ASSERT_TRUE(party.form());
    ASSERT_TRUE(party.launch_all());
    std::vector<std::vector<std::uint64_t>> digests;
    ASSERT_TRUE(party.play(30, digests));
    party.notice_texts(0);

    // Cleo's machine stops: no pump, no packet. The host's timeline waits
    // for her, warns after 1.5 s, and removes her once 8 s passed unheard.
    party.silent.insert(2);
    const std::uint64_t stopped = party.net.now;
    auto host_ticks = [&] {
        MultiplayerService& host = *party.services[0];
        host.advance(host.next_tick(), {});
        party.services[1]->advance(party.services[1]->next_tick(), {});
    };
    std::vector<MultiplayerNotification> notes;
    for (int i = 0; i < 12000; ++i) {
        host_ticks();
        party.pump_all();
        for (MultiplayerNotification& n : party.services[0]->take_notifications()) notes.push_back(n);
        if (party.services[0]->snapshot().members.size() == 2 && party.net.now > stopped + 9000) break;
    }
    auto find = [&](const std::string& text) {
        for (const MultiplayerNotification& n : notes)
            if (n.text == text) return &n;
        return static_cast<const MultiplayerNotification*>(nullptr);
    };
    // The host first fills her pads (and says so), then waits once her
    // budget of fills is spent.
    const MultiplayerNotification* lagging = find("Cleo's connection is lagging");
    ASSERT_NE(lagging, nullptr);
    EXPECT_EQ(lagging->kind, MultiplayerNotification::failure);
    EXPECT_EQ(lagging->player, 2);
    EXPECT_NE(find("Waiting for Cleo..."), nullptr);
    const MultiplayerNotification* lost = find("Cleo lost connection");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->kind, MultiplayerNotification::dropped_out);
    EXPECT_EQ(lost->player, 2);
    // Her leaving the room then reads as dropping out, not as leaving.
    const MultiplayerNotification* dropped = find("Cleo dropped out");
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->kind, MultiplayerNotification::dropped_out);
    EXPECT_EQ(find("Cleo left the party"), nullptr);
    EXPECT_EQ(party.services[0]->snapshot().members.size(), 2u);
    EXPECT_FALSE(party.services[0]->synchronizing()) << "a removal costs no synchronization";
    EXPECT_TRUE(party.services[0]->active());
    // The two left keep playing the same ticks.
    party.services.pop_back();
    party.machines.pop_back();
    party.silent.clear();
    ASSERT_TRUE(party.play(60, digests));
    EXPECT_EQ(digests[1], digests[0]);
}

TEST(MultiplayerServiceImpl, TheRosterKeyNamesEverySlotAndTheHost) {
    MemoryNetwork net;
    MultiplayerService host("QELNative-test", service_config(net, 1));
    MultiplayerService::Impl member("QELNative-test", service_config(net, 2));
    EXPECT_EQ(member.roster_key(), "") << "no roster, no key";
    ASSERT_TRUE(host.host_lan());
    ASSERT_TRUE(member.ensure_lan());
    member.transport = Transport::lan;
    ASSERT_TRUE(member.lan.join(LanEndpoint{"10.0.0.1", kLanPort}));
    for (int i = 0; i < 50 && member.lan.members().size() < 2; ++i) {
        net.now += 1;
        host.pump(net.now);
        member.pump_now(net.now);
    }
    const std::string room = host.snapshot().room_id;
    ASSERT_EQ(member.lan.room_id(), room);
    EXPECT_EQ(member.roster_key(), room + "#0:0:host;" + room + "#1:1;");
    EXPECT_EQ(member.owner_id(), room + "#0");
    EXPECT_EQ(member.local_id(), room + "#1");
    EXPECT_EQ(member.member_name("nobody"), "A player");
}

TEST(MultiplayerService, ACheckpointThatCannotBeTakenFailsTheSynchronizationWithItsReason) {
    Party party(2);
    ASSERT_TRUE(party.form());
    ASSERT_TRUE(party.services[0]->launch());
    Bytes none;
    party.services[0]->checkpoint_work([&none] { return &none; }, nullptr);
    EXPECT_EQ(party.services[0]->last_error(), "State synchronization failed: Invalid machine checkpoint size");
    const auto texts = party.notice_texts(0);
    EXPECT_TRUE(contains(texts, "State synchronization failed: Invalid machine checkpoint size"));
    // The failure stands 1.5 s with its text as the status, then the host
    // starts again and this time the party gets the game.
    party.pump_all(1400);
    EXPECT_TRUE(party.services[0]->synchronizing());
    EXPECT_EQ(party.services[0]->snapshot().status, "State synchronization failed: Invalid machine checkpoint size");
    EXPECT_FALSE(contains(party.notice_texts(0), "Starting the game - synchronizing party"));
    ASSERT_TRUE(party.pump_until([&] { return party.all_active(); }));
    EXPECT_TRUE(contains(party.notice_texts(0), "Starting the game - synchronizing party"));
    EXPECT_EQ(party.machines[1], party.machines[0]);
}

// A member the host takes out of a running party (here after a silence the
// host waited out) reads that the host removed it, not that the host ended
// the session: the host and the other member play on.
TEST(MultiplayerService, AMemberTheHostRemovedReadsSoWhileTheOthersPlayOn) {
    Party party(3);
    ASSERT_TRUE(party.form());
    ASSERT_TRUE(party.launch_all());
    for (auto& service : party.services) service->take_notifications();
    party.silent.insert(1);
    ASSERT_TRUE(party.pump_until([&] { return party.services[0]->snapshot().members.size() == 2; }, 20000));
    party.silent.clear();
    ASSERT_TRUE(party.pump_until([&] { return party.services[1]->snapshot().room_id.empty(); }, 3000));
    std::vector<std::string> failures;
    for (const MultiplayerNotification& n : party.services[1]->take_notifications())
        if (n.kind == MultiplayerNotification::failure) failures.push_back(n.text);
    EXPECT_EQ(failures, std::vector<std::string>{"The host removed you from the party"}) << party.services[1]->snapshot().status;
    EXPECT_TRUE(party.services[0]->launched()) << "the host plays on";
    EXPECT_TRUE(party.services[2]->launched());
    EXPECT_FALSE(party.services[2]->snapshot().room_id.empty());
}

TEST(MultiplayerService, ARoomThatVanishesEndsTheRunningParty) {
    Party party(2);
    ASSERT_TRUE(party.form());
    ASSERT_TRUE(party.launch_all());
    party.services[1]->take_notifications();
    party.services[0]->leave();  // the host goes: the member's room is gone
    party.pump_all(20);
    MultiplayerService& member = *party.services[1];
    EXPECT_FALSE(member.active());
    EXPECT_FALSE(member.launched());
    EXPECT_EQ(member.snapshot().room_id, "");
    std::vector<MultiplayerNotification> failures;
    std::vector<std::string> texts;
    for (const MultiplayerNotification& n : member.take_notifications()) {
        texts.push_back(n.text);
        if (n.kind == MultiplayerNotification::failure) failures.push_back(n);
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text, "The host ended the session");
    EXPECT_EQ(failures[0].player, -1);
    EXPECT_TRUE(contains(texts, "Left multiplayer lobby"));
    EXPECT_FALSE(member.snapshot().status.empty());
}

TEST(MultiplayerServiceImpl, EpochsRiseEvenInOneMillisecondAndWithAClockGoingBack) {
    MemoryNetwork net;
    MultiplayerService::Impl d("QELNative-test", service_config(net, 1));
    d.sync_begin(5000);
    const std::uint64_t first = d.sync_epoch;
    EXPECT_EQ(first, (5000ull << 16) | 1);
    d.sync_begin(5000);
    EXPECT_GT(d.sync_epoch, first);
    const std::uint64_t second = d.sync_epoch;
    d.sync_begin(10);
    EXPECT_EQ(d.sync_epoch, second + 1);
}

TEST(MultiplayerServiceImpl, KeepsTheNewestEightNotices) {
    MemoryNetwork net;
    MultiplayerService::Impl d("QELNative-test", service_config(net, 1));
    for (int i = 0; i < 10; ++i) d.notify("n" + std::to_string(i), MultiplayerNotification::info, {}, -1);
    ASSERT_EQ(d.notifications.size(), kMaxNotifications);
    EXPECT_EQ(d.notifications.front().text, "n2");
    EXPECT_EQ(d.notifications.back().text, "n9");
}

TEST(MultiplayerServiceImpl, ProbeRepliesFeedTheRoundTripAndBadOnesAreIgnored) {
    MemoryNetwork net;
    MultiplayerService::Impl d("QELNative-test", service_config(net, 1));
    auto reply = [&d](std::uint64_t sent, std::uint64_t now) {
        d.now = now;
        SyncPacket p;
        p.kind = SyncMessage::probe_reply;
        p.value = sent;
        d.accept_packet("peer", encode_sync(p));
    };
    for (std::uint64_t sent : {1000u, 5000u, 11000u, 20000u, 21000u}) note_probe_sent(d.links["peer"], sent);
    reply(5000, 4000);  // from the future
    EXPECT_LT(d.links["peer"].smoothed_rtt, 0);
    EXPECT_EQ(d.links["peer"].last_heard, 4000u);  // heard, whatever it held
    reply(1000, 11001);  // 10,001 ms old
    EXPECT_LT(d.links["peer"].smoothed_rtt, 0);
    reply(20000, 20120);
    EXPECT_DOUBLE_EQ(d.links["peer"].smoothed_rtt, 120);
    EXPECT_DOUBLE_EQ(d.links["peer"].rtt_variation, 60);
    reply(21000, 21080);
    EXPECT_DOUBLE_EQ(d.links["peer"].smoothed_rtt, 115);
    EXPECT_DOUBLE_EQ(d.links["peer"].rtt_variation, 55);
    // Bytes that are no synchronization packet only refresh the link.
    d.now = 30000;
    d.accept_packet("peer", Bytes{1, 2, 3});
    EXPECT_EQ(d.links["peer"].last_heard, 30000u);
    EXPECT_DOUBLE_EQ(d.links["peer"].smoothed_rtt, 115);
}

// A reply counts once, for a probe this machine sent: the network may
// deliver a datagram twice, or late after its first copy.
TEST(MultiplayerServiceImpl, AProbeReplyCountsOnceAndOnlyForAProbeThatWasSent) {
    MemoryNetwork net;
    MultiplayerService::Impl d("QELNative-test", service_config(net, 1));
    auto reply = [&d](std::uint64_t sent, std::uint64_t now) {
        d.now = now;
        SyncPacket p;
        p.kind = SyncMessage::probe_reply;
        p.value = sent;
        d.accept_packet("peer", encode_sync(p));
    };
    PeerLink& link = d.links["peer"];
    // Probes every 500 ms answered in 80 ms, each reply delivered again two
    // seconds later: the estimate stays at 80 ms.
    for (std::uint64_t t = 1000; t <= 8000; t += 500) {
        note_probe_sent(link, t);
        reply(t, t + 80);
        if (t >= 3000) reply(t - 2000, t + 10);
    }
    EXPECT_DOUBLE_EQ(link.smoothed_rtt, 80);
    EXPECT_LT(link.rtt_variation, 1.0) << "the same 80 ms every time";
    reply(9000, 9050);  // no probe went out at 9000
    EXPECT_DOUBLE_EQ(link.smoothed_rtt, 80);
    EXPECT_EQ(link.last_heard, 9050u) << "heard all the same";
    // Unanswered probes are forgotten after 10 s, so the set stays small.
    for (std::uint64_t t = 10000; t <= 100000; t += 500) note_probe_sent(link, t);
    EXPECT_LE(link.probes_out.size(), 21u);
}

TEST(MultiplayerServiceImpl, AMembersProbeRoundNotesTheProbeItSendsToTheHost) {
    MemoryNetwork net;
    JoinedMember j(net);
    MultiplayerService::Impl& d = j.member;
    d.next_probe = 0;
    d.service_links(net.now);
    const PeerLink& link = d.links[d.owner_id()];
    EXPECT_EQ(link.probes_out.count(net.now), 1u);
    // The host answers; the member's pump takes the reply once.
    for (int i = 0; i < 20 && link.smoothed_rtt < 0; ++i) {
        j.step(1);
        d.pump_now(net.now);
    }
    EXPECT_GE(link.smoothed_rtt, 0) << "the host's reply to the noted probe counts";
}

TEST(MultiplayerServiceImpl, RefusedSendsStayQueuedUpToTheNewest1024) {
    MemoryNetwork net;
    MultiplayerService::Impl d("QELNative-test", service_config(net, 1));
    // No transport in use: every send is refused.
    for (std::uint32_t i = 0; i < 1500; ++i) {
        MultiplayerPacket p;
        p.peer = "1#1";
        p.bytes = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
        d.outbound.push_back(std::move(p));
        if (i % 100 == 99) d.flush_outbound();
    }
    d.flush_outbound();
    ASSERT_EQ(d.outbound.size(), kMaxOutbound);
    EXPECT_EQ(d.outbound.front().bytes, (Bytes{static_cast<std::uint8_t>(476), static_cast<std::uint8_t>(476 >> 8)}));
    EXPECT_EQ(d.status, "Retrying network input...");
}


// A client Impl whose session holds player 1 under the host "h#0".
void begin_client(MultiplayerService::Impl& d) {
    ASSERT_TRUE(d.runtime.begin_client({{"h#0", 0, true}, {"me#1", 1, false}}, 1, kMinClientDelay));
}

TEST(MultiplayerServiceImpl, TheHostsTicksAreStampedAsTheyArrive) {
    MemoryNetwork net;
    MultiplayerService::Impl d("QELNative-test", service_config(net, 1));
    begin_client(d);
    net.now = 7;
    d.stamp_arrivals();
    EXPECT_EQ(d.arrivals_until, 0u);
    for (std::uint64_t t = 0; t < 3; ++t) ASSERT_TRUE(d.runtime.receive("h#0", encode_tick({t, 3, {}})));
    d.stamp_arrivals();
    EXPECT_EQ(d.arrivals_until, 3u);
    EXPECT_EQ(d.tick_arrivals[2], 7000u);
    net.now = 9;
    d.stamp_arrivals();  // nothing new arrived: the stamps stay
    EXPECT_EQ(d.tick_arrivals[2], 7000u);
    // A burst longer than the ring stamps only its last 64 ticks.
    for (std::uint64_t t = 3; t < 100; ++t) ASSERT_TRUE(d.runtime.receive("h#0", encode_tick({t, 3, {}})));
    d.stamp_arrivals();
    EXPECT_EQ(d.arrivals_until, 100u);
    EXPECT_EQ(d.tick_arrivals[99 % kTickArrivals], 9000u);
    EXPECT_EQ(d.tick_arrivals[35 % kTickArrivals], 9000u);
    EXPECT_EQ(d.tick_arrivals[3], 9000u) << "tick 67 took slot 3";
}

// A member whose game runs at a quarter of the host's pace over a sound
// link (its probes answered at once) is filled in and waited for without a
// word about its connection; cut off, it is named as lagging and waited
// for; once its link answers again the stall ends with "Connection
// recovered" at once, though its game is still as slow.
TEST(MultiplayerService, LagAndStallNoticesFollowTheLinkNotTheMembersPace) {
    Party party(2);
    party.set_names({"Ann", "Bo"});
    ASSERT_TRUE(party.form());
    ASSERT_TRUE(party.launch_all());
    std::vector<std::vector<std::uint64_t>> digests;
    ASSERT_TRUE(party.play(30, digests));
    party.notice_texts(0);
    std::vector<std::string> notes;
    std::uint64_t recovered_at = 0;
    // The host's game asks for a tick every 33 ms, Bo's every 132 ms.
    auto run = [&](int ms) {
        for (int i = 0; i < ms; ++i) {
            MultiplayerService& host = *party.services[0];
            if (party.net.now % 33 == 0) host.advance(host.next_tick(), {});
            if (!party.silent.count(1) && party.net.now % 132 == 0)
                party.services[1]->advance(party.services[1]->next_tick(), {});
            party.pump_all();
            for (const std::string& t : party.notice_texts(0)) {
                notes.push_back(t);
                if (t == "Connection recovered" && recovered_at == 0) recovered_at = party.net.now;
            }
        }
    };
    auto said = [&](const std::string& text) { return std::find(notes.begin(), notes.end(), text) != notes.end(); };

    run(10000);
    EXPECT_FALSE(said("Bo's connection is lagging"));
    EXPECT_FALSE(said("Waiting for Bo..."));
    EXPECT_EQ(party.services[0]->snapshot().members.size(), 2u) << "Bo plays on";

    party.silent.insert(1);
    run(2500);
    EXPECT_TRUE(said("Bo's connection is lagging") || said("Waiting for Bo..."));
    ASSERT_TRUE(said("Waiting for Bo..."));
    party.silent.erase(1);
    const std::uint64_t back = party.net.now;
    run(5000);
    ASSERT_NE(recovered_at, 0u);
    EXPECT_LE(recovered_at - back, 1500u) << "the link answers again within a probe round";
}

TEST(MultiplayerServiceImpl, AStallThatWasWarnedAboutEndsWithOneRecoveredNotice) {
    MemoryNetwork net;
    MultiplayerService::Impl d("QELNative-test", service_config(net, 1));
    begin_client(d);
    d.now = 100;
    auto exchange = [&d](std::uint64_t tick) { return d.exchange(tick, {}); };
    EXPECT_FALSE(exchange(0));
    EXPECT_EQ(d.fills.stall_since, 100u);
    d.stall_notified = true;  // the lag warning went out
    ASSERT_TRUE(d.runtime.receive("h#0", encode_tick({0, 3, {}})));
    EXPECT_TRUE(exchange(0));
    ASSERT_TRUE(d.runtime.receive("h#0", encode_tick({1, 3, {}})));
    EXPECT_TRUE(exchange(1));
    ASSERT_EQ(d.notifications.size(), 1u);
    EXPECT_EQ(d.notifications[0].text, "Connection recovered");
    EXPECT_EQ(d.notifications[0].kind, MultiplayerNotification::restored);
    EXPECT_EQ(d.fills.stall_since, 0u);
}

}  // namespace
}  // namespace qel::net
