// Joiners of a running party that never take up its game, played by the
// test on the in-process LAN (the accept answered as a copy of the program
// answers it, so the room seats them): one that never asks for the game,
// one that asks and never accepts the synchronization, one that accepts it
// and never loads what it was sent, one that loads what it is sent while
// the party plays on and nothing once the party stops for it, and the
// first again from new ports, over and over. The party plays on: no stop at
// all unless the joiner loaded, then a short one where a real drop-in's
// synchronization stands; the joiner is cut alone and the others resume
// from that synchronization; an address that keeps at it gets no seat for
// a while.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/net/lan/lan_datagram.h"
#include "runtime/net/sync/sync_packet.h"
#include "tests/net/lan/played_peer.h"
#include "tests/net/service/lan_services.h"

namespace qel::net {
namespace {

using test::Party;

enum class Joiner { never_asks, never_accepts, never_loads, loads_only_the_first };

const Ipv4Address kHostAt{test::lan_ip(1), kLanPort};

// A machine at 10.0.0.9 that joins the host's room from `port` and
// answers as `how` says, and no more.
struct PlayedJoin {
    PlayedJoin(Party& on, Joiner answers, std::uint16_t from_port) : party(on), how(answers), port(from_port) {}
    Party& party;
    Joiner how;
    std::uint16_t port;
    test::PlayedJoiner peer;
    std::uint32_t sequence = 3000;
    std::size_t seen = 0;  // the network's log read so far
    std::string rejected;
    std::uint64_t first_epoch = 0;  // the first synchronization it was offered

    Ipv4Address at() const { return {test::lan_ip(9), port}; }

    void send_sync(const SyncPacket& p) {
        party.net.inject(at(), kHostAt, peer.datagram(LanDatagramKind::user, sequence++, true, encode_sync(p)));
    }
    // Its join, and its answer to the accept once the host sends one.
    void join() {
        party.net.inject(at(), kHostAt,
                         encode_lan_datagram({LanDatagramKind::join, sequence++, true,
                                              join_payload({"", "QELNative-test", "Mallory"})}));
        party.pump_all(2);
        for (const auto& s : party.net.log) {
            if (endpoint_key(s.to) != endpoint_key(at())) continue;
            if (s.kind() == LanDatagramKind::join_reject)
                rejected = *read_join_reject(decode_lan_datagram(s.bytes)->payload);
            if (s.kind() == LanDatagramKind::join_accept) {
                party.net.inject(at(), kHostAt, peer.answer(s.bytes));
                break;
            }
        }
        party.pump_all(2);
        seen = party.net.log.size();
        if (how != Joiner::never_asks && rejected.empty()) {
            SyncPacket request;
            request.value = 2;  // not launched: the game, please
            request.payload = {1, 'M'};
            send_sync(request);
        }
    }
    // Each millisecond: a begin the host sent is accepted when `how` says
    // so, and the first one offered is said to be loaded once all of it
    // came (its digest is the one the begin announced).
    void answer() {
        for (; seen < party.net.log.size(); ++seen) {
            const auto& s = party.net.log[seen];
            if ((how != Joiner::never_loads && how != Joiner::loads_only_the_first) ||
                endpoint_key(s.to) != endpoint_key(at()) || s.kind() != LanDatagramKind::user)
                continue;
            const auto sync = decode_sync(decode_lan_datagram(s.bytes)->payload);
            if (!sync) continue;
            if (sync->kind == SyncMessage::begin) {
                if (first_epoch == 0) first_epoch = sync->epoch;
                SyncPacket accept;
                accept.kind = SyncMessage::accept;
                accept.epoch = sync->epoch;
                send_sync(accept);
            } else if (sync->kind == SyncMessage::chunk && how == Joiner::loads_only_the_first &&
                       sync->epoch == first_epoch && sync->offset + sync->payload.size() >= sync->size) {
                SyncPacket loaded;
                loaded.kind = SyncMessage::loaded;
                loaded.epoch = sync->epoch;
                loaded.value = sync->value;
                send_sync(loaded);
            }
        }
    }
};

struct Outcome {
    std::uint64_t play_ms = 0;  // the 300 ticks from the join on
    std::vector<std::string> notices[2];
    std::vector<std::string> members;
    std::vector<std::string> rejections;
    int loads[2] = {};
    bool agree = false;
};

// A party of two plays 60 ticks; the joiner comes `times` times (each from
// a new port, 4 s apart, the first as `how` says, the others never asking);
// the party plays 300 ticks from the first join on.
Outcome run(const Joiner* how, int times = 1) {
    Party party(2);
    party.set_names({"Host", "Member"});
    Outcome o;
    EXPECT_TRUE(party.playing(60));
    std::vector<std::vector<std::uint64_t>> digests;
    const int loads_before[2] = {party.loads[0], party.loads[1]};
    std::vector<PlayedJoin> joins;
    joins.reserve(static_cast<std::size_t>(times));
    party.every_ms = [&](std::uint64_t) {
        for (PlayedJoin& j : joins) j.answer();
    };
    const auto take_notices = [&] {
        for (std::size_t i = 0; i < 2; ++i)
            for (std::string& t : party.notice_texts(i)) o.notices[i].push_back(std::move(t));
    };
    const auto come = [&](int i) {
        if (!how) return;
        joins.emplace_back(party, i == 0 ? *how : Joiner::never_asks, static_cast<std::uint16_t>(41000 + i));
        joins.back().join();
        if (!joins.back().rejected.empty()) o.rejections.push_back(joins.back().rejected);
    };
    come(0);
    const std::uint64_t from = party.now;
    EXPECT_TRUE(party.play(300, digests));
    o.play_ms = party.now - from;
    o.agree = digests[1] == digests[0];
    take_notices();
    for (int i = 1; i < times; ++i) {
        party.pump_all(4000);
        come(i);
        EXPECT_TRUE(party.play(100, digests));
        take_notices();
    }
    // Long enough for a joiner left waiting to be dealt with.
    party.pump_all(9000);
    take_notices();
    for (const MultiplayerServiceMember& m : party.services[0]->snapshot().members) o.members.push_back(m.name);
    for (int i = 0; i < 2; ++i) o.loads[i] = party.loads[static_cast<std::size_t>(i)] - loads_before[i];
    return o;
}

TEST(DropInBounds, AJoinerThatNeverTakesTheGameCostsTheRunningPartyAtMostAShortStop) {
    const Outcome calm = run(nullptr);
    ASSERT_TRUE(calm.agree);
    ASSERT_EQ(calm.members, (std::vector<std::string>{"Host", "Member"}));
    struct Case {
        const char* what;
        Joiner how;
        std::uint64_t most_stop_ms;
        int member_loads;  // the synchronizations the member went through
        const char* host_notice;
        bool stopped;  // the party stood still for the joiner
    };
    const Case cases[] = {
        {"never asks for the game", Joiner::never_asks, 0, 0, nullptr, false},
        // Caught: 1 s for one that never accepted, 2.6 s for one that never
        // loaded (3 s and 8 s before that).
        {"asks and never accepts", Joiner::never_accepts, 0, 0, "Mallory could not drop in - the party plays on",
         false},
        {"accepts and never loads", Joiner::never_loads, 0, 0, "Mallory could not drop in - the party plays on",
         false},
        {"loads only while the party plays on", Joiner::loads_only_the_first, 500, 1,
         "Mallory could not drop in - the party plays on", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run(&c.how);
        std::printf("note: a joiner that %s stopped the party %llu ms\n", c.what,
                    static_cast<unsigned long long>(o.play_ms - std::min(o.play_ms, calm.play_ms)));
        EXPECT_TRUE(o.agree) << "host and member play the same ticks";
        EXPECT_LE(o.play_ms, calm.play_ms + c.most_stop_ms) << "the party stopped at most that long";
        EXPECT_EQ(o.members, calm.members) << "the joiner is out again";
        EXPECT_EQ(o.loads[1], c.member_loads) << "one synchronization at most, never a second";
        EXPECT_EQ(o.loads[0], 0);
        std::vector<std::string> expected_host, expected_member;
        if (c.stopped) {
            expected_host = {"Player dropping in - syncing the game", c.host_notice, "Party synchronized - play resumed"};
            expected_member = {"Player dropping in - syncing the game", "Party synchronized - play resumed"};
        } else if (c.host_notice) {
            expected_host = {c.host_notice};
        }
        EXPECT_EQ(o.notices[0], expected_host) << "never named as one who dropped in or left";
        EXPECT_EQ(o.notices[1], expected_member);
    }
}

// Caught: every join from a new port of the same machine held the party
// 10 s; and one in a seat a joiner had asked for the game from passed for
// one that had asked.
TEST(DropInBounds, AnAddressThatKeepsJoiningAndNotPlayingGetsNoSeatForAWhile) {
    const Outcome calm = run(nullptr);
    struct Case {
        const char* what;
        Joiner first;
        std::uint64_t most_stop_ms;
        int member_loads;
        std::size_t refused;
    };
    const Case cases[] = {
        {"never asking, five times", Joiner::never_asks, 0, 0, 3},
        {"taking the synchronization and never loading, then never asking", Joiner::never_loads, 0, 0, 3},
        {"loading only while the party plays on, then never asking", Joiner::loads_only_the_first, 500, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run(&c.first, 5);
        EXPECT_LE(o.play_ms, calm.play_ms + c.most_stop_ms);
        EXPECT_EQ(o.loads[1], c.member_loads) << "no synchronization for a joiner that never asked";
        EXPECT_EQ(o.members, calm.members);
        EXPECT_EQ(o.rejections,
                  std::vector<std::string>(c.refused, "The room does not take this machine for now - try again in a few minutes"))
            << "turned away twice, then refused";
    }
}

// Caught: while a joiner was on its way in, a member who left the party
// was not let go, and the others waited for its inputs.
TEST(DropInBounds, AMemberWhoLeavesWhileAJoinerIsOnItsWayInIsLetGoAtOnce) {
    Party party(3);
    party.set_names({"Host", "Member", "Other"});
    ASSERT_TRUE(party.playing(60));
    PlayedJoin joiner(party, Joiner::never_loads, 41000);
    party.every_ms = [&](std::uint64_t) { joiner.answer(); };
    joiner.join();
    ASSERT_TRUE(joiner.rejected.empty()) << joiner.rejected;
    party.pump_all(200);
    party.services[2]->leave();
    // The host and the member play 100 ticks each, one a millisecond at
    // most, while the joiner is still seated.
    std::uint64_t played[2] = {};
    const std::uint64_t from = party.now;
    bool synchronized = false;
    for (int round = 0; round < 20000 && (played[0] < 100 || played[1] < 100); ++round) {
        for (std::size_t i = 0; i < 2; ++i) {
            const std::uint64_t tick = party.services[i]->next_tick();
            if (played[i] < 100 && party.services[i]->advance(tick, test::party_pad(party.services[i]->local_player(), tick)))
                ++played[i];
            synchronized = synchronized || party.services[i]->synchronizing();
        }
        party.pump_all();
    }
    std::printf("note: 100 ticks took %llu ms after the member left\n",
                static_cast<unsigned long long>(party.now - from));
    EXPECT_LE(party.now - from, 400u) << "the party waited for the member who left";
    EXPECT_FALSE(synchronized);
    std::vector<std::string> members;
    for (const MultiplayerServiceMember& m : party.services[0]->snapshot().members) members.push_back(m.name);
    EXPECT_EQ(members, (std::vector<std::string>{"Host", "Member", "Mallory"})) << "the joiner is still on its way";
}

// A copy of the program that joins and whose run thread takes long over the
// checkpoint: the party waits for it as for a joiner that never loads, and
// then plays on; the joiner learns at once that it is out.
TEST(DropInBounds, ARealJoinerTooSlowToLoadIsToldItIsOut) {
    Party party(2);
    party.set_names({"Host", "Member", "Slow"});
    ASSERT_TRUE(party.playing(60));
    party.add();
    party.slow_loads[2] = 12000;
    ASSERT_TRUE(party.join(2));
    ASSERT_TRUE(party.pump_until([&] { return party.services[2]->synchronizing(); }, 3000));
    const std::uint64_t from = party.now;
    ASSERT_TRUE(party.pump_until([&] { return party.services[2]->snapshot().room_id.empty(); }, 12000))
        << party.services[2]->snapshot().status;
    std::printf("note: the slow joiner was out after %llu ms\n", static_cast<unsigned long long>(party.now - from));
    EXPECT_TRUE(party.pump_until([&] { return party.all_active() || party.services[0]->snapshot().members.size() == 2; }));
}

// A real joiner loads what the party last synchronized while the party
// plays on, however long its first load takes (within a bound); in the
// synchronization that follows it may take as long as the party's own
// machines take and a short grace, and no longer: on a loaded machine all
// are slow alike. Caught: a joiner's load was allowed 2.5 s over twice what
// the party's own machines took, and the party stood still through the
// joiner's first load.
TEST(DropInBounds, AJoinerHasTheTimeThePartysOwnMachinesTakeToLoadAndLittleMore) {
    struct Case {
        const char* what;
        // Each run thread's wait before its checkpoint work (the joiner's
        // first load apart).
        std::uint64_t host_ms, member_ms, joiner_first_ms, joiner_ms;
        bool drops_in;
        int joiner_loads;
        std::uint64_t most_stop_ms;  // the party stood still, from the join on
    };
    const Case cases[] = {
        {"quick machines, a quick joiner", 0, 0, 300, 300, true, 2, 400},
        {"quick machines, a joiner whose first load takes 4 s", 0, 0, 4000, 0, true, 2, 100},
        {"a joiner whose first load takes 9 s", 0, 0, 9000, 0, false, 0, 0},
        {"quick machines, a joiner 1 s slow on every load", 0, 0, 1000, 1000, false, 1, 500},
        {"a member 2 s slow, the joiner 2.2 s", 0, 2000, 2200, 2200, true, 2, 2300},
        {"a member 2 s slow, the joiner 3 s", 0, 2000, 3000, 3000, false, 1, 2500},
        {"the host's capture 1.5 s, the joiner 1.7 s", 1500, 0, 1700, 1700, true, 2, 3300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Party party(2);
        party.set_names({"Host", "Member", "Late"});
        ASSERT_TRUE(party.playing(60));
        party.add();
        party.slow_loads = {{0, c.host_ms}, {1, c.member_ms}, {2, c.joiner_ms}};
        party.slow_first_loads = {{2, c.joiner_first_ms}};
        // The party stands still while its machines synchronize.
        std::uint64_t stood = 0;
        party.every_ms = [&](std::uint64_t) {
            if (party.services[0]->synchronizing() || party.services[1]->synchronizing()) ++stood;
        };
        ASSERT_TRUE(party.join(2));
        const bool done = party.pump_until(
            [&] {
                return party.services[2]->snapshot().room_id.empty() ||
                       (party.all_active() && party.services[0]->snapshot().members.size() == 3);
            },
            20000);
        ASSERT_TRUE(done) << party.services[2]->snapshot().status;
        party.pump_all(100);
        std::printf("note: %s: the party stood %llu ms\n", c.what, static_cast<unsigned long long>(stood));
        EXPECT_EQ(!party.services[2]->snapshot().room_id.empty(), c.drops_in);
        EXPECT_EQ(party.loads[2], c.joiner_loads);
        EXPECT_LE(stood, c.most_stop_ms);
    }
}

}  // namespace
}  // namespace qel::net
