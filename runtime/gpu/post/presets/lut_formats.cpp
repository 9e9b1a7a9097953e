/*
 * Decodes BMP and TGA bytes held in memory into RGBA8 rows from top to bottom, and refuses by
 * throwing a phrase that completes a sentence about the file. Both decoders go the same way: check
 * the header length, read its fields, refuse kinds not handled, check the sides, work out where
 * the pixels start, then convert. The order matters because the little-endian readers index
 * without a check, and the sides bound the sizes computed and allocated later. Both finish 32-bit
 * pictures by filling in alpha where the file left it zero throughout.
 */
#include "runtime/gpu/post/presets/lut_formats.h"

#include <algorithm>
#include <string>

namespace qel::post::presets {
namespace {

constexpr const char* kBmpKinds =
    "is a BMP picture of a kind that is not read (save it as an uncompressed 24- or 32-bit BMP, or a PNG)";
constexpr const char* kTgaKinds =
    "is a TGA picture of a kind that is not read (save it as a 24- or 32-bit true-colour TGA, or a PNG)";

[[noreturn]] void fail(const std::string& why) { throw LutFormatError(why); }

// Little-endian and unchecked: the caller must already know that at + 1 is inside the bytes. Bytes
// 0x34 0x12 give 0x1234.
std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// Takes 64-bit sides so that a BMP height of 2^31 rows, once its sign is dropped, still compares
// correctly. A side equal to the limit passes.
void check_size(std::uint64_t width, std::uint64_t height, std::uint32_t side_limit) {
    if (width == 0 || height == 0) fail("is damaged (it has no pixels)");
    if (width > side_limit || height > side_limit)
        fail("is larger than " + std::to_string(side_limit) + " pixels a side");
}

// A 32-bit picture that keeps no alpha has 0 in every fourth byte.
void opaque_without_alpha(LutImage& image) {
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 0) return;
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
}

// One colour channel of a bit-field pixel: its mask must be 8 contiguous bits.
struct Field {
    unsigned shift = 0;
    bool present = false;
};

// Shifts the mask down until its lowest set bit is bit 0 and counts the steps: 0x00FF0000 gives
// shift 16. What remains must be exactly 0xFF, so 5-bit, 10-bit or split channels are refused. The
// zero test has to come first, since the loop would never end on a zero mask.
Field field_of(std::uint32_t mask, bool may_be_empty) {
    Field f;
    if (mask == 0) {
        if (!may_be_empty) fail(kBmpKinds);
        return f;
    }
    while ((mask & 1u) == 0) {
        mask >>= 1;
        ++f.shift;
    }
    if (mask != 0xFFu) fail(kBmpKinds);
    f.present = true;
    return f;
}

}  // namespace

bool is_bmp(const std::vector<std::uint8_t>& bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

LutImage decode_bmp(const std::vector<std::uint8_t>& b, std::uint32_t side_limit) {
    constexpr std::size_t kFileHeader = 14;
    if (b.size() < kFileHeader + 4) fail("is truncated");
    const std::uint32_t data_at = u32(b, 10);
    const std::uint32_t info = u32(b, 14);
    // The info headers of Windows 3 and later (40 bytes, with the two
    // bit-field forms of 52 and 56, and versions 4 and 5 of 108 and 124).
    if (info != 40 && info != 52 && info != 56 && info != 108 && info != 124) fail(kBmpKinds);
    if (b.size() < kFileHeader + info) fail("is truncated");
    const std::int32_t width = std::int32_t(u32(b, 18));
    const std::int32_t height = std::int32_t(u32(b, 22));
    const std::uint32_t planes = u16(b, 26), bits = u16(b, 28), compression = u32(b, 30);
    if (planes != 1 || (bits != 24 && bits != 32)) fail(kBmpKinds);
    // 0: plain pixels; 3: 32-bit pixels whose channels the masks place.
    if (compression != 0 && !(compression == 3 && bits == 32)) fail(kBmpKinds);
    if (width <= 0 || height == 0) fail("is damaged (it has no pixels)");
    const bool top_down = height < 0;
    const std::uint64_t w = std::uint64_t(width);
    // Widened before the sign is dropped, because the most negative 32-bit height has no positive
    // 32-bit counterpart.
    const std::uint64_t h = top_down ? std::uint64_t(-std::int64_t(height)) : std::uint64_t(height);
    check_size(w, h, side_limit);

    // The layout of plain 32-bit pixels, stored B, G, R, A: bytes 10 20 30 40 (hex) make p =
    // 0x40302010, and the shifts yield R 30, G 20, B 10, A 40.
    Field red{16, true}, green{8, true}, blue{0, true}, alpha{24, true};
    if (compression == 3) {
        // The masks follow a 40-byte header and sit inside the longer ones.
        const std::size_t masks_at = kFileHeader + 40;
        const bool alpha_mask = info >= 56;
        if (b.size() < masks_at + (alpha_mask ? 16 : 12)) fail("is truncated");
        red = field_of(u32(b, masks_at), false);
        green = field_of(u32(b, masks_at + 4), false);
        blue = field_of(u32(b, masks_at + 8), false);
        // Headers of 40 and 52 bytes have no alpha mask; the zero passed instead leaves alpha
        // absent, and each pixel is then written with 255.
        alpha = field_of(alpha_mask ? u32(b, masks_at + 12) : 0, true);
    }

    const std::uint64_t pixel_bytes = bits / 8;
    // File rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, so the
    // stride is 16.
    const std::uint64_t stride = (w * pixel_bytes + 3) / 4 * 4;
    if (data_at < kFileHeader + info) fail("is damaged (its pixels start inside its header)");
    // Summed in 64 bits, so a huge pixel offset cannot wrap round. The padding of the last row
    // counts as well.
    if (std::uint64_t(data_at) + stride * h > b.size()) fail("is truncated");

    LutImage out;
    out.width = std::uint32_t(w);
    out.height = std::uint32_t(h);
    out.rgba.resize(std::size_t(w * h * 4));
    for (std::uint64_t row = 0; row < h; ++row) {
        // A bottom-up file holds the lowest row first: with h = 3, output row 0 comes from file
        // row 2.
        const std::uint8_t* from = b.data() + data_at + stride * (top_down ? row : h - 1 - row);
        std::uint8_t* to = out.rgba.data() + row * w * 4;
        for (std::uint64_t x = 0; x < w; ++x, from += pixel_bytes, to += 4) {
            if (bits == 24) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = 255;
                continue;
            }
            const std::uint32_t p = std::uint32_t(from[0]) | std::uint32_t(from[1]) << 8 |
                                    std::uint32_t(from[2]) << 16 | std::uint32_t(from[3]) << 24;
            to[0] = std::uint8_t(p >> red.shift);
            to[1] = std::uint8_t(p >> green.shift);
            to[2] = std::uint8_t(p >> blue.shift);
            to[3] = alpha.present ? std::uint8_t(p >> alpha.shift) : 255;
        }
    }
    if (bits == 32 && alpha.present) opaque_without_alpha(out);
    return out;
}

LutImage decode_tga(const std::vector<std::uint8_t>& b, std::uint32_t side_limit) {
    constexpr std::size_t kHeader = 18;
    if (b.size() < kHeader) fail("is truncated");
    const std::uint32_t id_length = b[0], map_type = b[1], type = b[2];
    const std::uint32_t map_length = u16(b, 5), map_bits = b[7];
    const std::uint32_t width = u16(b, 12), height = u16(b, 14), bits = b[16], descriptor = b[17];
    // 2: true colour; 10: true colour, run-length encoded. A colour map
    // such a picture carries is skipped.
    if ((type != 2 && type != 10) || map_type > 1 || (bits != 24 && bits != 32)) fail(kTgaKinds);
    check_size(width, height, side_limit);
    // Map entries take whole bytes: 15 bits round up to 2.
    const std::uint64_t map_bytes = map_type == 1 ? std::uint64_t(map_length) * ((map_bits + 7) / 8) : 0;
    std::uint64_t at = kHeader + id_length + map_bytes;
    if (at > b.size()) fail("is truncated");

    const std::uint32_t pixel_bytes = bits / 8;
    const std::uint64_t count = std::uint64_t(width) * height;
    // The pixels in file order, BGR(A) each.
    std::vector<std::uint8_t> pixels(std::size_t(count * pixel_bytes));
    if (type == 2) {
        if (at + pixels.size() > b.size()) fail("is truncated");
        std::copy_n(b.data() + at, pixels.size(), pixels.data());
    } else {
        std::uint64_t done = 0;
        while (done < count) {
            if (at >= b.size()) fail("is truncated");
            const std::uint8_t packet = b[at++];
            // The low 7 bits hold the count less one and the top bit marks a run: 0x82 repeats the
            // one pixel that follows 3 times, 0x02 copies 3 pixels. A packet covers at least one
            // pixel, so the loop always advances.
            const std::uint64_t n = (packet & 0x7Fu) + 1u;
            // Tested before anything is written, since the pixel buffer has room for exactly count
            // pixels. A packet may still cross from one row to the next.
            if (done + n > count) fail("is damaged (a run goes past the last pixel)");
            const bool run = (packet & 0x80u) != 0;
            const std::uint64_t take = run ? pixel_bytes : n * pixel_bytes;
            if (at + take > b.size()) fail("is truncated");
            std::uint8_t* to = pixels.data() + done * pixel_bytes;
            if (run) {
                for (std::uint64_t k = 0; k < n; ++k) std::copy_n(b.data() + at, pixel_bytes, to + k * pixel_bytes);
            } else {
                std::copy_n(b.data() + at, take, to);
            }
            at += take;
            done += n;
        }
    }

    // Descriptor bit 5: the first row is the top one; bit 4: each row runs
    // from the right.
    const bool top_first = (descriptor & 0x20u) != 0;
    const bool right_first = (descriptor & 0x10u) != 0;
    LutImage out;
    out.width = width;
    out.height = height;
    out.rgba.resize(std::size_t(count * 4));
    for (std::uint64_t row = 0; row < height; ++row) {
        const std::uint64_t file_row = top_first ? row : height - 1 - row;
        for (std::uint64_t x = 0; x < width; ++x) {
            const std::uint64_t file_x = right_first ? width - 1 - x : x;
            const std::uint8_t* from = pixels.data() + (file_row * width + file_x) * pixel_bytes;
            std::uint8_t* to = out.rgba.data() + (row * width + x) * 4;
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = pixel_bytes == 4 ? from[3] : 255;
        }
    }
    if (pixel_bytes == 4) opaque_without_alpha(out);
    return out;
}

}  // namespace qel::post::presets
