// Analog input of a pad: the smooth movement record and the radial rescale.
#include "runtime/host/input/input_analog.h"

#include <algorithm>
#include <cmath>

namespace qel {
namespace {

// Each sign has its own divisor, so -32768 becomes exactly -1 and 32767 exactly 1.
double normalised(std::int16_t v) { return v < 0 ? v / 32768.0 : v / 32767.0; }

// The cap of 30000 keeps 1 - dz above zero, which both callers divide by.
double deadzone_fraction(std::int32_t deadzone) { return std::min(std::max(deadzone, 0), 30000) / 32767.0; }

std::int16_t to_axis(double v) {
    const double r = std::round(v * 32767.0);   // half away from zero
    if (r < -32767.0) return -32768;
    if (r > 32767.0) return 32767;
    return static_cast<std::int16_t>(r);
}

}  // namespace

AnalogMovement analog_movement(const PadState& pad, bool smooth, std::int32_t deadzone) {
    if (!smooth || !pad.has_controller || (pad.digital & pad_bits::kDirections)) return {};
    const double nx = normalised(pad.stick_x);
    const double ny = normalised(pad.stick_y);
    const double mag = std::hypot(nx, ny);
    const double dz = deadzone_fraction(deadzone);
    AnalogMovement out{true, 0.0f, 0.0f};
    if (mag > dz) {
        // Speed restarts from 0 at the dead zone's edge: with dz 0.5, a magnitude of 0.75 gives
        // (0.75 - 0.5) / 0.5 = 0.5. The min holds diagonals, whose magnitude can pass 1, to full
        // speed.
        out.magnitude = static_cast<float>((std::min(mag, 1.0) - dz) / (1.0 - dz));
        out.angle = static_cast<float>(std::atan2(-nx, ny));
    }
    return out;
}

void rescale_stick(PadState& pad, std::int32_t deadzone) {
    const double nx = normalised(pad.stick_x);
    const double ny = normalised(pad.stick_y);
    const double mag = std::hypot(nx, ny);
    const double dz = deadzone_fraction(deadzone);
    if (mag <= dz) {
        pad.stick_x = 0;
        pad.stick_y = 0;
        return;
    }
    // Dividing by mag keeps the direction while the length changes. It can't be zero here, because
    // mag exceeds dz, which is at least 0.
    const double scale = (std::min(mag, 1.0) - dz) / (1.0 - dz) / mag;
    pad.stick_x = to_axis(nx * scale);
    pad.stick_y = to_axis(ny * scale);
}

}  // namespace qel
