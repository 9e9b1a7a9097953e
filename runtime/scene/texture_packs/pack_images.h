// Decoding the pictures of a high-definition texture pack into the RGBA8
// texels (straight alpha, rows top to bottom, no padding) that stand in for
// a game texture of width x height. A picture is used only when it is
// exactly 4 times, or where the caller allows it 8 times, the texture's size
// in both directions; the size is read from the file's header before any
// pixel is decoded. Damaged, oversized and wrongly sized pictures are
// refused with a line (pack_report.h) and give false.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qel::textures {

// A WebP picture (libwebp). `scale` is set to 8 when 8x is allowed and the
// picture is 8 times the size, else to 4, once the header has been read.
bool decode_webp(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height, bool allow_8x,
                 std::vector<std::uint8_t>& out, std::uint32_t& scale);

// A PNG or JPEG picture (libpng, libjpeg-turbo: the program's one reader of
// each), baseline or progressive, with the same size rule; `scale` is set
// only on success.
bool decode_png_or_jpeg(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height, bool allow_8x,
                        std::vector<std::uint8_t>& out, std::uint32_t& scale);

}  // namespace qel::textures
