// Cabinet player controls: the record the host's input layers fill and the
// 16-bit words the guest reads from the I/O ASIC ports and the board's
// 8-way serial inputs.
#pragma once

#include <array>
#include <cstdint>

namespace qel {

struct TolvankInputs {
    // Input layers may keep their own members ahead of these; the port words
    // depend only on the members below.

    // Port 0 as the guest reads it. Bit 13 set: 8-way joysticks; clear: 49-way.
    uint16_t port0_word = 0x7fff;
    // Port 1: the buttons of all players, active low.
    uint16_t port1_word = 0xffff;
    // 8-way directions per player (low 7 bits count).
    std::array<uint8_t, 4> way8{0, 0, 0, 0};
    // 49-way stick positions per player, 0..0x6f, 0x38 centred.
    std::array<uint8_t, 4> axis_x{0x38, 0x38, 0x38, 0x38};
    std::array<uint8_t, 4> axis_y{0x38, 0x38, 0x38, 0x38};

    static constexpr uint16_t kJoystick8Way = 0x2000;

    // Word of I/O ASIC input port 0..3. Throws std::out_of_range for a port
    // above 3 or a 49-way axis above 0x6f that the word needs.
    uint16_t port(unsigned p) const;

    // The four 8-way serial-input words: odd players in the low byte, even
    // players in the high byte.
    std::array<uint16_t, 4> sio_ports() const;
};

}  // namespace qel
