// A party of two machines of the project's own kind: the host's guest RAM
// and board travel as its network checkpoint, compressed by the play
// session's codec, through two multiplayer services on loopback sockets;
// after the launch the member's machine holds the host's RAM byte for byte
// and both play the same 300 ticks. Then three such machines in an online
// lobby of the in-process lobby service: the host leaves the running game
// and the new owner's machine is the one the party plays on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "runtime/app/run/service_party.h"
#include "runtime/board/hardware.h"
#include "runtime/machine/kept_checkpoint.h"
#include "runtime/machine/machine.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "runtime/settings/pc_settings.h"
#include "tests/net/online/fake_lobby.h"
#include "tests/support/scoped_env.h"
#include "tests/net/lan/free_port.h"
#include "tests/net/lan/lan_party.h"

namespace qel {
namespace {

// 4 MiB, which is 1024 blocks of 4096 bytes. Both tests size their machines with it and compare
// exactly this many bytes, so all machines in a test must be built with the same value.
constexpr std::uint64_t kRam = 4 << 20;

// The reset takes no machine, so the board it clears is shared by every machine in the process.
// Resetting on both sides of a test keeps one test's board state out of the next.
class PartyMachines : public ::testing::Test {
protected:
    void SetUp() override { qel_hardware_reset(); }
    void TearDown() override { qel_hardware_reset(); }
};

TEST_F(PartyMachines, TheMemberRunsTheHostsMachineAfterTheLaunch) {
    Machine host_machine{kRam}, member_machine{kRam};
    // Each 4096-byte block starts with its own number, 0x51A70000 up to 0x51A703FF, so a block
    // restored at the wrong offset fails the comparison.
    for (std::uint64_t i = 0; i < kRam; i += 4096) {
        const std::uint32_t word = static_cast<std::uint32_t>(0x51A70000u + i / 4096);
        std::memcpy(host_machine.ram_base() + i, &word, sizeof word);
    }
    // The member's own bytes 100 to 5099 cross the block boundary at 4096. The load has to replace
    // them, not merely fill in untouched memory.
    std::memset(member_machine.ram_base() + 100, 0xEE, 5000);
    ASSERT_NE(std::memcmp(host_machine.ram_base(), member_machine.ram_base(), kRam), 0);

    const std::uint16_t port = net::test::free_udp_port();
    PcSettings settings;
    settings.lan_discovery_address = "127.255.255.255";
    settings.lan_discovery_port = port;
    const net::MultiplayerFactory factory = service_party_factory(settings);
    // The references taken below point into the objects that a and b own, so both must live to the
    // end of the test. A factory result of another type makes the reference cast throw.
    std::unique_ptr<net::PartyService> a = factory("QELNative-test"), b = factory("QELNative-test");
    net::MultiplayerService& host = dynamic_cast<ServiceParty&>(*a).service();
    net::MultiplayerService& member = dynamic_cast<ServiceParty&>(*b).service();
    host.set_lan_port(port);
    member.set_lan_port(port);

    std::uint64_t now = 10000;
    // Runs both services on one simulated clock that carries on from call to call, one millisecond
    // a turn and at most 40000 turns. The sockets are real, though, so every 16th turn sleeps 100
    // microseconds to let datagrams arrive, about a quarter of a second over a full wait.
    auto pump_until = [&](auto done) {
        for (int i = 0; i < 40000; ++i) {
            if (done()) return true;
            now += 1;
            host.pump(now);
            member.pump(now);
            if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    };
    ASSERT_TRUE(host.host_lan());
    ASSERT_TRUE(member.search_lan());
    ASSERT_TRUE(pump_until([&] { return !member.snapshot().rooms.empty(); }));
    ASSERT_TRUE(member.join(member.snapshot().rooms[0].id));
    ASSERT_TRUE(pump_until([&] { return host.snapshot().members.size() == 2; }));

    // The host saves as a run does, over its kept checkpoint.
    KeptCheckpoint host_saves;
    int loads = 0;
    ASSERT_TRUE(host.launch());
    // The condition does work as well as testing: each turn it offers the host a way to save and
    // the member a way to load. The save hands back a pointer into host_saves, which is why that
    // object is declared outside the callbacks.
    ASSERT_TRUE(pump_until([&] {
        host.checkpoint_work(
            [&] {
                host_machine.save_network_state(host_saves);
                return &host_saves.storage();
            },
            nullptr);
        member.checkpoint_work(nullptr, [&](const std::vector<std::uint8_t>& raw) {
            member_machine.load_network_state(raw, true);
            ++loads;
        });
        return host.active() && member.active();
    })) << member.snapshot().status << " / " << member.last_error();
    EXPECT_EQ(loads, 1);
    // Nothing here executes guest code, so after the load the two RAMs stay comparable.
    EXPECT_EQ(std::memcmp(host_machine.ram_base(), member_machine.ram_base(), kRam), 0);

    std::vector<std::uint64_t> digests[2];
    net::MultiplayerService* services[2] = {&host, &member};
    // The number of digests a machine holds is also the next tick it asks for. When advance gives
    // nothing, the same tick is asked for again next turn: with 5 digests stored, tick 5 is
    // repeated until its inputs come. A machine that reaches 300 stops asking but is still pumped,
    // so the other can finish.
    ASSERT_TRUE(pump_until([&] {
        for (int m = 0; m < 2; ++m) {
            const std::uint64_t tick = digests[m].size();
            if (tick >= 300) continue;
            if (const auto inputs = services[m]->advance(tick, net::test::party_pad(m, tick)))
                digests[m].push_back(net::hash_inputs(*inputs));
        }
        return digests[0].size() >= 300 && digests[1].size() >= 300;
    }));
    EXPECT_EQ(digests[0], digests[1]);
}

TEST_F(PartyMachines, TheNewOwnersMachineCarriesTheGameWhenTheHostLeaves) {
    const test::ScopedEnv no_file("QEL_EOS_CONFIG", "/nonexistent/qel/eos.ini");  // the build's configuration
    net::test::FakeLobbyService lobby;
    lobby.latency_ms = 2;
    net::test::FakeSdk sdk(lobby);
    sdk.builtin = net::test::online_config_text();
    std::vector<std::unique_ptr<Machine>> machines;
    std::vector<std::unique_ptr<net::MultiplayerService>> services;
    for (int m = 0; m < 3; ++m) {
        machines.push_back(std::make_unique<Machine>(kRam));
        // The fills 0x10, 0x11 and 0x12 make the three RAMs differ, so their equality after the
        // launch can only come from the host's checkpoint.
        std::memset(machines.back()->ram_base(), 0x10 + m, kRam);
        net::MultiplayerServiceConfig config;
        config.online_sdk = &sdk;
        // The lobby's milliseconds become the service's microseconds, so timing follows the
        // simulated clock. The lambda refers to lobby, which is declared before the services and
        // so outlives them.
        config.steady_us = [&lobby] { return lobby.now * 1000; };
        config.compress_checkpoint = [](const net::Bytes& raw) { return net::compress_checkpoint(raw); };
        config.decompress_checkpoint = [](const net::Bytes& stream) { return net::decompress_checkpoint(stream); };
        services.push_back(std::make_unique<net::MultiplayerService>("QELNative-test", std::move(config)));
    }
    // Each machine saves over a kept checkpoint of its own, as a run does,
    // and has saved once before the party: the new owner's save takes what
    // its game and the party's load wrote since.
    std::vector<KeptCheckpoint> saves(3);
    for (int m = 0; m < 3; ++m) machines[m]->save_network_state(saves[m]);
    std::vector<int> loads(3, 0);
    std::size_t first = 0;  // the machines still in the party: first .. 2
    // Every machine still in the party is offered both saving and loading, because the host
    // changes during the test. All services are pumped at the same time value before any
    // checkpoint work is done.
    auto pump_until = [&](auto done) {
        for (int i = 0; i < 40000; ++i) {
            if (done()) return true;
            ++lobby.now;
            for (std::size_t m = first; m < 3; ++m) services[m]->pump(lobby.now);
            for (std::size_t m = first; m < 3; ++m)
                services[m]->checkpoint_work(
                    [&, m] {
                        machines[m]->save_network_state(saves[m]);
                        return &saves[m].storage();
                    },
                                             [&, m](const std::vector<std::uint8_t>& raw) {
                                                 machines[m]->load_network_state(raw, true);
                                                 ++loads[m];
                                             });
        }
        return false;
    };
    auto all_active = [&] {
        for (std::size_t m = first; m < 3; ++m)
            if (!services[m]->active() || services[m]->synchronizing()) return false;
        return true;
    };
    // Machines may stand at different ticks when a round begins, so digests are kept only from the
    // highest next tick onwards. With next ticks 300 and 302, the first machine plays 300 and 301
    // unrecorded and both lists begin at 302. The pad follows the service's own player number, not
    // the machine's index.
    auto play = [&](std::size_t ticks) {
        std::vector<std::vector<std::uint64_t>> digests(3);
        std::uint64_t start = 0;
        for (std::size_t m = first; m < 3; ++m) start = std::max(start, services[m]->next_tick());
        const bool done = pump_until([&] {
            bool all = true;
            for (std::size_t m = first; m < 3; ++m) {
                if (digests[m].size() >= ticks) continue;
                all = false;
                const std::uint64_t tick = services[m]->next_tick();
                const auto inputs = services[m]->advance(tick, net::test::party_pad(services[m]->local_player(), tick));
                if (inputs && tick >= start) digests[m].push_back(net::hash_inputs(*inputs));
            }
            return all;
        });
        EXPECT_TRUE(done);
        for (std::size_t m = first + 1; m < 3; ++m) EXPECT_EQ(digests[m], digests[first]) << m;
    };

    ASSERT_TRUE(services[0]->host_eos("Machines"));
    ASSERT_TRUE(pump_until([&] { return services[0]->snapshot().hosting; }));
    // Joining one at a time, each waiting until the owner counts it, fixes the order of entry; the
    // later steps expect machine 1 to take over. Waiting for a non-empty room list also makes
    // rooms[0] valid.
    for (std::size_t m = 1; m < 3; ++m) {
        ASSERT_TRUE(services[m]->search_eos());
        ASSERT_TRUE(pump_until([&] {
            const net::MultiplayerServiceSnapshot s = services[m]->snapshot();
            return !s.busy && !s.rooms.empty();
        }));
        ASSERT_TRUE(services[m]->join(services[m]->snapshot().rooms[0].id));
        ASSERT_TRUE(pump_until([&] { return services[0]->snapshot().members.size() == m + 1; }));
    }
    ASSERT_TRUE(services[0]->launch());
    ASSERT_TRUE(pump_until(all_active)) << services[2]->snapshot().status;
    for (std::size_t m = 1; m < 3; ++m)
        EXPECT_EQ(std::memcmp(machines[0]->ram_base(), machines[m]->ram_base(), kRam), 0) << m;
    play(300);

    // The new owner's game went its own way; the party takes it on.
    std::memset(machines[1]->ram_base() + 4096, 0x77, 8192);
    services[0]->leave();
    // The leaving service is pumped for 10 more simulated milliseconds to carry out its leave.
    // Only then does first become 1, which drops machine 0 from pumping, the active check and play
    // together.
    for (int i = 0; i < 10; ++i) services[0]->pump(++lobby.now);
    first = 1;
    // Being active is not enough, since the remaining machines were already active before the host
    // left; machine 1 must also report that it hosts.
    ASSERT_TRUE(pump_until([&] { return services[1]->snapshot().hosting && all_active(); }))
        << services[2]->snapshot().status;
    EXPECT_EQ(loads[1], 1) << "the new host keeps its own machine";
    // One load from the launch and one from the new owner.
    EXPECT_EQ(loads[2], 2);
    EXPECT_EQ(std::memcmp(machines[1]->ram_base(), machines[2]->ram_base(), kRam), 0);
    // Equal RAM alone would not show whose state won. The 0x77 was written only to machine 1 after
    // the first round, so finding it here proves the direction of the copy.
    EXPECT_EQ(machines[2]->ram_base()[4096], 0x77);
    play(300);
}

}  // namespace
}  // namespace qel
