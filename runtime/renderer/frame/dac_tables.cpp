// Delivery curves from the board's DAC tables: each channel's levels sit at
// the codes expanded to 8 bits; the curve is sampled every 8 input steps by
// linear interpolation, the last segment extended to the input 256.
#include "runtime/renderer/frame/dac_tables.h"

#include <algorithm>

namespace qel::scene_render {

namespace {

void sample_channel(const uint8_t* levels, int bits, std::array<float, 33>& out) {
    const int n = 1 << bits;
    auto x = [bits](int i) { return bits == 5 ? (i << 3) | (i >> 2) : (i << 2) | (i >> 4); };
    for (int k = 0, s = 0; s <= 256; s += 8) {
        k = 1;
        while (k < n - 1 && s > x(k)) ++k;
        const float x0 = static_cast<float>(x(k - 1)), x1 = static_cast<float>(x(k));
        const float y0 = levels[k - 1], y1 = levels[k];
        const float v = y0 + (y1 - y0) * (static_cast<float>(s) - x0) / (x1 - x0);
        out[static_cast<std::size_t>(s / 8)] = std::clamp(v, 0.0f, 255.0f);
    }
}

}  // namespace

void set_dac_tables(DacCurves& curves, const uint8_t* tables) {
    curves.present = tables != nullptr;
    if (!tables) return;
    sample_channel(tables, 5, curves.curves[0]);
    sample_channel(tables + 32, 6, curves.curves[1]);
    sample_channel(tables + 96, 5, curves.curves[2]);
}

}  // namespace qel::scene_render
