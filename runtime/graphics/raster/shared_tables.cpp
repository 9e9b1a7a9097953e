// Process-wide texel lookup tables of the Voodoo rasterizer.
#include "runtime/graphics/raster/shared_tables.h"

namespace voodoo {
namespace {

// Widening repeats a field's high bits into the new low bits.
constexpr uint8_t widen3(uint32_t v) { return uint8_t(v * 36 + (v >> 1)); }
constexpr uint8_t widen2(uint32_t v) { return uint8_t(v * 0x55); }
constexpr uint8_t widen4(uint32_t v) { return uint8_t(v * 0x11); }
// The shift form gives full range at both ends: 31 becomes 248 | 7 = 255, 0 stays 0, and 16
// becomes 128 | 4 = 132.
constexpr uint8_t widen5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
constexpr uint8_t widen6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }

}  // namespace

shared_tables::shared_tables() {
    for (uint32_t i = 0; i < 256; ++i) {
        rgb332[i] = rgb_t(255, widen3(i >> 5), widen3((i >> 2) & 7), widen2(i & 3));
        alpha8[i] = rgb_t(uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i));
        int8[i] = rgb_t(255, uint8_t(i), uint8_t(i), uint8_t(i));
        // The high nibble is alpha and the low nibble grey, so index 0xA3 decodes to alpha 0xAA
        // with 0x33 in each colour channel.
        ai44[i] = rgb_t(widen4(i >> 4), widen4(i & 15), widen4(i & 15), widen4(i & 15));
    }
    for (uint32_t i = 0; i < 65536; ++i) {
        // The top field needs no mask because i stays below 65536, which leaves i >> 11 at most
        // 31.
        rgb565[i] = rgb_t(255, widen5(i >> 11), widen6((i >> 5) & 0x3F), widen5(i & 0x1F));
        argb1555[i] = rgb_t((i & 0x8000) ? 255 : 0, widen5((i >> 10) & 0x1F), widen5((i >> 5) & 0x1F), widen5(i & 0x1F));
        argb4444[i] = rgb_t(widen4(i >> 12), widen4((i >> 8) & 15), widen4((i >> 4) & 15), widen4(i & 15));
    }
    // Clearing comes first so that formats given no table below stay null.
    for (auto& t : texel) t = nullptr;
    // These pointers refer to this object's own arrays, so they are valid only while it lives.
    texel[0] = texel[8] = rgb332;
    texel[2] = alpha8;
    texel[3] = texel[13] = int8;
    texel[4] = ai44;
    texel[10] = rgb565;
    texel[11] = argb1555;
    texel[12] = argb4444;
}

}  // namespace voodoo
