// Writes a scanned-out frame (0xAABBGGRR words) as an 8-bit RGB PNG. The
// image data is one zlib stream of stored (uncompressed) deflate blocks, so
// only zlib's crc32 and adler32 are needed.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qel::graphics::e2e {

// Builds a whole PNG in memory and writes it to disk in one go. Pixels become filtered RGB rows,
// the rows are wrapped in a zlib stream, and that stream goes into the IDAT chunk between IHDR and
// IEND. PNG numbers are big-endian, which this helper provides, while the deflate block lengths
// are little-endian and are pushed by hand.
inline void png_put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

inline void png_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    png_put32(out, static_cast<uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so the start is taken after the
    // length is written.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    png_put32(out, static_cast<uint32_t>(crc));
}

// False when the file cannot be written.
inline bool write_frame_png(const std::string& path, uint32_t width, uint32_t height,
                            const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> raw;
    raw.reserve((size_t{width} * 3 + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (uint32_t x = 0; x < width; ++x) {
            // Red is the low byte of the word; the alpha byte is dropped. pixels must hold at
            // least width * height words.
            uint32_t p = pixels[size_t{y} * width + x];
            raw.push_back(static_cast<uint8_t>(p));
            raw.push_back(static_cast<uint8_t>(p >> 8));
            raw.push_back(static_cast<uint8_t>(p >> 16));
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465. Testing
    // at the end gives an empty image its one final block.
    do {
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        // The length is repeated as its one's complement, which decoders check.
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                 raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // The checksum closing the zlib stream is taken over the uncompressed rows, not over the
    // blocks.
    png_put32(z, static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0), raw.data(), static_cast<uInt>(raw.size()))));

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    png_put32(ihdr, width);
    png_put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    png_chunk(out, "IHDR", ihdr);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", {});
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(f);
}

}  // namespace qel::graphics::e2e
