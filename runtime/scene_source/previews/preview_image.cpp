// Crop and shrink of preview pictures.
#include "runtime/scene_source/previews/preview_image.h"

#include <algorithm>
#include <cmath>

namespace qel::previews {
namespace {

// Cuts a part out of a picture and shrinks pictures by averaging. Both functions return a new
// picture and leave the input as it was. crop rounds its fractions to whole pixels kept inside the
// picture; downscale gives each target pixel the mean of its own block of source pixels.
int clamp_int(long v, int lo, int hi) { return static_cast<int>(std::clamp<long>(v, lo, hi)); }

}  // namespace

// The pixel count is not checked here: it must match width and height, or the row copies read out
// of range.
Image crop(const Image& image, double x, double y, double size) {
    if ((x <= 0.0 && y <= 0.0 && size >= 0.999) || image.width <= 0 || image.height <= 0) return image;
    const int w = clamp_int(std::lround(size * image.width), 1, image.width);
    const int h = clamp_int(std::lround(size * image.height), 1, image.height);
    // The size is settled first, so a part that sticks out is moved inwards, not cut. At width
    // 1000, x 0.8 and size 0.5 give w = 500 and left = 800, limited to 500.
    const int left = clamp_int(std::lround(x * image.width), 0, image.width - w);
    const int top = clamp_int(std::lround(y * image.height), 0, image.height - h);
    Image out;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * h);
    for (int row = 0; row < h; ++row)
        std::copy_n(image.pixels.begin() + std::size_t(top + row) * image.width + left, w,
                    out.pixels.begin() + std::size_t(row) * w);
    return out;
}

Image downscale(const Image& image, int width, int height) {
    Image out;
    if (width <= 0 || height <= 0) return out;
    out.width = width;
    out.height = height;
    // Opaque black, which is also the answer for an empty or inconsistent source.
    out.pixels.assign(std::size_t(width) * height, 0xFF000000u);
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
        return out;
    // The centred source part with the target's aspect ratio.
    double src_w = image.width, src_h = image.height;
    // Compares the two aspect ratios without dividing. For 1280x960 into 320x180, 230400 is not
    // above 307200, so the height shrinks to 720 and `top` becomes 120.
    if (src_w * height > src_h * width) src_w = src_h * width / height;
    else src_h = src_w * height / width;
    const double left = (image.width - src_w) / 2.0, top = (image.height - src_h) / 2.0;
    for (int ty = 0; ty < height; ++ty) {
        int y0 = static_cast<int>(std::floor(top + src_h * ty / height));
        int y1 = static_cast<int>(std::floor(top + src_h * (ty + 1) / height));
        y0 = std::clamp(y0, 0, image.height - 1);
        // At least one source row for each target row, even when enlarging, so the divisor `n`
        // cannot be 0.
        y1 = std::clamp(std::max(y1, y0 + 1), y0 + 1, image.height);
        for (int tx = 0; tx < width; ++tx) {
            int x0 = static_cast<int>(std::floor(left + src_w * tx / width));
            int x1 = static_cast<int>(std::floor(left + src_w * (tx + 1) / width));
            x0 = std::clamp(x0, 0, image.width - 1);
            x1 = std::clamp(std::max(x1, x0 + 1), x0 + 1, image.width);
            std::uint64_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint32_t p = image.pixels[std::size_t(sy) * image.width + sx];
                    for (int c = 0; c < 3; ++c) sum[c] += (p >> (8 * c)) & 0xFFu;
                }
            const std::uint64_t n = std::uint64_t(y1 - y0) * std::uint64_t(x1 - x0);
            std::uint32_t px = 0xFF000000u;
            // Adding half the divisor rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 =
            // 3.
            for (int c = 0; c < 3; ++c) px |= std::uint32_t((sum[c] + n / 2) / n) << (8 * c);
            out.pixels[std::size_t(ty) * width + tx] = px;
        }
    }
    return out;
}

}  // namespace qel::previews
