// A party of two machines of the project's own kind: the host's guest RAM
// and board travel as its network checkpoint, compressed by the play
// session's codec, through two multiplayer services on loopback sockets;
// after the launch the member's machine holds the host's RAM byte for byte
// and both play the same 300 ticks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "runtime/app/run/service_party.h"
#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/settings/pc_settings.h"
#include "tests/net/lan/free_port.h"
#include "tests/net/lan/lan_party.h"

namespace qel {
namespace {

constexpr std::uint64_t kRam = 4 << 20;

class PartyMachines : public ::testing::Test {
protected:
    void SetUp() override { qel_hardware_reset(); }
    void TearDown() override { qel_hardware_reset(); }
};

TEST_F(PartyMachines, TheMemberRunsTheHostsMachineAfterTheLaunch) {
    Machine host_machine{kRam}, member_machine{kRam};
    for (std::uint64_t i = 0; i < kRam; i += 4096) {
        const std::uint32_t word = static_cast<std::uint32_t>(0x51A70000u + i / 4096);
        std::memcpy(host_machine.ram_base() + i, &word, sizeof word);
    }
    std::memset(member_machine.ram_base() + 100, 0xEE, 5000);
    ASSERT_NE(std::memcmp(host_machine.ram_base(), member_machine.ram_base(), kRam), 0);

    const std::uint16_t port = net::test::free_udp_port();
    PcSettings settings;
    settings.lan_discovery_address = "127.255.255.255";
    settings.lan_discovery_port = port;
    const net::MultiplayerFactory factory = service_party_factory(settings);
    std::unique_ptr<net::PartyService> a = factory("QELNative-test"), b = factory("QELNative-test");
    net::MultiplayerService& host = dynamic_cast<ServiceParty&>(*a).service();
    net::MultiplayerService& member = dynamic_cast<ServiceParty&>(*b).service();
    host.set_lan_port(port);
    member.set_lan_port(port);

    std::uint64_t now = 10000;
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

    int loads = 0;
    ASSERT_TRUE(host.launch());
    ASSERT_TRUE(pump_until([&] {
        host.checkpoint_work([&] { return host_machine.save_network_state(); }, nullptr);
        member.checkpoint_work(nullptr, [&](const std::vector<std::uint8_t>& raw) {
            member_machine.load_network_state(raw, true);
            ++loads;
        });
        return host.active() && member.active();
    })) << member.snapshot().status << " / " << member.last_error();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(std::memcmp(host_machine.ram_base(), member_machine.ram_base(), kRam), 0);

    std::vector<std::uint64_t> digests[2];
    net::MultiplayerService* services[2] = {&host, &member};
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

}  // namespace
}  // namespace qel
