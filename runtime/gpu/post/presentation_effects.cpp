// CPU presentation effects: validation, the passes in their order (FXAA,
// sharpening, then gamma with the scanlines as one table lookup) and the
// gamma table. The passes run together over the picture a row at a time,
// each on whole rows so that the compiler can vectorise their inner loops.
#include "runtime/gpu/post/presentation_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// R, G, B and A as four float lanes: every lane takes the same operations
// in the same order as one channel would alone.
using Rgba = float __attribute__((vector_size(16)));

inline Rgba rgba_at(const std::uint8_t* p) {
#if defined(__SSE2__)
    std::int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return reinterpret_cast<Rgba>(_mm_cvtepi32_ps(lanes));
#else
    return Rgba{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
#endif
}

// The bilinear sample at (x, y) in pixel coordinates, clamped to the picture
// whose rows are `pitch` bytes apart.
inline Rgba sample(const std::uint8_t* img, std::size_t pitch, int w, int h, float x, float y) {
    x = std::clamp(x, 0.0f, float(w - 1));
    y = std::clamp(y, 0.0f, float(h - 1));
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float fx = x - float(x0), fy = y - float(y0);
    const Rgba a = rgba_at(img + std::size_t(y0) * pitch + std::size_t(x0) * 4);
    const Rgba b = rgba_at(img + std::size_t(y0) * pitch + std::size_t(x1) * 4);
    const Rgba c = rgba_at(img + std::size_t(y1) * pitch + std::size_t(x0) * 4);
    const Rgba d = rgba_at(img + std::size_t(y1) * pitch + std::size_t(x1) * 4);
    const Rgba top = a + (b - a) * fx;
    const Rgba bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// The picture the anti-aliasing pass reads, and the luma of the rows above,
// at and below the one it works on.
struct FxaaSource {
    const std::uint8_t* img;
    std::size_t pitch;
    int w, h;
    const float *up, *row, *down;
};

void fxaa_pixel(const FxaaSource& src, int x, int y, const FxaaParams& p, std::uint8_t* out) {
    const int xl = std::max(x - 1, 0), xr = std::min(x + 1, src.w - 1);
    const float m = src.row[x];
    const float n = src.up[x], s = src.down[x];
    const float wl = src.row[xl], el = src.row[xr];
    const float lo = std::min(std::min(std::min(m, n), std::min(s, wl)), el);
    const float hi = std::max(std::max(std::max(m, n), std::max(s, wl)), el);
    const float nw = src.up[xl], ne = src.up[xr];
    const float sw = src.down[xl], se = src.down[xr];
    float dx = -((nw + ne) - (sw + se));
    float dy = (nw + sw) - (ne + se);
    const float reduce = std::max((nw + ne + sw + se) / 32.0f, 1.9921875f);
    const float rcp = 1.0f / (std::min(std::fabs(dx), std::fabs(dy)) + reduce);
    dx = std::clamp(dx * rcp, -p.span, p.span);
    dy = std::clamp(dy * rcp, -p.span, p.span);
    const float fx = float(x), fy = float(y);
    const Rgba a1 = sample(src.img, src.pitch, src.w, src.h, fx - dx / 6.0f, fy - dy / 6.0f);
    const Rgba a2 = sample(src.img, src.pitch, src.w, src.h, fx + dx / 6.0f, fy + dy / 6.0f);
    const Rgba b1 = sample(src.img, src.pitch, src.w, src.h, fx - dx / 2.0f, fy - dy / 2.0f);
    const Rgba b2 = sample(src.img, src.pitch, src.w, src.h, fx + dx / 2.0f, fy + dy / 2.0f);
    const Rgba a = (a1 + a2) * 0.5f;
    const Rgba b = a * 0.5f + (b1 + b2) * 0.25f;
    const float lb = luma_of(b[0], b[1], b[2]);
    // a where b leaves the neighbourhood's luma range (a select the compiler
    // makes without a branch).
    const Rgba result = lb < lo || lb > hi ? a : b;
    out[0] = to_byte(result[0]);
    out[1] = to_byte(result[1]);
    out[2] = to_byte(result[2]);
}

// One row of the anti-aliasing pass: the source row with its edge pixels
// replaced (alpha kept). `edge` holds a byte per pixel, `columns` room for
// the row's edge columns: they are listed first without a branch per pixel,
// which noisy pictures would mispredict.
void fxaa_row(const FxaaSource& src, int y, const FxaaParams& p, std::uint8_t* edge, std::int32_t* columns,
              std::uint8_t* out) {
    const int w = src.w;
    std::memcpy(out, src.img + std::size_t(y) * src.pitch, std::size_t(w) * 4);
    edge_row(src.up, src.row, src.down, w, p, edge);
    int n = 0;
    for (int x = 0; x < w;) {
        // Most pixels are no edge: skip them eight at a time.
        if (x + 8 <= w) {
            std::uint64_t eight;
            std::memcpy(&eight, edge + x, 8);
            if (eight == 0) {
                x += 8;
                continue;
            }
        }
        columns[n] = x;
        n += edge[x];
        ++x;
    }
    for (int i = 0; i < n; ++i) fxaa_pixel(src, columns[i], y, p, out + std::size_t(columns[i]) * 4);
}

// One row of sharpening over its bytes, alpha kept: v = c + k (c - mean of
// the four neighbours), held to the range of the five values. With k in
// 4096ths, c + round(k (4c - sum) / 16384) is taken as a rounding high
// multiply of 16-bit lanes by 2k, which the compiler vectorises.
[[gnu::target_clones("avx2", "default")]] void sharpen_row(const std::uint8_t* up, const std::uint8_t* row,
                                                        const std::uint8_t* down, int bytes, std::int16_t k2,
                                                        std::uint8_t* out) {
    auto one = [&](int i, std::int16_t west, std::int16_t east) {
        const std::int16_t c = row[i], n = up[i], s = down[i];
        const std::int16_t lo = std::min(std::min(std::min(c, n), std::min(s, west)), east);
        const std::int16_t hi = std::max(std::max(std::max(c, n), std::max(s, west)), east);
        const auto d = static_cast<std::int16_t>(4 * c - (n + s + west + east));
        auto v = static_cast<std::int16_t>(c + static_cast<std::int16_t>(((std::int32_t{d} * k2 >> 14) + 1) >> 1));
        v = std::min(std::max(v, lo), hi);
        out[i] = (i & 3) == 3 ? row[i] : static_cast<std::uint8_t>(v);
    };
    const int first = std::min(4, bytes), last = std::max(bytes - 4, first);
    for (int i = 0; i < first; ++i) one(i, row[i], bytes > 4 ? row[i + 4] : row[i]);
    for (int i = first; i < last; ++i) one(i, row[i - 4], row[i + 4]);
    for (int i = last; i < bytes; ++i) one(i, i >= 4 ? row[i - 4] : row[i], row[i]);
}

// R, G and B of each pixel of `in` through a channel table into `out` (which
// may be `in`); alpha kept. A pixel is read and written as one word; R and G
// go through `pairs` together, the table taken for each of the 65536 pairs.
void lookup_row(const std::uint8_t* in, std::uint8_t* out, int w, const std::uint16_t* pairs,
                const std::uint8_t* table) {
    for (int x = 0; x < w; ++x, in += 4, out += 4) {
        std::uint32_t p;
        std::memcpy(&p, in, 4);
        p = std::uint32_t{pairs[p & 0xFFFFu]} | std::uint32_t{table[(p >> 16) & 0xFFu]} << 16 | (p & 0xFF000000u);
        std::memcpy(out, &p, 4);
    }
}

void fill_pairs(std::uint16_t* pairs, const std::uint8_t* table) {
    for (unsigned g = 0; g < 256; ++g)
        for (unsigned r = 0; r < 256; ++r)
            pairs[g << 8 | r] = static_cast<std::uint16_t>(table[r] | table[g] << 8);
}

}  // namespace

const void* PresentationEffects::process(const void* pixels, int width, int height, int row_pitch,
                                         const PcSettings& s) {
    if (pixels == nullptr || width < 1 || width > kMaxSide || height < 1 || height > kMaxSide ||
        row_pitch < 4 * width)
        throw std::invalid_argument("invalid postprocess image");
    stride = row_pitch;
    const bool aa = s.anti_aliasing != "off";
    const bool sharpen = s.sharpness > 0.0f;
    const bool lookup = s.gamma != 1.0f || s.scanline_strength > 0.0f;
    if (!aa && !sharpen && !lookup) return pixels;

    if (s.gamma != table_gamma) {
        const double exponent = 1.0 / double(s.gamma);
        for (int k = 0; k < 256; ++k) {
            const double v = std::round(255.0 * std::pow(k / 255.0, exponent));
            gamma_table[k] = static_cast<std::uint8_t>(v >= 0.0 ? (v <= 255.0 ? v : 255.0) : 0.0);
        }
        table_gamma = s.gamma;
    }
    // Odd rows (from 0 at the top) are darkened by the scanline factor,
    // folded into their own table; the pair tables follow the two.
    if (lookup && (s.gamma != pairs_gamma_ || s.scanline_strength != pairs_scanlines_)) {
        const float factor = 1.0f - s.scanline_strength;
        for (int k = 0; k < 256; ++k) odd_table_[k] = to_byte(float(gamma_table[k]) * factor);
        pairs_.resize(2 * 65536);
        fill_pairs(pairs_.data(), gamma_table.data());
        fill_pairs(pairs_.data() + 65536, odd_table_.data());
        pairs_gamma_ = s.gamma;
        pairs_scanlines_ = s.scanline_strength;
    }

    // The passes run row by row, each a few rows behind the one before it,
    // so that the rows between passes stay in small rings in the cache: the
    // anti-aliasing row y needs the luma of rows y - 1..y + 1, the
    // sharpening row y the anti-aliased rows y - 1..y + 1.
    const auto* src = static_cast<const std::uint8_t*>(pixels);
    const std::size_t pitch = static_cast<std::size_t>(row_pitch);
    const std::size_t row_bytes = std::size_t(4) * width;
    image.resize(row_bytes * height);
    if (aa) {
        luma_.resize(3 * std::size_t(width));
        scratch.resize(3 * row_bytes + std::size_t(width));
        columns_.resize(std::size_t(width));
    }
    const FxaaParams params = fxaa_params(s.anti_aliasing);
    const std::int16_t k2 = static_cast<std::int16_t>(2 * std::lround(std::min(s.sharpness, 1.0f) * 4096.0f));
    auto luma_row = [&](int y) { return luma_.data() + std::size_t(y % 3) * width; };
    auto aa_row = [&](int y) -> const std::uint8_t* {
        return aa ? scratch.data() + std::size_t(y % 3) * row_bytes : src + pitch * y;
    };
    std::uint8_t* const edge = aa ? scratch.data() + 3 * row_bytes : nullptr;
    int luma_done = 0, aa_done = 0;
    auto make_aa_rows_to = [&](int last) {
        for (; aa_done <= last; ++aa_done) {
            const int y = aa_done;
            const int below = std::min(y + 1, height - 1);
            for (; luma_done <= below; ++luma_done)
                luma_plane(src + pitch * luma_done, luma_row(luma_done), std::size_t(width));
            const FxaaSource fs{src, pitch, width, height, luma_row(std::max(y - 1, 0)), luma_row(y), luma_row(below)};
            fxaa_row(fs, y, params, edge, columns_.data(), scratch.data() + std::size_t(y % 3) * row_bytes);
        }
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = image.data() + row_bytes * y;
        const int below = std::min(y + 1, height - 1);
        if (aa) make_aa_rows_to(sharpen ? below : y);
        const std::uint8_t* in = aa_row(y);
        if (sharpen) {
            sharpen_row(aa_row(std::max(y - 1, 0)), in, aa_row(below), int(row_bytes), k2, out);
            in = out;
        }
        if (lookup)
            lookup_row(in, out, width, pairs_.data() + (y & 1) * 65536,
                       (y & 1) ? odd_table_.data() : gamma_table.data());
        else if (in != out)
            std::memcpy(out, in, row_bytes);
    }
    stride = 4 * width;
    return image.data();
}

}  // namespace qel
