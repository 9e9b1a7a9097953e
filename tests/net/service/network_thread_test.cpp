// The service's network thread over real loopback sockets: two services,
// each pumped only by its own thread, host, find and join a room and launch;
// two game threads then exchange their pads tick by tick as the game does
// (ask, wait at most 2 ms on a condition variable that the network wake
// callback signals, ask again) and play the same 300 ticks, after their run
// threads' checkpoint work brought the guest to the host's state. The outcome
// depends on no speed: every wait is for a condition, bounded in rounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/net/service/multiplayer_service.h"
#include "runtime/net/service/network_pacing.h"
#include "tests/net/lan/free_port.h"
#include "tests/support/eventually.h"
#include "tests/net/lan/lan_party.h"

namespace qel::net {
namespace {

TEST(NetworkPacing, SleepsLongestOutsideARoomAndShortestInASession) {
    struct Case {
        bool idle, session;
        std::uint32_t ms;
    } cases[] = {{true, false, 16}, {true, true, 16}, {false, false, 2}, {false, true, 1}};
    for (const Case& c : cases) EXPECT_EQ(pace_ms(c.idle, c.session), c.ms) << c.idle << c.session;
}

std::uint64_t steady_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// One machine's game side: the wake callback's condition variable.
struct GameSide {
    std::mutex mutex;
    std::condition_variable woken;
    std::atomic<int> wakes{0};
    void wake() {
        ++wakes;
        std::lock_guard<std::mutex> lock(mutex);
        woken.notify_all();
    }
};

TEST(NetworkThread, TwoThreadedServicesHostJoinLaunchAndPlayTheSameTicks) {
    const std::uint16_t port = test::free_udp_port();
    auto config = [port] {
        MultiplayerServiceConfig c;
        c.lan.discovery_address = "127.255.255.255";
        c.lan.discovery_port = port;
        c.compress_checkpoint = [](const Bytes& raw) { return raw; };
        c.decompress_checkpoint = [](const Bytes& stream) { return stream; };
        return c;
    };
    MultiplayerService host("QELNative-test", config());
    MultiplayerService guest("QELNative-test", config());
    GameSide host_side, guest_side;
    host.set_network_wake([&host_side] { host_side.wake(); });
    guest.set_network_wake([&guest_side] { guest_side.wake(); });
    host.set_lan_port(port);
    guest.set_lan_port(port);  // taken: the guest falls back to a port of the system's choice
    host.set_player_name("Host");
    guest.set_player_name("Guest");
    host.start_network_thread(steady_ms);
    guest.start_network_thread(steady_ms);
    guest.start_network_thread(nullptr);  // a second start changes nothing

    ASSERT_TRUE(host.host_lan()) << host.last_error();
    ASSERT_TRUE(guest.search_lan()) << guest.last_error();
    ASSERT_TRUE(qel::test::eventually([&] { return !guest.snapshot().rooms.empty(); })) << guest.snapshot().status;
    const MultiplayerServiceRoom room = guest.snapshot().rooms.front();
    EXPECT_EQ(room.name, "Host");
    EXPECT_TRUE(room.lan);
    ASSERT_TRUE(guest.join(room.id));
    ASSERT_TRUE(qel::test::eventually([&] { return host.snapshot().members.size() == 2; })) << guest.snapshot().status;
    // Each run thread does its checkpoint work every 5 ms while its
    // service synchronizes: the host saves its machine, the guest loads it.
    Bytes host_machine(3000, 0x2C);
    Bytes guest_machine(10, 0);
    ASSERT_TRUE(host.launch());
    ASSERT_TRUE(qel::test::eventually([&] {
        host.checkpoint_work([&] { return &host_machine; }, nullptr);
        guest.checkpoint_work(nullptr, [&](const Bytes& raw) { guest_machine = raw; });
        return host.active() && guest.active();
    })) << guest.snapshot().status;
    EXPECT_EQ(guest_machine, host_machine);
    EXPECT_TRUE(guest.take_launch_request());

    auto play = [](MultiplayerService& s, GameSide& side, std::vector<std::uint64_t>& digests) {
        for (std::uint64_t tick = 0; tick < 300;) {
            const auto inputs = s.advance(tick, test::party_pad(s.local_player(), tick));
            if (inputs) {
                digests.push_back(hash_inputs(*inputs));
                ++tick;
                continue;
            }
            std::unique_lock<std::mutex> lock(side.mutex);
            side.woken.wait_for(lock, std::chrono::milliseconds(2));
        }
    };
    std::vector<std::uint64_t> host_digests, guest_digests;
    std::thread a([&] { play(host, host_side, host_digests); });
    std::thread b([&] { play(guest, guest_side, guest_digests); });
    a.join();
    b.join();
    ASSERT_EQ(host_digests.size(), 300u);
    EXPECT_EQ(host_digests, guest_digests);
    EXPECT_GT(host_side.wakes.load() + guest_side.wakes.load(), 0);

    // The guest's leave reaches the host's roster through the threads alone.
    guest.leave();
    ASSERT_TRUE(qel::test::eventually([&] { return host.snapshot().members.size() == 1; }));
    host.leave();
}

}  // namespace
}  // namespace qel::net
