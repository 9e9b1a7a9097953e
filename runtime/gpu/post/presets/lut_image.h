// The look-up textures a preset names: PNG, JPEG, BMP and TGA pictures
// decoded to RGBA8 (rows top to bottom) and, for a texture read with
// mipmaps, its smaller levels. One decoder reads each format:
// - PNG and JPEG (baseline and progressive): the program's one reader of
//   each, libpng and libjpeg-turbo (runtime/platform/image/picture_files.h),
//   made for outside files: they check their own chunks, tables and
//   markers, and a damaged or truncated file is refused whole.
// - BMP and TGA: this program's own reader (lut_formats.h, where the reason
//   is given): the platform's stb_image reads a truncated BMP or TGA
//   as a whole picture, filling what is missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "runtime/gpu/post/presets/preset_file.h"

namespace qel::post::presets {

struct LutImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// Pictures up to this size a side.
constexpr std::uint32_t kLutSideLimit = 4096;

// The decoded bytes (every level of each) one preset's look-up textures
// may hold: a picture named more than once counts once.
constexpr std::uint64_t kLutBytesLimit = 512ull << 20;

// The width and height the picture at `path` says it has, from its header,
// nothing decoded: what its decoded levels will cost before any is made.
// Throws PresetError as read_lut_image does for a file it cannot read.
std::pair<std::uint32_t, std::uint32_t> lut_image_size(const std::filesystem::path& path, const Origin& at);

// The bytes of a w x h picture's RGBA8 levels: the picture alone, or with
// every smaller level of its mip chain.
std::uint64_t lut_decoded_bytes(std::uint32_t width, std::uint32_t height, bool mipmap);

// Reads the picture at `path`; throws PresetError naming `at` and the file
// when it cannot be read, is none of a PNG, a JPEG, a BMP or (by its name)
// a TGA picture of a kind read, is damaged or is too large.
LutImage read_lut_image(const std::filesystem::path& path, const Origin& at);

// Every level of the mip chain down to 1 x 1, level 0 the picture itself;
// each smaller level holds the rounded means of 2 x 2 blocks of the one
// above (the last row or column repeated where a side is odd).
std::vector<LutImage> lut_mip_levels(LutImage picture);

}  // namespace qel::post::presets
