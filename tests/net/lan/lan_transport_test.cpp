// The LAN transport's opening, reliable delivery and user packets over the
// in-process network, on the test's clock: resend times and give-ups,
// acknowledgements, the duplicate window and the round-trip estimate.
#include <gtest/gtest.h>

#include "runtime/net/lan/lan_multiplayer.h"
#include "tests/net/lan/memory_network.h"
#include "tests/net/lan/played_peer.h"

namespace qel::net {
namespace {

using test::MemoryNetwork;

// net is declared before the transports because their configs refer to it: members are built top
// to bottom and destroyed bottom to top, so the network outlives both. The third argument, 5000,
// is the first sequence number b uses, which keeps its numbers apart from a's.
struct Opened {
    MemoryNetwork net;
    LanMultiplayer a{test::memory_config(net, 1)};
    LanMultiplayer b{test::memory_config(net, 2, 5000)};
    // EXPECT rather than ASSERT, because ASSERT expands to a return statement that a constructor
    // cannot hold.
    Opened() {
        std::string error;
        EXPECT_TRUE(a.open("Host", "build", error)) << error;
        EXPECT_TRUE(b.open("Guest", "build", error)) << error;
    }
    // A hosts, B joins by address; both in the room at the end.
    void room() {
        // A failing ASSERT leaves only room(), not the test that called it. a must host before b
        // joins, and b must be open.
        ASSERT_TRUE(a.host());
        ASSERT_TRUE(b.join("10.0.0.1"));
        test::run_until(net, {&a, &b}, net.now + 50);
        ASSERT_EQ(b.status(), "Joined LAN room");
    }
};

TEST(LanTransport, OpenChecksNamesAndBuildIds) {
    MemoryNetwork net;
    struct Case {
        std::string name, build;
        const char* error;  // nullptr: opens
    };
    // The limits are tested on both sides: 63 and 128 characters open, 64 and 129 do not. The name
    // is measured after trimming, so three spaces count as empty.
    const Case cases[] = {
        {" \tAna \r\n", "b", nullptr},
        {"   ", "b", "LAN player name must contain 1 to 63 characters"},
        {std::string(63, 'n'), std::string(128, 'b'), nullptr},
        {std::string(64, 'n'), "b", "LAN player name must contain 1 to 63 characters"},
        {"Ana", std::string(129, 'b'), "LAN build ID must contain 1 to 128 characters"},
        {"Ana", "", "LAN build ID must contain 1 to 128 characters"},
    };
    for (const Case& c : cases) {
        LanMultiplayer t(test::memory_config(net, 9));
        // Filled beforehand so that a successful open has to clear it; the comparison with ""
        // below would otherwise find "stale".
        std::string error = "stale";
        EXPECT_EQ(t.open(c.name, c.build, error), c.error == nullptr) << c.name;
        EXPECT_EQ(error, c.error ? c.error : "") << c.name;
        if (!c.error) {
            EXPECT_EQ(t.status(), "LAN transport ready");
            EXPECT_FALSE(t.open(c.name, c.build, error));
            EXPECT_EQ(error, "LAN transport is already open");
            // Hosting puts the player into a member list, which is where the stored name can be
            // read back.
            ASSERT_TRUE(t.host());
            if (c.name[0] == ' ') {
                EXPECT_EQ(t.members().at(0).name, "Ana") << "the name is stored trimmed";
            }
        }
    }
}

TEST(LanTransport, ControlDatagramsResendFiveTimesThenGiveUp) {
    MemoryNetwork net;
    LanMultiplayer t(test::memory_config(net, 1));
    std::string error;
    ASSERT_TRUE(t.open("Ana", "b", error));
    net.now = 1000;
    // join() takes no time argument, so this tick brings the transport to the same 1000 that
    // net.now shows, and the offsets below can be counted from it.
    t.tick(1000);
    ASSERT_TRUE(t.join("10.0.0.77"));  // nobody there
    test::run_until(net, {&t}, 1000 + 3000, 1);
    std::vector<std::uint64_t> at;
    for (const auto* s : net.sent(LanDatagramKind::join)) at.push_back(s->at - 1000);
    // Five sendings in all, the first included. The gaps are 250, 250, 500 and 1000 ms, so from
    // the second sending on, the elapsed time doubles. The run goes on to 3,000 ms, so a sixth
    // sending up to then would show here.
    EXPECT_EQ(at, (std::vector<std::uint64_t>{0, 250, 500, 1000, 2000}));
    EXPECT_EQ(t.status(), "LAN join timed out") << "the join gives up with its request at 2,500 ms";
    // Giving up also removes the request from the pending list, and the transport stays open, so
    // another join can follow without a new open().
    EXPECT_EQ(t.pending_reliable(), 0u);
    EXPECT_TRUE(t.ready());
}

// A member of a room whose host at 10.0.0.2 is played by the test.
void enter_fake_room(MemoryNetwork& net, LanMultiplayer& member, test::PlayedHost& host) {
    // This fills in host as well as seating the member. A failure here returns to the calling
    // test, which carries on.
    ASSERT_TRUE(test::enter_played_room(net, member, host));
    ASSERT_EQ(member.status(), "Joined LAN room");
}

TEST(LanTransport, UserDatagramsResendEverySecondForFifteenSeconds) {
    // The played host never acknowledges, so there is no estimate.
    MemoryNetwork net;
    LanMultiplayer a(test::memory_config(net, 1));
    std::string error;
    ASSERT_TRUE(a.open("A", "b", error));
    net.now = 40;
    a.tick(net.now);
    test::PlayedHost played;
    enter_fake_room(net, a, played);
    const std::uint64_t t0 = net.now;
    // The played host's peer ID written out: the room part, '#', then 0, the form the other tests
    // get from lan_peer_id(room_id, 0).
    ASSERT_TRUE(a.send("feedc0de00000000#0", {1, 2, 3}, true));
    test::run_until(net, {&a}, t0 + 16000, 5);
    std::vector<std::uint64_t> at;
    for (const auto* s : net.sent(LanDatagramKind::user)) at.push_back(s->at - t0);
    // The start matches the control schedule (0, 250, 500, 1000), but from there the gap stays at
    // 1,000 ms instead of doubling. The last of the 17 sendings is at 14,000; the run lasts until
    // 16,000, so one at 15,000 would make the lists differ.
    std::vector<std::uint64_t> expected = {0, 250, 500};
    for (std::uint64_t t = 1000; t <= 14000; t += 1000) expected.push_back(t);
    EXPECT_EQ(at, expected);
}

TEST(LanTransport, DuplicatesAreAcknowledgedButDeliveredOnceHoweverOld) {
    test::PlayedRoom room("Guest");
    ASSERT_TRUE(room.entered);
    MemoryNetwork& net = room.net;
    LanMultiplayer& b = room.member;
    // Here a is the played host at lan_ip(2) and b, at lan_ip(1), is the transport under test.
    const test::PlayedHost& a = room.host;
    const std::string a_id = lan_peer_id(a.room_id, 0);
    // Encoded once and injected unchanged each time, so every copy carries sequence 77 and the
    // same valid tag.
    const Bytes copy = a.datagram(LanDatagramKind::user, 77, true, {9, 9});
    const Ipv4Address a_at{test::lan_ip(2), kLanPort}, b_at{test::lan_ip(1), kLanPort};
    // Taken as a baseline, since entering the room can already have produced acknowledgements.
    const std::size_t acks = net.sent(LanDatagramKind::ack, b_at.ip).size();
    net.inject(a_at, b_at, copy);
    net.inject(a_at, b_at, copy);
    b.tick(net.now);
    EXPECT_EQ(net.sent(LanDatagramKind::ack, b_at.ip).size(), acks + 2) << "both copies acknowledged";
    auto got = b.take_packets();
    ASSERT_EQ(got.size(), 1u) << "delivered once";
    EXPECT_EQ(got[0].from, a_id);
    EXPECT_TRUE(got[0].reliable);
    // A copy played again after many newer reliable datagrams: within the
    // window, just past its floor and far below it; each copy is still
    // acknowledged. Caught: after 4,096 newer ones a copy of a member's
    // tagged reliable datagram counted again.
    std::uint32_t next = 78;
    // The counts are cumulative because next is not reset: the first pass sends 78 to 4173, the
    // second goes on to 65612, the third adds only 65613 and the last ends at 70077. net.now
    // stands still meanwhile, so no timeout on the test's clock can unseat the member.
    for (const std::uint32_t newer : {4096u, 65535u, 65536u, 70000u}) {
        SCOPED_TRACE(newer);
        for (; next <= 77 + newer; ++next) {
            // Heartbeats use up reliable sequence numbers without yielding user packets, so
            // take_packets() below stays empty unless the old copy is delivered.
            net.inject(a_at, b_at, a.datagram(LanDatagramKind::heartbeat, next, true));
            if (next % 1000 == 0) b.tick(net.now);
        }
        b.tick(net.now);
        const std::size_t acks_before = net.sent(LanDatagramKind::ack, b_at.ip).size();
        net.inject(a_at, b_at, copy);
        b.tick(net.now);
        EXPECT_TRUE(b.take_packets().empty()) << "the copy counts again";
        EXPECT_EQ(net.sent(LanDatagramKind::ack, b_at.ip).size(), acks_before + 1);
    }
    // The newer ones counted once each, late ones within the window too.
    net.inject(a_at, b_at, a.datagram(LanDatagramKind::user, next - 20, true, {1}));
    // next is 70078 here. The 70058 injected above was already used by a heartbeat, so it is a
    // duplicate by number although its kind differs. 70083 is new, and 70080 comes after it but
    // was never seen, which makes two packets.
    net.inject(a_at, b_at, a.datagram(LanDatagramKind::user, next + 5, true, {2}));
    net.inject(a_at, b_at, a.datagram(LanDatagramKind::user, next + 2, true, {3}));
    b.tick(net.now);
    EXPECT_EQ(b.take_packets().size(), 2u) << "a new number behind the newest, within the window, counts";
    // An unreliable datagram is never sent twice: a second copy is one a
    // machine that read it off the LAN played again, its tag still good.
    // Caught: copies of a member's own heartbeats and packets, played again,
    // kept it seated after it went silent.
    const Bytes plain = a.datagram(LanDatagramKind::user, 5, false, {1});
    net.inject(a_at, b_at, plain);
    net.inject(a_at, b_at, plain);
    b.tick(net.now);
    EXPECT_EQ(b.take_packets().size(), 1u);
    // Strangers' user datagrams are dropped, and so are the host's without
    // its key.
    net.inject({test::lan_ip(66), kLanPort}, b_at, encode_lan_datagram({LanDatagramKind::user, 1, false, {1}}));
    net.inject(a_at, b_at, encode_lan_datagram({LanDatagramKind::user, 2, false, {1}}));
    b.tick(net.now);
    EXPECT_TRUE(b.take_packets().empty());
}

TEST(LanTransport, AcksMustMatchSequenceEndpointAndKey) {
    test::PlayedRoom room("Guest");
    ASSERT_TRUE(room.entered);
    MemoryNetwork& net = room.net;
    LanMultiplayer& b = room.member;
    const test::PlayedHost& a = room.host;
    // Drops what b sends, though the log still records it, so its sequence can be read below.
    // Injected datagrams are not affected: the last ack has to arrive.
    net.drop = [](const MemoryNetwork::Sent&) { return true; };
    const std::size_t before = b.pending_reliable();
    ASSERT_TRUE(b.send(lan_peer_id(a.room_id, 0), {1}, true));
    const std::uint32_t seq = net.log.back().sequence();
    ASSERT_EQ(b.pending_reliable(), before + 1);
    const Ipv4Address a_at{test::lan_ip(2), kLanPort}, b_at{test::lan_ip(1), kLanPort};
    Bytes five = {0, 0, 0, 0, 0};
    // The sequence goes in low byte first: 5000 (0x1388) becomes 88 13 00 00. The fifth byte stays
    // 0 and only makes the payload too long.
    for (int i = 0; i < 4; ++i) five[i] = static_cast<std::uint8_t>(seq >> (8 * i));
    const Bytes four(five.begin(), five.begin() + 4);
    // Each ack has a sequence of its own, 1 to 4, so none can be refused as a repeat of another.
    // The first three each have one thing wrong; the fourth has the right length, address and key,
    // and alone clears the entry.
    net.inject(a_at, b_at, a.datagram(LanDatagramKind::ack, 1, false, five));
    net.inject({test::lan_ip(3), kLanPort}, b_at, a.datagram(LanDatagramKind::ack, 2, false, four));
    net.inject(a_at, b_at, encode_lan_datagram({LanDatagramKind::ack, 3, false, four}));
    b.tick(net.now);
    EXPECT_EQ(b.pending_reliable(), before + 1)
        << "a 5-byte ack, an ack from elsewhere and one without the key change nothing";
    net.inject(a_at, b_at, a.datagram(LanDatagramKind::ack, 4, false, four));
    b.tick(net.now);
    EXPECT_EQ(b.pending_reliable(), before);
}

TEST(LanTransport, RoundTripSetsTheBaseInterval) {
    // The host answers one reliable datagram after `delay` ms, giving the
    // estimate; the next one, unanswered, is resent after 2·r + 10 clamped
    // to 30..250 ms.
    struct Case {
        std::uint64_t delay;
        std::uint64_t interval;
    };
    // 3 ms gives 16, raised to 30; 50 ms gives 110, used as it is; 200 ms gives 410, cut to 250.
    const Case cases[] = {{3, 30}, {50, 110}, {200, 250}};
    for (const Case& c : cases) {
        MemoryNetwork net;
        LanMultiplayer a(test::memory_config(net, 1));
        std::string error;
        ASSERT_TRUE(a.open("A", "b", error));
        test::PlayedHost played;
        enter_fake_room(net, a, played);
        const std::string host_id = "feedc0de00000000#0";
        const std::uint64_t t0 = net.now;
        ASSERT_TRUE(a.send(host_id, {1}, true));
        const std::uint32_t seq = net.log.back().sequence();
        // The clock jumps without ticks in between, so the ack is read exactly delay ms after the
        // sending. Even 200 ms is short of the first resend at 250, so the datagram has gone out
        // only once.
        net.now = t0 + c.delay;
        net.inject({test::lan_ip(2), kLanPort}, {test::lan_ip(1), kLanPort},
                   played.datagram(LanDatagramKind::ack, 2, false, ack_payload(seq)));
        // Injected datagrams wait for the next tick, so the acknowledged entry is still counted
        // here.
        const std::size_t before = a.pending_reliable();
        a.tick(net.now);
        ASSERT_EQ(a.pending_reliable(), before - 1) << c.delay;
        const std::uint64_t t1 = net.now;
        ASSERT_TRUE(a.send(host_id, {2}, true));
        // An index, because the log grows during the run. Starting from it leaves out the first
        // user datagram, which would shift at[1].
        const std::size_t first = net.log.size() - 1;
        // 400 ms is past the longest interval, 250, so the second sending falls within the run in
        // every case.
        test::run_until(net, {&a}, t1 + 400, 1);
        std::vector<std::uint64_t> at;
        for (std::size_t i = first; i < net.log.size(); ++i)
            if (net.log[i].kind() == LanDatagramKind::user) at.push_back(net.log[i].at - t1);
        // Must be fatal, as at[1] is read next.
        ASSERT_GE(at.size(), 2u) << c.delay;
        EXPECT_EQ(at[1], c.interval) << "delay " << c.delay;
    }
}

TEST(LanTransport, BroadcastAndSequenceNumbers) {
    MemoryNetwork net;
    // The first datagram gets the highest 32-bit number, so the next new one has to wrap.
    LanMultiplayer t(test::memory_config(net, 1, 0xFFFFFFFFu));
    std::string error;
    ASSERT_TRUE(t.open("A", "b", error));
    EXPECT_FALSE(t.broadcast({1}, false)) << "not in a room";
    EXPECT_TRUE(net.log.empty()) << "and nothing is sent";
    ASSERT_TRUE(t.join("10.0.0.77"));
    test::run_until(net, {&t}, 3000);
    ASSERT_EQ(t.status(), "LAN join timed out");
    ASSERT_TRUE(t.join("10.0.0.77"));
    const auto joins = net.sent(LanDatagramKind::join);
    EXPECT_EQ(joins.front()->sequence(), 0xFFFFFFFFu);
    // The first join was sent several times before it timed out, yet the second gets 1: a resend
    // keeps its number and only a new datagram takes the next.
    EXPECT_EQ(joins.back()->sequence(), 1u) << "after 4,294,967,295 comes 1; 0 is never used";
    t.leave();
    ASSERT_TRUE(t.host());
    // An empty room is a success with nobody to send to, unlike the same call outside a room
    // above.
    EXPECT_TRUE(t.broadcast({1}, true)) << "alone in the room";
    EXPECT_FALSE(t.send("nobody#1", {1}, false));
    EXPECT_FALSE(t.search()) << "a host does not search";
}

// A socket that plays back a script of receive results.
class ScriptedSocket final : public DatagramSocket {
public:
    explicit ScriptedSocket(std::vector<Receive> script) : script_(std::move(script)) {}
    bool send_to(const Ipv4Address&, const std::uint8_t*, std::size_t) override {
        ++sends;
        return true;
    }
    Receive receive_from(std::uint8_t* buffer, std::size_t, std::size_t& size, Ipv4Address& from) override {
        // Counted before the script is consulted, so a would-block result is a read too.
        ++reads;
        // Once the script is used up, each further read reports an empty socket, which is what
        // ends a tick's reading.
        if (at_ >= script_.size()) return Receive::would_block;
        const Receive r = script_[at_++];
        if (r == Receive::datagram) {
            const Bytes d = encode_lan_datagram({LanDatagramKind::heartbeat, 1, false, {}});
            std::copy(d.begin(), d.end(), buffer);
            size = d.size();
            from = {test::lan_ip(5), kLanPort};
        }
        return r;
    }
    int last_error() const override { return 104; }
    int sends = 0, reads = 0;

private:
    std::vector<Receive> script_;
    std::size_t at_ = 0;
};

TEST(LanTransport, ReceiveErrorsAndOpenFailures) {
    using R = DatagramSocket::Receive;
    // Only borrowed: the transport owns the socket, so the pointer is good while t stays open. It
    // is set when open() calls the opener below.
    ScriptedSocket* socket = nullptr;
    LanConfig config;
    config.open_socket = [&](std::uint16_t, bool& fell_back, std::string&) -> std::unique_ptr<DatagramSocket> {
        fell_back = false;
        auto s = std::make_unique<ScriptedSocket>(std::vector<R>{R::reset, R::datagram, R::failed, R::datagram});
        socket = s.get();
        return s;
    };
    LanMultiplayer t(config);
    std::string error;
    ASSERT_TRUE(t.open("A", "b", error));
    t.tick(1);
    // The first tick reads reset, datagram and failed, three results. The second reads the
    // remaining datagram and then the would-block, which brings the total to five.
    EXPECT_EQ(socket->reads, 3) << "a reset is passed over; a failure ends the reading";
    EXPECT_EQ(t.status(), "LAN receive failed (socket error 104)");
    t.tick(2);
    EXPECT_EQ(socket->reads, 5) << "the next tick reads again, up to the would-block";

    LanConfig failing;
    failing.open_socket = [](std::uint16_t, bool&, std::string& e) -> std::unique_ptr<DatagramSocket> {
        // socket_error() appends the number in brackets, and open() hands the opener's text on
        // unchanged.
        e = socket_error("Could not bind LAN discovery port", 98);
        return nullptr;
    };
    LanMultiplayer closed(failing);
    EXPECT_FALSE(closed.open("A", "b", error));
    EXPECT_EQ(error, "Could not bind LAN discovery port (socket error 98)");
    EXPECT_FALSE(closed.ready()) << "the transport stays closed";
    EXPECT_FALSE(closed.host());
}

TEST(LanTransport, DamagedDatagramsAreCountedAndDropped) {
    Opened o;
    o.room();
    // The addresses are the other way round from the played rooms: here the host a is at lan_ip(1)
    // and b at lan_ip(2).
    const Ipv4Address a_at{test::lan_ip(1), kLanPort}, b_at{test::lan_ip(2), kLanPort};
    Bytes damaged = encode_lan_datagram({LanDatagramKind::user, 9, true, {1, 2, 3}});
    // A single flipped bit in the last byte is enough to have the datagram refused.
    damaged.back() ^= 1;
    // The damaged datagram is marked reliable, so accepting it would raise this count.
    const std::size_t acks = o.net.sent(LanDatagramKind::ack, test::lan_ip(2)).size();
    o.net.inject(a_at, b_at, damaged);
    o.net.inject(a_at, b_at, Bytes(19, 0));
    o.net.inject(a_at, b_at, encode_lan_datagram({LanDatagramKind::ack, 3, false, {1, 2, 3, 4, 5}}));
    o.net.inject(a_at, b_at, encode_lan_datagram({LanDatagramKind::roster, 4, false, {9}}));
    // Read after the injections but before the tick, since a datagram is refused when it is read,
    // not when it arrives.
    const std::uint64_t before = o.b.refused_datagrams();
    o.b.tick(o.net.now);
    EXPECT_EQ(o.b.refused_datagrams() - before, 4u);
    EXPECT_TRUE(o.b.take_packets().empty());
    EXPECT_EQ(o.net.sent(LanDatagramKind::ack, test::lan_ip(2)).size(), acks) << "a damaged datagram gets no answer";
    EXPECT_EQ(o.b.status(), "Joined LAN room") << "and changes no status";
    EXPECT_EQ(o.b.members().size(), 2u);
}

TEST(LanTransport, CloseReopenAndDestruction) {
    Opened o;
    ASSERT_TRUE(o.b.search());
    o.b.close();
    EXPECT_EQ(o.b.status(), "LAN transport closed");
    o.b.tick(5);  // closed: nothing happens
    std::string error;
    ASSERT_TRUE(o.b.open("Guest", "build", error));
    // Counted after reopening, so queries sent by the search() call before the close are left out.
    const std::size_t queries = o.net.sent(LanDatagramKind::query).size();
    o.net.now = 10;
    o.b.tick(10);
    EXPECT_EQ(o.net.sent(LanDatagramKind::query).size(), queries + 1) << "a search under way resumes after reopening";
    o.b.close();
    o.b.close();
    EXPECT_EQ(o.b.status(), "LAN transport closed") << "closing twice only repeats the clean-up";

    // room() joins with b, so b has to be open again first.
    ASSERT_TRUE(o.b.open("Guest", "build", error));
    o.room();
    const std::size_t sent = o.net.log.size();
    {
        // Leaves scope while still seated in the room, with neither leave() nor close() called, so
        // only the destructor runs.
        LanMultiplayer gone(test::memory_config(o.net, 3));
        ASSERT_TRUE(gone.open("G", "build", error));
        ASSERT_TRUE(gone.join("10.0.0.1"));
        test::run_until(o.net, {&o.a, &gone}, o.net.now + 50);
        ASSERT_EQ(gone.status(), "Joined LAN room");
    }
    std::size_t leaves = 0;
    // Adds 1 for each leave datagram from lan_ip(3), looking only at what was logged after b had
    // joined.
    for (std::size_t i = sent; i < o.net.log.size(); ++i)
        leaves += o.net.log[i].kind() == LanDatagramKind::leave && o.net.log[i].from.ip == test::lan_ip(3);
    EXPECT_EQ(leaves, 0u) << "destruction sends nothing";
    o.a.close();
    // Only b is run, so the news it receives must have been sent within a.close() itself.
    test::run_until(o.net, {&o.b}, o.net.now + 50);
    EXPECT_EQ(o.b.status(), "LAN host closed the room") << "close leaves the room first";
}

}  // namespace
}  // namespace qel::net
