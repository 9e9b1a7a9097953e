// Texel decoding. The NCC palette is built by the rasterizer's own routine,
// so the scene and the device read a YIQ texture alike.
#include "runtime/scene/assets/texels.h"


#include "runtime/graphics/raster/texture.h"

namespace qel::scene {
namespace {

// Turns stored texels into RGBA8, one output pixel per texel in source order. decode_texels checks
// the format, sizes the output and, for formats 1 and 9, builds a palette from the NCC table; it
// then gives each_byte or each_word a small function that maps one raw value to an Rgba. These
// loops do no bounds checks, so src must hold count texels of the format's size.
constexpr uint8_t widen(uint32_t v, uint32_t bits) { return uint8_t(v * 255 / ((1u << bits) - 1)); }

struct Rgba {
    uint8_t r, g, b, a;
};

// Takes a value of at most 255, since the top field is shifted but not masked; this is why format
// 8 masks its low byte first. 0x92 splits into 4, 4 and 2 and gives 145, 145, 170.
Rgba rgb332(uint32_t v, uint8_t a) { return {widen(v >> 5, 3), widen((v >> 2) & 7, 3), widen(v & 3, 2), a}; }

template <class Decode>
void each_byte(const uint8_t* src, uint64_t count, uint8_t* out, Decode decode) {
    for (uint64_t i = 0; i < count; ++i) {
        const Rgba c = decode(src[i]);
        out[4 * i] = c.r;
        out[4 * i + 1] = c.g;
        out[4 * i + 2] = c.b;
        out[4 * i + 3] = c.a;
    }
}

template <class Decode>
void each_word(const uint8_t* src, uint64_t count, uint8_t* out, Decode decode) {
    for (uint64_t i = 0; i < count; ++i) {
        // Words are put together low byte first, whatever the host's byte order: bytes 0x34, 0x12
        // give 0x1234.
        const Rgba c = decode(uint32_t(src[2 * i]) | uint32_t(src[2 * i + 1]) << 8);
        out[4 * i] = c.r;
        out[4 * i + 1] = c.g;
        out[4 * i + 2] = c.b;
        out[4 * i + 3] = c.a;
    }
}

}  // namespace

bool decode_texels(const uint8_t* src, uint64_t count, uint32_t format, const uint32_t* ncc,
                   std::vector<uint8_t>& out) {
    // Cleared before the checks, so a refused format leaves no old pixels behind.
    out.clear();
    if (format > 13 || (format >= 5 && format <= 7)) return false;
    if ((format == 1 || format == 9) && ncc == nullptr) return false;
    voodoo::rasterizer_palette palette;
    if (format == 1 || format == 9) palette.compute_ncc(ncc);
    auto yiq = [&palette](uint32_t v, uint8_t a) {
        const voodoo::rgb_t c = palette.texel[v];
        return Rgba{c.r(), c.g(), c.b(), a};
    };
    out.resize(4 * count);
    uint8_t* dst = out.data();
    switch (format) {
    case 0: each_byte(src, count, dst, [](uint32_t v) { return rgb332(v, 255); }); break;
    case 1: each_byte(src, count, dst, [&](uint32_t v) { return yiq(v, 255); }); break;
    case 2: each_byte(src, count, dst, [](uint32_t v) { return Rgba{uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v)}; }); break;
    case 3: each_byte(src, count, dst, [](uint32_t v) { return Rgba{uint8_t(v), uint8_t(v), uint8_t(v), 255}; }); break;
    case 4:
        each_byte(src, count, dst, [](uint32_t v) {
            // Multiplying by 17 widens four bits exactly, as 15 * 17 = 255. The byte 0x3C gives
            // intensity 204 and alpha 51.
            const uint8_t i = uint8_t((v & 15) * 17);
            return Rgba{i, i, i, uint8_t((v >> 4) * 17)};
        });
        break;
    case 8: each_word(src, count, dst, [](uint32_t t) { return rgb332(t & 0xFF, uint8_t(t >> 8)); }); break;
    case 9: each_word(src, count, dst, [&](uint32_t t) { return yiq(t & 0xFF, uint8_t(t >> 8)); }); break;
    case 10:
        each_word(src, count, dst,
                  [](uint32_t t) { return Rgba{widen(t >> 11, 5), widen((t >> 5) & 63, 6), widen(t & 31, 5), 255}; });
        break;
    case 11:
        each_word(src, count, dst, [](uint32_t t) {
            // The top bit is the whole alpha, so a texel is either opaque or fully transparent.
            return Rgba{widen((t >> 10) & 31, 5), widen((t >> 5) & 31, 5), widen(t & 31, 5),
                        uint8_t((t & 0x8000) ? 255 : 0)};
        });
        break;
    case 12:
        each_word(src, count, dst, [](uint32_t t) {
            // Alpha is in the top four bits: 0xF0A5 gives red 0, green 170, blue 85, alpha 255.
            return Rgba{uint8_t(((t >> 8) & 15) * 17), uint8_t(((t >> 4) & 15) * 17), uint8_t((t & 15) * 17),
                        uint8_t((t >> 12) * 17)};
        });
        break;
    default:  // 13
        each_word(src, count, dst, [](uint32_t t) {
            const uint8_t i = uint8_t(t & 0xFF);
            return Rgba{i, i, i, uint8_t(t >> 8)};
        });
        break;
    }
    return true;
}

}  // namespace qel::scene
