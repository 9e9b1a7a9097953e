// A party's timeline over runtimes joined by an in-test wire, on a clock the
// test steps: every machine plays the same decided pads, a late member is
// filled only after 50 ms of stall and within its budget, and a member that
// catches up with a conflicting repeat keeps the host's decision.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "runtime/net/lockstep/fill_policy.h"

namespace qel::net {
namespace {

PadState pad_for(std::uint32_t player, std::uint64_t tick) {
    PadState p;
    p.buttons = static_cast<std::uint32_t>((tick * 7 + player) & pad_bits::kAll);
    p.stick_x = static_cast<std::int16_t>(tick * 13 - player);
    p.has_controller = 1;
    p.options = static_cast<std::uint8_t>(player & 3);
    return p;
}

// Up to four machines; packets go at once unless the sender is held back.
struct Party {
    explicit Party(std::uint32_t members, std::uint64_t delay) {
        std::vector<MultiplayerPeer> roster;
        for (std::uint32_t p = 0; p < members; ++p) roster.push_back({"m" + std::to_string(p), p, p == 0});
        runtimes.resize(members);
        policies.resize(members);
        for (std::uint32_t p = 0; p < members; ++p) {
            std::string error;
            EXPECT_TRUE(runtimes[p].begin(p == 0 ? SessionRole::host : SessionRole::client, roster, p, delay, &error))
                << error;
        }
    }

    void deliver(std::uint32_t from) {
        for (MultiplayerPacket& packet : runtimes[from].take_outbound()) {
            if (held.count(from)) {
                parked[from].push_back(packet);
                continue;
            }
            send(from, packet);
        }
    }

    void send(std::uint32_t from, const MultiplayerPacket& packet) {
        for (std::uint32_t to = 0; to < runtimes.size(); ++to) {
            if (to == from) continue;
            const bool addressed = packet.broadcast || packet.peer == "m" + std::to_string(to);
            if (!addressed) continue;
            runtimes[to].receive("m" + std::to_string(from), packet.bytes);
        }
    }

    void release(std::uint32_t member) {
        held.erase(member);
        for (const MultiplayerPacket& p : parked[member]) send(member, p);
        parked[member].clear();
    }

    // One pass of every machine for its current tick; true when all moved.
    bool step(std::uint64_t now) {
        bool all = true;
        for (std::uint32_t m = 0; m < runtimes.size(); ++m) {
            const std::uint64_t tick = runtimes[m].next_tick();
            const auto inputs = advance_with_fills(runtimes[m], policies[m], tick, pad_for(m, tick), now);
            deliver(m);
            if (inputs) {
                played[m].push_back(hash_inputs(*inputs));
                last[m] = *inputs;
            } else {
                all = false;
            }
        }
        return all;
    }

    std::vector<MultiplayerRuntime> runtimes;
    std::vector<FillPolicy> policies;
    std::set<std::uint32_t> held;
    std::map<std::uint32_t, std::vector<MultiplayerPacket>> parked;
    std::map<std::uint32_t, std::vector<std::uint64_t>> played;
    std::map<std::uint32_t, TickInputs> last;
};

TEST(PartyTimeline, EveryMemberPlaysTheSameInputsWithDelay) {
    Party party(3, 2);
    std::uint64_t now = 1000;
    int passes = 0;
    while (party.played[2].size() < 60 && passes < 1000) {
        party.step(now);
        now += 33;
        ++passes;
    }
    ASSERT_EQ(party.played[2].size(), 60u);
    for (std::uint32_t m = 0; m < 3; ++m) {
        ASSERT_GE(party.played[m].size(), 60u);
        for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(party.played[m][i], party.played[0][i]) << m << " " << i;
    }
    // A pad read at tick t plays at t + 2.
    EXPECT_TRUE(same_pad(party.last[1].pads[1], pad_for(1, party.last[1].tick - 2)));
    EXPECT_EQ(party.last[0].active, 0b0111);
}

TEST(PartyTimeline, ALateMemberIsFilledOnlyAfterFiftyMilliseconds) {
    Party party(2, 1);
    std::uint64_t now = 5000;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(party.step(now += 33) || i < 3);
    party.held.insert(1);
    // Frames already sent cover a tick or two; then the host stalls.
    for (int i = 0; i < 10 && party.policies[0].stall_since == 0; ++i) party.step(now);
    ASSERT_GT(party.policies[0].stall_since, 0u);
    const std::uint64_t tick = party.runtimes[0].next_tick() - 1;
    const std::uint64_t stalled_at = now;
    for (std::uint64_t t = stalled_at; t < party.policies[0].stall_since + 49; t += 7) {
        party.step(t);
        EXPECT_EQ(party.runtimes[0].next_tick(), tick + 1) << "no fill before 50 ms (at " << t - stalled_at << ")";
    }
    party.step(party.policies[0].stall_since + 50);
    EXPECT_EQ(party.runtimes[0].next_tick(), tick + 2) << "filled at 50 ms";
    EXPECT_EQ(party.runtimes[0].filled(), 0b10);
    EXPECT_GT(party.policies[0].last_fill, 0u);
}

TEST(PartyTimeline, FillBudgetIsThirtyPerMemberInFiveSeconds) {
    Party party(2, 0);
    party.held.insert(1);
    std::uint64_t now = 100;
    party.step(now);
    int filled = 0;
    for (int i = 0; i < 100; ++i) {
        now += 20;
        const std::uint64_t before = party.runtimes[0].next_tick();
        party.step(now);
        if (party.runtimes[0].next_tick() > before && party.runtimes[0].filled()) ++filled;
    }
    EXPECT_EQ(filled, 30) << "the 31st fill within five seconds is refused";
    EXPECT_EQ(party.runtimes[0].waiting_on(), std::vector<std::string>{"m1"});
    // Once the first fills are older than five seconds the host may fill again.
    now += 5000;
    const std::uint64_t before = party.runtimes[0].next_tick();
    party.step(now);
    EXPECT_GT(party.runtimes[0].next_tick(), before);
}

TEST(PartyTimeline, ALateMembersConflictingFramesKeepTheHostsDecision) {
    Party party(2, 2);
    std::uint64_t now = 100;
    for (int i = 0; i < 6; ++i) party.step(now += 33);
    party.held.insert(1);
    // Fill several ticks of member 1 while its frames are held back.
    for (int i = 0; i < 6; ++i) party.step(now += 60);
    const std::uint64_t host_tick = party.runtimes[0].next_tick();
    party.release(1);  // its late frames arrive: earlier ticks are ignored
    EXPECT_EQ(party.runtimes[0].next_tick(), host_tick);
    for (int i = 0; i < 30; ++i) party.step(now += 33);
    const auto& h = party.played[0];
    const auto& c = party.played[1];
    ASSERT_GE(h.size(), c.size());
    for (std::size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i], h[i]) << "tick " << i;
    EXPECT_GT(party.runtimes[1].session()->overridden_inputs(), 0u) << "the member sees its pads replaced";
}

}  // namespace
}  // namespace qel::net
