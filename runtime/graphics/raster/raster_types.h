// Pixel value types of the Voodoo rasterizer: packed ARGB texels (rgb_t) and
// four-lane integer colours (rgbaint_t) with the bilinear texel blend.
#pragma once

#include <cstdint>

namespace voodoo {

// 32-bit ARGB: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
struct rgb_t {
    uint32_t d = 0;

    constexpr rgb_t() = default;
    constexpr rgb_t(uint32_t argb) : d(argb) {}
    constexpr rgb_t(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
        : d(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b) {}

    constexpr operator uint32_t() const { return d; }
    constexpr uint8_t a() const { return uint8_t(d >> 24); }
    constexpr uint8_t r() const { return uint8_t(d >> 16); }
    constexpr uint8_t g() const { return uint8_t(d >> 8); }
    constexpr uint8_t b() const { return uint8_t(d); }
    constexpr bool operator==(const rgb_t&) const = default;
};

}  // namespace voodoo

// Four signed 32-bit lanes: alpha, red, green, blue.
struct rgbaint_t {
    int32_t a = 0, r = 0, g = 0, b = 0;

    constexpr rgbaint_t() = default;
    constexpr rgbaint_t(int32_t a_, int32_t r_, int32_t g_, int32_t b_) : a(a_), r(r_), g(g_), b(b_) {}
    constexpr explicit rgbaint_t(voodoo::rgb_t c) : a(c.a()), r(c.r()), g(c.g()), b(c.b()) {}

    // Packs the lanes (each taken as 0..255) into ARGB.
    constexpr uint32_t to_argb() const {
        return uint32_t(a & 0xFF) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
    }
    constexpr bool operator==(const rgbaint_t&) const = default;

    // Blend of four ARGB texels c00 (s0,t0), c01 (s1,t0), c10 (s0,t1) and
    // c11 (s1,t1) with the 8-bit fractions u along s and v along t.
    void bilinear_filter_rgbaint(uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, uint8_t u, uint8_t v);
};
