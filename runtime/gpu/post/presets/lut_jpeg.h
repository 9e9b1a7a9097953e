// JPEG look-up textures, baseline and progressive, decoded by libjpeg-turbo
// to RGBA8 rows top to bottom. The presets' pictures come from anywhere, so
// they are read by a decoder made for outside files (it checks its Huffman
// tables and markers itself), within bounds of this program: at most
// `side_limit` pixels a side (checked before any pixel is decoded), a
// decoder memory limit that also bounds a progressive picture's
// coefficients, at most 256 scans, and a file the decoder finds truncated
// or damaged (more than a few warnings) refused.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/gpu/post/presets/lut_formats.h"

namespace qel::post::presets {

// Throws LutFormatError when the file is damaged, too large or of a kind
// not read (a CMYK picture).
LutImage decode_jpeg(const std::vector<std::uint8_t>& bytes, std::uint32_t side_limit);

// The picture's width and height from its frame header, nothing decoded;
// throws LutFormatError as decode_jpeg does for a damaged header.
std::pair<std::uint32_t, std::uint32_t> jpeg_size(const std::vector<std::uint8_t>& bytes);

}  // namespace qel::post::presets
