// Player input record to I/O ASIC port words and 8-way serial words.
#include "runtime/board/ioasic/player_inputs.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

namespace qel {
namespace {

// Bit 13 of port 0 picks what ports 2 and 3 report: set gives the 8-way bytes, clear gives the
// 49-way axes. The case with 0x2000 sets that bit alone and still reads as 8-way.
constexpr uint16_t k49Way = 0x5fff;  // bit 13 clear
constexpr uint8_t C = 0x38;          // centred stick

// Array elements 0 to 3 are players 1 to 4; the first two feed port 2 and the others port 3, the
// even player in the high byte. Port words are inverted: 8-way bytes 0x81 and 0x02 lose bit 7,
// join as 0x0201 and read as 0xfdfe.
struct PortCase {
    const char* name;
    uint16_t port0;
    std::array<uint8_t, 4> way8, axis_x, axis_y;
    uint16_t port2, port3;
};

TEST(TolvankInputs, PortWordsFromControlRecords) {
    // A 49-way axis falls into one of seven zones of 16 values, coded 8, c, e, f, 3, 1, 0 from low
    // to high before inversion. Centre 0x38 is in the fourth zone, code f, so a centred stick
    // reads as 0.
    const PortCase cases[] = {
        {"default record", 0x7fff, {0, 0, 0, 0}, {C, C, C, C}, {C, C, C, C}, 0xffff, 0xffff},
        {"8-way drops bit 7", 0x7fff, {0x81, 0x02, 0x00, 0x00}, {C, C, C, C}, {C, C, C, C}, 0xfdfe, 0xffff},
        {"8-way players 3 and 4", 0x2000, {0, 0, 0x7f, 0xff}, {C, C, C, C}, {C, C, C, C}, 0xffff, 0x8080},
        {"8-way ignores axes out of range", 0x7fff, {0, 0, 0, 0}, {0xff, 0x70, 0xff, 0x90}, {0xff, 0xff, 0xff, 0xff},
         0xffff, 0xffff},
        {"49-way centred", k49Way, {0, 0, 0, 0}, {C, C, C, C}, {C, C, C, C}, 0x0000, 0x0000},
        {"49-way player 1 full left", k49Way, {0, 0, 0, 0}, {0, C, C, C}, {C, C, C, C}, 0x0070, 0x0000},
        {"49-way player 2 full down", k49Way, {0, 0, 0, 0}, {C, C, C, C}, {C, 0x6f, C, C}, 0x0f00, 0x0000},
        {"49-way every zone", k49Way, {0, 0, 0, 0}, {0x10, 0x2f, 0x40, 0x5f}, {0x00, 0x6f, 0x60, 0x30},
         // port 2 nibbles: x2 y2 x1 y1 = e 0 c 8; port 3: x4 y4 x3 y3 = 1 f 3 0
         static_cast<uint16_t>(~0xe0c8), static_cast<uint16_t>(~0x1f30)},
        {"49-way ignores 8-way bytes", k49Way, {0x7f, 0x7f, 0x7f, 0x7f}, {C, C, C, C}, {C, C, C, C}, 0x0000, 0x0000},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        TolvankInputs in;
        in.port0_word = c.port0;
        in.port1_word = 0x1234;
        in.way8 = c.way8;
        in.axis_x = c.axis_x;
        in.axis_y = c.axis_y;
        // Ports 0 and 1 come back as stored in both modes, without inversion.
        EXPECT_EQ(in.port(0), c.port0);
        EXPECT_EQ(in.port(1), 0x1234);
        EXPECT_EQ(in.port(2), c.port2);
        EXPECT_EQ(in.port(3), c.port3);
    }
}

TEST(TolvankInputs, AxisOutOfRangeThrowsOnlyForItsOwnPort) {
    for (int player = 0; player < 4; ++player) {
        for (bool x_axis : {true, false}) {
            SCOPED_TRACE(testing::Message() << "player " << player + 1 << (x_axis ? " x" : " y"));
            TolvankInputs in;
            // The range check applies in 49-way mode only, so without this word the bad axis would
            // be ignored and nothing would throw.
            in.port0_word = k49Way;
            (x_axis ? in.axis_x : in.axis_y)[player] = 0x70;
            const unsigned own = player < 2 ? 2 : 3;
            const unsigned other = player < 2 ? 3 : 2;
            try {
                in.port(own);
                ADD_FAILURE() << "expected an exception";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "QEL 49-way axis must be 0..0x6f");
            }
            // Axes are checked when their own port is read, so a bad value for player 1 leaves
            // port 3 readable.
            EXPECT_EQ(in.port(other), 0x0000);
            EXPECT_EQ(in.port(0), k49Way);
        }
    }
}

TEST(TolvankInputs, PortAboveThreeThrows) {
    TolvankInputs in;
    try {
        in.port(4);
        ADD_FAILURE() << "expected an exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "QEL input port must be 0..3");
    }
}

TEST(TolvankInputs, SioPortsPlaceOddPlayersLowEvenPlayersHigh) {
    TolvankInputs in;
    EXPECT_EQ(in.sio_ports(), (std::array<uint16_t, 4>{0, 0, 0, 0}));
    // Serial words give each player a word of their own and are not inverted. Bit 7 is dropped
    // here too, so 0x80 yields 0x0000.
    in.way8 = {0xff, 0xff, 0x01, 0x80};
    EXPECT_EQ(in.sio_ports(), (std::array<uint16_t, 4>{0x007f, 0x7f00, 0x0001, 0x0000}));
}

}  // namespace
}  // namespace qel
