// PNG and JPEG pictures, the program's one reader of each and its one PNG
// writer. Pictures that come from outside (texture packs, look-up textures
// of presets, option previews, effect art, portraits) are decoded by libpng
// and libjpeg-turbo, libraries made for files from anywhere: they check
// every chunk, table and marker themselves. This layer adds the program's
// bounds: the sides are checked from the header before any pixel is
// decoded, the decoders' own memory is bounded, and a file that ends early
// or is damaged anywhere is refused whole (no picture is ever made of what
// a damaged file left out). Decoding is from memory: the caller reads the
// file through the bounded regular-file reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// Straight RGBA8, rows top to bottom, no padding.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

struct PictureSize {
    std::uint32_t width = 0, height = 0;
};

// Why a picture was refused, worded to follow the picture's name: "is
// damaged (CRC error)", "is truncated", "is larger than 4096 pixels a side".
struct PictureFault {
    std::string text;
};

// Whether the bytes start with the PNG signature / a JPEG start of image.
bool is_png(const std::uint8_t* bytes, std::size_t size);
bool is_jpeg(const std::uint8_t* bytes, std::size_t size);

// The width and height from the picture's header, nothing decoded. False
// with `fault` set when the header is damaged, has no pixels or is more
// than `side_limit` pixels a side.
bool png_size(const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, PictureSize& out,
              PictureFault& fault);
bool jpeg_size(const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, PictureSize& out,
               PictureFault& fault);

// The whole picture as RGBA8 (grey, palette and 16-bit pictures expanded,
// alpha 255 where the file has none). False with `fault` set and `out`
// unchanged when the file is damaged or truncated anywhere, more than
// `side_limit` pixels a side, or a kind not read (a CMYK JPEG).
bool decode_png(const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, Picture& out,
                PictureFault& fault);
bool decode_jpeg(const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, Picture& out,
                 PictureFault& fault);
// A PNG or a JPEG by its signature; anything else is refused ("is not a PNG
// or JPEG picture").
bool decode_png_or_jpeg(const std::uint8_t* bytes, std::size_t size, std::uint32_t side_limit, Picture& out,
                        PictureFault& fault);

// The PNG writer: 8-bit truecolour with alpha (`channels` 4) or without (3)
// from `height` rows `stride` bytes apart, compressed. Empty for an empty
// picture, a channel count other than 3 or 4, or a stride shorter than a row.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                                     std::size_t stride, int channels);

}  // namespace qel
