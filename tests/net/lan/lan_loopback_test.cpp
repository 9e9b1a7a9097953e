// Two LAN transports in one process on real loopback sockets: the first
// binds the test's LAN port, the second finds it taken and falls back to a
// port of the system's choice; the second searches by the loopback
// broadcast address, finds the room, joins it by id, the host starts, both
// play the same decided ticks through their lockstep runtimes, and leave.
// Time is the test's own clock; the kernel delivers loopback datagrams
// during the send, and the loops wait on outcomes, bounded in passes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/net/lan/free_port.h"
#include "tests/net/lan/lan_party.h"

namespace qel::net {
namespace {

LanConfig loopback_config(std::uint16_t port) {
    LanConfig c;
    c.discovery_address = "127.255.255.255";
    c.discovery_port = port;
    return c;
}

template <class Done>
bool run_passes(test::PartyMachine& a, test::PartyMachine& b, std::uint64_t& now, Done done, int passes = 20000) {
    for (int i = 0; i < passes; ++i) {
        now += 1;
        a.pass(now, test::party_pad(a.lan.local_player(), a.runtime.next_tick()));
        b.pass(now, test::party_pad(b.lan.local_player(), b.runtime.next_tick()));
        if (done()) return true;
        if (i % 16 == 15) ::usleep(100);  // let the kernel breathe on a loaded machine
    }
    return false;
}

TEST(LanLoopback, HostDiscoverJoinStartPlayAndLeave) {
    const std::uint16_t port = test::free_udp_port();
    test::PartyMachine host(loopback_config(port));
    test::PartyMachine guest(loopback_config(port));
    std::string error;
    ASSERT_TRUE(host.lan.open("Host", "QELNative-test", error, port)) << error;
    EXPECT_EQ(host.lan.port(), port);
    EXPECT_EQ(host.lan.status(), "LAN transport ready");
    ASSERT_TRUE(guest.lan.open("Guest", "QELNative-test", error, port)) << error;
    EXPECT_EQ(guest.lan.port(), 0) << "the port was taken";
    EXPECT_EQ(guest.lan.status(),
              "Another copy of the game uses the LAN port - this one can join, but LAN searches will not find a room "
              "it hosts");

    ASSERT_TRUE(host.lan.host());
    ASSERT_TRUE(guest.lan.search());
    std::uint64_t now = 10000;
    ASSERT_TRUE(run_passes(host, guest, now, [&] { return !guest.lan.rooms().empty(); }))
        << "no room found by the loopback broadcast: " << guest.lan.status();
    const LanRoom room = guest.lan.rooms().front();
    EXPECT_EQ(room.room_id, host.lan.room_id());
    EXPECT_EQ(room.name, "Host");
    EXPECT_TRUE(room.compatible);
    EXPECT_EQ(room.endpoint.port, port);
    EXPECT_GE(room.ping_ms, 0);

    ASSERT_TRUE(guest.lan.join(room.room_id));
    // The host seats the guest once the guest acknowledges its accept.
    ASSERT_TRUE(run_passes(host, guest, now, [&] {
        return guest.lan.status() == "Joined LAN room" && host.lan.members().size() == 2;
    })) << guest.lan.status();
    ASSERT_EQ(host.lan.members().size(), 2u);
    ASSERT_TRUE(host.lan.start());
    ASSERT_TRUE(run_passes(host, guest, now, [&] { return guest.lan.started(); }));

    ASSERT_TRUE(host.begin(2)) << host.last_error;
    ASSERT_TRUE(guest.begin(2)) << guest.last_error;
    ASSERT_TRUE(run_passes(host, guest, now, [&] { return guest.played.size() >= 90 && host.played.size() >= 90; }))
        << "host " << host.played.size() << ", guest " << guest.played.size() << ": " << host.runtime.error();
    for (std::size_t i = 0; i < 90; ++i) ASSERT_EQ(host.played[i], guest.played[i]) << "tick " << i;
    EXPECT_EQ(host.refused + guest.refused, 0u);

    guest.lan.leave();
    EXPECT_EQ(guest.lan.status(), "Left LAN room");
    ASSERT_TRUE(run_passes(host, guest, now, [&] { return host.lan.members().size() == 1; }));
    host.lan.close();
    EXPECT_EQ(host.lan.status(), "LAN transport closed");
}

}  // namespace
}  // namespace qel::net
