// The effect pictures: where they are looked up, how they are decoded to
// 32-bit RGBA (straight alpha, rows top to bottom, no padding) and halved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::spfx {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // R, G, B, A per pixel
    [[nodiscard]] bool empty() const { return width == 0 || height == 0; }
};

// The first existing candidate for `file` that is not a folder, else "":
// `assets_env` + "/" + file (when not empty: the value of QEL_SPFX_ASSETS),
// exe + "/fx/" + file, "assets/fx/" + file, then D + "/assets/fx/" + file
// for D = exe and up to five of its parents.
[[nodiscard]] std::string find_asset(const std::string& file, const std::string& assets_env, const std::string& exe);
// The same with QEL_SPFX_ASSETS and the program's folder.
[[nodiscard]] std::string find_asset(const std::string& file);

// Decodes a PNG picture of at most 8192 pixels a side through the
// program's one PNG reader; an empty image on any failure.
[[nodiscard]] Image load_png(const std::string& path);

// Half the size (1 where the side is below 2): each pixel the rounded mean
// (sum + 2) / 4 of its 2 x 2 block, coordinates clamped to the last column
// and row.
[[nodiscard]] Image half(const Image& image);

}  // namespace qel::spfx
