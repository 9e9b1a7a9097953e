// The multiplayer service behind the platform's glue: the factory of a run
// creates it with the LAN search address and port of the settings, and two
// such services on real loopback sockets host, find, join and launch; the
// glue's accessors then hand both machines the same agreed pads, the
// party's notices reach the glue's records, and the snapshot carries the
// status and room in the glue's texts.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "runtime/app/run/service_party.h"
#include "runtime/host/party/multiplayer_glue.h"
#include "runtime/settings/pc_settings.h"
#include "tests/net/lan/free_port.h"
#include "tests/support/eventually.h"
#include "tests/net/lan/lan_party.h"

namespace qel {
namespace {

using net::Bytes;

template <class Done>
bool pump_until(ServiceParty& a, ServiceParty& b, std::uint64_t& now, Done done, int passes = 20000) {
    for (int i = 0; i < passes; ++i) {
        now += 1;
        a.service().pump(now);
        b.service().pump(now);
        if (done()) return true;
        if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

// Two services from the run's factory, searching the loopback network at
// a port of their own. Nothing else names a port: the host binds the search
// port of the settings, and the guest's bind falls back to one of the
// system's because the host holds it.
struct LoopbackPair {
    LoopbackPair() {
        settings.lan_discovery_address = "127.255.255.255";
        settings.lan_discovery_port = port;
        const net::MultiplayerFactory factory = service_party_factory(settings);
        first = factory("QELNative-test");
        second = factory("QELNative-test");
    }
    ServiceParty& host() { return dynamic_cast<ServiceParty&>(*first); }
    ServiceParty& guest() { return dynamic_cast<ServiceParty&>(*second); }

    const std::uint16_t port = net::test::free_udp_port();
    PcSettings settings;
    std::unique_ptr<net::PartyService> first, second;
};

TEST(ServiceParty, TheRunsFactorySearchesAtTheSettingsAddressAndTwoMachinesPlayTogether) {
    LoopbackPair pair;
    ServiceParty& host = pair.host();
    ServiceParty& guest = pair.guest();
    host.set_player_name("Host");
    guest.set_player_name("Guest");

    // The screen's requests through the glue's interface.
    ASSERT_TRUE(host.host_lan()) << host.service().last_error();
    // The guest's search goes to the settings' address and port: it finds
    // the room only because they name the loopback network and the host
    // bound that same port.
    ASSERT_TRUE(guest.search_lan());
    std::uint64_t now = 10000;
    ASSERT_TRUE(pump_until(host, guest, now, [&] { return !guest.service().snapshot().rooms.empty(); }))
        << guest.snapshot().status;
    const MultiplayerScreenSnapshot seen = guest.snapshot();
    ASSERT_EQ(seen.rooms.size(), 1u);
    EXPECT_EQ(seen.rooms[0].name, "Host");
    EXPECT_TRUE(seen.rooms[0].lan);
    EXPECT_TRUE(seen.rooms[0].compatible);
    EXPECT_TRUE(multiplayer_room_joinable(seen.rooms[0]));
    EXPECT_EQ(seen.player_name, "Guest");
    ASSERT_TRUE(guest.join(seen.rooms[0].id));
    ASSERT_TRUE(pump_until(host, guest, now, [&] { return host.snapshot().members.size() == 2; }));
    EXPECT_EQ(guest.snapshot().room_id, host.snapshot().room_id) << "both are in the host's room";
    EXPECT_TRUE(host.snapshot().hosting);
    EXPECT_FALSE(guest.snapshot().hosting);
    for (const MultiplayerMember& m : host.snapshot().members) {
        EXPECT_EQ(m.local, m.name == "Host") << m.name;
        EXPECT_EQ(m.host, m.name == "Host") << m.name;
        EXPECT_EQ(m.slot, m.name == "Host" ? 0u : 1u) << m.name;
    }
    EXPECT_FALSE(host.snapshot().launched);

    // The run threads' checkpoint work: the host's machine, compressed by
    // the play session's codec, replaces the guest's.
    Bytes host_machine(20000, 0);
    for (std::size_t i = 0; i < host_machine.size(); i += 7) host_machine[i] = std::uint8_t(i >> 3);
    Bytes guest_machine;
    ASSERT_TRUE(host.launch());
    EXPECT_TRUE(host.snapshot().launched) << "launched or synchronizing";
    ASSERT_TRUE(pump_until(host, guest, now, [&] {
        host.checkpoint_work([&] { return &host_machine; }, nullptr);
        guest.checkpoint_work(nullptr, [&](const Bytes& raw) { guest_machine = raw; });
        return host.active() && guest.active();
    })) << guest.snapshot().status;
    EXPECT_EQ(guest_machine, host_machine);
    EXPECT_TRUE(host.take_launch_request());
    EXPECT_TRUE(guest.take_launch_request());
    EXPECT_EQ(guest.local_player(), 1);

    std::vector<std::uint64_t> digests[2];
    ServiceParty* members[2] = {&host, &guest};
    ASSERT_TRUE(pump_until(host, guest, now, [&] {
        for (int m = 0; m < 2; ++m) {
            const std::uint64_t tick = digests[m].size();
            if (tick >= 120) continue;
            const net::AgreedTick agreed = members[m]->advance(tick, net::test::party_pad(m, tick));
            if (!agreed.agreed) continue;
            EXPECT_EQ(agreed.present_mask, 0x3u);
            digests[m].push_back(net::hash_inputs({tick, agreed.pads, std::uint16_t(agreed.present_mask)}));
        }
        return digests[0].size() >= 120 && digests[1].size() >= 120;
    }));
    EXPECT_EQ(digests[0], digests[1]);

    // The synchronization's notices, in the glue's terms.
    const std::vector<net::PartyNotice> synced = guest.take_notifications();
    ASSERT_FALSE(synced.empty());
    EXPECT_EQ(synced.back().text, "Party synchronized - play resumed");
    EXPECT_EQ(synced.back().kind, 0);

    // The host leaves: the guest's party ends with a notice in the glue's terms.
    host.service().leave();
    ASSERT_TRUE(pump_until(host, guest, now, [&] { return !guest.active(); }));
    const std::vector<net::PartyNotice> notes = guest.take_notifications();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].kind, 6);
    EXPECT_EQ(notes[0].text, "The host ended the session");
    EXPECT_EQ(notes[0].value, -1);
    EXPECT_EQ(notes[1].text, "Left multiplayer lobby");
}

// The glue's side for a test: its clock is the steady clock.
class ClockHost final : public MultiplayerGlueHost {
public:
    std::uint32_t ticks_ms() override {
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
};

// Two glues as two runs hold them: each creates its service through the
// run's factory and starts its network thread, which alone pumps it; the
// run thread's accessors see the party and take the agreed pads.
TEST(ServiceParty, TwoGluesWithTheirNetworkThreadsLaunchAndAgreeOnEveryTick) {
    const std::uint16_t port = net::test::free_udp_port();
    PcSettings settings;
    settings.lan_discovery_address = "127.255.255.255";
    settings.lan_discovery_port = port;
    ServiceParty* created[2] = {nullptr, nullptr};
    int made = 0;
    auto factory = [&, inner = service_party_factory(settings)](const std::string& label) {
        std::unique_ptr<net::PartyService> s = inner(label);
        created[made++] = dynamic_cast<ServiceParty*>(s.get());
        return s;
    };
    ClockHost clocks[2];
    std::ostringstream out;
    MultiplayerGlue host_glue(clocks[0], factory, out), guest_glue(clocks[1], factory, out);
    host_glue.ensure();
    guest_glue.ensure();
    ASSERT_TRUE(created[0] && created[1]);
    net::MultiplayerService& host = created[0]->service();
    net::MultiplayerService& guest = created[1]->service();
    EXPECT_FALSE(host_glue.active());

    ASSERT_TRUE(host.host_lan()) << host.last_error();
    ASSERT_TRUE(guest.search_lan());
    ASSERT_TRUE(qel::test::eventually([&] { return !guest.snapshot().rooms.empty(); }));
    ASSERT_TRUE(guest.join(guest.snapshot().rooms[0].id));
    ASSERT_TRUE(qel::test::eventually([&] { return host.snapshot().members.size() == 2; }));
    Bytes host_machine(4000, 0x11);
    Bytes guest_machine;
    ASSERT_TRUE(host.launch());
    ASSERT_TRUE(qel::test::eventually([&] {
        host_glue.checkpoint_work([&] { return &host_machine; }, nullptr);
        guest_glue.checkpoint_work(nullptr, [&](const Bytes& raw) { guest_machine = raw; });
        return host_glue.active() && guest_glue.active();
    }));
    EXPECT_EQ(guest_machine, host_machine);
    EXPECT_TRUE(host_glue.active());
    EXPECT_TRUE(host_glue.launched());
    EXPECT_EQ(guest_glue.local_player(), 1);
    EXPECT_EQ(host_glue.party_player(), 0);

    std::vector<std::uint64_t> digests[2];
    MultiplayerGlue* glues[2] = {&host_glue, &guest_glue};
    ASSERT_TRUE(qel::test::eventually(
        [&] {
            for (int m = 0; m < 2; ++m) {
                for (;;) {
                    const std::uint64_t tick = digests[m].size();
                    if (tick >= 90) break;
                    std::uint32_t mask = 0;
                    const std::optional<Pads> pads = glues[m]->inputs(tick, net::test::party_pad(m, tick), &mask);
                    if (!pads) break;
                    digests[m].push_back(net::hash_inputs({tick, *pads, std::uint16_t(mask)}));
                }
            }
            return digests[0].size() >= 90 && digests[1].size() >= 90;
        }));
    EXPECT_EQ(digests[0], digests[1]);
    guest.leave();
    host.leave();
}

// A run that ends while in a room leaves it, so the others see the member
// go at once instead of after the liveness timeout.
TEST(ServiceParty, AServiceThatGoesLeavesItsRoomFirst) {
    LoopbackPair pair;
    ServiceParty& host = pair.host();
    ServiceParty& guest = pair.guest();
    ASSERT_TRUE(host.service().host_lan());
    ASSERT_TRUE(guest.service().search_lan());
    std::uint64_t now = 10000;
    ASSERT_TRUE(pump_until(host, guest, now, [&] { return !guest.service().snapshot().rooms.empty(); }));
    ASSERT_TRUE(guest.service().join(guest.service().snapshot().rooms[0].id));
    ASSERT_TRUE(pump_until(host, guest, now, [&] { return host.snapshot().members.size() == 2; }));
    pair.second.reset();
    // Well within the 8 s a silent member is given.
    for (int i = 0; i < 200 && host.snapshot().members.size() != 1; ++i) host.service().pump(++now);
    EXPECT_EQ(host.snapshot().members.size(), 1u);
}

TEST(ServiceParty, TheServiceHasNoOnlineCountsAndAgreesNoTickOutsideAParty) {
    const net::MultiplayerFactory factory = service_party_factory(PcSettings{});
    std::unique_ptr<net::PartyService> service = factory("QELNative-test");
    EXPECT_FALSE(service->presence().known);
    EXPECT_FALSE(service->active());
    EXPECT_FALSE(service->advance(0, {}).agreed);
    EXPECT_EQ(service->snapshot().status, "Choose LAN or Internet multiplayer");
}

}  // namespace
}  // namespace qel
