// Cabinet input words and analog stick records from pad states: pure
// functions (the board's port words over them are checked with live input).
#include "runtime/host/input/input_analog.h"
#include "runtime/host/input/tolvank_inputs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel {
namespace {

using namespace pad_bits;

// Checks the pure functions that turn pad states into what the cabinet reads: 49-way axis codes,
// port words, direction bits and analog stick records. map_pad_inputs combines buttons, d-pad and
// stick for four players, and the axis codes it yields have the same scale as calibrate_axis49,
// with 56 as centre. The last two tests concern the analog path: analog_movement makes the record,
// and rescale_stick applies the dead zone beforehand, so that a receiver using none gets the same
// result. No state is kept between calls, and every case stands alone.
TEST(CalibrateAxis49, CodesOfStickValues) {
    struct Case {
        std::int32_t v;
        bool invert;
        unsigned code;
    };
    // The two halves differ in length: 56 codes below the centre and 55 above, so 16384 gives 56 +
    // 27.5, rounded to 84. Inversion negates the stick value before scaling: -16384 inverted is 84
    // too, whereas mirroring its plain code 28 would give 83.
    const Case cases[] = {
        {0, false, 56},      {1, false, 56},       {-32768, false, 0},  {32767, false, 111},
        {-32768, true, 111}, {32767, true, 0},     {16384, false, 84},   // 27.5 rounds away from zero
        {-2048, false, 52},  // -3.5 rounds away from zero
        {-16384, true, 84},  {12000, false, 76},
    };
    for (const Case& c : cases) EXPECT_EQ(calibrate_axis49(c.v, c.invert), c.code) << c.v << " invert " << c.invert;
}

TEST(MapPadInputs, PadsAtRestGiveIdleWordsAndDefaults) {
    for (bool fortynine : {false, true}) {
        const CabinetInputs in = map_pad_inputs(Pads{}, fortynine);
        // The 49-way mode differs from the 8-way one by a single cleared bit, 0x2000.
        EXPECT_EQ(in.port0_word, fortynine ? 0x5fff : 0x7fff);
        EXPECT_EQ(in.port1_word, 0xffff);
        for (unsigned p = 0; p < 4; ++p) {
            EXPECT_EQ(in.way8[p], 0);
            EXPECT_EQ(in.axis_x[p], 56);
            EXPECT_EQ(in.axis_y[p], 56);
            EXPECT_FALSE(in.analog[p].active);
        }
        EXPECT_EQ(in.continue_countdown, 1);
        EXPECT_EQ(in.ingame_notifications, 1);
        EXPECT_EQ(in.free_play, 0);
        EXPECT_EQ(in.health_gold_cost, 0.0f);
    }
}

// Port one is active low: a pressed input clears its bit, so coin and start of the first player
// leave 0xfffa. The bits follow no regular step from player to player, hence the tables. The two
// checks use different modes because the mode must not affect this word.
TEST(MapPadInputs, CoinAndStartClearEachPlayersPortOneBit) {
    const std::uint16_t coin[] = {0x0001, 0x0002, 0x0080, 0x0100};
    const std::uint16_t start[] = {0x0004, 0x0020, 0x0200, 0x0400};
    for (unsigned p = 0; p < 4; ++p) {
        Pads pads{};
        pads[p].buttons = kCoin;
        EXPECT_EQ(map_pad_inputs(pads, false).port1_word, 0xffff & ~coin[p]) << p;
        pads[p].buttons = kStart | kCoin;
        EXPECT_EQ(map_pad_inputs(pads, true).port1_word, 0xffff & ~(coin[p] | start[p])) << p;
    }
}

// A pad lists its buttons, stick X, stick Y, whether a controller is present, and its digital
// bits, with one more field left 0. The expected values are way8 and the two axis codes.
struct PadCase {
    const char* what;
    PadState pad;
    bool fortynine;
    unsigned bits, x, y;
};

TEST(MapPadInputs, DirectionsAndSticksPerMode) {
    // The vertical code runs against the stick: SDL's Y grows downwards, yet down is code 0 and up
    // is 111. So "half stick up" turns -16384 into +16384, and 56 + 27.5 rounds to 84. Digital
    // directions replace the stick on their axis, which is why d-pad left beats a stick pushed
    // fully right.
    const PadCase cases[] = {
        // Keyboard-only: keys drive the 49-way codes at full deflection.
        {"keys left", {kLeft, 0, 0, 0, kLeft, 0}, true, kLeft, 0, 56},
        {"keys right and up", {kRight | kUp, 0, 0, 0, kRight | kUp, 0}, true, kRight | kUp, 111, 111},
        {"keys down", {kDown, 0, 0, 0, kDown, 0}, true, kDown, 56, 0},
        // Key bits without digital (a replay or bot may set only buttons).
        {"keyboard buttons only", {kLeft | kAttack, 0, 0, 0, 0, 0}, true, kLeft | kAttack, 0, 56},
        // A controller: its stick drives the codes; the stick's own direction
        // bits (in buttons, not digital) count only in 8-way mode.
        {"stick right 49-way", {kRight, 32767, 0, 1, 0, 0}, true, 0, 111, 56},
        {"stick right 8-way", {kRight, 32767, 0, 1, 0, 0}, false, kRight, 111, 56},
        {"stick down", {kDown, 0, 32767, 1, 0, 0}, true, 0, 56, 0},
        {"half stick up", {0, 0, -16384, 1, 0, 0}, true, 0, 56, 84},
        // D-pad left and right together centre X even with the stick pushed.
        {"dpad both ways", {kLeft | kRight | kAttack, 30000, 0, 1, kLeft | kRight | kAttack, 0}, true, kAttack, 56, 56},
        {"dpad both ways 8-way", {kLeft | kRight, 30000, 0, 1, kLeft | kRight, 0}, false, 0, 56, 56},
        {"dpad up and down", {kUp | kDown, 0, -30000, 1, kUp | kDown, 0}, true, 0, 56, 56},
        // A d-pad direction wins over the stick.
        {"dpad left over stick right", {kLeft | kRight, 32767, 0, 1, kLeft, 0}, true, kLeft, 0, 56},
        {"start and coin are not direction bits", {kStart | kCoin | kTurbo, 0, 0, 1, kStart | kCoin | kTurbo, 0}, true, kTurbo, 56, 56},
    };
    for (const PadCase& c : cases) {
        // Each case runs in every seat with the other three at rest, so a value written to the
        // wrong player shows up in the inner loop.
        for (unsigned p = 0; p < 4; ++p) {
            Pads pads{};
            pads[p] = c.pad;
            const CabinetInputs in = map_pad_inputs(pads, c.fortynine);
            EXPECT_EQ(in.way8[p], c.bits) << c.what << " p" << p;
            EXPECT_EQ(in.axis_x[p], c.x) << c.what << " p" << p;
            EXPECT_EQ(in.axis_y[p], c.y) << c.what << " p" << p;
            for (unsigned q = 0; q < 4; ++q) {
                if (q == p) continue;
                EXPECT_EQ(in.way8[q], 0) << c.what;
            }
        }
    }
}

// The angle is 0 for down, positive towards left and negative towards right, so down-right is
// -pi/4. An inactive record means the stick does not steer at all, while a centred stick still
// gives an active one with magnitude 0.
TEST(AnalogMovement, RecordOfThePadsStick) {
    const float pi = 3.14159265f;
    struct Case {
        const char* what;
        PadState pad;
        bool smooth;
        std::int32_t deadzone;
        bool active;
        float angle, magnitude;
    };
    // The dead zone works on the distance from the centre: (8000, -8000) is about 11314 away,
    // inside 12000. Beyond it the magnitude restarts at 0 and is limited to 1, as for the full
    // diagonal, whose length is about 46340. With the cap, 31000 gives 1000 / 2767, about 0.36.
    const Case cases[] = {
        {"smooth off", {0, 32767, 0, 1, 0, 0}, false, 12000, false, 0, 0},
        {"keyboard-only seat", {kRight, 32767, 0, 0, kRight, 0}, true, 12000, false, 0, 0},
        {"d-pad held", {kUp, 32767, 0, 1, kUp, 0}, true, 12000, false, 0, 0},
        {"at rest", {0, 0, 0, 1, 0, 0}, true, 12000, true, 0, 0},
        {"inside the dead zone", {0, 8000, -8000, 1, 0, 0}, true, 12000, true, 0, 0},
        {"full right", {kRight, 32767, 0, 1, 0, 0}, true, 12000, true, -pi / 2, 1},
        {"full left", {0, -32768, 0, 1, 0, 0}, true, 12000, true, pi / 2, 1},
        {"full down", {0, 0, 32767, 1, 0, 0}, true, 12000, true, 0, 1},
        {"beyond full diagonal", {0, 32767, 32767, 1, 0, 0}, true, 0, true, -pi / 4, 1},
        {"half without dead zone", {0, 0, 16384, 1, 0, 0}, true, 0, true, 0, 16384 / 32767.0f},
        {"negative dead zone is none", {0, 0, 16384, 1, 0, 0}, true, -5, true, 0, 16384 / 32767.0f},
        // The dead zone is capped at 30000.
        {"dead zone capped", {0, 0, 31000, 1, 0, 0}, true, 40000, true, 0, (31000 - 30000) / (32767.0f - 30000)},
    };
    for (const Case& c : cases) {
        const AnalogMovement m = analog_movement(c.pad, c.smooth, c.deadzone);
        EXPECT_EQ(m.active, c.active) << c.what;
        EXPECT_NEAR(m.angle, c.angle, 1e-4f) << c.what;
        EXPECT_NEAR(m.magnitude, c.magnitude, 1e-4f) << c.what;
    }
    const AnalogMovement up = analog_movement({0, 0, -32768, 1, 0, 0}, true, 0);
    // Straight up lies where the angle jumps between pi and -pi, so only its absolute value is
    // compared.
    EXPECT_NEAR(std::fabs(up.angle), pi, 1e-4f);
}

TEST(RescaleStick, RadialDeadZoneBeforeThePartySendsTheStick) {
    struct Case {
        std::int16_t x, y;
        std::int32_t deadzone;
        std::int16_t want_x, want_y;
    };
    const Case cases[] = {
        {8000, 8000, 12000, 0, 0},            // inside: centred
        {32767, 0, 12000, 32767, 0},          // full stays full
        {-32768, 0, 12000, -32768, 0},        // the bottom maps to -32768
        {0, 32767, 0, 0, 32767},              // no dead zone: unchanged
        {-16384, 0, 0, -16383, 0},            // -16384/32768 scaled by 32767, rounded
        {22383, 0, 12000, 16383, 0},          // (0.683 - 0.366) / 0.634 = 0.5
    };
    for (const Case& c : cases) {
        // Marked as a controller with no digital bits, since a keyboard-only seat or a held d-pad
        // would make the record inactive and the comparison below empty.
        PadState pad{0, c.x, c.y, 1, 0, 0};
        rescale_stick(pad, c.deadzone);
        // One unit of slack covers the rounding back to 16-bit stick values.
        EXPECT_NEAR(pad.stick_x, c.want_x, 1) << c.x << "," << c.y;
        EXPECT_NEAR(pad.stick_y, c.want_y, 1) << c.x << "," << c.y;
        // What a peer computes with no dead zone matches the sender's record.
        const AnalogMovement sent = analog_movement({0, c.x, c.y, 1, 0, 0}, true, c.deadzone);
        // The dead zone is already in the rescaled stick, so it must be 0 here; applying it again
        // would shrink the magnitude a second time.
        const AnalogMovement seen = analog_movement(pad, true, 0);
        // One stick unit is about 3e-5 of full travel, so this tolerance allows for rounding but
        // not for a dead zone applied differently.
        EXPECT_NEAR(seen.magnitude, sent.magnitude, 2e-4f) << c.x << "," << c.y;
    }
}

}  // namespace
}  // namespace qel
