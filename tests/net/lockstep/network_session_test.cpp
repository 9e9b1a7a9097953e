// The lockstep session on its own: delay, the start ticks, refusals of
// client input, fills, conflicting host ticks and overridden inputs.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/net/lockstep/network_session.h"
#include "tests/net/lockstep/pads.h"

namespace qel::net {
namespace {

using test::pad_with;

// Takes the queued packets out of the session, so a second call returns only what was sent since
// the first. A packet that does not decode fails the test and is left out of the result.
std::vector<PlayerInputFrame> sent_frames(NetworkSession& s) {
    std::vector<PlayerInputFrame> out;
    for (const auto& p : s.take_outbound_packets()) {
        EXPECT_TRUE(p.reliable);
        const auto f = decode_input(p.bytes);
        EXPECT_TRUE(f);
        if (f) out.push_back(*f);
    }
    return out;
}

// Arguments are role, own player, active mask and delay. Mask 16 is bit 4, beyond players 0 to 3;
// player 4 has no seat; and a client that is player 1 is not in mask 1, which holds only player 0.
TEST(NetworkSession, ConstructorRefusals) {
    EXPECT_THROW(NetworkSession(SessionRole::host, 0, 16, 0), std::invalid_argument);
    EXPECT_THROW(NetworkSession(SessionRole::host, 4, 1, 0), std::invalid_argument);
    EXPECT_THROW(NetworkSession(SessionRole::client, 1, 1, 0), std::invalid_argument);
    // EXPECT_THROW checks only the exception type. The same arguments as the first refusal are
    // used again here to compare the text.
    try {
        NetworkSession(SessionRole::host, 0, 16, 0);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "network active-player mask must fit four players");
    }
    // Mask 3 holds players 0 and 1, so construction succeeds. A delay of 99 is lowered to 8
    // instead of being refused.
    NetworkSession s(SessionRole::client, 1, 3, 99);
    EXPECT_EQ(s.input_delay(), 8u) << "clamped";
}

// Ticks 0 and 1 play neutral pads even though a pad was submitted for them. With delay 0, the pad
// submitted at tick 2 (0x12) plays at tick 2 itself. Mask 1 leaves the host alone, so no tick
// waits for anyone else.
TEST(NetworkSession, HostWithoutDelayPlaysItsPadFromTickTwo) {
    NetworkSession host(SessionRole::host, 0, 1, 0);
    std::string error;
    for (std::uint64_t t = 0; t < 5; ++t) {
        ASSERT_TRUE(host.submit_local(t, pad_with(static_cast<std::uint32_t>(0x10 + t)), error)) << error;
        const auto packet = host.make_authoritative_tick(t, error, false, nullptr);
        ASSERT_TRUE(packet) << t << ": " << error;
        const auto inputs = host.take(t);
        ASSERT_TRUE(inputs);
        if (t < 2) {
            EXPECT_TRUE(same_pad(inputs->pads[0], NetworkSession::neutral_pad())) << "nobody's pad plays at " << t;
        } else
            EXPECT_EQ(inputs->pads[0].buttons, 0x10 + t);
        EXPECT_EQ(inputs->active, 1);
    }
    // After the loop the next tick due is 5. Tick 4 is already made and tick 9 would skip 5 to 8,
    // and each case has its own error text.
    EXPECT_FALSE(host.make_authoritative_tick(4, error, false, nullptr));
    EXPECT_EQ(error, "authoritative tick was already produced");
    EXPECT_FALSE(host.make_authoritative_tick(9, error, false, nullptr));
    EXPECT_EQ(error, "authoritative ticks must be produced in order");
}

TEST(NetworkSession, ClientDelayCoversTheTicksThatOpen) {
    NetworkSession client(SessionRole::client, 1, 0b11, 2);
    std::string error;
    ASSERT_TRUE(client.submit_local(0, pad_with(5), error));
    auto frames = sent_frames(client);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].tick, 2u);
    EXPECT_EQ(frames[0].player, 1u);
    // Raising the delay from 2 to 4 moves the target of tick 1 to tick 5, while only tick 2 has
    // been sent. The new pad is therefore sent for 3, 4 and 5; otherwise ticks 3 and 4 would have
    // no input from this client.
    client.set_input_delay(4);
    ASSERT_TRUE(client.submit_local(1, pad_with(6), error));
    frames = sent_frames(client);
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].tick, 3 + i);
        EXPECT_EQ(frames[i].pad.buttons, 6u);
    }
    // With delay 1, tick 2 targets tick 3, which has already been sent. The call still succeeds
    // but queues no packet.
    client.set_input_delay(1);
    ASSERT_TRUE(client.submit_local(2, pad_with(7), error));
    EXPECT_TRUE(sent_frames(client).empty()) << "a shrinking delay resubmits nothing";
    // The largest 64-bit tick plus a delay of 1 would wrap to 0, so the submission is refused.
    EXPECT_FALSE(client.submit_local(~std::uint64_t(0), pad_with(7), error));
    EXPECT_EQ(error, "input tick overflows the delay window");
}

TEST(NetworkSession, HostRefusesClientInputInOrder) {
    NetworkSession host(SessionRole::host, 0, 0b0011, 0);
    std::string error;
    struct Case {
        const char* what;
        // The seat the packet arrives from, which may differ from the player written inside the
        // encoded frame.
        std::uint32_t player;
        Bytes bytes;
        bool ok;
        const char* text;
    };
    // The rows share one host and run in order. No tick is decided yet, so the window starts at 0:
    // 119 is accepted and 120 is not. The last three rows depend on each other: the first stores a
    // pad for tick 2, the same pad again is harmless, and a different one is refused with an empty
    // error text.
    const Case cases[] = {
        {"disconnected player", 2, encode_input({2, 2, pad_with(1)}), false, "input arrived for a disconnected player"},
        {"malformed", 1, Bytes(36, 0), false, "malformed network input packet"},
        {"another player's input", 1, encode_input({2, 0, pad_with(1)}), false,
         "network peer tried to submit another player's input"},
        {"119 ticks ahead", 1, encode_input({119, 1, pad_with(1)}), true, ""},
        {"120 ticks ahead", 1, encode_input({120, 1, pad_with(1)}), false, "network input is too far ahead of the host"},
        {"accepted", 1, encode_input({2, 1, pad_with(1)}), true, ""},
        {"identical repeat", 1, encode_input({2, 1, pad_with(1)}), true, ""},
        {"conflicting repeat", 1, encode_input({2, 1, pad_with(2)}), false, ""},
    };
    for (const Case& c : cases) {
        // Shows that every call rewrites the text, including a success, which clears it.
        error = "stale";
        EXPECT_EQ(host.receive_input(c.player, c.bytes, error), c.ok) << c.what;
        EXPECT_EQ(error, c.text) << c.what;
    }
    // Decide ticks 0..2, then a frame for tick 1 is late and ignored.
    for (std::uint64_t t = 0; t < 3; ++t) {
        // Only the host's pad is submitted here. Player 1's pad for tick 2 is the one accepted in
        // the table, so tick 2 can be made without a fill.
        ASSERT_TRUE(host.submit_local(t, pad_with(9), error));
        ASSERT_TRUE(host.make_authoritative_tick(t, error, false, nullptr)) << error;
    }
    EXPECT_TRUE(host.receive_input(1, encode_input({1, 1, pad_with(3)}), error));
    NetworkSession client(SessionRole::client, 1, 0b0011, 0);
    EXPECT_FALSE(client.receive_input(1, encode_input({2, 1, pad_with(1)}), error));
    EXPECT_EQ(error, "clients cannot accept authoritative player input");
}

TEST(NetworkSession, FillRepeatsLastPadsWithAController) {
    NetworkSession host(SessionRole::host, 0, 0b0111, 0);
    std::string error;
    // Tick 2 with known pads, so the fill of tick 3 has a source.
    for (std::uint64_t t = 0; t < 2; ++t) ASSERT_TRUE(host.make_authoritative_tick(t, error, false, nullptr));
    // Ticks 0 and 1 were made with no pads submitted. Tick 2 is the first that needs one from each
    // of the three active players.
    ASSERT_TRUE(host.submit_local(2, pad_with(0x11), error));
    PadState detached = pad_with(0x22);
    detached.has_controller = 0;
    ASSERT_TRUE(host.receive_input(1, encode_input({2, 1, detached}), error));
    ASSERT_TRUE(host.receive_input(2, encode_input({2, 2, pad_with(0x33)}), error));
    ASSERT_TRUE(host.make_authoritative_tick(2, error, false, nullptr));
    host.take(2);

    // Nobody has submitted for tick 3, the host included, so all three bits are missing. The
    // refusal does not use up the tick: the same tick is made below once filling is allowed.
    EXPECT_FALSE(host.make_authoritative_tick(3, error, false, nullptr));
    EXPECT_EQ(error, "waiting for player input");
    EXPECT_EQ(host.missing_players(3), 0b0111);
    EXPECT_TRUE(host.waiting_for_host_inputs(3));
    // Receives a mask of the filled players, not a count: 0b0111 means players 0, 1 and 2. The
    // starting 99 shows that it is written.
    std::uint16_t filled = 99;
    const auto packet = host.make_authoritative_tick(3, error, true, &filled);
    ASSERT_TRUE(packet);
    EXPECT_EQ(filled, 0b0111);
    EXPECT_EQ(packet->pads[0].buttons, 0x11u);
    EXPECT_EQ(packet->pads[1].buttons, 0x22u);
    EXPECT_EQ(packet->pads[1].has_controller, 1) << "a fill always has a controller";
    EXPECT_EQ(packet->pads[2].buttons, 0x33u);
    EXPECT_EQ(packet->pads[3].buttons, 0u);
}

TEST(NetworkSession, ClientHostTicksConflictsAndOverrides) {
    NetworkSession client(SessionRole::client, 1, 0b0011, 0);
    std::string error;
    ASSERT_TRUE(client.submit_local(1, pad_with(0x40), error));  // covers nothing: ticks 0 and 1 are nobody's
    ASSERT_TRUE(client.submit_local(2, pad_with(0x40), error));
    ASSERT_TRUE(client.submit_local(3, pad_with(0x41), error));
    // Tick 2 carries the 0x40 this client submitted, so it is no override. Tick 3 carries 0x7
    // where the client submitted 0x41, so it counts as one, and only when it is taken.
    InputPacket t2{2, 0b0011, {}};
    t2.pads[1] = pad_with(0x40);
    t2.pads[3] = pad_with(0x99);  // outside the mask: cleared on arrival
    InputPacket t3{3, 0b0111, {}};
    t3.pads[1] = pad_with(0x7);  // the host filled this machine's seat

    // Tick 3 arrives before tick 2 and is still kept.
    EXPECT_TRUE(client.receive_host_tick(encode_tick(t3), error));
    EXPECT_EQ(client.available_until(), 0u) << "tick 0 is missing";
    EXPECT_TRUE(client.receive_host_tick(encode_tick(t2), error));
    EXPECT_EQ(client.active(), 0b0111) << "the newest tick's mask rules, not a late older one";
    EXPECT_TRUE(client.receive_host_tick(encode_tick(t2), error)) << "identical repeat";
    InputPacket other = t2;
    other.pads[0].buttons = 1;
    EXPECT_FALSE(client.receive_host_tick(encode_tick(other), error));
    EXPECT_EQ(error, "conflicting authoritative tick received");
    EXPECT_FALSE(client.receive_host_tick(Bytes(80, 0), error));
    EXPECT_EQ(error, "malformed authoritative tick packet");

    // Tick 1 never arrived, so there is nothing to take, yet that does not block taking tick 2.
    EXPECT_FALSE(client.take(1));
    const auto i2 = client.take(2);
    ASSERT_TRUE(i2);
    EXPECT_EQ(i2->pads[3].buttons, 0u);
    EXPECT_EQ(client.overridden_inputs(), 0u);
    const auto i3 = client.take(3);
    ASSERT_TRUE(i3);
    EXPECT_EQ(client.overridden_inputs(), 1u) << "the host replaced this machine's pad at tick 3";
    EXPECT_TRUE(client.receive_host_tick(encode_tick(t2), error)) << "an already played tick is ignored";
    EXPECT_EQ(client.queued_authoritative_ticks(), 0u);
}

// Ticks 0 to 239 fill the queue, and available_until gives the first tick not yet available, 240.
// The refused tick 240 is accepted once taking tick 0 makes room.
TEST(NetworkSession, ClientQueueRefusesBeyond240) {
    NetworkSession client(SessionRole::client, 1, 0b0011, 0);
    std::string error;
    for (std::uint64_t t = 0; t < 240; ++t) ASSERT_TRUE(client.receive_host_tick(encode_tick({t, 3, {}}), error));
    EXPECT_EQ(client.available_until(), 240u);
    EXPECT_FALSE(client.receive_host_tick(encode_tick({240, 3, {}}), error));
    EXPECT_EQ(error, "authoritative tick queue is full");
    ASSERT_TRUE(client.take(0));
    EXPECT_TRUE(client.receive_host_tick(encode_tick({240, 3, {}}), error));
}

// The host cannot drop itself, player 4 does not exist, and mask 0b0110 lacks the host's own bit.
// These refusals leave the mask as it was, so removing player 2 turns 0b0111 into 0b0011, in the
// session and in its buffer.
TEST(NetworkSession, DisconnectingPlayers) {
    NetworkSession host(SessionRole::host, 0, 0b0111, 0);
    EXPECT_THROW(host.disconnect_player(0), std::invalid_argument);
    EXPECT_THROW(host.disconnect_player(4), std::invalid_argument);
    EXPECT_THROW(host.set_active_players(0b0110), std::invalid_argument);
    host.disconnect_player(2);
    EXPECT_EQ(host.active(), 0b0011);
    EXPECT_EQ(host.buffer().active(), 0b0011);
}

}  // namespace
}  // namespace qel::net
