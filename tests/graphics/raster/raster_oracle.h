// Slow reference for a subset of the Voodoo pixel pipeline (Gouraud colour,
// clamped or wrapping iterators, depth test, dither, colour and aux writes; no
// texture, fog or blending): every pixel is evaluated on its own from the
// start values and the x and y steps, coverage from the edge formula.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace raster_test {

struct OracleTriangle {
    float x[3], y[3];
    int16_t ax, ay;  // 12.4
    int32_t start[5], ddx[5], ddy[5];  // r, g, b, a, z
};

struct OracleModes {
    uint32_t fbzcp;    // bit 28 only: clamp iterators
    uint32_t fbzmode;  // bits 4-7 depth test, 8 dither, 9/10 writes
};

class RasterOracle {
public:
    RasterOracle(int width, int height) : w_(width), h_(height), color(size_t(width * height)), aux(size_t(width * height)) {}

    void draw(const OracleTriangle& t, const OracleModes& m) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (covered(t, x, y)) shade(t, m, x, y);
    }

    std::vector<uint16_t>& colors() { return color; }
    std::vector<uint16_t>& auxes() { return aux; }

private:
    static int32_t round_coord(float v) {
        const float f = std::floor(v);
        return int32_t(v - f > 0.5f ? f + 1 : f);
    }

    // The pixel's row centre crosses the triangle's left and right edges;
    // the pixel is in when its column lies in [round(left), round(right)).
    static bool covered(const OracleTriangle& t, int x, int y) {
        int i0 = 0, i1 = 1, i2 = 2;
        if (t.y[i1] < t.y[i0]) std::swap(i0, i1);
        if (t.y[i2] < t.y[i1]) std::swap(i1, i2);
        if (t.y[i1] < t.y[i0]) std::swap(i0, i1);
        const float tx = t.x[i0], ty = t.y[i0], mx = t.x[i1], my = t.y[i1], bx = t.x[i2], by = t.y[i2];
        if (y < round_coord(ty) || y >= round_coord(by)) return false;
        const float fy = float(y) + 0.5f;
        const float long_edge = tx + (fy - ty) * (by != ty ? (bx - tx) / (by - ty) : 0.0f);
        const float short_edge = fy < my ? tx + (fy - ty) * (my != ty ? (mx - tx) / (my - ty) : 0.0f)
                                         : mx + (fy - my) * (by != my ? (bx - mx) / (by - my) : 0.0f);
        int32_t a = round_coord(long_edge), b = round_coord(short_edge);
        if (a > b) std::swap(a, b);
        return x >= a && x < b;
    }

    static int32_t value_at(const OracleTriangle& t, int k, int x, int y) {
        const int32_t dx = x - (t.ax >> 4), dy = y - (t.ay >> 4);
        return int32_t(uint32_t(t.start[k]) + uint32_t(dx) * uint32_t(t.ddx[k]) + uint32_t(dy) * uint32_t(t.ddy[k]));
    }

    static int32_t channel(int32_t iter, bool clamp) {
        const uint32_t c = (uint32_t(iter) >> 12) & 0xFFF;
        if (clamp) return std::min<int32_t>(int32_t(c), 255);
        return c == 0xFFF ? 0 : (c == 0x100 ? 255 : int32_t(c & 0xFF));
    }

    static int32_t depth(int32_t z, bool clamp) {
        if (clamp) return std::clamp(z / 4096 - ((z % 4096) < 0 ? 1 : 0), 0, 0xFFFF);
        const uint32_t v = (uint32_t(z) >> 12) & 0xFFFFF;
        return v == 0xFFFFF ? 0 : (v == 0x10000 ? 0xFFFF : int32_t(v & 0xFFFF));
    }

    void shade(const OracleTriangle& t, const OracleModes& m, int x, int y) {
        const bool clamp = (m.fbzcp >> 28) & 1;
        const int32_t z = depth(value_at(t, 4, x, y), clamp);
        uint16_t& d = aux[size_t(y * w_ + x)];
        if (m.fbzmode & 0x10) {
            const int f = (m.fbzmode >> 5) & 7;
            const bool pass = f == 7 || (f == 1 && z < d) || (f == 2 && z == d) || (f == 3 && z <= d) ||
                              (f == 4 && z > d) || (f == 5 && z != d) || (f == 6 && z >= d);
            if (!pass) return;
        }
        const int32_t r = channel(value_at(t, 0, x, y), clamp), g = channel(value_at(t, 1, x, y), clamp),
                      b = channel(value_at(t, 2, x, y), clamp);
        static const int matrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
        int32_t r5, g6, b5;
        if (m.fbzmode & 0x100) {
            const int mm = matrix[(y & 3) * 4 + (x & 3)];
            r5 = ((r << 1) - (r >> 4) + (r >> 7) + mm) >> 4;
            g6 = ((g << 2) - (g >> 4) + (g >> 6) + mm) >> 4;
            b5 = ((b << 1) - (b >> 4) + (b >> 7) + mm) >> 4;
        } else {
            r5 = r >> 3, g6 = g >> 2, b5 = b >> 3;
        }
        if (m.fbzmode & 0x200) color[size_t(y * w_ + x)] = uint16_t(r5 << 11 | g6 << 5 | b5);
        if (m.fbzmode & 0x400) d = uint16_t(z);
    }

    int w_, h_;
    std::vector<uint16_t> color, aux;
};

}  // namespace raster_test
