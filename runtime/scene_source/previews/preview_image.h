// Preview pictures: a plain RGBA picture, the crop and the shrink that turn
// a captured frame into a preview, and the files they travel in (binary PPM
// from the presenter's capture in, PNG out and back).
#pragma once

#include <cstddef>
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

// A binary PPM ("P6", sizes 1..`largest`, maximum 255, no comments) with
// alpha 255; false (and `out` unchanged) when the file cannot be read or is
// not of that form. `short_pixels`, when given, tells a good header followed
// by too few pixel bytes from every other failure.
bool read_ppm(const std::string& path, Image& out, int largest = 16384, bool* short_pixels = nullptr);

// The preview pictures' PNG files, through the program's one PNG writer
// and reader (runtime/platform/image/picture_files.h): 8-bit RGBA (colour
// type 6) unless a caller asks for truecolour without alpha (colour type 2),
// compressed.
enum class PngForm { rgba, rgb };
// The PNG's bytes (empty for an empty or inconsistent picture).
std::vector<std::uint8_t> png_bytes(const Image& image, PngForm form = PngForm::rgba);
// The picture as an RGBA PNG under `path`, written to "<path>.tmp" and moved
// over the target (creating missing folders); false for an empty or
// inconsistent picture or a failed write, which leaves an old file as it was.
bool write_png(const std::string& path, const Image& image);
// Largest PNG file read; a larger file (or no regular file) is refused unread.
inline constexpr std::uint64_t kMaxPngFileBytes = 96u << 20;
// A preview picture (or any PNG of at most 4096 pixels a side) as RGBA;
// false for a missing, truncated, damaged, foreign or larger file, after
// which `out` must not be used.
bool read_png(const std::string& path, Image& out);
// Any PNG (compressed, palette, grey, 16-bit, interlaced) of at most 8192
// pixels a side, as RGBA. A missing, truncated, foreign or damaged file
// (every chunk's CRC is checked) gives false, `out` unchanged and `error`
// saying why (naming the path); success clears `error`.
bool decode_png(const std::string& path, Image& out, std::string& error);

}  // namespace qel::previews
