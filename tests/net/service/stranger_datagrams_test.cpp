// Datagrams from an address the room does not hold, of every kind of the
// LAN wire format, each with the payload a member or host would send and
// sent to both machines of a party of two, with and without a join to the
// host before it, in the lobby and in play; and the same kinds under the
// member's address to the host and under the host's to the member (any
// machine on the LAN can send them: the address is no proof). Whatever they
// are, the party goes on exactly as a party that never got them: the same
// members, the same notices, the same states, the same ticks in the same
// stepped time (no stall), the same game started from the lobby.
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

enum class Moment { lobby, play };

// What either machine shows of the party from the stranger's datagrams on.
struct Record {
    std::vector<std::string> members[2];
    std::vector<std::string> notices[2];
    std::string status[2];
    bool in_game[2] = {};
    std::vector<std::vector<std::uint64_t>> ticks;  // every play's digests, machine by machine
    std::vector<std::uint64_t> play_ms;             // the stepped time each play took
    Bytes state[2];
    int loads[2] = {};
    std::uint64_t next_tick[2] = {};
};

void expect_same(const Record& got, const Record& party, const std::string& what) {
    SCOPED_TRACE(what);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "host" : "member");
        EXPECT_EQ(got.members[i], party.members[i]) << "no seat";
        EXPECT_EQ(got.notices[i], party.notices[i]) << "no notice";
        EXPECT_EQ(got.status[i], party.status[i]);
        EXPECT_EQ(got.in_game[i], party.in_game[i]);
        EXPECT_EQ(got.state[i], party.state[i]) << "no state difference";
        EXPECT_EQ(got.loads[i], party.loads[i]) << "no synchronization";
        EXPECT_EQ(got.next_tick[i], party.next_tick[i]);
    }
    EXPECT_EQ(got.ticks, party.ticks) << "the same ticks";
    EXPECT_EQ(got.play_ms, party.play_ms) << "in the same time: no stall";
}

// The stranger: an address where no machine of the party runs.
const Ipv4Address kStranger{test::lan_ip(9), kLanPort};
const Ipv4Address kHostAt{test::lan_ip(1), kLanPort}, kMemberAt{test::lan_ip(2), kLanPort};

// Where the datagrams come from: the stranger's own address, or the
// address of the one machine of the party that does not get them.
enum class Under { stranger, member, host };

struct Forgery {
    Party& party;
    std::string room_id;
    std::uint32_t sequence = 7000;

    void send(const Ipv4Address& to, LanDatagramKind kind, const Bytes& payload, bool reliable,
              const Ipv4Address& from = kStranger) {
        party.net.inject(from, to, encode_lan_datagram({kind, sequence++, reliable, payload}));
    }
    // The host's latest sequence number, as any machine on the LAN sees
    // it in the host's replies.
    std::uint32_t host_sequence() const {
        for (auto it = party.net.log.rbegin(); it != party.net.log.rend(); ++it)
            if (it->from.ip == kHostAt.ip) return it->sequence();
        return 0;
    }
    Bytes roster_with_the_stranger() const {
        Bytes out;
        put_roster(out, {room_id,
                         {{0, "Host", "0.0.0.0", kLanPort},
                          {1, "Member", dotted(kMemberAt.ip), kMemberAt.port},
                          {2, "Mallory", dotted(kStranger.ip), kStranger.port}},
                         4000000000u});
        return out;
    }
};

// Each kind with a payload its reader takes, reliable as it is sent.
struct KindCase {
    const char* name;
    LanDatagramKind kind;
    bool reliable;
    std::function<Bytes(const Forgery&)> payload;
};

const std::vector<KindCase>& kind_cases() {
    static const std::vector<KindCase> cases = {
        {"user", LanDatagramKind::user, true,
         [](const Forgery&) {
             SyncPacket request;  // a request for the game, with a hero
             request.kind = SyncMessage::request;
             request.value = 2;
             request.payload = {1, 'M'};
             return encode_sync(request);
         }},
        {"query", LanDatagramKind::query, false, [](const Forgery&) { return Bytes{1, 2, 3, 4}; }},
        {"discovery_reply", LanDatagramKind::discovery_reply, false,
         [](const Forgery& f) {
             return discovery_reply_payload({f.room_id, "Mallory", "QELNative-test", 1, kLanCapacity, false, {}}, {});
         }},
        {"join", LanDatagramKind::join, true,
         [](const Forgery&) { return join_payload({"", "QELNative-test", "Mallory"}); }},
        {"join_accept", LanDatagramKind::join_accept, true,
         [](const Forgery& f) {
             Bytes out;
             put_string(out, f.room_id);
             put_u8(out, 1);
             const Bytes r = f.roster_with_the_stranger();
             put_raw(out, r.data(), r.size());
             return out;
         }},
        {"join_reject", LanDatagramKind::join_reject, true,
         [](const Forgery&) {
             Bytes out;
             put_string(out, "Room is full");
             return out;
         }},
        {"heartbeat", LanDatagramKind::heartbeat, false, [](const Forgery&) { return Bytes{}; }},
        {"roster", LanDatagramKind::roster, true, [](const Forgery& f) { return f.roster_with_the_stranger(); }},
        {"leave", LanDatagramKind::leave, false, [](const Forgery&) { return Bytes{}; }},
        {"start", LanDatagramKind::start, true, [](const Forgery&) { return Bytes{}; }},
        {"ack", LanDatagramKind::ack, false,
         [](const Forgery& f) {
             // The number after the host's latest: where a host that numbered
             // its accept in its own run would have put it.
             Bytes out;
             put32(out, f.host_sequence() + 1);
             return out;
         }},
    };
    return cases;
}

// A party of two in the moment; then, with `kind` (none: the party that
// gets nothing), the stranger's datagrams; then what the party does next:
// in play, 300 ticks, 9 s (longer than a silent member is kept), 300 more;
// in the lobby, 9 s, then the game started and 150 ticks.
Record run(Moment moment, const KindCase* kind, bool join_first, Under under = Under::stranger) {
    Party party(2);
    party.set_names({"Host", "Member"});
    Record r;
    EXPECT_TRUE(party.form());
    if (moment == Moment::play) {
        EXPECT_TRUE(party.launch_all());
        std::vector<std::vector<std::uint64_t>> digests;
        EXPECT_TRUE(party.play(60, digests));
    }
    for (int i = 0; i < 2; ++i) party.notice_texts(static_cast<std::size_t>(i));

    Forgery f{party, party.services[0]->snapshot().room_id};
    if (kind) {
        if (join_first) {
            f.send(kHostAt, LanDatagramKind::join, join_payload({"", "QELNative-test", "Mallory"}), true);
            party.pump_all(2);
        }
        if (under == Under::stranger)
            for (const Ipv4Address& to : {kHostAt, kMemberAt}) f.send(to, kind->kind, kind->payload(f), kind->reliable);
        else if (under == Under::member)
            f.send(kHostAt, kind->kind, kind->payload(f), kind->reliable, kMemberAt);
        else
            f.send(kMemberAt, kind->kind, kind->payload(f), kind->reliable, kHostAt);
    }

    std::vector<std::string> notices[2];
    const auto take_notices = [&] {
        for (int i = 0; i < 2; ++i)
            for (std::string& t : party.notice_texts(static_cast<std::size_t>(i))) notices[i].push_back(std::move(t));
    };
    const auto play = [&](std::uint64_t ticks) {
        const std::uint64_t from = party.now;
        std::vector<std::vector<std::uint64_t>> digests;
        EXPECT_TRUE(party.play(ticks, digests));
        for (auto& d : digests) r.ticks.push_back(std::move(d));
        r.play_ms.push_back(party.now - from);
        take_notices();
    };
    if (moment == Moment::play) {
        play(300);
        party.pump_all(9000);
        take_notices();
        play(300);
    } else {
        party.pump_all(9000);
        take_notices();
        EXPECT_TRUE(party.launch_all());
        take_notices();
        play(150);
    }
    for (int i = 0; i < 2; ++i) {
        const MultiplayerServiceSnapshot s = party.services[static_cast<std::size_t>(i)]->snapshot();
        for (const MultiplayerServiceMember& m : s.members)
            r.members[i].push_back(std::to_string(m.player) + ":" + m.name + (m.host ? ":host" : ""));
        r.notices[i] = notices[i];
        r.status[i] = s.status;
        r.in_game[i] = s.in_game;
        r.state[i] = party.machines[static_cast<std::size_t>(i)];
        r.loads[i] = party.loads[static_cast<std::size_t>(i)];
        r.next_tick[i] = party.services[static_cast<std::size_t>(i)]->next_tick();
    }
    return r;
}

TEST(StrangerDatagrams, NoKindFromAnAddressOutsideTheRoomChangesWhatAMemberSees) {
    for (const Moment moment : {Moment::lobby, Moment::play}) {
        const char* moment_name = moment == Moment::lobby ? "in the lobby" : "in play";
        const Record party = run(moment, nullptr, false);
        ASSERT_EQ(party.members[0], (std::vector<std::string>{"0:Host:host", "1:Member"})) << moment_name;
        ASSERT_EQ(party.ticks.size(), moment == Moment::lobby ? 2u : 4u);
        for (std::size_t t = 0; t + 1 < party.ticks.size(); t += 2)
            ASSERT_EQ(party.ticks[t], party.ticks[t + 1]) << "host and member play the same ticks";
        for (const KindCase& kind : kind_cases())
            for (const bool join_first : {false, true})
                expect_same(run(moment, &kind, join_first), party,
                            std::string(kind.name) + (join_first ? " after a join" : "") + " " + moment_name);
    }
}

// Caught: one leave under the host's address ended the member's party, and
// one under the member's address took it out of the host's.
TEST(StrangerDatagrams, NoKindUnderAMembersOrTheHostsAddressChangesWhatTheyShare) {
    for (const Moment moment : {Moment::lobby, Moment::play}) {
        const char* moment_name = moment == Moment::lobby ? "in the lobby" : "in play";
        const Record party = run(moment, nullptr, false);
        for (const KindCase& kind : kind_cases())
            for (const Under under : {Under::member, Under::host})
                expect_same(run(moment, &kind, false, under), party,
                            std::string(kind.name) + (under == Under::member ? " under the member's address"
                                                                               : " under the host's address") +
                                " " + moment_name);
    }
}

}  // namespace
}  // namespace qel::net
