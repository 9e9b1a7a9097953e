// The lockstep input codec: cycle to tick, the input and tick packets with
// their refusals, and the inputs digest against known vectors.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "runtime/net/lockstep/input_codec.h"

namespace qel::net {
namespace {

// Pads that differ by seed and stay valid, since the mode is cut to 0..3. Seed 2 gives buttons
// 0x1F2, sticks -12343 and 32765, and mode 2. The negative stick checks that the sign survives,
// and the buttons need more than one byte.
PadState sample_pad(std::uint32_t seed) {
    PadState p;
    p.buttons = 0x1F0 + seed;
    p.stick_x = static_cast<std::int16_t>(-12345 + seed);
    p.stick_y = static_cast<std::int16_t>(32767 - seed);
    p.has_controller = 1;
    p.digital = 0x80 | seed;
    p.options = static_cast<std::uint8_t>(seed & 3);
    return p;
}

// A copy of `good` with one byte set, or its size changed (at == npos).
constexpr std::size_t kResize = static_cast<std::size_t>(-1);
// With kResize, `value` is a size difference, and going through long lets -1 shrink the copy.
// Otherwise `at` must lie inside the packet, as it is not checked.
Bytes edited(const Bytes& good, std::size_t at, int value) {
    Bytes b = good;
    if (at == kResize)
        b.resize(static_cast<std::size_t>(static_cast<long>(b.size()) + value));
    else
        b[at] = static_cast<std::uint8_t>(value);
    return b;
}

// One tick lasts 250,000,000 / 30 cycles, about 8,333,333.3, and the result is rounded down. So
// 8,333,333 * 30 = 249,999,990 is still tick 0, while 8,333,334 * 30 = 250,000,020 is tick 1.
TEST(TickForCycle, MapsGuestCyclesToThirtyTicksPerSecond) {
    struct Case {
        std::uint64_t cycle, tick;
    };
    // Multiplying this by 30 does not fit 64 bits, so a plain cycle * 30 / 250,000,000 would fail
    // the last case. The rest there adds 25 ticks to the whole seconds' share.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {0, 0},
        {8'333'333, 0},
        {8'333'334, 1},
        {250'000'000, 30},
        // floor(max * 30 / 250e6) without overflow: max / 250e6 = 73786976294, rest 209551615.
        {max, 73'786'976'294ull * 30 + (209'551'615ull * 30) / 250'000'000},
    };
    for (const Case& c : cases) EXPECT_EQ(tick_for_cycle(c.cycle), c.tick) << c.cycle;
}

TEST(InputPacket, RoundTripsAndHasTheDocumentedLayout) {
    // Eight different bytes in the tick make any change of byte order visible: the lowest, 0x08,
    // must come first, at byte 8.
    const PlayerInputFrame frame{0x0102030405060708ull, 3, sample_pad(2)};
    const Bytes b = encode_input(frame);
    // A 20-byte header and a 16-byte pad, which is why pad bytes are addressed below as 20 + n.
    ASSERT_EQ(b.size(), 36u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{'Q', 'E', 'L', 'I', 1, 0, 0, 0}));
    EXPECT_EQ(b[8], 0x08);
    EXPECT_EQ(b[15], 0x01);
    EXPECT_EQ(b[16], 3);
    EXPECT_EQ(b[20 + 12], 1);  // gamepad
    EXPECT_EQ(b[20 + 13], 2);  // mode
    const auto back = decode_input(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tick, frame.tick);
    EXPECT_EQ(back->player, 3u);
    EXPECT_TRUE(same_pad(back->pad, frame.pad));
    // A bad player from the caller throws, whereas the same value in received bytes is refused
    // with an empty result.
    EXPECT_THROW(encode_input({0, 4, {}}), std::invalid_argument);
}

TEST(InputPacket, RefusesEveryDeviation) {
    const Bytes good = encode_input({7, 1, sample_pad(1)});
    struct Case {
        const char* what;
        std::size_t at;  // byte to change, or npos for a size change
        int value;       // new byte, or the size change
    };
    const std::size_t npos = kResize;
    const Case cases[] = {
        {"35 bytes", npos, -1}, {"37 bytes", npos, +1},  {"magic", 0, 'X'},   {"version", 4, 2},
        {"version high byte", 7, 1}, {"player 4", 16, 4}, {"byte 17", 17, 1}, {"gamepad 2", 32, 2},
        {"mode 4", 33, 4},      {"pad byte 14", 34, 1},  {"pad byte 15", 35, 1},
    };
    // The unedited packet has to pass first, or the refusals below would prove nothing about the
    // one edit each makes.
    ASSERT_TRUE(decode_input(good));
    for (const Case& c : cases) EXPECT_FALSE(decode_input(edited(good, c.at, c.value))) << c.what;
}

TEST(TickPacket, RoundTripsAndRefusesDeviations) {
    InputPacket p;
    p.tick = 99;
    p.active = 0b1011;
    // Seeds 0 to 3 give the four pads different contents and use each valid mode once. Player 2 is
    // outside the mask 0b1011 but is filled too.
    for (std::uint32_t i = 0; i < 4; ++i) p.pads[i] = sample_pad(i);
    const Bytes good = encode_tick(p);
    // 16 bytes of header and four pads of 16.
    ASSERT_EQ(good.size(), 80u);
    EXPECT_EQ(Bytes(good.begin(), good.begin() + 8), (Bytes{'Q', 'E', 'L', 'T', 1, 0, 0b1011, 0}));
    const auto back = decode_tick(good);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tick, 99u);
    EXPECT_EQ(back->active, 0b1011);
    EXPECT_TRUE(same_pads(back->pads, p.pads)) << "inactive pads are carried as they are";

    struct Case {
        const char* what;
        std::size_t at;
        int value;
    };
    const std::size_t npos = kResize;
    // Pad offsets are 16 + 16 * player + byte, so player 3's gamepad flag is at 16 + 48 + 12 = 76.
    // The magic case turns the name into QELI, that of an input packet, which must not pass as a
    // tick.
    const Case cases[] = {
        {"81 bytes", npos, +1},     {"79 bytes", npos, -1},       {"magic", 3, 'I'},
        {"version 2", 4, 2},        {"version high", 5, 1},       {"active 16", 6, 16},
        {"active high", 7, 1},      {"pad 3 gamepad 2", 16 + 48 + 12, 2}, {"pad 0 mode 4", 16 + 13, 4},
        {"pad 2 byte 15", 16 + 32 + 15, 1},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode_tick(edited(good, c.at, c.value))) << c.what;
    p.active = 16;
    EXPECT_THROW(encode_tick(p), std::invalid_argument);
}

// Pins the digest to fixed values, so a change in how the fields are folded fails here even if it
// is consistent with itself. The vectors cover neutral input, one field set in each pad, and a
// nonzero tick with two fields of a single pad.
TEST(HashInputs, KnownVectors) {
    TickInputs zero;
    TickInputs gamepads;
    for (PadState& pad : gamepads.pads) pad.has_controller = 1;
    TickInputs moded;
    moded.tick = 1;
    moded.pads[0].has_controller = 1;
    moded.pads[0].options = 2;
    struct Case {
        const char* what;
        const TickInputs* inputs;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {"all zero", &zero, 0x35da762063936645ull},
        {"four gamepads", &gamepads, 0xa4a7be454449c105ull},
        {"tick 1, player 0 gamepad and mode 2", &moded, 0xbf9caa054eedaaccull},
    };
    for (const Case& c : cases) EXPECT_EQ(hash_inputs(*c.inputs), c.digest) << c.what;
    // The input buffer returns a zero mask from a complete take and a nonzero one from a partial
    // take, so equal pads must hash alike whichever way they were taken.
    TickInputs masked = zero;
    masked.active = 15;
    EXPECT_EQ(hash_inputs(masked), hash_inputs(zero)) << "the mask is not part of the digest";
}

}  // namespace
}  // namespace qel::net
