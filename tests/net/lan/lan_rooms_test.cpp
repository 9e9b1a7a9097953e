// LAN rooms over the in-process network on the test's clock: admission and
// its refusals, names, repeated joins, join texts, rosters and versions,
// start, leave, removal, the silence timeouts and the answer to a machine
// the room no longer holds.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "runtime/net/lan/lan_multiplayer.h"
#include "tests/net/lan/memory_network.h"
#include "tests/net/lan/played_peer.h"

namespace qel::net {
namespace {

using test::MemoryNetwork;

struct Lan {
    MemoryNetwork net;
    std::vector<std::unique_ptr<LanMultiplayer>> machines;

    LanMultiplayer& add(const std::string& name, const std::string& build = "build") {
        const auto host = static_cast<std::uint32_t>(machines.size() + 1);
        machines.push_back(std::make_unique<LanMultiplayer>(test::memory_config(net, host, 1000 * host)));
        std::string error;
        EXPECT_TRUE(machines.back()->open(name, build, error)) << error;
        return *machines.back();
    }
    std::vector<LanMultiplayer*> all() {
        std::vector<LanMultiplayer*> out;
        for (auto& m : machines) out.push_back(m.get());
        return out;
    }
    void settle(std::uint64_t ms = 100) { test::run_until(net, all(), net.now + ms); }
    // A join in `name` from `from` (no copy of the transport runs there),
    // and the host's pass over it.
    void join_from(const Ipv4Address& from, const std::string& name, std::uint32_t sequence) {
        Bytes join;
        put_string(join, "");
        put_string(join, "build");
        put_string(join, name);
        net.inject(from, {test::lan_ip(1), kLanPort}, encode_lan_datagram({LanDatagramKind::join, sequence, true, join}));
        machines[0]->tick(++net.now);
    }
    // One datagram to the host from `from`, and the host's pass over it.
    void to_host(const Ipv4Address& from, LanDatagramKind kind, std::uint32_t sequence, const Bytes& payload = {},
                 bool reliable = false) {
        net.inject(from, {test::lan_ip(1), kLanPort}, encode_lan_datagram({kind, sequence, reliable, payload}));
        machines[0]->tick(++net.now);
    }
    // The answer of a joiner played at `from` to the host's last accept to
    // its address, acknowledging `number`.
    void ack_to_host(const Ipv4Address& from, std::uint32_t number) {
        const auto accepts = host_sent(LanDatagramKind::join_accept, from.ip);
        const Bytes answer = accepts.empty() ? Bytes{} : joiners[endpoint_key(from)].answer(accepts.back()->bytes, number);
        if (answer.empty()) {
            Bytes ack;
            put32(ack, number);
            to_host(from, LanDatagramKind::ack, 0, ack);
            return;
        }
        net.inject(from, {test::lan_ip(1), kLanPort}, answer);
        machines[0]->tick(++net.now);
    }
    std::map<std::string, test::PlayedJoiner> joiners;
    // The host's datagrams of a kind to an address.
    std::vector<const MemoryNetwork::Sent*> host_sent(LanDatagramKind kind, std::uint32_t ip) const {
        std::vector<const MemoryNetwork::Sent*> out;
        for (const auto* s : net.sent(kind, test::lan_ip(1)))
            if (s->to.ip == ip) out.push_back(s);
        return out;
    }
    // The sequence number of the host's last accept to an address (0: none).
    std::uint32_t accept_number(std::uint32_t ip) const {
        const auto accepts = host_sent(LanDatagramKind::join_accept, ip);
        return accepts.empty() ? 0 : accepts.back()->sequence();
    }
    // "Host" hosts at 10.0.0.1 and each named machine joins it.
    LanMultiplayer& room(std::initializer_list<const char*> members) {
        LanMultiplayer& host = add("Host");
        EXPECT_TRUE(host.host());
        for (const char* name : members) EXPECT_TRUE(add(name).join("10.0.0.1"));
        settle();
        return host;
    }
};

std::vector<std::string> names(const LanMultiplayer& m) {
    std::vector<std::string> out;
    for (const LanMember& member : m.members()) out.push_back(std::to_string(member.player) + ":" + member.name);
    return out;
}

TEST(LanRooms, HostAdmitsUpToFourAndReusesFreedNumbers) {
    Lan lan;
    LanMultiplayer& host = lan.add("Host");
    ASSERT_TRUE(host.host());
    EXPECT_EQ(host.status(), "LAN room online");
    EXPECT_EQ(host.room_id().size(), 16u);
    EXPECT_EQ(host.room_id().find_first_not_of("0123456789abcdef"), std::string::npos);
    for (const char* n : {"Ana", "", "Cy"}) {
        LanMultiplayer& m = lan.add(n[0] ? n : "ignored");
        if (!n[0]) m.set_player_name("   ");  // ignored: the transport keeps its name
        ASSERT_TRUE(m.join("10.0.0.1"));
        EXPECT_EQ(m.status(), "Joining LAN room...");
        EXPECT_FALSE(m.ready());
        lan.settle();
        EXPECT_EQ(m.status(), "Joined LAN room");
    }
    EXPECT_EQ(names(host), (std::vector<std::string>{"0:Host", "1:Ana", "2:ignored", "3:Cy"}));
    EXPECT_EQ(host.status(), "Player joined the LAN room");
    for (auto& m : lan.machines) EXPECT_EQ(names(*m), names(host)) << "every member has the roster";
    EXPECT_EQ(lan.machines[2]->local_player(), 2u);
    EXPECT_TRUE(lan.machines[2]->members()[2].local);
    EXPECT_TRUE(lan.machines[2]->members()[0].host);
    EXPECT_EQ(lan.machines[2]->members()[1].id, host.room_id() + "#1");

    LanMultiplayer& fifth = lan.add("Eve");
    ASSERT_TRUE(fifth.join("10.0.0.1"));
    lan.settle();
    EXPECT_EQ(fifth.status(), "Room is full");
    EXPECT_TRUE(fifth.ready());

    lan.machines[2]->leave();
    EXPECT_EQ(lan.machines[2]->status(), "Left LAN room");
    lan.settle();
    EXPECT_EQ(names(host), (std::vector<std::string>{"0:Host", "1:Ana", "3:Cy"}));
    EXPECT_EQ(names(*lan.machines[1]), names(host)) << "the others get the new roster";
    ASSERT_TRUE(fifth.join("10.0.0.1"));
    lan.settle();
    EXPECT_EQ(fifth.local_player(), 2u) << "the freed number";
}

TEST(LanRooms, JoinRefusals) {
    Lan lan;
    LanMultiplayer& host = lan.add("Host");
    LanMultiplayer& other_build = lan.add("Old", "build-0");
    ASSERT_TRUE(other_build.join("10.0.0.1"));
    lan.settle();
    EXPECT_EQ(other_build.status(), "Room is not accepting players") << "not hosting yet";
    ASSERT_TRUE(host.host());
    ASSERT_TRUE(other_build.join("10.0.0.1"));
    lan.settle();
    EXPECT_EQ(other_build.status(), "Build version does not match");

    LanMultiplayer& long_name = lan.add("x");
    long_name.set_player_name(std::string(64, 'n'));  // ignored by the transport itself
    // A joiner's request carries its stored name; send a crafted one instead.
    Bytes join;
    put_string(join, "");
    put_string(join, "build");
    put_string(join, "  " + std::string(64, 'n') + " ");
    lan.net.inject({test::lan_ip(9), kLanPort}, {test::lan_ip(1), kLanPort},
                   encode_lan_datagram({LanDatagramKind::join, 1, true, join}));
    Bytes bad_room;
    put_string(bad_room, "0000000000000000");
    put_string(bad_room, "build");
    put_string(bad_room, "Z");
    lan.net.inject({test::lan_ip(10), kLanPort}, {test::lan_ip(1), kLanPort},
                   encode_lan_datagram({LanDatagramKind::join, 1, true, bad_room}));
    lan.net.inject({test::lan_ip(11), kLanPort}, {test::lan_ip(1), kLanPort},
                   encode_lan_datagram({LanDatagramKind::join, 1, true, {0, 0}}));
    host.tick(lan.net.now + 1);
    auto reason_to = [&](std::uint32_t ip) {
        for (const auto* s : lan.net.sent(LanDatagramKind::join_reject, test::lan_ip(1)))
            if (s->to.ip == ip) {
                const auto d = decode_lan_datagram(s->bytes);
                return read_join_reject(d->payload).value_or("?");
            }
        return std::string("none");
    };
    EXPECT_EQ(reason_to(test::lan_ip(9)), "Invalid player name");
    EXPECT_EQ(reason_to(test::lan_ip(10)), "Invalid join request");
    EXPECT_EQ(reason_to(test::lan_ip(11)), "Invalid join request");
    EXPECT_EQ(names(host), std::vector<std::string>{"0:Host"});
}

TEST(LanRooms, EmptyNamesGetTheSeatsNumber) {
    Lan lan;
    LanMultiplayer& host = lan.add("Host");
    ASSERT_TRUE(host.host());
    auto join_from = [&](std::uint32_t ip, const std::string& name) {
        lan.join_from({ip, kLanPort}, name, ip + static_cast<std::uint32_t>(name.size()));
        // The joiner acknowledges the accept.
        lan.ack_to_host({ip, kLanPort}, lan.accept_number(ip));
    };
    join_from(test::lan_ip(20), "");
    join_from(test::lan_ip(21), " \t");
    EXPECT_EQ(names(host), (std::vector<std::string>{"0:Host", "1:Player 2", "2:Player 3"}));
}

// A seated member's name is its own: a join under its endpoint, in another
// name (anyone on the LAN can send one: the address is no proof), renames
// nobody, seats nobody twice and draws no answer, as the member's own join
// sent again does not (the accept showed it arrived).
// Caught: one forged join under a member's endpoint renamed it.
TEST(LanRooms, AJoinUnderASeatedMembersEndpointRenamesNobody) {
    Lan lan;
    LanMultiplayer& host = lan.room({"Ana", "Bo"});
    LanMultiplayer& ana = *lan.machines[1];
    const Ipv4Address ana_at{test::lan_ip(2), kLanPort};
    const std::size_t accepts = lan.net.sent(LanDatagramKind::join_accept).size();
    const std::size_t rosters = lan.net.sent(LanDatagramKind::roster).size();
    for (const char* name : {"MALLORY", "Ana", "Bo"}) {
        SCOPED_TRACE(name);
        lan.join_from(ana_at, name, 7000);
        lan.settle(50);
        EXPECT_EQ(names(host), (std::vector<std::string>{"0:Host", "1:Ana", "2:Bo"}));
        EXPECT_EQ(names(ana), names(host));
    }
    EXPECT_EQ(lan.net.sent(LanDatagramKind::join_accept).size(), accepts) << "no accept again";
    std::size_t reliable_rosters = 0;
    for (std::size_t i = rosters; i < lan.net.sent(LanDatagramKind::roster).size(); ++i)
        if (decode_lan_datagram(lan.net.sent(LanDatagramKind::roster)[i]->bytes)->reliable) ++reliable_rosters;
    EXPECT_EQ(reliable_rosters, 0u) << "no roster change went out";
}

// A join from an address that does not read the host's answer (a join
// played again from another machine or port, or one under a forged sender)
// holds no seat: the host answers it with an accept under a number drawn
// for that join, and seats only a joiner whose acknowledgement of that
// number comes from the join's endpoint before the join deadline. Nothing
// else from there seats it: heartbeats, packets, the right number from
// another port or too late, guesses next to the host's other sequence
// numbers (which any machine on the LAN sees in the host's replies); three
// wrong guesses withdraw the offer. A join asked again keeps its number.
TEST(LanRooms, AJoinIsSeatedOnlyByItsAcceptsNumberComingBack) {
    const Ipv4Address joiner{test::lan_ip(31), 4000};
    enum class Answer { nothing, heartbeat, user, reliable_user, other_port, late, guesses, withdrawn, asked_again, number };
    struct Case {
        const char* name;
        Answer answer;
        bool seated;
    };
    const Case cases[] = {
        {"no answer", Answer::nothing, false},
        {"a heartbeat", Answer::heartbeat, false},
        {"a packet", Answer::user, false},
        {"a reliable packet", Answer::reliable_user, false},
        {"the number from another port", Answer::other_port, false},
        {"the number after the deadline", Answer::late, false},
        {"numbers next to the host's", Answer::guesses, false},
        {"three wrong guesses, then the number", Answer::withdrawn, false},
        {"the number of a join asked again", Answer::asked_again, true},
        {"the number", Answer::number, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lan lan;
        LanMultiplayer& host = lan.room({"Ana"});
        ASSERT_EQ(names(host), (std::vector<std::string>{"0:Host", "1:Ana"}));
        const std::size_t rosters = lan.net.sent(LanDatagramKind::roster).size();
        lan.join_from(joiner, "Cy", 8);
        ASSERT_EQ(lan.host_sent(LanDatagramKind::join_accept, joiner.ip).size(), 1u) << "the host answers it";
        const std::uint32_t number = lan.accept_number(joiner.ip);
        EXPECT_EQ(names(host), (std::vector<std::string>{"0:Host", "1:Ana"})) << "no seat before the answer";
        EXPECT_EQ(lan.net.sent(LanDatagramKind::roster).size(), rosters) << "no roster change goes out";
        switch (c.answer) {
        case Answer::nothing: break;
        case Answer::heartbeat: lan.to_host(joiner, LanDatagramKind::heartbeat, 9); break;
        case Answer::user: lan.to_host(joiner, LanDatagramKind::user, 9, {1, 2}); break;
        case Answer::reliable_user:
            lan.to_host(joiner, LanDatagramKind::user, 9, {1, 2}, true);
            EXPECT_TRUE(host.take_packets().empty()) << "nothing delivered";
            EXPECT_EQ(lan.host_sent(LanDatagramKind::ack, joiner.ip).size(), 1u) << "only the join acknowledged";
            break;
        case Answer::other_port: lan.ack_to_host({joiner.ip, 4001}, number); break;
        case Answer::late:
            lan.net.now += 6000;
            lan.ack_to_host(joiner, number);
            break;
        case Answer::guesses: {
            // The host's acknowledgement of the join went out just before
            // the accept.
            const std::uint32_t seen = lan.host_sent(LanDatagramKind::ack, joiner.ip).back()->sequence();
            for (const std::uint32_t guess : {seen + 1, seen + 2, seen - 1})
                if (guess != number) lan.ack_to_host(joiner, guess);
            break;
        }
        case Answer::withdrawn:
            for (std::uint32_t g = 1; g <= 3; ++g) lan.ack_to_host(joiner, number + g);
            lan.ack_to_host(joiner, number);
            break;
        case Answer::asked_again:
            lan.join_from(joiner, "Cy", 10);
            EXPECT_EQ(lan.accept_number(joiner.ip), number);
            lan.ack_to_host(joiner, number);
            break;
        case Answer::number:
            lan.ack_to_host(joiner, number + 1);  // a guess or two does not spoil the offer
            lan.ack_to_host(joiner, number);
            break;
        }
        lan.settle(50);
        if (c.seated) {
            EXPECT_EQ(names(host), (std::vector<std::string>{"0:Host", "1:Ana", "2:Cy"}));
            EXPECT_EQ(host.status(), "Player joined the LAN room");
            EXPECT_EQ(names(*lan.machines[1]), names(host)) << "the room learns of it";
        } else {
            EXPECT_EQ(names(host), (std::vector<std::string>{"0:Host", "1:Ana"}));
            EXPECT_EQ(names(*lan.machines[1]), names(host)) << "the room never hears of it";
            EXPECT_TRUE(lan.host_sent(LanDatagramKind::roster, joiner.ip).empty());
        }
    }
}

// The accept's number is drawn anew for every join: no join's number
// follows from another's or from the host's sequence numbers.
TEST(LanRooms, EveryJoinGetsANumberOfItsOwn) {
    Lan lan;
    LanMultiplayer& host = lan.room({});
    (void)host;
    std::set<std::uint32_t> numbers;
    std::uint32_t near = 0;
    for (std::uint32_t i = 0; i < 6; ++i) {
        const Ipv4Address from{test::lan_ip(40 + i), 4000};
        lan.join_from(from, "J" + std::to_string(i), 1);
        const std::uint32_t n = lan.accept_number(from.ip);
        const std::uint32_t ack = lan.host_sent(LanDatagramKind::ack, from.ip).back()->sequence();
        if (n - ack < 64 || ack - n < 64) ++near;
        numbers.insert(n);
        lan.net.now += 7000;  // the offer lapses
    }
    EXPECT_EQ(numbers.size(), 6u);
    EXPECT_LE(near, 1u) << "the numbers are not the host's running sequence";
}

// A name the room seats already is not seated twice.
TEST(LanRooms, ASecondMachineOfASeatedNameIsSeatedUnderAnother) {
    Lan lan;
    LanMultiplayer& host = lan.room({"Ana"});
    const Ipv4Address second{test::lan_ip(32), kLanPort};
    lan.join_from(second, "Ana", 9);
    lan.ack_to_host(second, lan.accept_number(second.ip));
    EXPECT_EQ(names(host), (std::vector<std::string>{"0:Host", "1:Ana", "2:Ana (2)"}));
    EXPECT_TRUE(lan.host_sent(LanDatagramKind::join_reject, second.ip).empty());
    const auto accepts = lan.host_sent(LanDatagramKind::join_accept, second.ip);
    ASSERT_EQ(accepts.size(), 1u);
    const auto accept = read_join_accept(decode_lan_datagram(accepts.back()->bytes)->payload);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->player, 2u) << "the seat it was offered";
}

TEST(LanRooms, JoinTexts) {
    Lan lan;
    LanMultiplayer& host = lan.add("Host");
    ASSERT_TRUE(host.host());
    LanMultiplayer& m = lan.add("M");
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"10.0.0.1:abc", false}, {"10.0.0.1:0", false},   {"10.0.0.1:65536", false}, {":47891", false},
        {"", false},             {" \t10.0.0.1\t ", true}, {"10.0.0.1:47891", true},  {"10.0.0.1: 47891x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.join(c.text), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(m.status(), "LAN room or endpoint was not found") << c.text;
            continue;
        }
        lan.settle();
        EXPECT_EQ(m.status(), "Joined LAN room") << c.text;
        EXPECT_FALSE(m.join("10.0.0.1")) << "already in a room: refused";
        m.leave();
        lan.settle();
    }
    LanMultiplayer closed(test::memory_config(lan.net, 30));
    EXPECT_FALSE(closed.join("10.0.0.1")) << "not open";
    EXPECT_FALSE(m.join(LanEndpoint{"no-such-host.invalid", kLanPort}));
    EXPECT_EQ(m.status(), "LAN host could not be resolved");
}

TEST(LanRooms, HostAndMemberTimeouts) {
    Lan lan;
    LanMultiplayer& host = lan.add("Host");
    LanMultiplayer& a = lan.add("A");
    LanMultiplayer& b = lan.add("B");
    ASSERT_TRUE(host.host());
    ASSERT_TRUE(a.join("10.0.0.1"));
    ASSERT_TRUE(b.join("10.0.0.1"));
    lan.settle();
    // B goes silent: the host drops it after 8 s, A gets the new roster.
    const std::uint64_t silent_from = lan.net.now;
    while (host.members().size() == 3 && lan.net.now < silent_from + 20000) test::run_until(lan.net, {&host, &a}, lan.net.now + 10);
    const std::uint64_t dropped_after = lan.net.now - silent_from;
    EXPECT_GT(dropped_after, 8000u);
    EXPECT_LE(dropped_after, 9100u);
    EXPECT_EQ(host.status(), "LAN player timed out");
    lan.settle(50);
    EXPECT_EQ(names(a), (std::vector<std::string>{"0:Host", "1:A"}));
    // The host goes silent: A leaves after 15 s.
    const std::uint64_t host_silent = lan.net.now;
    while (!a.room_id().empty() && lan.net.now < host_silent + 30000) test::run_until(lan.net, {&a}, lan.net.now + 10);
    EXPECT_GT(lan.net.now - host_silent, 15000u);
    EXPECT_LE(lan.net.now - host_silent, 16100u);
    EXPECT_EQ(a.status(), "LAN host timed out");
}

TEST(LanRooms, HeartbeatsAndPeriodicRostersEverySecond) {
    Lan lan;
    LanMultiplayer& host = lan.room({"A"});
    const std::size_t beats = lan.net.sent(LanDatagramKind::heartbeat, test::lan_ip(1)).size();
    const std::size_t member_beats = lan.net.sent(LanDatagramKind::heartbeat, test::lan_ip(2)).size();
    lan.settle(5000);
    EXPECT_EQ(lan.net.sent(LanDatagramKind::heartbeat, test::lan_ip(1)).size() - beats, 5u);
    EXPECT_EQ(lan.net.sent(LanDatagramKind::heartbeat, test::lan_ip(2)).size() - member_beats, 5u);
    std::size_t periodic = 0;
    for (const auto* s : lan.net.sent(LanDatagramKind::roster, test::lan_ip(1)))
        if (!decode_lan_datagram(s->bytes)->reliable) ++periodic;
    EXPECT_GE(periodic, 5u);
    EXPECT_EQ(host.members().size(), 2u) << "nobody times out while both beat";
}

TEST(LanRooms, RosterVersionsAndOwnNumber) {
    test::PlayedRoom room;
    ASSERT_TRUE(room.entered);
    MemoryNetwork& net = room.net;
    LanMultiplayer& a = room.member;
    const test::PlayedHost& played = room.host;
    ASSERT_EQ(a.status(), "Joined LAN room");
    const Ipv4Address host_at{test::lan_ip(2), kLanPort}, a_at{test::lan_ip(1), kLanPort};
    std::uint32_t sequence = 900000;
    auto roster_from_host = [&](std::uint32_t version, std::vector<RosterEntry> entries) {
        Bytes payload;
        put_roster(payload, {played.room_id, std::move(entries), version});
        net.inject(host_at, a_at, played.datagram(LanDatagramKind::roster, sequence++, false, payload));
        a.tick(net.now);
    };
    roster_from_host(2, {{0, "Host", "0.0.0.0", 0}, {1, "A", "10.0.0.1", kLanPort}});
    const auto before = names(a);
    roster_from_host(1, {{0, "Old", "0.0.0.0", 0}, {1, "A", "10.0.0.1", kLanPort}});
    EXPECT_EQ(names(a), before) << "a lower version changes nothing";
    roster_from_host(4000000000u, {{0, "Host", "0.0.0.0", 0}, {2, "Other", "10.0.0.3", kLanPort}});
    EXPECT_EQ(names(a), before) << "a roster without the member's own number is ignored";
    roster_from_host(4000000001u, {{0, "Host", "0.0.0.0", 0}, {1, "A", "10.0.0.1", kLanPort}, {3, "New", "bad", 5}});
    EXPECT_EQ(names(a), (std::vector<std::string>{"0:Host", "1:A", "3:New"}));
    net.inject({test::lan_ip(7), kLanPort}, a_at, encode_lan_datagram({LanDatagramKind::roster, 5, false, Bytes{1, 2}}));
    a.tick(net.now);
    EXPECT_EQ(names(a).size(), 3u);
}

TEST(LanRooms, StartLeaveAndRemoval) {
    Lan lan;
    LanMultiplayer& host = lan.add("Host");
    LanMultiplayer& a = lan.add("A");
    LanMultiplayer& b = lan.add("B");
    EXPECT_FALSE(host.start()) << "no room";
    ASSERT_TRUE(host.host());
    EXPECT_FALSE(host.join("10.0.0.2")) << "a host does not join";
    ASSERT_TRUE(a.join("10.0.0.1"));
    ASSERT_TRUE(b.join("10.0.0.1"));
    lan.settle();
    EXPECT_FALSE(a.start()) << "only the host starts";
    EXPECT_TRUE(host.start());
    EXPECT_FALSE(host.start()) << "twice: true, then false";
    lan.settle();
    EXPECT_TRUE(a.started());
    EXPECT_EQ(a.status(), "LAN session started");

    EXPECT_FALSE(host.remove_member(host.room_id() + "#0")) << "the host cannot remove itself";
    EXPECT_FALSE(a.remove_member(host.room_id() + "#2"));
    const std::size_t leaves = lan.net.sent(LanDatagramKind::leave, test::lan_ip(1)).size();
    EXPECT_TRUE(host.remove_member(host.room_id() + "#2"));
    EXPECT_EQ(lan.net.sent(LanDatagramKind::leave, test::lan_ip(1)).size() - leaves, 3u);
    lan.settle();
    EXPECT_EQ(b.status(), "The LAN host removed this machine from the room")
        << "a removed member learns it from the host's roster and leaves";
    EXPECT_TRUE(b.room_id().empty());
    EXPECT_EQ(names(a), (std::vector<std::string>{"0:Host", "1:A"}));

    const std::size_t a_leaves = lan.net.sent(LanDatagramKind::leave, test::lan_ip(2)).size();
    host.leave();
    lan.settle();
    EXPECT_EQ(a.status(), "LAN host closed the room");
    EXPECT_EQ(lan.net.sent(LanDatagramKind::leave, test::lan_ip(2)).size(), a_leaves);
    a.leave();
    EXPECT_EQ(a.status(), "Left LAN room") << "leave outside a room still resets";
    EXPECT_EQ(lan.net.sent(LanDatagramKind::leave, test::lan_ip(2)).size(), a_leaves) << "and sends nothing";
    a.close();
    EXPECT_EQ(a.status(), "LAN transport closed");
    EXPECT_FALSE(a.ready());
}

TEST(LanRooms, HostOnAFallbackPortAdvertisesPortZero) {
    Lan lan;
    LanMultiplayer& first = lan.add("First");
    (void)first;
    // A second transport at the same address: the port is taken.
    LanMultiplayer host(test::memory_config(lan.net, 1, 77));
    std::string error;
    ASSERT_TRUE(host.open("Second", "build", error));
    EXPECT_EQ(host.port(), 0);
    EXPECT_EQ(host.status(),
              "Another copy of the game uses the LAN port - this one can join, but LAN searches will not find a room "
              "it hosts");
    ASSERT_TRUE(host.host());
    LanMultiplayer& m = lan.add("M");
    ASSERT_TRUE(m.join("10.0.0.1:50000"));  // the port the network chose
    test::run_until(lan.net, {&host, &m}, lan.net.now + 100);
    ASSERT_EQ(m.status(), "Joined LAN room");
    const auto rosters = lan.net.sent(LanDatagramKind::join_accept);
    ASSERT_FALSE(rosters.empty());
    const auto accept = read_join_accept(decode_lan_datagram(rosters.back()->bytes)->payload);
    ByteReader in(accept->roster);
    const auto r = read_roster(in);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->entries[0].port, 0) << "the host's own entry";
    EXPECT_EQ(r->entries[0].address, "0.0.0.0");
    // The member still reaches the host through the address it joined.
    ASSERT_TRUE(m.send(host.room_id() + "#0", {4, 2}, true));
    test::run_until(lan.net, {&host, &m}, lan.net.now + 30);
    const auto got = host.take_packets();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from, host.room_id() + "#1");
}

TEST(LanRooms, AFullRoomIsReportedBeforeABadName) {
    Lan lan;
    LanMultiplayer& host = lan.add("Host");
    ASSERT_TRUE(host.host());
    for (const char* n : {"A", "B", "C"}) {
        LanMultiplayer& m = lan.add(n);
        ASSERT_TRUE(m.join("10.0.0.1"));
        lan.settle();
    }
    Bytes join;
    put_string(join, "");
    put_string(join, "build");
    put_string(join, std::string(64, 'n'));
    lan.net.inject({test::lan_ip(40), kLanPort}, {test::lan_ip(1), kLanPort},
                   encode_lan_datagram({LanDatagramKind::join, 1, true, join}));
    host.tick(lan.net.now + 1);
    const auto* reject = lan.net.sent(LanDatagramKind::join_reject).back();
    EXPECT_EQ(read_join_reject(decode_lan_datagram(reject->bytes)->payload), "Room is full");
}

TEST(LanRooms, AJoinEndsByAcceptRejectOrDeadline) {
    MemoryNetwork net;
    LanMultiplayer m(test::memory_config(net, 1));
    std::string error;
    ASSERT_TRUE(m.open("M", "b", error));
    const Ipv4Address host_at{test::lan_ip(2), kLanPort}, m_at{test::lan_ip(1), kLanPort};
    auto answer = [&](LanDatagramKind kind, const Bytes& payload) {
        net.inject(host_at, m_at, encode_lan_datagram({kind, 700 + static_cast<std::uint32_t>(net.log.size()), true, payload}));
        m.tick(++net.now);
    };
    auto ack_join = [&] {
        Bytes ack;
        put32(ack, net.sent(LanDatagramKind::join).back()->sequence());
        answer(LanDatagramKind::ack, ack);
    };

    // An accept whose roster lacks the joiner: the join is abandoned.
    ASSERT_TRUE(m.join("10.0.0.2"));
    m.tick(++net.now);
    test::PlayedHost played;
    Bytes without;
    put_roster(without, {played.room_id, {{0, "H", "0.0.0.0", 0}}, 1});
    answer(LanDatagramKind::join_accept, join_accept_payload(played.room_id, 1, played.keys.public_key(), without));
    EXPECT_TRUE(m.room_id().empty());
    EXPECT_TRUE(m.ready());
    EXPECT_EQ(m.status(), "Joining LAN room...") << "the status stays as it was";

    // An empty reason reads as the generic rejection.
    ASSERT_TRUE(m.join("10.0.0.2"));
    Bytes empty_reason;
    put_string(empty_reason, "");
    answer(LanDatagramKind::join_reject, empty_reason);
    EXPECT_EQ(m.status(), "LAN join rejected");
    // A reject from elsewhere is ignored.
    ASSERT_TRUE(m.join("10.0.0.2"));
    net.inject({test::lan_ip(3), kLanPort}, m_at, encode_lan_datagram({LanDatagramKind::join_reject, 1, true, empty_reason}));
    m.tick(++net.now);
    EXPECT_EQ(m.status(), "Joining LAN room...");

    // A host that acknowledges the request but never answers: 6 s.
    ack_join();
    const std::uint64_t asked = net.now;
    while (m.status() == "Joining LAN room..." && net.now < asked + 10000) m.tick(++net.now);
    EXPECT_EQ(m.status(), "LAN join timed out");
    EXPECT_GE(net.now - asked, 5990u);
    EXPECT_LE(net.now - asked, 6001u);
}

// However the host lost a member that is still there (a silence longer than
// the host waits), the member's next heartbeat is answered with a leave
// under its key: it leaves its room at once instead of waiting in a room
// that no longer holds it, and the others stay.
TEST(LanRooms, AMemberTheHostNoLongerHoldsIsToldSo) {
    Lan lan;
    LanMultiplayer& host = lan.room({"A", "B"});
    LanMultiplayer& a = *lan.machines[1];
    LanMultiplayer& b = *lan.machines[2];
    const std::uint64_t from = lan.net.now;
    while (host.members().size() == 3 && lan.net.now < from + 20000) test::run_until(lan.net, {&host, &b}, lan.net.now + 10);
    ASSERT_EQ(names(host), (std::vector<std::string>{"0:Host", "2:B"}));
    EXPECT_FALSE(a.room_id().empty()) << "A has not heard of it yet";
    const std::uint64_t dropped_at = lan.net.now;
    while (!a.room_id().empty() && lan.net.now < dropped_at + 5000) lan.settle(10);
    EXPECT_TRUE(a.room_id().empty());
    EXPECT_LE(lan.net.now - dropped_at, 1100u) << "told at its next heartbeat";
    EXPECT_EQ(a.status(), "The LAN host removed this machine from the room") << "the room goes on without it";
    lan.settle(3000);
    EXPECT_EQ(names(b), (std::vector<std::string>{"0:Host", "2:B"}));
    EXPECT_EQ(names(host), (std::vector<std::string>{"0:Host", "2:B"}));
}

// What comes under a member's address (to the host) or the host's (to a
// member) counts only under the key the two share: a leave, a roster, a
// start, a packet, an acknowledgement or a heartbeat from anyone else, with
// no tag, a tag of another key, or the host's own datagram to another
// member played again, changes nothing; its reliable kinds draw no answer.
// Caught: one leave under the host's address ended a member's party.
TEST(LanRooms, NothingUnderAMembersOrTheHostsAddressCountsWithoutTheirKey) {
    enum class Sign { none, other_key, another_members };
    struct Case {
        const char* what;
        bool to_member;  // else to the host, under A's address
        LanDatagramKind kind;
        bool reliable;
        Sign sign;
    };
    const Case cases[] = {
        {"a leave to the host", false, LanDatagramKind::leave, false, Sign::none},
        {"a leave to the host under another key", false, LanDatagramKind::leave, false, Sign::other_key},
        {"a packet to the host", false, LanDatagramKind::user, true, Sign::none},
        {"a leave to a member", true, LanDatagramKind::leave, false, Sign::none},
        {"a leave to a member under another key", true, LanDatagramKind::leave, false, Sign::other_key},
        {"the host's leave to another member", true, LanDatagramKind::leave, false, Sign::another_members},
        {"a roster to a member", true, LanDatagramKind::roster, true, Sign::none},
        {"a roster to a member under another key", true, LanDatagramKind::roster, true, Sign::other_key},
        {"a start to a member", true, LanDatagramKind::start, true, Sign::none},
        {"a packet to a member", true, LanDatagramKind::user, true, Sign::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lan lan;
        LanMultiplayer& host = lan.room({"A", "B"});
        LanMultiplayer& a = *lan.machines[1];
        const Ipv4Address host_at{test::lan_ip(1), kLanPort}, a_at{test::lan_ip(2), kLanPort};
        Bytes payload;
        if (c.kind == LanDatagramKind::roster)
            put_roster(payload,
                       {host.room_id(), {{0, "Host", "0.0.0.0", kLanPort}, {1, "A", "10.0.0.2", kLanPort}}, 4000000000u});
        if (c.kind == LanDatagramKind::user) payload = {1, 2, 3};
        Bytes forged;
        if (c.sign == Sign::another_members) {
            // The host's real leaves to B, as anyone on the LAN reads them.
            const std::size_t from = lan.net.log.size();
            ASSERT_TRUE(host.remove_member(host.room_id() + "#2"));
            for (std::size_t i = from; i < lan.net.log.size() && forged.empty(); ++i)
                if (lan.net.log[i].kind() == LanDatagramKind::leave) forged = lan.net.log[i].bytes;
            ASSERT_FALSE(forged.empty());
            lan.settle();
        } else {
            LanMemberKey other{};
            other[0] = 7;
            forged = encode_lan_datagram({c.kind, 4242, c.reliable, payload}, c.sign == Sign::other_key ? &other : nullptr);
        }
        const auto members_before = names(host);
        const std::size_t acks = lan.net.log.size();
        lan.net.inject(c.to_member ? host_at : a_at, c.to_member ? a_at : host_at, forged);
        lan.settle(50);
        EXPECT_EQ(names(host), members_before) << "the room holds the same members";
        EXPECT_EQ(names(a), members_before);
        EXPECT_FALSE(a.room_id().empty()) << a.status();
        EXPECT_FALSE(a.started());
        EXPECT_TRUE(a.take_packets().empty());
        EXPECT_TRUE(host.take_packets().empty());
        for (std::size_t i = acks; i < lan.net.log.size(); ++i) {
            const auto& sent = lan.net.log[i];
            if (sent.kind() != LanDatagramKind::ack) continue;
            const auto ack = read_ack(decode_lan_datagram(sent.bytes)->payload);
            EXPECT_FALSE(ack && ack->sequence == 4242) << "no answer to it";
        }
    }
}

// A silent member stays dropped, and a silent host ends its members' room,
// however many heartbeats come under their addresses: without their key, or
// their own ones played again.
TEST(LanRooms, HeartbeatsWithoutTheKeyKeepNoSilentMachineInTheRoom) {
    Lan lan;
    LanMultiplayer& host = lan.room({"A", "B"});
    LanMultiplayer& a = *lan.machines[1];
    const Ipv4Address host_at{test::lan_ip(1), kLanPort}, a_at{test::lan_ip(2), kLanPort},
        b_at{test::lan_ip(3), kLanPort};
    // B stops; heartbeats under its address come twice a second, its own
    // last ones (as they crossed the LAN) in turn with ones of no key.
    lan.settle(3000);
    std::vector<Bytes> own;
    for (const auto& sent : lan.net.log)
        if (sent.kind() == LanDatagramKind::heartbeat && sent.from.ip == b_at.ip) own.push_back(sent.bytes);
    ASSERT_GE(own.size(), 2u);
    const std::uint64_t from = lan.net.now;
    for (std::uint32_t i = 0; host.members().size() == 3 && lan.net.now < from + 20000; ++i) {
        lan.net.inject(b_at, host_at,
                       i % 2 ? own[i / 2 % own.size()] : encode_lan_datagram({LanDatagramKind::heartbeat, 5000 + i, false, {}}));
        test::run_until(lan.net, {&host, &a}, lan.net.now + 500);
    }
    EXPECT_LE(lan.net.now - from, 9100u) << "dropped after its silence";
    EXPECT_EQ(names(host), (std::vector<std::string>{"0:Host", "1:A"}));
    // The host stops; heartbeats under its address come twice a second.
    const std::uint64_t silent = lan.net.now;
    for (std::uint32_t i = 0; !a.room_id().empty() && lan.net.now < silent + 30000; ++i) {
        lan.net.inject(host_at, a_at, encode_lan_datagram({LanDatagramKind::heartbeat, 6000 + i, false, {}}));
        test::run_until(lan.net, {&a}, lan.net.now + 500);
    }
    EXPECT_LE(lan.net.now - silent, 16100u);
    EXPECT_EQ(a.status(), "LAN host timed out");
}

// A machine outside the room that talks to its host as a member draws no
// answer; a member the room let go a moment ago that still does (under its
// key) is told so at most once a second; queries get their usual replies.
TEST(LanRooms, OnlyAMemberLetGoIsToldItIsOutAndAtMostOnceASecond) {
    Lan lan;
    LanMultiplayer& host = lan.room({"A", "B"});
    LanMultiplayer& a = *lan.machines[1];
    const Ipv4Address stranger{test::lan_ip(9), 4000}, a_at{test::lan_ip(2), kLanPort};
    auto leaves_to = [&](const Ipv4Address& to) {
        std::size_t n = 0;
        for (const auto& s : lan.net.log)
            if (s.kind() == LanDatagramKind::leave && endpoint_key(s.to) == endpoint_key(to)) ++n;
        return n;
    };
    auto speak = [&](const Ipv4Address& to, LanDatagramKind kind, std::uint32_t sequence, const Bytes& payload = {}) {
        lan.net.inject(stranger, to, encode_lan_datagram({kind, sequence, false, payload}));
    };
    const Ipv4Address host_at{test::lan_ip(1), kLanPort};
    for (std::uint32_t i = 0; i < 30; ++i) {
        speak(host_at, i % 2 ? LanDatagramKind::heartbeat : LanDatagramKind::user, 100 + i, {1, 2, 3});
        speak(a_at, LanDatagramKind::heartbeat, 200 + i);
        lan.settle(100);
    }
    EXPECT_EQ(leaves_to(stranger), 0u) << "a stranger is no member let go";
    const std::size_t replies = lan.net.sent(LanDatagramKind::discovery_reply, test::lan_ip(1)).size();
    Bytes stamp;
    put32(stamp, 7);
    speak(host_at, LanDatagramKind::query, 300, stamp);
    lan.settle(1500);
    EXPECT_EQ(lan.net.sent(LanDatagramKind::discovery_reply, test::lan_ip(1)).size(), replies + 1);
    EXPECT_EQ(names(a), (std::vector<std::string>{"0:Host", "1:A", "2:B"})) << "the member stays";

    // A stops and is let go; its own heartbeats, as they crossed the LAN,
    // come again ten times a second.
    Bytes heartbeat;
    for (const auto& s : lan.net.log)
        if (s.kind() == LanDatagramKind::heartbeat && s.from.ip == a_at.ip) heartbeat = s.bytes;
    ASSERT_FALSE(heartbeat.empty());
    const std::uint64_t from = lan.net.now;
    while (host.members().size() == 3 && lan.net.now < from + 20000)
        test::run_until(lan.net, {&host, lan.machines[2].get()}, lan.net.now + 10);
    const std::size_t told = leaves_to(a_at);
    for (int i = 0; i < 30; ++i) {
        lan.net.inject(a_at, host_at, heartbeat);
        test::run_until(lan.net, {&host, lan.machines[2].get()}, lan.net.now + 100);
    }
    EXPECT_EQ(leaves_to(a_at) - told, 3u) << "three seconds, three answers";
    host.leave();
    speak(host_at, LanDatagramKind::heartbeat, 400);
    lan.settle(100);
    EXPECT_EQ(leaves_to(stranger), 0u) << "no room, no answer";
}

}  // namespace
}  // namespace qel::net
