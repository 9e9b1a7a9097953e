// The multiplayer runtime: roster checks, the timeline step, routing by
// peer, the redundant batch and its refusals.
#include <gtest/gtest.h>

#include "runtime/net/lockstep/multiplayer_runtime.h"
#include "tests/net/lockstep/pads.h"

namespace qel::net {
namespace {

using test::pad_with;

// Each roster is refused with its own text and leaves the runtime inactive with no peers. Seats
// count from 0 while the texts call seat 0 player one.
TEST(MultiplayerRuntime, BeginRefusesBadRosters) {
    struct Case {
        const char* what;
        SessionRole role;
        std::vector<MultiplayerPeer> peers;
        std::uint32_t local;
        const char* text;
    };
    // The five-peer roster also repeats seat 3 but must report the count, so the size is checked
    // before the seats.
    const Case cases[] = {
        {"five peers", SessionRole::host, {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}, {"e", 3}}, 0,
         "multiplayer roster must contain 1..4 players"},
        {"no peers", SessionRole::host, {}, 0, "multiplayer roster must contain 1..4 players"},
        {"empty id", SessionRole::host, {{"a", 0}, {"", 1}}, 0, "multiplayer roster has an invalid or duplicate player"},
        {"player 1 twice", SessionRole::host, {{"a", 0}, {"b", 1}, {"c", 1}}, 0,
         "multiplayer roster has an invalid or duplicate player"},
        {"player 4", SessionRole::host, {{"a", 0}, {"b", 4}}, 0,
         "multiplayer roster has an invalid or duplicate player"},
        {"no local player", SessionRole::host, {{"a", 0}, {"b", 1}}, 2,
         "multiplayer roster does not contain the local player"},
        {"client without a host", SessionRole::client, {{"b", 1}, {"c", 2}}, 1,
         "multiplayer client roster does not contain player one (the host)"},
        {"host on seat 1 unflagged", SessionRole::host, {{"a", 0}, {"b", 1}}, 1, "multiplayer host must own player one"},
    };
    for (const Case& c : cases) {
        MultiplayerRuntime rt;
        std::string error;
        EXPECT_FALSE(rt.begin(c.role, c.peers, c.local, 0, &error)) << c.what;
        EXPECT_EQ(error, c.text) << c.what;
        EXPECT_FALSE(rt.snapshot().active) << c.what;
        EXPECT_EQ(rt.peer_for_player(0), "") << c.what << ": the peers are emptied";
    }
    MultiplayerRuntime rt;
    // The same seats as the last case above, now with the host flag on seat 1: the flag lets a
    // player other than 0 be the host.
    EXPECT_TRUE(rt.begin_host({{"a", 0}, {"b", 1, true}}, 1, 0));
    EXPECT_TRUE(rt.host());
    const auto s = rt.snapshot();
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.local_player, 1u);
    EXPECT_EQ(s.active_players, 0b11);
}

// With no flag in the roster, the client takes the holder of player 0 as its host; a flagged peer
// comes first. The client waits on that peer and accepts ticks from it alone.
TEST(MultiplayerRuntime, ClientFindsItsHost) {
    MultiplayerRuntime rt;
    ASSERT_TRUE(rt.begin_client({{"h", 0}, {"me", 1}}, 1, 0));
    EXPECT_EQ(rt.waiting_on(), std::vector<std::string>{"h"}) << "the holder of player 0";
    // Begins again on the same runtime, and the new roster replaces the old host. Here z holds
    // seat 0 but is not the host, so its tick is refused below.
    ASSERT_TRUE(rt.begin_client({{"z", 0}, {"me", 1}, {"flagged", 2, true}}, 1, 0));
    EXPECT_EQ(rt.waiting_on(), std::vector<std::string>{"flagged"});
    // Only the host's packets are taken.
    EXPECT_FALSE(rt.receive("z", encode_tick({0, 7, {}})));
    EXPECT_EQ(rt.error(), "authoritative packet did not come from the host");
    EXPECT_TRUE(rt.receive("flagged", encode_tick({0, 7, {}})));
}

TEST(MultiplayerRuntime, TimelineOrderWaitAndFill) {
    MultiplayerRuntime host;
    ASSERT_TRUE(host.begin_host({{"h", 0}, {"p1", 1}, {"p2", 2}}, 0, 0));
    // Remote input starts at tick 2. Ticks 0 and 1 advance in the loop although neither remote
    // player sent anything for them; tick 2 needs these two packets.
    ASSERT_TRUE(host.receive("p1", encode_input({2, 1, pad_with(1)}))) << host.error();
    ASSERT_TRUE(host.receive("p2", encode_input({2, 2, pad_with(2)}))) << host.error();
    for (std::uint64_t t = 0; t < 3; ++t) {
        ASSERT_TRUE(host.advance(t, pad_with(3), false)) << t << ": " << host.error();
    }
    // The next tick is 3. A jump ahead to 5 is an error with a text, while a repeat of the
    // finished tick 2 gives no result and an empty text, so a caller can tell the two apart.
    EXPECT_FALSE(host.advance(5, pad_with(3), false));
    EXPECT_EQ(host.error(), "network timeline requested out of order");
    EXPECT_FALSE(host.advance(2, pad_with(3), false));
    EXPECT_EQ(host.error(), "") << "a late repeat";

    // Tick 3: player 2 sent, player 1 is late.
    ASSERT_TRUE(host.receive("p2", encode_input({3, 2, pad_with(2)})));
    // Without the fill flag a missing player stops the tick, and waiting_on names who is missing.
    // The tick is not used up and can be asked for again.
    EXPECT_FALSE(host.advance(3, pad_with(3), false));
    EXPECT_EQ(host.error(), "waiting for player input");
    EXPECT_EQ(host.waiting_on(), std::vector<std::string>{"p1"});
    // With the flag set, player 1's gap is closed with buttons 1, the same as in its tick 2
    // packet, and filled() marks it as bit 1. The odd local pad 0xBAD must not show up in this
    // tick.
    const auto filled = host.advance(3, pad_with(0xBAD), true);
    ASSERT_TRUE(filled);
    EXPECT_EQ(host.filled(), 0b0010);
    EXPECT_EQ(filled->pads[0].buttons, 3u) << "the second call does not submit the local pad again";
    EXPECT_EQ(filled->pads[1].buttons, 1u);
    EXPECT_EQ(host.next_tick(), 4u);

    // The sender's id is looked up in the roster, so naming a valid player inside the packet does
    // not help.
    EXPECT_FALSE(host.receive("stranger", encode_input({4, 1, pad_with(1)})));
    EXPECT_EQ(host.error(), "network packet came from an unknown player");
    EXPECT_FALSE(host.disconnect("h"));
    EXPECT_EQ(host.error(), "cannot disconnect the local player");
    EXPECT_FALSE(host.disconnect("nobody"));
    EXPECT_EQ(host.error(), "cannot disconnect an unknown player");
    EXPECT_TRUE(host.disconnect("p1"));
    // Bit 1 is cleared and players 0 and 2 keep their seats; nobody is renumbered.
    EXPECT_EQ(host.active_players(), 0b0101);
    // Never begun, so disconnect reports the inactive session rather than an unknown player, and
    // advance returns nothing.
    MultiplayerRuntime idle;
    EXPECT_FALSE(idle.disconnect("p1"));
    EXPECT_EQ(idle.error(), "multiplayer session is inactive");
    EXPECT_FALSE(idle.advance(0, {}, false));
}

// Each recorded pad goes out twice: alone and reliable, and in an unreliable batch with the
// packets before it, so a later batch can make up for a lost one.
TEST(MultiplayerRuntime, OutboundCarriesARedundantBatchOfTheLastEight) {
    MultiplayerRuntime client;
    ASSERT_TRUE(client.begin_client({{"h", 0}, {"me", 1}}, 1, 0));
    std::vector<Bytes> singles;
    for (std::uint64_t t = 2; t < 11; ++t) {  // nine session packets
        ASSERT_TRUE(client.record_local(t, pad_with(static_cast<std::uint32_t>(t))));
        const auto out = client.take_outbound();
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].peer, "h");
        EXPECT_TRUE(out[0].reliable);
        EXPECT_FALSE(out[0].broadcast);
        EXPECT_FALSE(out[1].reliable);
        singles.push_back(out[0].bytes);
        if (t == 10) {
            const Bytes& batch = out[1].bytes;
            ASSERT_GE(batch.size(), 6u);
            EXPECT_EQ(Bytes(batch.begin(), batch.begin() + 5), (Bytes{'Q', 'E', 'L', 'B', 1}));
            EXPECT_EQ(batch[5], 8);
            // Nine packets were sent, for ticks 2 to 10, and the batch holds at most eight. The
            // one for tick 2 has dropped out, leaving 3 to 10 with the oldest first.
            std::deque<Bytes> last8(singles.begin() + 1, singles.end());
            EXPECT_EQ(batch, encode_batch(last8));
        }
    }
    // Taking the packets empties the queue, so none is handed out twice.
    EXPECT_TRUE(client.take_outbound().empty());

    MultiplayerRuntime host;
    ASSERT_TRUE(host.begin_host({{"h", 0}, {"me", 1}}, 0, 0));
    // The batch delivers every frame it holds; one packet's repeat is harmless.
    std::deque<Bytes> batch(singles.begin(), singles.begin() + 3);
    EXPECT_TRUE(host.receive("me", encode_batch(batch))) << host.error();
    EXPECT_TRUE(host.receive("me", singles[0]));
    // Tick 3 reached the host only inside the batch. Bit 1 is the client's pad; bit 0 is clear
    // because the host has not given its own yet.
    EXPECT_EQ(host.session()->buffer().present(3), 0b10);
    ASSERT_TRUE(host.advance(0, pad_with(1), false));
    const auto out = host.take_outbound();
    ASSERT_EQ(out.size(), 2u);
    // The host's packets go to the whole room and so name no peer, while the client's above are
    // addressed to h.
    EXPECT_TRUE(out[0].broadcast);
    EXPECT_EQ(out[0].peer, "");
}

TEST(MultiplayerRuntime, MalformedBatchesAreRefused) {
    const Bytes frame = encode_input({2, 1, pad_with(1)});
    // Holds one frame twice, which is valid since an identical repeat is accepted; the last check
    // of this test relies on it.
    Bytes good = encode_batch({frame, frame});
    Bytes three = good;
    three[5] = 3;  // says three, holds two
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes past = good;
    // The batch has 6 + 2 * (2 + 36) = 82 bytes, so 74 follow the first length field, too few for
    // this length.
    past[6] = 200;  // the first entry's length runs past the end
    // Announces one entry but ends after the first of the two length bytes.
    Bytes cut_length = {'Q', 'E', 'L', 'B', 1, 1, 5};
    // The outer batch is well formed; its only entry is the fault, as a batch may not hold
    // another.
    Bytes nested = encode_batch({encode_batch({frame})});
    struct Case {
        const char* what;
        Bytes bytes;
        const char* text;  // nullptr: refused without a new text
    };
    const Case cases[] = {
        {"count says three", three, "malformed redundant input batch"},
        {"trailing byte", trailing, "malformed redundant input batch"},
        {"length past the end", past, "malformed redundant input batch"},
        {"length field cut", cut_length, "malformed redundant input batch"},
        {"batch in a batch", nested, nullptr},
    };
    for (const Case& c : cases) {
        MultiplayerRuntime host;
        ASSERT_TRUE(host.begin_host({{"h", 0}, {"me", 1}}, 0, 0));
        // Leaves a known text behind, so that a refusal that sets its own can be told from the
        // nested batch, which leaves the text alone.
        host.fail("before");
        EXPECT_FALSE(host.receive("me", c.bytes)) << c.what;
        EXPECT_EQ(host.error(), c.text ? c.text : "before") << c.what;
    }
    // A new host, since those above carry a failure. The unedited batch must pass, which ties the
    // refusals to the edits.
    MultiplayerRuntime host;
    ASSERT_TRUE(host.begin_host({{"h", 0}, {"me", 1}}, 0, 0));
    EXPECT_TRUE(host.receive("me", good));
}

}  // namespace
}  // namespace qel::net
