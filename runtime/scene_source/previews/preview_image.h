// Preview pictures: a plain RGBA picture, the crop and the shrink that turn
// a captured frame into a preview, and the files they travel in (binary PPM
// from the presenter's capture in, PNG out and back).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::previews {

// Row by row from the top; red in the lowest byte, then green, blue, alpha.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

inline constexpr int kPreviewWidth = 320;
inline constexpr int kPreviewHeight = 180;

// x, y and size are fractions of the picture; x <= 0, y <= 0 and
// size >= 0.999 copy the whole picture.
Image crop(const Image& image, double x, double y, double size);
// The largest centred part of `image` with the target's aspect ratio,
// box-averaged into width by height pixels, alpha 255.
Image downscale(const Image& image, int width, int height);

// A binary PPM ("P6", sizes 1..16384, maximum 255) with alpha 255; false
// (and `out` unchanged) when the file cannot be read or is not of that form.
bool read_ppm(const std::string& path, Image& out);
// The picture as a PNG through the durable write (creating missing
// folders); false for an empty or inconsistent picture or a failed write.
bool write_png(const std::string& path, const Image& image);
// The RGBA picture in the PNG at `path`. A missing, truncated, foreign or
// undecodable file gives false, `out` unchanged and `error` saying why
// (naming the path); success clears `error`.
bool read_png(const std::string& path, Image& out, std::string& error);
// How a PNG holds its pixels: RGBA compressed by the encoder, or truecolour
// (colour type 2, alpha dropped) in stored deflate blocks of at most 65535
// bytes, which any reader can take without an inflater.
enum class PngForm { compressed_rgba, stored_rgb };
// The PNG's bytes (empty for an empty or inconsistent picture).
std::vector<std::uint8_t> png_bytes(const Image& image, PngForm form = PngForm::compressed_rgba);

}  // namespace qel::previews
