// A party of three over the in-process network with a deterministic lossy
// relay (every datagram whose running number hits the pattern is lost, in
// both directions): reliable datagrams are resent until acknowledged, the
// receivers deliver each one once, every machine plays the same ticks, and
// a member cut off entirely is given up on at the transport's times.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/net/lan/lan_party.h"
#include "tests/net/lan/memory_network.h"

namespace qel::net {
namespace {

using test::MemoryNetwork;

TEST(LanLossyRelay, ResendsDeduplicatesAndKeepsTheLockstep) {
    MemoryNetwork net;
    std::size_t counter = 0;
    // Loses one datagram in seven, starting once the room has formed.
    bool lossy = false;
    net.drop = [&](const MemoryNetwork::Sent&) { return lossy && (++counter % 7 == 3); };
    std::vector<std::unique_ptr<test::PartyMachine>> party;
    for (std::uint32_t i = 1; i <= 3; ++i) {
        party.push_back(std::make_unique<test::PartyMachine>(test::memory_config(net, i, 100 * i)));
        std::string error;
        ASSERT_TRUE(party.back()->lan.open("P" + std::to_string(i), "b", error));
    }
    ASSERT_TRUE(party[0]->lan.host());
    ASSERT_TRUE(party[1]->lan.join("10.0.0.1"));
    ASSERT_TRUE(party[2]->lan.join("10.0.0.1"));
    auto passes = [&](int n) {
        for (int i = 0; i < n; ++i) {
            net.now += 5;
            for (auto& m : party) m->pass(net.now, test::party_pad(m->lan.local_player(), m->runtime.next_tick()));
        }
    };
    passes(20);
    ASSERT_EQ(party[0]->lan.members().size(), 3u);
    for (auto& m : party) ASSERT_TRUE(m->begin(2)) << m->last_error;
    lossy = true;
    passes(3000);  // 15 s of the test's clock
    for (auto& m : party) ASSERT_GE(m->played.size(), 300u);
    for (std::size_t i = 0; i < 300; ++i)
        for (auto& m : party) ASSERT_EQ(m->played[i], party[0]->played[i]) << "tick " << i;

    // Reliable user datagrams that were lost went again with the same
    // number, and none was acknowledged for ever (nothing stays pending).
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> copies;
    for (const auto& s : net.log)
        if (s.kind() == LanDatagramKind::user && decode_lan_datagram(s.bytes)->reliable) ++copies[{s.from.ip, s.sequence()}];
    int resent = 0;
    for (const auto& [key, n] : copies) resent += n > 1;
    EXPECT_GT(resent, 0) << "the lost ones were resent";
    EXPECT_LT(resent, static_cast<int>(copies.size())) << "most arrived the first time";
    for (auto& m : party) EXPECT_LT(m->lan.pending_reliable(), 40u);
}

TEST(LanLossyRelay, AMemberCutOffIsGivenUpOn) {
    MemoryNetwork net;
    std::set<std::uint32_t> cut;
    net.drop = [&](const MemoryNetwork::Sent& s) { return cut.count(s.to.ip) || cut.count(s.from.ip); };
    test::PartyMachine host(test::memory_config(net, 1));
    test::PartyMachine member(test::memory_config(net, 2));
    std::string error;
    ASSERT_TRUE(host.lan.open("H", "b", error));
    ASSERT_TRUE(member.lan.open("M", "b", error));
    ASSERT_TRUE(host.lan.host());
    ASSERT_TRUE(member.lan.join("10.0.0.1"));
    test::run_until(net, {&host.lan, &member.lan}, net.now + 50);
    ASSERT_EQ(host.lan.members().size(), 2u);
    cut.insert(test::lan_ip(2));
    const std::uint64_t t0 = net.now;
    ASSERT_TRUE(host.lan.send(host.lan.room_id() + "#1", {1}, true));
    EXPECT_EQ(host.lan.pending_reliable(), 1u);
    std::uint64_t gone_at = 0, pending_gone_at = 0;
    while (net.now < t0 + 20000 && (!gone_at || !pending_gone_at)) {
        test::run_until(net, {&host.lan, &member.lan}, net.now + 10);
        if (!gone_at && host.lan.members().size() == 1) gone_at = net.now - t0;
        if (!pending_gone_at && host.lan.pending_reliable() == 0) pending_gone_at = net.now - t0;
    }
    EXPECT_GT(gone_at, 8000u) << "silent for more than 8 s";
    EXPECT_LE(gone_at, 9100u);
    EXPECT_EQ(pending_gone_at, gone_at) << "dropping the member purges what was pending for it";
    EXPECT_EQ(member.lan.status(), "Joined LAN room") << "the member has not timed out yet";
    test::run_until(net, {&host.lan, &member.lan}, t0 + 16100);
    EXPECT_EQ(member.lan.status(), "LAN host timed out");
}

}  // namespace
}  // namespace qel::net
