// JPEG look-up textures written by the tests through libjpeg-turbo's
// compressor: baseline or progressive, colour or grey, as the shared preset
// collections' pictures come.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "tests/gpu/post/presets/picture_files.h"

namespace qel::post::test {

struct JpegForm {
    bool progressive = false;
    bool grey = false;  // the picture's red channel only
    int quality = 95;
    bool arithmetic = false;  // arithmetic coding in place of Huffman tables
};

inline std::vector<std::uint8_t> jpeg_bytes(const Texels& t, const JpegForm& f = {}) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);  // a test's own pictures: an error ends the test program
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = t.width;
    c.image_height = t.height;
    c.input_components = f.grey ? 1 : 3;
    c.in_color_space = f.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, f.quality, TRUE);
    if (f.progressive) jpeg_simple_progression(&c);
    c.arith_code = f.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(t.width) * 3);
    while (c.next_scanline < c.image_height) {
        for (std::uint32_t x = 0; x < t.width; ++x)
            for (int k = 0; k < c.input_components; ++k) row[x * std::size_t(c.input_components) + k] = t.at(x, c.next_scanline)[k];
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// A w x h picture of one colour.
inline Texels flat_texels(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Texels t{w, h, {}};
    for (std::uint32_t i = 0; i < w * h; ++i) t.rgba.insert(t.rgba.end(), {r, g, b, 255});
    return t;
}

// Whether the file holds the progressive frame marker (FF C2).
inline bool is_progressive(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) return true;
    return false;
}

}  // namespace qel::post::test
