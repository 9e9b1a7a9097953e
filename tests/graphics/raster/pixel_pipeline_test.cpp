// Tests of the Voodoo pixel pipeline: an exact small triangle, then tables of
// per-stage cases (depth, alpha, blend, fog, chroma, stipple, dither, clip,
// iterated-value forms) whose expected pixels are worked out by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/graphics/raster/raster_fixture.h"

namespace {

using namespace raster_test;
using voodoo::poly_data;
using voodoo::thread_stats_block;
using voodoo::voodoo_regs;

// Row centres at y + 0.5 meet the slanted edge at x = 3.5, 2.5, 1.5 and 0.5. Halves round down, so
// the rows hold 3, 2, 1 and 0 pixels, six in total.
TEST(PixelPipeline, SixPixelTriangleIsExact) {
    Fixture f;
    f.fbi[voodoo_regs::fbzMode] = 0x600;  // colour and aux writes
    poly_data& p = f.poly();
    p.startr = fx12(8), p.drdx = fx12(16), p.drdy = fx12(32);
    p.startg = fx12(4), p.dgdx = fx12(20), p.dgdy = 0;
    p.startb = fx12(200), p.dbdx = fx12(-8), p.dbdy = fx12(-24);
    p.startz = 100 << 12, p.dzdx = 1 << 12, p.dzdy = 256 << 12;
    EXPECT_EQ(f.draw(p, 0, 0, 4, 0, 0, 4), 6u);
    // The pixel count comes back from the draw call itself, but the buffers and counters are ready
    // to read after the queued spans have been drained.
    f.wait();

    // r = 8 + 16x + 32y, g = 4 + 20x, b = 200 - 8x - 24y, packed 5:6:5.
    struct Px { int x, y; uint16_t color, depth; };
    // Pixel (1, 0) by hand: r = 24, g = 24 and b = 192 lose 3, 2 and 3 low bits to become 3, 6 and
    // 24, and 3 << 11 | 6 << 5 | 24 = 0x18D8. Its depth is 100 + 1; one row down adds 256.
    const Px expected[] = {{0, 0, 0x0839, 100}, {1, 0, 0x18D8, 101}, {2, 0, 0x2977, 102},
                           {0, 1, 0x2836, 356}, {1, 1, 0x38D5, 357}, {0, 2, 0x4833, 612}};
    // The loop visits the whole buffer, so a stray pixel outside the triangle fails too. No
    // expected colour is 0, so counting non-zero pixels counts the drawn ones.
    int drawn = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            uint16_t c = 0, d = 0;
            for (const Px& e : expected)
                if (e.x == x && e.y == y) c = e.color, d = e.depth;
            EXPECT_EQ(f.pixel(x, y), c) << x << "," << y;
            EXPECT_EQ(f.depth(x, y), d) << x << "," << y;
            drawn += f.pixel(x, y) != 0;
        }
    EXPECT_EQ(drawn, 6);
    const auto s = f.renderer->total_stats();
    EXPECT_EQ(s.pixels_in, 6);
    EXPECT_EQ(s.pixels_out, 6);
}

// One pixel at (5, 3) with a constant iterated colour, through one stage.
struct StageCase {
    const char* name;
    uint32_t fbzcp, fbzmode, alphamode, fogmode;
    // Runs after the shared defaults are in place, so it can override them; nullptr keeps them.
    std::function<void(Fixture&, poly_data&)> setup;
    uint16_t initial_color, initial_aux;
    uint16_t color, aux;
    int32_t thread_stats_block::*counter;  // expected to be 1 (null: pixels_out is 1)
};

// A new Fixture per case keeps registers, buffers and counters from leaking into the next one. The
// mode registers are written before f.poly(), which derives the raster state in the polygon record
// from them; plain fields of the record may still change up to the span.
void run_stage_cases(const std::vector<StageCase>& cases) {
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.fbi[voodoo_regs::fbzColorPath] = c.fbzcp;
        f.fbi[voodoo_regs::fbzMode] = c.fbzmode;
        f.fbi[voodoo_regs::alphaMode] = c.alphamode;
        f.fbi[voodoo_regs::fogMode] = c.fogmode;
        f.pixel(5, 3) = c.initial_color;
        f.depth(5, 3) = c.initial_aux;
        poly_data& p = f.poly();
        p.startr = fx12(100), p.startg = fx12(100), p.startb = fx12(100), p.starta = fx12(0x80);
        p.startz = 0x1234 << 12;
        p.startw = fx32(1);
        if (c.setup) c.setup(f, p);
        f.span(p, 5, 3, 1);
        EXPECT_EQ(f.pixel(5, 3), c.color);
        EXPECT_EQ(f.depth(5, 3), c.aux);
        const auto s = f.renderer->total_stats();
        // pixels_in counts the pixel even when a stage rejects it. A rejection must raise the
        // named counter and leave pixels_out at 0.
        EXPECT_EQ(s.pixels_in, 1);
        if (c.counter) {
            EXPECT_EQ(s.*(c.counter), 1);
            EXPECT_EQ(s.pixels_out, 0);
        } else {
            EXPECT_EQ(s.pixels_out, 1);
        }
    }
}

constexpr uint16_t grey100 = rgb565(100, 100, 100);  // 0x632C

// Bias changes the stored depth (0x1234 - 1 = 0x1233), while comparing with zaColor replaces the
// compared value alone: 0x10 < 0x20 passes, yet 0x1234 is stored.
TEST(PixelPipeline, DepthStage) {
    // The helpers take raw fixed-point values. z has 12 fraction bits, so 0x10000000 means
    // 0x10000, one past the largest 16-bit depth; w has 32, so 1 << 32 is 1.0.
    auto z = [](int32_t v) { return [v](Fixture&, poly_data& p) { p.startz = v; }; };
    auto w = [](int64_t v) { return [v](Fixture&, poly_data& p) { p.startw = v; }; };
    auto za = [](uint32_t v) { return [v](Fixture&, poly_data& p) { p.zacolor = v; }; };
    // Mode 0x600 enables both writes; the low byte adds the test: 0x30 less, 0x50 equal, 0xD0
    // greater-equal, 0x10 never, 0xF0 always. Floating form by hand: 0x12345678 has 3 leading
    // zeros, and the 12 bits after its top one, 0x234, invert to 0xDCB; 0x3DCB + 1 = 0x3DCC. For
    // 0x10000 the same steps reach 0xFFFF, where the + 1 must not wrap to 0. Iterated z is first
    // moved up 4 bits, so 0x00123456 has 7 leading zeros and gives 0x7DCC.
    run_stage_cases({
        {"less passes", 0, 0x630, 0, 0, nullptr, 0, 0x2000, grey100, 0x1234, nullptr},
        {"less fails on equal", 0, 0x630, 0, 0, nullptr, 7, 0x1234, 7, 0x1234, &thread_stats_block::zfunc_fail},
        {"equal passes", 0, 0x650, 0, 0, nullptr, 0, 0x1234, grey100, 0x1234, nullptr},
        {"greater-equal fails", 0, 0x6D0, 0, 0, nullptr, 0, 0x1235, 0, 0x1235, &thread_stats_block::zfunc_fail},
        {"never", 0, 0x610, 0, 0, nullptr, 0, 0, 0, 0, &thread_stats_block::zfunc_fail},
        {"always", 0, 0x6F0, 0, 0, nullptr, 0, 0, grey100, 0x1234, nullptr},
        {"bias of -1", 0, 0x10600, 0, 0, za(0xFFFF), 0, 0, grey100, 0x1233, nullptr},
        {"compare zaColor", 0, 0x100630, 0, 0, za(0x10), 0, 0x20, grey100, 0x1234, nullptr},
        {"clamped z of 0xFFFFF is 0", 0, 0x600, 0, 0, z(int32_t(0xFFFFF000)), 0, 9, grey100, 0, nullptr},
        {"clamped z of 0x10000 is 0xFFFF", 0, 0x600, 0, 0, z(0x10000000), 0, 9, grey100, 0xFFFF, nullptr},
        {"clamped z with clamping", 1u << 28, 0x600, 0, 0, z(-4096), 0, 9, grey100, 0, nullptr},
        {"float w of 2^32 is 0", 0, 0x608, 0, 0, w(int64_t(1) << 32), 0, 9, grey100, 0, nullptr},
        {"float w below 2^16 is 0xFFFF", 0, 0x608, 0, 0, w(0x8000), 0, 9, grey100, 0xFFFF, nullptr},
        {"float w", 0, 0x608, 0, 0, w(0x12345678), 0, 9, grey100, 0x3DCC, nullptr},
        {"float w at 2^16 saturates", 0, 0x608, 0, 0, w(0x10000), 0, 9, grey100, 0xFFFF, nullptr},
        {"float z", 0, 0x200608, 0, 0, z(0x00123456), 0, 9, grey100, 0x7DCC, nullptr},
    });
}

// The default alpha is 0x80: it is greater than 0x7F but not than 0x80, and its lowest bit, the
// one the mask looks at, is 0. Both kinds of rejection land in afunc_fail. Mode 0x200 has no aux
// write, so aux stays 0 even for drawn pixels.
TEST(PixelPipeline, AlphaStages) {
    auto alpha = [](int32_t a) { return [a](Fixture&, poly_data& p) { p.starta = fx12(a); }; };
    auto ref = [](uint8_t r) { return [r](Fixture&, poly_data& p) { p.alpharef = r; }; };
    run_stage_cases({
        {"alpha test greater passes", 0, 0x200, 0x09, 0, ref(0x7F), 0, 0, grey100, 0, nullptr},
        {"alpha test greater fails", 0, 0x200, 0x09, 0, ref(0x80), 3, 0, 3, 0, &thread_stats_block::afunc_fail},
        {"alpha mask drops even alpha", 0, 0x2200, 0, 0, nullptr, 3, 0, 3, 0, &thread_stats_block::afunc_fail},
        {"alpha mask keeps odd alpha", 0, 0x2200, 0, 0, alpha(0x81), 0, 0, grey100, 0, nullptr},
    });
}

TEST(PixelPipeline, BlendStage) {
    // Source (200, 100, 50, alpha 128) over a stored pixel (10, 20, 5) that
    // widens to (82, 81, 41).
    auto src = [](Fixture&, poly_data& p) {
        p.startr = fx12(200), p.startg = fx12(100), p.startb = fx12(50), p.starta = fx12(128);
    };
    const uint16_t dst = uint16_t(10 << 11 | 20 << 5 | 5);
    // First case, red: (200 x 129 + 82 x 128) >> 8 = 141, stored as 17. In the second, 200 + 82
    // saturates at 255. With alpha planes the aux buffer holds the stored alpha instead of a
    // depth: 128 + 0x50 = 208, while 128 + 0xF0 = 368 saturates at 255.
    run_stage_cases({
        {"src alpha, one minus src alpha", 0, 0x200, 0x5110, 0, src, dst, 0, 0x8AC5, 0, nullptr},
        {"one, one saturates", 0, 0x200, 0x4410, 0, src, dst, 0, 0xFDAB, 0, nullptr},
        {"zero, zero", 0, 0x200, 0x0010, 0, src, dst, 0, 0, 0, nullptr},
        {"dst colour, zero", 0, 0x200, 0x0210, 0, src, dst, 0, 0x4101, 0, nullptr},
        {"saturate, colour before fog", 0, 0x200, 0xFF10, 0, src, dst, 0, 0x4101, 0, nullptr},
        {"alpha planes: source alpha", 0, 0x40600, 0x40010, 0, src, 0, 0x50, 0, 128, nullptr},
        {"alpha planes: source plus dest", 0, 0x40600, 0x440010, 0, src, 0, 0x50, 0, 208, nullptr},
        {"alpha planes: sum saturates", 0, 0x40600, 0x440010, 0, src, 0, 0xF0, 0, 255, nullptr},
    });
}

TEST(PixelPipeline, FogStage) {
    // Colour (100, 100, 100) toward the fog colour (200, 50, 0).
    auto fog = [](std::function<void(Fixture&, poly_data&)> more) {
        return [more](Fixture& f, poly_data& p) {
            p.fogcolor = 0x00C83200;
            if (more) more(f, p);
        };
    };
    auto z8000 = [](Fixture&, poly_data& p) { p.startz = 0x8000 << 12; };
    auto w64 = [](Fixture&, poly_data& p) { p.startw = int64_t(0x40) << 32; };
    // A floating W of 0xFFFF also has the largest fraction, 255. With delta 0x40 the blend is 100
    // + ((0x40 x 255) >> 10) = 115, and red moves by (100 x 116) >> 8 = 45 to 145.
    auto table = [](uint8_t delta) {
        return [delta](Fixture& f, poly_data& p) {
            p.startw = 0x8000;  // floating W 0xFFFF: entry 63
            f.renderer->fogblend[63] = 100;
            f.renderer->fogdelta[63] = delta;
        };
    };
    // For a blend b the colour moves by ((fog - colour) x (b + 1)) >> 8, and the shift rounds
    // down. Source 2 takes the top byte of z, 0x80: red gains 12900 >> 8 = 50, green -6450 >> 8 =
    // -26 and blue -12900 >> 8 = -51, hence (150, 74, 49). In the zones case bit 1 of delta 0x42
    // flips the sign of the table step, so the blend drops below 100 and the pixel stays nearer
    // its own colour.
    run_stage_cases({
        {"constant fog adds", 0, 0x200, 0, 0x21, fog(nullptr), 0, 0, rgb565(255, 150, 100), 0, nullptr},
        {"constant fog multiply", 0, 0x200, 0, 0x25, fog(nullptr), 0, 0, rgb565(200, 50, 0), 0, nullptr},
        // Blend 0: (diff x 1) >> 8 moves the colour by at most one step (down for darker fog).
        {"source 1 blends by 1/256", 0, 0x200, 0, 0x09, fog(nullptr), 0, 0, rgb565(100, 99, 99), 0, nullptr},
        {"source 2: iterated z", 0, 0x200, 0, 0x11, fog(z8000), 0, 0, rgb565(150, 74, 49), 0, nullptr},
        {"source 3: iterated w", 0, 0x200, 0, 0x19, fog(w64), 0, 0, rgb565(125, 87, 74), 0, nullptr},
        {"fog add darkens toward black", 0, 0x200, 0, 0x13, fog(z8000), 0, 0, rgb565(49, 49, 49), 0, nullptr},
        {"fog multiply", 0, 0x200, 0, 0x15, fog(z8000), 0, 0, rgb565(100, 25, 0), 0, nullptr},
        {"fog table", 0, 0x200, 0, 0x01, fog(table(0x40)), 0, 0, rgb565(145, 77, 54), 0, nullptr},
        {"fog table zones negate", 0, 0x200, 0, 0x81, fog(table(0x42)), 0, 0, rgb565(132, 83, 67), 0, nullptr},
    });
}

TEST(PixelPipeline, ChromaKey) {
    // The key sits in the polygon record, but the range goes to the register file after f.poly(),
    // so the span has to pick it up from there.
    auto key = [](uint32_t k, uint32_t range) {
        return [k, range](Fixture& f, poly_data& p) {
            p.chromakey = k;
            f.fbi[voodoo_regs::chromaRange] = range;
        };
    };
    // The range runs from 90 to 110, so 100 lies inside; an upper bound of 0x60 (96) leaves it
    // outside. Bit 24 turns the blue test round, so blue no longer matches and the pixel passes.
    // Bit 27 asks for one matching channel instead of all three, and red alone then rejects it.
    run_stage_cases({
        {"equal key fails", 0, 0x202, 0, 0, key(0x646464, 0), 0, 0, 0, 0, &thread_stats_block::chroma_fail},
        {"other key passes", 0, 0x202, 0, 0, key(0x646465, 0), 0, 0, grey100, 0, nullptr},
        {"range: all in fails", 0, 0x202, 0, 0, key(0x5A5A5A, 0x106E6E6E), 0, 0, 0, 0,
         &thread_stats_block::chroma_fail},
        {"range: blue exclusive passes", 0, 0x202, 0, 0, key(0x5A5A5A, 0x116E6E6E), 0, 0, grey100, 0, nullptr},
        {"range union: red in fails", 0, 0x202, 0, 0, key(0x5A5A5A, 0x196E6E6E), 0, 0, 0, 0,
         &thread_stats_block::chroma_fail},
        {"range: out of range passes", 0, 0x202, 0, 0, key(0x5A5A5A, 0x10606060), 0, 0, grey100, 0, nullptr},
    });
}

// The start value has 12 fraction bits, so 0x00123000 is 0x123. Without clamping the low 8 bits
// are used, 0x23, except next to the ends of the range: 0x100 becomes 255, and 0xFFF, which is -1
// in 12 bits, becomes 0. An iterator that overshoots by one step thus does not jump to the
// opposite end.
TEST(PixelPipeline, IteratedColourForms) {
    auto red = [](uint32_t iter) { return [iter](Fixture&, poly_data& p) { p.startr = int32_t(iter); }; };
    run_stage_cases({
        {"clamped: just below zero gives 255", 1u << 28, 0x200, 0, 0, red(0xFFFFFFFF), 0, 0, rgb565(255, 100, 100),
         0, nullptr},
        {"clamped: above 255 gives 255", 1u << 28, 0x200, 0, 0, red(0x00345000), 0, 0, rgb565(255, 100, 100), 0,
         nullptr},
        {"wrapping: 0x100 gives 255", 0, 0x200, 0, 0, red(0x00100000), 0, 0, rgb565(255, 100, 100), 0, nullptr},
        {"wrapping: 0xFFF gives 0", 0, 0x200, 0, 0, red(0x00FFF000), 0, 0, rgb565(0, 100, 100), 0, nullptr},
        {"wrapping: low 8 bits", 0, 0x200, 0, 0, red(0x00123000), 0, 0, rgb565(0x23, 100, 100), 0, nullptr},
    });
}

TEST(PixelPipeline, ColourCombine) {
    auto colours = [](Fixture&, poly_data& p) {
        p.color0 = 0x80C86432;  // alpha 128, (200, 100, 50)
        p.color1 = 0x40102030;
    };
    // Bits 0 and 1 of the mode choose the other input (0 iterated, 2 color1). Bit 8 zeroes it, bit
    // 9 subtracts the local colour, bit 14 adds it and bit 16 inverts the result, so 100 becomes
    // 155.
    run_stage_cases({
        {"other color1", 0x2, 0x200, 0, 0, colours, 0, 0, rgb565(0x10, 0x20, 0x30), 0, nullptr},
        {"zero other, add color0", 0x4110, 0x200, 0, 0, colours, 0, 0, rgb565(200, 100, 50), 0, nullptr},
        // iterated (100) x (color0 alpha 128 + 1) >> 8 = 50, reversed factor.
        {"iterated times local alpha", 0x2C30, 0x200, 0, 0, colours, 0, 0, rgb565(50, 50, 50), 0, nullptr},
        // color1 - iterated = (16-100, 32-100, 48-100) x 256 >> 8, plus iterated: color1.
        {"subtract local, add local", 0x4202, 0x200, 0, 0, colours, 0, 0, rgb565(0x10, 0x20, 0x30), 0, nullptr},
        {"invert output", 0x10000, 0x200, 0, 0, colours, 0, 0, rgb565(155, 155, 155), 0, nullptr},
    });
}

// Neighbouring pixels use neighbouring bits of the word, so alternating bits keep every other
// pixel, starting with x = 0. The four dropped ones are counted in stipple_count.
TEST(PixelPipeline, StippleRotatingDrawsEveryOtherPixel) {
    Fixture f;
    f.fbi[voodoo_regs::fbzMode] = 0x204;
    f.fbi[voodoo_regs::stipple] = 0x55555555;
    poly_data& p = f.poly();
    p.startr = p.startg = p.startb = fx12(100);
    f.span(p, 0, 3, 8);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(f.pixel(x, 3), (x % 2 == 0) ? grey100 : 0) << x;
    EXPECT_EQ(f.renderer->total_stats().stipple_count, 4);
}

TEST(PixelPipeline, StipplePatternUsesRowAndColumn) {
    Fixture f;
    f.fbi[voodoo_regs::fbzMode] = 0x1204;
    // The bit index is (row mod 4) x 8 + 7 - (column mod 8), so the pattern repeats every 8
    // columns across the span.
    f.fbi[voodoo_regs::stipple] = 0x80000001;  // row 3 column 0; row 0 column 7
    for (int y : {0, 3}) {
        poly_data& p = f.poly();
        p.startr = p.startg = p.startb = fx12(100);
        f.span(p, 0, y, 16);
    }
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(f.pixel(x, 3), (x % 8 == 0) ? grey100 : 0) << x;
        EXPECT_EQ(f.pixel(x, 0), (x % 8 == 7) ? grey100 : 0) << x;
    }
}

// 103 scales to about 12.5 of 31 and 25.4 of 63. Adding 12/16 carries all three channels up to
// (13, 26, 13), 0x6B4D. Adding 8/16 carries red and blue but leaves green at 25, which gives
// 0x6B2D. The 4x4 entry at (0, 0) is too small to carry any of them.
TEST(PixelPipeline, DitherMatrices) {
    struct Case { uint32_t fbzmode; int x, y; uint16_t expected; };
    // Colour 103: undithered (12, 25, 12); 4x4 at (0,1) adds 12/16; 2x2 at (0,0) adds 8/16.
    const Case cases[] = {{0x200, 0, 1, 0x632C}, {0x300, 0, 1, 0x6B4D}, {0xB00, 0, 0, 0x6B2D}, {0x300, 0, 0, 0x632C}};
    for (const Case& c : cases) {
        Fixture f;
        f.fbi[voodoo_regs::fbzMode] = c.fbzmode;
        poly_data& p = f.poly();
        p.startr = p.startg = p.startb = fx12(103);
        f.span(p, c.x, c.y, 1);
        EXPECT_EQ(f.pixel(c.x, c.y), c.expected) << c.fbzmode << " " << c.x << "," << c.y;
    }
}

// Right and bottom edges are exclusive: the span 15..24 loses the 5 pixels 20..24. pixels_in still
// counts cut pixels. A case that draws nothing uses first 0 and last -1, a range no x falls in.
TEST(PixelPipeline, ClipCountsCutPixels) {
    struct Case { int x, y, n; int32_t clip_fail; int first, last; };
    // Clip window x 5..19, rows 2..9.
    const Case cases[] = {{2, 4, 8, 3, 5, 9}, {0, 12, 6, 6, 0, -1}, {0, 4, 3, 3, 0, -1}, {15, 4, 10, 5, 15, 19}};
    for (const Case& c : cases) {
        Fixture f;
        f.fbi[voodoo_regs::fbzMode] = 0x201;
        poly_data& p = f.poly();
        p.clipleft = 5, p.clipright = 20, p.cliptop = 2, p.clipbottom = 10;
        p.startr = p.startg = p.startb = fx12(100);
        f.span(p, c.x, c.y, c.n);
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(f.pixel(x, c.y), (x >= c.first && x <= c.last) ? grey100 : 0) << c.x << " " << x;
        const auto s = f.renderer->total_stats();
        EXPECT_EQ(s.pixels_in, c.n);
        EXPECT_EQ(s.clip_fail, c.clip_fail);
    }
}

TEST(PixelPipeline, FlipYUsesOriginRow) {
    Fixture f;
    f.fbi[voodoo_regs::fbzMode] = 0x20200;
    poly_data& p = f.poly();
    p.startr = p.startg = p.startb = fx12(100);
    f.span(p, 1, 3, 1);
    EXPECT_EQ(f.pixel(1, f.height - 1 - 3), grey100);
    EXPECT_EQ(f.pixel(1, 3), 0);
}

// With bit 18 of trexInit1 set the unit returns a configuration word in place of a fetched texel.
// Bit 31 of texmode0 carries that choice in the record, which is why the register is written
// before f.poly().
TEST(PixelPipeline, TmuConfigWordReplacesTexel) {
    Fixture f;
    f.tmu0[voodoo_regs::tLOD] = 0;
    f.tmu0[voodoo_regs::trexInit1] = 1u << 18;
    f.fbi[voodoo_regs::fbzColorPath] = 0x1;  // other colour = texel
    f.fbi[voodoo_regs::fbzMode] = 0x200;
    std::fill(f.texram0.begin(), f.texram0.begin() + 1024, 0xFF);
    poly_data& p = f.poly();
    EXPECT_EQ(p.raster.texmode0 >> 31, 1u);
    p.tex0 = &f.texture(0, nullptr);
    f.span(p, 2, 2, 1);
    EXPECT_EQ(f.pixel(2, 2), rgb565(0, 0x12, 0x34));
}

// The window is 9 columns by 3 rows, hence 27 pixels. The colour comes from color1 rather than the
// iterators, and aux gets the low half of zacolor.
TEST(PixelPipeline, FastFillDithersColor1AndFillsAux) {
    Fixture f;
    f.fbi[voodoo_regs::fbzMode] = 0x700;  // dither, colour and aux
    poly_data& p = f.poly();
    p.color1 = 0x00676767;  // 103
    p.zacolor = 0xABCD1234;
    p.clipleft = 2, p.clipright = 11, p.cliptop = 1, p.clipbottom = 4;
    EXPECT_EQ(f.renderer->enqueue_fastfill(p), 27u);
    f.wait();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 14; ++x) {
            const bool in = x >= 2 && x < 11 && y >= 1 && y < 4;
            EXPECT_EQ(f.depth(x, y), in ? 0x1234 : 0) << x << "," << y;
            if (!in) {
                EXPECT_EQ(f.pixel(x, y), 0);
            }
        }
    EXPECT_EQ(f.pixel(4, 1), 0x6B4D);  // 4x4 entry (1, 0) = 12, as in the span test
    EXPECT_EQ(f.pixel(2, 2), 0x632C);  // entry (2, 2) = 1 rounds like no dither
    EXPECT_EQ(f.renderer->total_stats().pixels_out, 27);
}

// One textured pixel at (5, 3), the iterators' origin, with the texel as
// the colour path's other input (and other alpha).
struct TextureCase {
    const char* name;
    uint32_t filter;
    std::function<void(Fixture&, poly_data&)> setup;
    uint16_t color, aux;  // aux holds alpha (alpha planes)
};

void run_texture_cases(const std::vector<TextureCase>& cases) {
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(true, 1, c.filter);
        f.fbi[voodoo_regs::fbzColorPath] = 0x5;  // other colour and alpha: texel
        f.fbi[voodoo_regs::fbzMode] = 0x40600;   // colour and alpha-plane writes
        f.tmu0[voodoo_regs::tLOD] = 0x800;
        poly_data* p = nullptr;
        // Places the iterators' origin on the sampled pixel, in sixteenths of a pixel, so a start
        // value such as 10.75 is the coordinate used there with no slope steps added. p lives
        // outside the lambda because the span needs the record after setup has filled it.
        auto make = [&]() -> poly_data& {
            p = &f.poly();
            p->ax = 5 * 16, p->ay = 3 * 16;
            return *p;
        };
        c.setup(f, make());
        f.span(*p, 5, 3, 1);
        EXPECT_EQ(f.pixel(5, 3), c.color);
        EXPECT_EQ(f.depth(5, 3), c.aux);
    }
}

// Writes an I8 texel of level 0 (256 wide) at (s, t).
void texel8(Fixture& f, int s, int t, uint8_t v) { f.texram0[size_t(t * 256 + s)] = v; }

// The setups change textureMode after the record exists, so they call p.raster.compute again;
// without it the span would run with the mode derived earlier.
TEST(PixelPipeline, TextureStage) {
    constexpr uint32_t pt = (1u << 18) | (1u << 27);  // combine passes the texel through
    auto at = [](poly_data& p, double s, double t) { p.starts0 = fx32(s), p.startt0 = fx32(t); };
    run_texture_cases({
        {"point sampled I8", 1,
         [&](Fixture& f, poly_data& p) {
             f.tmu0[voodoo_regs::textureMode] = 0x300 | pt;
             texel8(f, 10, 3, 0x5A);
             p.raster.compute(f.fbi, &f.tmu0, &f.tmu1);
             p.tex0 = &f.texture(0, nullptr);
             at(p, 10.75, 3.5);
         },
         rgb565(0x5A, 0x5A, 0x5A), 0xFF},
        // s' = 10.75 * 256 - 128: texels 10 and 11 (64, 128) at fraction 0x40 -> 80.
        {"bilinear when magnified", 1,
         [&](Fixture& f, poly_data& p) {
             f.tmu0[voodoo_regs::textureMode] = 0x304 | pt;
             texel8(f, 10, 3, 64);
             texel8(f, 11, 3, 128);
             p.raster.compute(f.fbi, &f.tmu0, &f.tmu1);
             p.tex0 = &f.texture(0, nullptr);
             // t = 3.5 gives 3.5 x 256 - 128 = 3 x 256 exactly, so row 4, left at 0, has no weight
             // and the result depends on s alone.
             at(p, 10.75, 3.5);
         },
         rgb565(80, 80, 80), 0xFF},
        // NCC texel 0x10: Y 200, I red -256, blue +100, Q green +50 -> (0, 250, 255).
        {"NCC table", 1,
         [&](Fixture& f, poly_data& p) {
             f.tmu0[voodoo_regs::textureMode] = 0x100 | pt;
             // Texel 0x10 picks brightness entry 1, the second byte of the first word (0xC8), and
             // entry 0 of the other two groups. In word 4, 0x100 is a 9-bit signed red, -256.
             // Clamping turns 200 - 256 into 0 and 200 + 100 into 255.
             const uint32_t table[12] = {0x0000C80A, 0, 0, 0, (0x100u << 18) | 100, 0, 0, 0, 50u << 9, 0, 0, 0};
             voodoo::rasterizer_palette& pal = f.renderer->palettes.next();
             pal.compute_ncc(table);
             texel8(f, 2, 1, 0x10);
             p.raster.compute(f.fbi, &f.tmu0, &f.tmu1);
             p.tex0 = &f.texture(0, pal.texel);
             at(p, 2.5, 1.5);
         },
         rgb565(0, 250, 255), 0xFF},
        {"AI88: alpha from the high byte", 1,
         [&](Fixture& f, poly_data& p) {
             f.tmu0[voodoo_regs::textureMode] = 0xD00 | pt;
             f.texram0[size_t(2 * (1 * 256 + 2))] = 0x40;
             f.texram0[size_t(2 * (1 * 256 + 2)) + 1] = 0x7F;
             p.raster.compute(f.fbi, &f.tmu0, &f.tmu1);
             p.tex0 = &f.texture(0, nullptr);
             at(p, 2.5, 1.5);
         },
         rgb565(0x40, 0x40, 0x40), 0x7F},
        // Footprint 8 x 1 texels at filter level 4: four taps on level-1
        // texels 8..11 (values 64..88) average 76.
        {"anisotropic taps", 4,
         [&](Fixture& f, poly_data& p) {
             f.tmu0[voodoo_regs::textureMode] = 0x300 | pt;
             // Level 1 begins after the 256 x 256 bytes of level 0 and is 128 wide. The centre s =
             // 20 is 10 there, and the 8 texels shrink to 4. The t coordinate 1 becomes 0.5, so
             // the first row is the one read. Values beyond s = 31 wrap in 8 bits, outside the
             // sampled part.
             for (int s = 0; s < 128; ++s) f.texram0[size_t(65536 + s)] = uint8_t(8 * s);
             p.raster.compute(f.fbi, &f.tmu0, &f.tmu1);
             p.tex0 = &f.texture(0, nullptr);
             at(p, 20, 1);
             p.ds0dx = fx32(8), p.dt0dy = fx32(1);
         },
         rgb565(76, 76, 76), 0xFF},
        // TMU1 passes its texel (200) on; TMU0 scales it by its own (128): 200 * 129 >> 8.
        {"TMU0 modulates TMU1", 1,
         [&](Fixture& f, poly_data& p) {
             f.tmu0[voodoo_regs::textureMode] = 0x300 | (1u << 14) | (1u << 17);
             f.tmu1[voodoo_regs::textureMode] = 0x300 | pt;
             f.tmu1[voodoo_regs::tLOD] = 0x800;
             texel8(f, 4, 4, 128);
             f.texram1[4 * 256 + 4] = 200;
             p.raster.compute(f.fbi, &f.tmu0, &f.tmu1);
             EXPECT_EQ(p.raster.generic, 0xBu);
             p.tex0 = &f.texture(0, nullptr);
             p.tex1 = &f.texture(1, nullptr);
             at(p, 4.5, 4.5);
             // The units have separate coordinates. at() fills in those of TMU0, so TMU1 is
             // pointed at the same place and both read texel (4, 4).
             p.starts1 = p.starts0, p.startt1 = p.startt0;
         },
         grey100, 0xFF},
        // cl - cl * (detail + 1) / 256 with detail ((2.0 - 0) << 6) >> 8 = 128: 200 - 101.
        {"detail factor", 1,
         [&](Fixture& f, poly_data& p) {
             // The subtraction is (-200 x 129) >> 8, which rounds down to -101 rather than -100.
             f.tmu0[voodoo_regs::textureMode] = 0x300 | (1u << 13) | (4u << 14) | (1u << 17) | pt;
             f.tmu0[voodoo_regs::tDetail] = 0xFF | (2u << 8) | (6u << 14);
             texel8(f, 4, 4, 200);
             p.raster.compute(f.fbi, &f.tmu0, &f.tmu1);
             p.tex0 = &f.texture(0, nullptr);
             at(p, 4.5, 4.5);
         },
         rgb565(99, 99, 99), 0xFF},
        // With scale 7 the factor is 256, truncated to 0 (not detailmax): 200 - 1.
        {"detail factor of 256 truncates to 0", 1,
         [&](Fixture& f, poly_data& p) {
             f.tmu0[voodoo_regs::textureMode] = 0x300 | (1u << 13) | (4u << 14) | (1u << 17) | pt;
             f.tmu0[voodoo_regs::tDetail] = 0xFF | (2u << 8) | (7u << 14);
             texel8(f, 4, 4, 200);
             p.raster.compute(f.fbi, &f.tmu0, &f.tmu1);
             p.tex0 = &f.texture(0, nullptr);
             at(p, 4.5, 4.5);
         },
         rgb565(199, 199, 199), 0xFF},
    });
}

TEST(PixelPipeline, UnusedTexelIsZeroForTheChromaKey) {
    // Other colour = texel, but zeroed (bit 8) and no texel factor: the units
    // are dropped, so the chroma key sees a zero texel.
    for (uint32_t key : {0x000000u, 0x010203u}) {
        Fixture f;
        f.fbi[voodoo_regs::fbzColorPath] = 0x4101;  // zero other, add local (iterated)
        f.fbi[voodoo_regs::fbzMode] = 0x202;
        f.tmu0[voodoo_regs::tLOD] = 0;
        f.tmu0[voodoo_regs::textureMode] = 0x300;
        // This filling matches neither key, so a pixel that fetched its texel would be drawn in
        // both rounds; key 0 tells the two behaviours apart.
        std::fill(f.texram0.begin(), f.texram0.end(), 0x77);
        poly_data& p = f.poly();
        EXPECT_EQ(p.raster.generic, 0u);
        p.chromakey = key;
        p.startr = p.startg = p.startb = fx12(100);
        f.span(p, 3, 3, 1);
        EXPECT_EQ(f.pixel(3, 3), key == 0 ? 0 : grey100) << key;
        EXPECT_EQ(f.renderer->total_stats().chroma_fail, key == 0 ? 1 : 0);
    }
}

// Calls the pipeline directly, with no polygon record and no wait. The clip window, stipple, fog
// colour and modes come from the registers, so a register written between two calls affects the
// next one.
TEST(PixelPipeline, LinearFrameBufferPixel) {
    Fixture f;
    auto& r = *f.renderer;
    f.fbi[voodoo_regs::fbzMode] = 0x631 | (1u << 12) | (1u << 2);  // clip, depth <, pattern stipple, writes
    f.fbi[voodoo_regs::clipLeftRight] = (2u << 16) | 20;
    f.fbi[voodoo_regs::clipLowYHighY] = (1u << 16) | 10;
    f.fbi[voodoo_regs::stipple] = 0xFFFFFFFF;
    voodoo::thread_stats_block stats;
    uint16_t* row = &f.pixel(0, 4);
    uint16_t* aux = &f.depth(0, 4);
    aux[5] = 0x9000;
    r.pixel_pipeline(stats, row, aux, 5, 4, 0xFF646464, 0x1000);
    EXPECT_EQ(row[5], grey100);
    EXPECT_EQ(aux[5], 0x1000);
    r.pixel_pipeline(stats, row, aux, 5, 4, 0xFF102030, 0x2000);  // depth fails
    r.pixel_pipeline(stats, row, aux, 1, 4, 0xFF102030, 0x2000);  // left of the clip
    r.pixel_pipeline(stats, row, aux, 20, 4, 0xFF102030, 0x2000);  // at the right edge
    f.fbi[voodoo_regs::stipple] = 0;
    r.pixel_pipeline(stats, row, aux, 6, 4, 0xFF102030, 0x0100);
    EXPECT_EQ(row[5], grey100);
    EXPECT_EQ(row[6], 0);
    // A rejected pixel is booked under the first stage that stops it. The clipped pixels and the
    // one at x = 6 meet a stored depth of 0 and would fail the depth test too, yet zfunc_fail
    // stays at 1: clipping and stipple come first.
    EXPECT_EQ(stats.pixels_in, 5);
    EXPECT_EQ(stats.pixels_out, 1);
    EXPECT_EQ(stats.zfunc_fail, 1);
    EXPECT_EQ(stats.clip_fail, 2);
    EXPECT_EQ(stats.stipple_count, 1);

    // Fog from the table indexed by z, alpha blending against the stored pixel.
    f.fbi[voodoo_regs::fbzMode] = 0x200;
    f.fbi[voodoo_regs::fogMode] = 0x01;
    f.fbi[voodoo_regs::fogColor] = 0x00C83200;
    r.fogblend[63] = 100;
    r.fogdelta[63] = 0x40;
    r.pixel_pipeline(stats, row, aux, 8, 4, 0xFF646464, 0xFFFF);
    EXPECT_EQ(row[8], rgb565(145, 77, 54));
    // Registers keep their values, so fog is switched off before the blend, which repeats the
    // first case of BlendStage.
    f.fbi[voodoo_regs::fogMode] = 0;
    f.fbi[voodoo_regs::alphaMode] = 0x5110;
    row[9] = uint16_t(10 << 11 | 20 << 5 | 5);
    r.pixel_pipeline(stats, row, aux, 9, 4, 0x80C86432, 0);
    EXPECT_EQ(row[9], 0x8AC5);
}

}  // namespace
