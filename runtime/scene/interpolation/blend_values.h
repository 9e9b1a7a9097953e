// The blends the interpolator applies to single values of two captures:
// linear in single precision, colour words and bytes byte by byte with
// rounding, and runs of floats stored as bytes in the capture's records.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qel::scene::blend {

inline float lerp(float a, float b, float t) { return (b - a) * t + a; }

inline uint8_t byte(uint8_t a, uint8_t b, float t) {
    const float v = (float(b) - float(a)) * t + float(a) + 0.5f;
    return static_cast<uint8_t>(v <= 0 ? 0.0f : v >= 255 ? 255.0f : std::trunc(v));
}

// Each of the four bytes blended in its place.
inline uint32_t color(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= uint32_t{byte(uint8_t(a >> (8 * i)), uint8_t(b >> (8 * i)), t)} << (8 * i);
    return out;
}

inline void floats(float* out, const float* a, const float* b, int n, float t) {
    for (int i = 0; i < n; ++i) out[i] = lerp(a[i], b[i], t);
}

// n floats held as raw bytes (the capture copies some game blocks unchanged).
inline void floats_in_bytes(uint8_t* out, const uint8_t* a, const uint8_t* b, int n, float t) {
    for (int i = 0; i < n; ++i) {
        float x, y;
        std::memcpy(&x, a + 4 * i, 4);
        std::memcpy(&y, b + 4 * i, 4);
        const float v = lerp(x, y, t);
        std::memcpy(out + 4 * i, &v, 4);
    }
}

// Rounded to the nearest integer, halves away from zero.
inline int16_t rounded_i16(float a, float b, float t) { return static_cast<int16_t>(std::round(lerp(a, b, t))); }

}  // namespace qel::scene::blend
