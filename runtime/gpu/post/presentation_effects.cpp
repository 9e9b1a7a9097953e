// CPU presentation effects: validation, the passes in their order (FXAA,
// sharpening, then gamma with the scanlines as one table lookup) and the
// gamma table. The passes work on whole rows so that the compiler can
// vectorise their inner loops.
#include "runtime/gpu/post/presentation_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

constexpr int kMaxSide = 16384;

struct FxaaParams {
    float relative;  // edge threshold relative to the brightest luma
    float absolute;  // and its floor, on the 0..255 scale
    float span;      // longest step along the edge, in pixels
};

FxaaParams fxaa_params(const std::string& mode) {
    if (mode == "fxaa_high") return {0.0625f, 4.0f, 12.0f};
    return {0.125f, 8.0f, 8.0f};
}

inline float luma_of(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

inline std::uint8_t to_byte(float v) {
    v = v >= 0.0f ? v : 0.0f;  // NaN too
    v = v <= 255.0f ? v : 255.0f;
    return static_cast<std::uint8_t>(v + 0.5f);
}

[[gnu::target_clones("avx2", "default")]] void luma_plane(const std::uint8_t* rgba, float* luma, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        luma[i] = luma_of(float(rgba[4 * i]), float(rgba[4 * i + 1]), float(rgba[4 * i + 2]));
}

// Whether each pixel of row y is an edge: the range of its own luma and its
// four neighbours' reaches the threshold. Neighbours are clamped.
[[gnu::target_clones("avx2", "default")]] void edge_row(const float* up, const float* row, const float* down, int w,
                                                     const FxaaParams& p, std::uint8_t* edge) {
    auto test = [&](int x, float west, float east) {
        const float m = row[x], n = up[x], s = down[x];
        const float lo = std::min(std::min(std::min(m, n), std::min(s, west)), east);
        const float hi = std::max(std::max(std::max(m, n), std::max(s, west)), east);
        return static_cast<std::uint8_t>(hi - lo >= std::max(hi * p.relative, p.absolute));
    };
    if (w == 1) {
        edge[0] = test(0, row[0], row[0]);
        return;
    }
    edge[0] = test(0, row[0], row[1]);
    for (int x = 1; x < w - 1; ++x) edge[x] = test(x, row[x - 1], row[x + 1]);
    edge[w - 1] = test(w - 1, row[w - 2], row[w - 1]);
}

struct Rgb {
    float r, g, b;
};

// The bilinear sample at (x, y) in pixel coordinates, clamped to the picture.
inline Rgb sample(const std::uint8_t* img, int w, int h, float x, float y) {
    x = std::clamp(x, 0.0f, float(w - 1));
    y = std::clamp(y, 0.0f, float(h - 1));
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float fx = x - float(x0), fy = y - float(y0);
    const std::uint8_t* a = img + (std::size_t(y0) * w + x0) * 4;
    const std::uint8_t* b = img + (std::size_t(y0) * w + x1) * 4;
    const std::uint8_t* c = img + (std::size_t(y1) * w + x0) * 4;
    const std::uint8_t* d = img + (std::size_t(y1) * w + x1) * 4;
    Rgb out;
    float* o = &out.r;
    for (int k = 0; k < 3; ++k) {
        const float top = float(a[k]) + (float(b[k]) - float(a[k])) * fx;
        const float bottom = float(c[k]) + (float(d[k]) - float(c[k])) * fx;
        o[k] = top + (bottom - top) * fy;
    }
    return out;
}

void fxaa_pixel(const std::uint8_t* img, const float* luma, int w, int h, int x, int y, const FxaaParams& p,
                std::uint8_t* out) {
    const int xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
    const int yu = std::max(y - 1, 0), yd = std::min(y + 1, h - 1);
    const float m = luma[std::size_t(y) * w + x];
    const float n = luma[std::size_t(yu) * w + x], s = luma[std::size_t(yd) * w + x];
    const float wl = luma[std::size_t(y) * w + xl], el = luma[std::size_t(y) * w + xr];
    const float lo = std::min(std::min(std::min(m, n), std::min(s, wl)), el);
    const float hi = std::max(std::max(std::max(m, n), std::max(s, wl)), el);
    const float nw = luma[std::size_t(yu) * w + xl], ne = luma[std::size_t(yu) * w + xr];
    const float sw = luma[std::size_t(yd) * w + xl], se = luma[std::size_t(yd) * w + xr];
    float dx = -((nw + ne) - (sw + se));
    float dy = (nw + sw) - (ne + se);
    const float reduce = std::max((nw + ne + sw + se) / 32.0f, 1.9921875f);
    const float rcp = 1.0f / (std::min(std::fabs(dx), std::fabs(dy)) + reduce);
    dx = std::clamp(dx * rcp, -p.span, p.span);
    dy = std::clamp(dy * rcp, -p.span, p.span);
    const float fx = float(x), fy = float(y);
    const Rgb a1 = sample(img, w, h, fx - dx / 6.0f, fy - dy / 6.0f);
    const Rgb a2 = sample(img, w, h, fx + dx / 6.0f, fy + dy / 6.0f);
    const Rgb b1 = sample(img, w, h, fx - dx / 2.0f, fy - dy / 2.0f);
    const Rgb b2 = sample(img, w, h, fx + dx / 2.0f, fy + dy / 2.0f);
    const Rgb a{(a1.r + a2.r) * 0.5f, (a1.g + a2.g) * 0.5f, (a1.b + a2.b) * 0.5f};
    const Rgb b{a.r * 0.5f + (b1.r + b2.r) * 0.25f, a.g * 0.5f + (b1.g + b2.g) * 0.25f,
                a.b * 0.5f + (b1.b + b2.b) * 0.25f};
    const float lb = luma_of(b.r, b.g, b.b);
    const Rgb& result = (lb < lo || lb > hi) ? a : b;
    out[0] = to_byte(result.r);
    out[1] = to_byte(result.g);
    out[2] = to_byte(result.b);
}

void fxaa(const std::vector<std::uint8_t>& img, std::vector<std::uint8_t>& out, std::vector<float>& luma, int w, int h,
          const FxaaParams& p) {
    const std::size_t count = std::size_t(w) * h;
    luma.resize(count);
    luma_plane(img.data(), luma.data(), count);
    out = img;
    std::vector<std::uint8_t> edge(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        const float* row = luma.data() + std::size_t(y) * w;
        const float* up = luma.data() + std::size_t(std::max(y - 1, 0)) * w;
        const float* down = luma.data() + std::size_t(std::min(y + 1, h - 1)) * w;
        edge_row(up, row, down, w, p, edge.data());
        // Most pixels are no edge: skip them eight at a time.
        for (int x = 0; x < w;) {
            if (x + 8 <= w) {
                std::uint64_t eight;
                std::memcpy(&eight, edge.data() + x, 8);
                if (eight == 0) {
                    x += 8;
                    continue;
                }
            }
            if (edge[x]) fxaa_pixel(img.data(), luma.data(), w, h, x, y, p, out.data() + (std::size_t(y) * w + x) * 4);
            ++x;
        }
    }
}

// One row of sharpening over its bytes (alpha too; the caller puts alpha
// back): v = c + k (c - mean of the four neighbours), held to the range of
// the five values, in fixed point with k in 4096ths so that the loop
// vectorises.
[[gnu::target_clones("avx2", "default")]] void sharpen_row(const std::uint8_t* up, const std::uint8_t* row,
                                                        const std::uint8_t* down, int bytes, std::int32_t k4096,
                                                        std::uint8_t* out) {
    auto one = [&](int i, std::int32_t west, std::int32_t east) {
        const std::int32_t c = row[i], n = up[i], s = down[i];
        const std::int32_t lo = std::min(std::min(std::min(c, n), std::min(s, west)), east);
        const std::int32_t hi = std::max(std::max(std::max(c, n), std::max(s, west)), east);
        std::int32_t v = c * 16384 + k4096 * (4 * c - (n + s + west + east));
        v = std::min(std::max(v, lo * 16384), hi * 16384);
        out[i] = static_cast<std::uint8_t>((v + 8192) >> 14);
    };
    const int first = std::min(4, bytes), last = std::max(bytes - 4, first);
    for (int i = 0; i < first; ++i) one(i, row[i], bytes > 4 ? row[i + 4] : row[i]);
    for (int i = first; i < last; ++i) one(i, row[i - 4], row[i + 4]);
    for (int i = last; i < bytes; ++i) one(i, i >= 4 ? row[i - 4] : row[i], row[i]);
}

void sharpen(const std::vector<std::uint8_t>& img, std::vector<std::uint8_t>& out, int w, int h, float k) {
    out.resize(img.size());
    const auto k4096 = static_cast<std::int32_t>(std::lround(std::min(k, 1.0f) * 4096.0f));
    const int bytes = 4 * w;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = img.data() + std::size_t(y) * bytes;
        const std::uint8_t* up = img.data() + std::size_t(std::max(y - 1, 0)) * bytes;
        const std::uint8_t* down = img.data() + std::size_t(std::min(y + 1, h - 1)) * bytes;
        std::uint8_t* o = out.data() + std::size_t(y) * bytes;
        sharpen_row(up, row, down, bytes, k4096, o);
        for (int i = 3; i < bytes; i += 4) o[i] = row[i];
    }
}

// R, G and B of each pixel through `table`; alpha kept. A pixel is read and
// written as one word.
void lookup_row(std::uint8_t* row, int w, const std::uint8_t* table) {
    for (int x = 0; x < w; ++x, row += 4) {
        std::uint32_t p;
        std::memcpy(&p, row, 4);
        p = std::uint32_t{table[p & 0xFFu]} | std::uint32_t{table[(p >> 8) & 0xFFu]} << 8 |
            std::uint32_t{table[(p >> 16) & 0xFFu]} << 16 | (p & 0xFF000000u);
        std::memcpy(row, &p, 4);
    }
}

}  // namespace

const void* PresentationEffects::process(const void* pixels, int width, int height, int row_pitch,
                                         const PcSettings& s) {
    if (pixels == nullptr || width < 1 || width > kMaxSide || height < 1 || height > kMaxSide ||
        row_pitch < 4 * width)
        throw std::invalid_argument("invalid postprocess image");
    stride = row_pitch;
    const bool aa = s.anti_aliasing != "off";
    if (!aa && s.sharpness == 0.0f && s.gamma == 1.0f && s.scanline_strength == 0.0f) return pixels;

    const std::size_t row_bytes = std::size_t(4) * width;
    image.resize(row_bytes * height);
    const auto* src = static_cast<const std::uint8_t*>(pixels);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.data() + row_bytes * y, src + std::size_t(row_pitch) * y, row_bytes);

    if (aa) {
        fxaa(image, scratch, luma_, width, height, fxaa_params(s.anti_aliasing));
        image.swap(scratch);
    }
    if (s.sharpness > 0.0f) {
        sharpen(image, scratch, width, height, s.sharpness);
        image.swap(scratch);
    }
    if (s.gamma != table_gamma) {
        const double exponent = 1.0 / double(s.gamma);
        for (int k = 0; k < 256; ++k) {
            const double v = std::round(255.0 * std::pow(k / 255.0, exponent));
            gamma_table[k] = static_cast<std::uint8_t>(v >= 0.0 ? (v <= 255.0 ? v : 255.0) : 0.0);
        }
        table_gamma = s.gamma;
    }
    if (s.gamma != 1.0f || s.scanline_strength > 0.0f) {
        // Odd rows (from 0 at the top) are darkened by the scanline factor,
        // folded into their own table.
        const float factor = 1.0f - s.scanline_strength;
        std::array<std::uint8_t, 256> odd{};
        for (int k = 0; k < 256; ++k) odd[k] = to_byte(float(gamma_table[k]) * factor);
        for (int y = 0; y < height; ++y)
            lookup_row(image.data() + row_bytes * y, width, (y & 1) ? odd.data() : gamma_table.data());
    }
    stride = 4 * width;
    return image.data();
}

}  // namespace qel
