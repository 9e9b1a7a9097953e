// Small BMP and TGA pictures written by the tests, in the forms the shared
// preset collections' look-up textures come in. A picture is given as RGBA
// texels, rows top to bottom.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::post::test {

struct Texels {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return rgba.data() + (y * width + x) * 4; }
};

inline void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFFu);
    put16(b, v >> 16);
}

struct BmpForm {
    std::uint32_t bits = 24;   // 24 or 32 (or another count, for a refused kind)
    bool top_down = false;     // a negative height
    std::uint32_t info = 40;   // the info header's length
    std::uint32_t compression = 0;
    // Bit fields (compression 3) of R, G, B and A; the alpha mask is kept
    // only in headers of 56 bytes or more.
    std::uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
    bool keep_alpha = true;    // 32-bit: 0 in every fourth byte when false
};

// Puts the channel value `v` where `mask` (8 contiguous bits) says.
inline std::uint32_t place(std::uint32_t v, std::uint32_t mask) {
    if (mask == 0) return 0;
    unsigned shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    return (v << shift) & mask;
}

inline std::vector<std::uint8_t> bmp_bytes(const Texels& t, const BmpForm& f = {}) {
    const std::uint32_t pixel = f.bits / 8;
    const std::uint32_t stride = (t.width * pixel + 3) / 4 * 4;
    const bool masks_after = f.compression == 3 && f.info == 40;
    const std::uint32_t data_at = 14 + f.info + (masks_after ? 12 : 0);
    std::vector<std::uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    put32(b, data_at + stride * t.height);
    put32(b, 0);
    put32(b, data_at);
    put32(b, f.info);
    put32(b, t.width);
    put32(b, f.top_down ? std::uint32_t(-std::int32_t(t.height)) : t.height);
    put16(b, 1);
    put16(b, f.bits);
    put32(b, f.compression);
    put32(b, stride * t.height);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    for (int k = 0; k < 4 && b.size() < 14 + f.info + (masks_after ? 12 : 0); ++k) put32(b, f.masks[k]);
    b.resize(data_at, 0);
    for (std::uint32_t row = 0; row < t.height; ++row) {
        const std::uint32_t y = f.top_down ? row : t.height - 1 - row;
        for (std::uint32_t x = 0; x < t.width; ++x) {
            const std::uint8_t* p = t.at(x, y);
            if (pixel == 3) {
                b.insert(b.end(), {p[2], p[1], p[0]});
            } else if (f.compression == 3) {
                put32(b, place(p[0], f.masks[0]) | place(p[1], f.masks[1]) | place(p[2], f.masks[2]) |
                             (f.info >= 56 ? place(p[3], f.masks[3]) : 0));
            } else {
                b.insert(b.end(), {p[2], p[1], p[0], std::uint8_t(f.keep_alpha ? p[3] : 0)});
            }
        }
        b.resize(b.size() + (stride - t.width * pixel), 0);
    }
    return b;
}

struct TgaForm {
    std::uint32_t bits = 24;
    bool rle = false;
    bool top_first = false;    // descriptor bit 5
    bool right_first = false;  // descriptor bit 4
    std::uint32_t id_length = 0;
    std::uint32_t map_entries = 0;  // a colour map of 24-bit entries, to be skipped
    std::uint32_t type = 0;         // not 0: this image type in place of 2 or 10
};

// The RLE form packs the file's pixel stream (rows in file order) as runs of
// equal pixels and raw packets, across row ends.
inline std::vector<std::uint8_t> tga_bytes(const Texels& t, const TgaForm& f = {}) {
    const std::uint32_t pixel = f.bits / 8;
    std::vector<std::uint8_t> b;
    b.push_back(std::uint8_t(f.id_length));
    b.push_back(f.map_entries != 0 ? 1 : 0);
    b.push_back(std::uint8_t(f.type != 0 ? f.type : f.rle ? 10 : 2));
    put16(b, 0);
    put16(b, f.map_entries);
    b.push_back(f.map_entries != 0 ? 24 : 0);
    put16(b, 0);
    put16(b, 0);
    put16(b, t.width);
    put16(b, t.height);
    b.push_back(std::uint8_t(f.bits));
    b.push_back(std::uint8_t((f.top_first ? 0x20 : 0) | (f.right_first ? 0x10 : 0) | (pixel == 4 ? 8 : 0)));
    b.resize(b.size() + f.id_length, 'i');
    b.resize(b.size() + f.map_entries * 3, 0x77);
    std::vector<std::vector<std::uint8_t>> stream;
    for (std::uint32_t row = 0; row < t.height; ++row) {
        const std::uint32_t y = f.top_first ? row : t.height - 1 - row;
        for (std::uint32_t col = 0; col < t.width; ++col) {
            const std::uint32_t x = f.right_first ? t.width - 1 - col : col;
            const std::uint8_t* p = t.at(x, y);
            std::vector<std::uint8_t> px = {p[2], p[1], p[0]};
            if (pixel == 4) px.push_back(p[3]);
            stream.push_back(px);
        }
    }
    if (!f.rle) {
        for (const auto& px : stream) b.insert(b.end(), px.begin(), px.end());
        return b;
    }
    for (std::size_t i = 0; i < stream.size();) {
        std::size_t same = 1;
        while (i + same < stream.size() && same < 128 && stream[i + same] == stream[i]) ++same;
        if (same > 1) {
            b.push_back(std::uint8_t(0x80 | (same - 1)));
            b.insert(b.end(), stream[i].begin(), stream[i].end());
            i += same;
            continue;
        }
        std::size_t raw = 1;
        while (i + raw < stream.size() && raw < 128 && !(i + raw + 1 < stream.size() && stream[i + raw] == stream[i + raw + 1]))
            ++raw;
        b.push_back(std::uint8_t(raw - 1));
        for (std::size_t k = 0; k < raw; ++k) b.insert(b.end(), stream[i + k].begin(), stream[i + k].end());
        i += raw;
    }
    return b;
}

}  // namespace qel::post::test
