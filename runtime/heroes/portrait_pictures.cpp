// Portrait picture files and operations.
#include "runtime/heroes/portrait_pictures.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "runtime/platform/files/durable_file.h"

namespace qel::hero_roster {
namespace {

// Turns screen captures into portraits and moves pictures to and from disk. The three operations
// test their source with consistent before they index its pixels, and each returns a new picture
// without touching the source. Trimming measures brightness line by line and cuts at the outermost
// bright lines; the two scalers build each output pixel from a box or from the direct neighbours.
// The file functions hand the format work to previews and report failure as false. Nothing here
// keeps state between calls.
std::uint32_t channel(std::uint32_t p, int c) { return (p >> (8 * c)) & 0xFFu; }

// The pixel count must match the sides exactly, because the operations compute their indexes from
// width and height and never test them against the vector. The product is taken in size_t, so
// large sides do not overflow an int.
bool consistent(const Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == std::size_t(image.width) * std::size_t(image.height);
}

// Mean of the red, green and blue bytes over `count` pixels `step` apart,
// above 5.
bool bright(const Image& image, std::size_t first, std::size_t step, int count) {
    std::uint64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t p = image.pixels[first + step * std::size_t(i)];
        sum += channel(p, 0) + channel(p, 1) + channel(p, 2);
    }
    // The division drops the fraction, so a line needs a mean of at least 6: over 100 pixels the
    // divisor is 300, a sum of 1799 gives 5 (dark) and 1800 gives 6 (bright). The count must be
    // above zero.
    return sum / (3 * std::uint64_t(count)) > 5;
}

// The edges of the bright part along n lines: the first bright line among
// 0..n-2 (n-1 for both when there is none), and the last, found going back
// from n-1 and stopping before the first (the first again when none is).
template <class Bright>
std::pair<int, int> edges(int n, const Bright& bright_line) {
    // With no bright line before the last one, first stays n - 1 and the backward loop does not
    // run, so a wholly dark picture yields a single line.
    int first = n - 1;
    for (int i = 0; i <= n - 2; ++i)
        if (bright_line(i)) {
            first = i;
            break;
        }
    for (int i = n - 1; i > first; --i)
        if (bright_line(i)) return {first, i};
    return {first, first};
}

}  // namespace

bool write_png(const std::string& path, const Image& image) {
    const std::vector<std::uint8_t> bytes = previews::png_bytes(image, previews::PngForm::rgb);
    // No bytes means nothing to store, so this returns before the disk is touched and an existing
    // portrait stays as it was.
    if (bytes.empty()) return false;
    // A temporary name of this write's own (the durable write's default): two
    // writes of one portrait never share one, so neither moves the other's
    // unfinished file, at its move or at an early end.
    DurableFileOptions options;
    options.missing_folder = DurableFileOptions::MissingFolder::create;
    try {
        write_file_durably(path, bytes.data(), bytes.size(), options);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool read_png(const std::string& path, Image& out) {
    // The decoder's message is dropped; callers learn only whether it worked.
    std::string error;
    return previews::decode_png(path, out, error);
}

bool read_ppm(const std::string& path, Image& out) { return previews::read_ppm(path, out); }

Image trim_black_bars(const Image& image) {
    // An inconsistent picture comes back unchanged here, while the two scalers return an empty
    // one.
    if (!consistent(image) || image.width <= 8 || image.height <= 8) return image;
    const int w = image.width, h = image.height;
    // A column is h pixels starting at x, one row width apart.
    const auto [left, right] = edges(w, [&](int x) { return bright(image, std::size_t(x), std::size_t(w), h); });
    const int across = right - left + 1;
    // Rows are measured only between the kept columns; otherwise wide dark side bars would lower a
    // row's mean and could make a picture row count as dark.
    const auto [top, bottom] = edges(h, [&](int y) {
        return bright(image, std::size_t(y) * std::size_t(w) + std::size_t(left), 1, across);
    });
    const int down = bottom - top + 1;
    // Both sides are at least 9 here, so a quarter is at least 2 and the one-line result of a
    // wholly dark picture always ends in the copy.
    if (across < w / 4 || down < h / 4) return image;
    Image out;
    out.width = across;
    out.height = down;
    out.pixels.resize(std::size_t(across) * std::size_t(down));
    for (int y = 0; y < down; ++y)
        std::copy_n(image.pixels.begin() + std::ptrdiff_t(std::size_t(top + y) * std::size_t(w) + std::size_t(left)),
                    across, out.pixels.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(across)));
    return out;
}

Image downscale(const Image& image, int width, int height, float focus) {
    Image out;
    if (!consistent(image) || width <= 0 || height <= 0) return out;
    const double target = double(width) / height, aspect = double(image.width) / image.height;
    double crop_w = image.width, crop_h = image.height;
    // Only one side is cropped. For 640x480 to 100x100 the target is 1 and the aspect 1.33, so
    // crop_w becomes 480 and x0 80; crop_h stays 480, which leaves focus without effect.
    if (aspect > target) crop_w = target * image.height;
    else crop_h = image.width / target;
    const double x0 = (image.width - crop_w) * 0.5;
    const double y0 = std::clamp(double(focus), 0.0, 1.0) * (image.height - crop_h);
    // Maps output index i to the source pixels a up to but not including b. With crop 480, n 100
    // and start 80, index 0 covers 80 to 83 and index 1 covers 84 to 88. When enlarging, both ends
    // can truncate to the same pixel, so b is raised to a + 1, then held to the picture's edge.
    const auto span = [](int i, double crop, int n, double start, int limit, int& a, int& b) {
        a = int(i * crop / n + start);
        b = int((i + 1) * crop / n + start);
        b = std::min(std::max(b, a + 1), limit);
    };
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t(width) * std::size_t(height), 0xFF000000u);
    for (int i = 0; i < height; ++i) {
        int ya, yb;
        span(i, crop_h, height, y0, image.height, ya, yb);
        for (int j = 0; j < width; ++j) {
            int xa, xb;
            span(j, crop_w, width, x0, image.width, xa, xb);
            std::uint64_t sum[3] = {0, 0, 0}, n = 0;
            for (int y = ya; y < yb; ++y)
                for (int x = xa; x < xb; ++x, ++n) {
                    const std::uint32_t p = image.pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)];
                    for (int c = 0; c < 3; ++c) sum[c] += channel(p, c);
                }
            if (n == 0) continue;  // an empty box at the edge stays opaque black
            // The alpha is set to opaque whatever the source pixels held; only the three colour
            // channels are averaged, rounded down.
            std::uint32_t px = 0xFF000000u;
            for (int c = 0; c < 3; ++c) px |= std::uint32_t(sum[c] / n) << (8 * c);
            out.pixels[std::size_t(i) * std::size_t(width) + std::size_t(j)] = px;
        }
    }
    return out;
}

Image upscale_epx(const Image& image) {
    Image out;
    if (!consistent(image)) return out;
    const int w = image.width, h = image.height;
    // Coordinates beyond the border are clamped, so an edge pixel acts as its own missing
    // neighbour.
    const auto at = [&](int x, int y) {
        return image.pixels[std::size_t(std::clamp(y, 0, h - 1)) * std::size_t(w) + std::size_t(std::clamp(x, 0, w - 1))];
    };
    out.width = 2 * w;
    out.height = 2 * h;
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = at(x, y), u = at(x, y - 1), r = at(x + 1, y), l = at(x - 1, y), d = at(x, y + 1);
            const std::size_t top = std::size_t(2 * y) * std::size_t(out.width) + std::size_t(2 * x);
            const std::size_t bottom = top + std::size_t(out.width);
            // A corner takes the colour of its two adjoining neighbours when those match and the
            // other two differ from them. With u and l of colour A and p, r and d of colour B,
            // only the top left becomes A. In flat areas the inequalities fail and p is kept.
            // Whole words are compared, alpha included.
            out.pixels[top] = l == u && l != d && u != r ? u : p;
            out.pixels[top + 1] = u == r && u != l && r != d ? r : p;
            out.pixels[bottom] = d == l && d != r && l != u ? l : p;
            out.pixels[bottom + 1] = r == d && r != u && d != l ? d : p;
        }
    return out;
}

}  // namespace qel::hero_roster
