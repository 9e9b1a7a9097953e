// Cabinet player controls turned into the guest's port words.
#include "runtime/board/ioasic/player_inputs.h"

#include <stdexcept>

namespace qel {
namespace {

// The 49-way stick reports seven zones per axis as these 4-bit codes.
constexpr uint8_t translate[7] = {8, 12, 14, 15, 3, 1, 0};

}  // namespace

uint16_t TolvankInputs::port(unsigned p) const {
    if (p == 0) return port0_word;
    if (p == 1) return port1_word;
    if (p > 3) throw std::out_of_range("QEL input port must be 0..3");
    // Port 2 uses entries 0 and 1, port 3 entries 2 and 3; the odd entry fills the high byte.
    const unsigned k = 2 * (p - 2);
    if (port0_word & kJoystick8Way) {
        // Entries 0x01 and 0x02 form 0x0201, returned inverted as 0xFDFE.
        const uint16_t word = static_cast<uint16_t>(((way8[k + 1] & 0x7f) << 8) | (way8[k] & 0x7f));
        return static_cast<uint16_t>(~word);
    }
    for (uint8_t axis : {axis_x[k], axis_y[k], axis_x[k + 1], axis_y[k + 1]}) {
        // The limit protects the table lookup: 0x6f / 16 is 6, the last index, while 0x70 would
        // give 7.
        if (axis > 0x6f) throw std::out_of_range("QEL 49-way axis must be 0..0x6f");
    }
    const unsigned word = (unsigned{translate[axis_x[k + 1] / 16]} << 12) |
                          (unsigned{translate[axis_y[k + 1] / 16]} << 8) |
                          (unsigned{translate[axis_x[k] / 16]} << 4) |
                          unsigned{translate[axis_y[k] / 16]};
    return static_cast<uint16_t>(~word);  // active low
}

// Unlike port(), these words are active high, one entry to a word, with odd entries in the high
// byte.
std::array<uint16_t, 4> TolvankInputs::sio_ports() const {
    return {static_cast<uint16_t>(way8[0] & 0x7f), static_cast<uint16_t>((way8[1] & 0x7f) << 8),
            static_cast<uint16_t>(way8[2] & 0x7f), static_cast<uint16_t>((way8[3] & 0x7f) << 8)};
}

}  // namespace qel
