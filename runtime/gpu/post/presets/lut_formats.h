// The look-up texture pictures this program reads itself: Windows bitmaps
// (uncompressed, 24 or 32 bits a pixel, either row order) and Targa
// pictures (true colour, 24 or 32 bits, plain or run-length encoded, any
// origin), decoded to RGBA8 rows top to bottom. Every length and count is
// checked against the file before it is read.
//
// Why not stb_image, a common reader of these formats: the version the
// platform ships (2.27) reads past the end of a BMP or TGA file as zero
// bytes and returns a whole picture, so a truncated look-up texture would
// draw as a silently wrong one. This reader refuses such files as
// truncated (lut_formats_test shows both readers on the same files).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "runtime/gpu/post/presets/lut_image.h"

namespace qel::post::presets {

// Why a picture was refused, worded to follow "the texture <file> ".
class LutFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether the bytes start as a Windows bitmap does ("BM").
bool is_bmp(const std::vector<std::uint8_t>& bytes);

// The pictures, at most `side_limit` pixels a side; a 32-bit picture whose
// fourth bytes are all 0 is opaque (writers that keep no alpha leave 0
// there). Throws LutFormatError when the file is truncated, damaged, too
// large or of a kind not read.
LutImage decode_bmp(const std::vector<std::uint8_t>& bytes, std::uint32_t side_limit);
LutImage decode_tga(const std::vector<std::uint8_t>& bytes, std::uint32_t side_limit);

}  // namespace qel::post::presets
