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

// The program's one PNG writer. Its pixel data is one zlib stream of stored
// (uncompressed) deflate blocks of at most 65535 bytes, so no inflater is
// needed to read it back: 8-bit RGBA (colour type 6) unless a caller asks
// for truecolour without alpha (colour type 2).
enum class PngForm { rgba, rgb };
// The PNG's bytes (empty for an empty or inconsistent picture).
std::vector<std::uint8_t> png_bytes(const Image& image, PngForm form = PngForm::rgba);
// The picture as an RGBA PNG under `path`, written to "<path>.tmp" and moved
// over the target (creating missing folders); false for an empty or
// inconsistent picture or a failed write, which leaves an old file as it was.
bool write_png(const std::string& path, const Image& image);
// Largest PNG file read: a 4096 x 4096 RGBA picture in stored blocks with
// room to spare; a larger file (or no regular file) is refused unread.
inline constexpr std::uint64_t kMaxPngFileBytes = 96u << 20;
// Reads back what write_png writes: 8-bit RGBA, at most 4096 on a side,
// stored deflate blocks, filter byte 0 on every row. Anything needing real
// decompression or unfiltering gives false; after false `out` must not be
// used.
bool read_png(const std::string& path, Image& out);
// Any PNG the decoder of the texture packs takes (compressed, palette,
// grey...), as RGBA. A missing, truncated, foreign or undecodable file gives
// false, `out` unchanged and `error` saying why (naming the path); success
// clears `error`.
bool decode_png(const std::string& path, Image& out, std::string& error);

namespace detail {
// Appends `value` as 4 bytes, most significant first.
void be32(std::vector<std::uint8_t>& out, std::uint32_t value);
// Appends one PNG chunk: length, the 4-character type, data, CRC-32 of type and data.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data);
// The CRC-32 of PNG and zlib, continuing from `crc` (0 for a fresh one).
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc);
}  // namespace detail

}  // namespace qel::previews
