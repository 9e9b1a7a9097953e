// Cabinet input words from pad states.
#include "runtime/host/input/tolvank_inputs.h"

namespace qel {
namespace {

using namespace pad_bits;

// A pair is cleared only when both its bits are set: left, right and up held together leave just
// up.
std::uint32_t cancel_opposites(std::uint32_t bits) {
    if ((bits & (kLeft | kRight)) == (kLeft | kRight)) bits &= ~(kLeft | kRight);
    if ((bits & (kUp | kDown)) == (kUp | kDown)) bits &= ~(kUp | kDown);
    return bits;
}

}  // namespace

// The scale is 56 steps below the centre and 55 above, since 0..111 is not symmetric about 56;
// adding 1 << 23 rounds to the nearest step. For d = -65536 the magnitude is 56 and the code 0;
// for d = 65534 it is 55 and the code 111.
std::uint8_t axis49_code(std::int32_t d) {
    const std::int32_t k = d < 0 ? 14336 : 14080;
    const std::int32_t product = d * k;   // |d| <= 65536: fits in 32 bits
    const std::int32_t magnitude = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(product < 0 ? -product : product) + (1u << 23)) >> 24);
    return static_cast<std::uint8_t>(56 + (product < 0 ? -magnitude : magnitude));
}

std::uint8_t calibrate_axis49(std::int32_t value, bool invert) {
    std::int32_t d = 2 * value;
    if (invert) d = -d;
    return axis49_code(d);
}

CabinetInputs map_pad_inputs(const Pads& pads, bool fortynine_way) {
    CabinetInputs out;
    out.port0_word = fortynine_way ? kPort0FortyNineWay : kPort0EightWay;
    out.port1_word = 0xffff;
    for (unsigned i = 0; i < 4; ++i) {
        const PadState& pad = pads[i];
        const std::uint32_t dirs = cancel_opposites(pad.digital | (pad.has_controller ? 0u : pad.buttons));
        const std::uint32_t bits = cancel_opposites(fortynine_way ? dirs : pad.buttons);
        out.way8[i] = static_cast<std::uint8_t>(bits & 0x7f);
        // A press clears its bit in the all-ones word, so a coin at index 1 alone turns 0xffff
        // into 0xfffd.
        if (pad.buttons & kCoin) out.port1_word &= static_cast<std::uint16_t>(~kPort1Coin[i]);
        if (pad.buttons & kStart) out.port1_word &= static_cast<std::uint16_t>(~kPort1Start[i]);

        std::int32_t dx = (dirs & kLeft) ? -65536 : (dirs & kRight) ? 65534 : 2 * std::int32_t{pad.stick_x};
        // A cancelled pair leaves no bit in dirs, so dx would otherwise follow the stick; a pair
        // held in digital centres the axis instead.
        if ((pad.digital & (kLeft | kRight)) == (kLeft | kRight)) dx = 0;
        std::int32_t dy = (dirs & kUp) ? 65536 : (dirs & kDown) ? -65534 : -2 * std::int32_t{pad.stick_y};
        if ((pad.digital & (kUp | kDown)) == (kUp | kDown)) dy = 0;
        out.axis_x[i] = axis49_code(dx);
        out.axis_y[i] = axis49_code(dy);
    }
    return out;
}

}  // namespace qel
