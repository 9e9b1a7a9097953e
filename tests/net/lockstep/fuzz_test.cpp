// Damaged lockstep packets from the network: seeded mutations of valid input,
// tick and batch packets are decoded or refused, never read past their end
// (the cases are exact-size copies, so a sanitizer build sees any overread),
// and every accepted packet encodes back to the same bytes.
#include <gtest/gtest.h>

#include "runtime/net/lockstep/multiplayer_runtime.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel::net {
namespace {

namespace fz = test::fuzz;

// Nonzero in each field it sets, so a codec that drops or swaps one shows in the round trip, yet
// within the codec's ranges: a gamepad flag above 1 or a mode above 3 would be refused before any
// mutation was made.
PadState busy_pad() {
    PadState p;
    p.buttons = 0x1A5;
    p.stick_x = -300;
    p.stick_y = 1200;
    p.has_controller = 1;
    p.digital = 0x21;
    p.options = 3;
    return p;
}

// Mutates one valid packet and asks for the same bytes back whenever the decoder accepts one. A
// decoder that let a nonzero reserved byte through would fail here, because the frame has no place
// to keep it.
TEST(LockstepFuzz, InputPackets) {
    fz::Plan plan;
    plan.seed = 3601;
    fz::run("input packet", fz::binary_mutations(encode_input({77, 2, busy_pad()}), plan), [](const fz::Bytes& b) {
        const auto frame = decode_input(b);
        if (frame) {
            EXPECT_EQ(encode_input(*frame), b);
        }
        return fz::accepted_if(frame.has_value());
    });
}

TEST(LockstepFuzz, TickPackets) {
    // Player 1 is left out of the mask but still gets a busy pad below, so the round trip also
    // covers the pad of an inactive player.
    InputPacket p{123456, 0b1101, {}};
    for (PadState& pad : p.pads) pad = busy_pad();
    fz::Plan plan;
    plan.seed = 3602;
    fz::run("tick packet", fz::binary_mutations(encode_tick(p), plan), [](const fz::Bytes& b) {
        const auto packet = decode_tick(b);
        if (packet) {
            EXPECT_EQ(encode_tick(*packet), b);
        }
        return fz::accepted_if(packet.has_value());
    });
}

TEST(LockstepFuzz, BatchesAtTheHostAndTheClient) {
    std::deque<Bytes> inputs;
    for (std::uint64_t t = 2; t < 6; ++t) inputs.push_back(encode_input({t, 1, busy_pad()}));
    std::deque<Bytes> ticks;
    for (std::uint64_t t = 0; t < 4; ++t) ticks.push_back(encode_tick({t, 3, {}}));
    fz::Plan plan;
    plan.seed = 3603;
    // Offsets and widths that follow the batch layout: the entry count at byte 5, the first
    // entry's length at 6, and the second's at 6 + 38, past a two-byte length and a 36-byte input
    // packet. Tick packets have 80 bytes, hence 6 + 82 further down.
    plan.fields = {{5, 1}, {6, 2}, {6 + 38, 2}};
    const std::vector<MultiplayerPeer> roster = {{"h", 0, true}, {"c", 1}};
    fz::run("batch at the host", fz::binary_mutations(encode_batch(inputs), plan), [&](const fz::Bytes& b) {
        // A new runtime for each case, so frames and counts left by one mutation cannot change the
        // verdict on the next.
        MultiplayerRuntime host;
        host.begin_host(roster, 0, 0);
        const bool ok = host.receive("c", b);
        EXPECT_EQ(host.refused_packets(), ok ? 0u : 1u) << "a refusal is counted once";
        return fz::accepted_if(ok);
    });
    plan.fields = {{5, 1}, {6, 2}, {6 + 82, 2}};
    fz::run("batch at a client", fz::binary_mutations(encode_batch(ticks), plan), [&](const fz::Bytes& b) {
        MultiplayerRuntime client;
        client.begin_client(roster, 1, 0);
        const std::size_t before = client.session()->queued_authoritative_ticks();
        const bool ok = client.receive("h", b);
        // Only a refused packet that is no batch must leave the queue as it was. A refused batch
        // is exempt, which leaves room for good entries queued ahead of the bad one.
        if (!ok && !is_batch(b)) {
            EXPECT_EQ(client.session()->queued_authoritative_ticks(), before);
        }
        return fz::accepted_if(ok);
    });
}

}  // namespace
}  // namespace qel::net
