// Tests of the Voodoo2 triangle setup unit: float-to-fixed conversion, the
// strip and fan window with culling, the register write-back and drawing
// through setup against the same triangle given to the renderer by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/graphics/raster/setup_fixture.h"

namespace {

using namespace setup_test;
using qel::graphics::setup_to_12_4;
using qel::graphics::setup_to_fixed32;
using qel::graphics::setup_to_fixed64;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Fractions are cut toward zero in both signs: 1.5 gives 1 and -1.5 gives -1. A value that does
// not fit the target width, an infinity or NaN gives that width's smallest integer, so 2^31
// becomes INT32_MIN in 32 bits but stays exact in 64. The values just below and at 2^31 pin down
// where the switch happens.
TEST(SetupConversion, FloatToFixedTable) {
    struct Case {
        float value;
        int32_t fixed32;
        int64_t fixed64;
        // The value times 16, also cut toward zero: 100.0625 * 16 = 1601, while 0.03 * 16 = 0.48
        // gives 0. The limits 2047.9375 and -2048 map to 32767 and -32768, the ends of a signed
        // 16-bit number.
        int32_t twelve_four;
    };
    const Case cases[] = {
        {1.5f, 1, 1, 24},
        {-1.5f, -1, -1, -24},
        {0.03f, 0, 0, 0},
        {-0.03f, 0, 0, 0},
        {2147483520.0f, 2147483520, 2147483520, 0},  // largest float below 2^31; 12.4 wraps out of range
        {2147483648.0f, INT32_MIN, 2147483648LL, 0},
        {-2147483648.0f, INT32_MIN, -2147483648LL, 0},
        {-2147483904.0f, INT32_MIN, -2147483904LL, 0},
        {9223372036854775808.0f, INT32_MIN, INT64_MIN, 0},
        {-9223372036854775808.0f, INT32_MIN, INT64_MIN, 0},
        {kNaN, INT32_MIN, INT64_MIN, 0},
        {kInf, INT32_MIN, INT64_MIN, 0},
        {-kInf, INT32_MIN, INT64_MIN, 0},
        {2047.9375f, 2047, 2047, 32767},
        {-2048.0f, -2048, -2048, -32768},
        {100.0625f, 100, 100, 1601},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(setup_to_fixed32(c.value), c.fixed32);
        EXPECT_EQ(setup_to_fixed64(c.value), c.fixed64);
        // Rows beyond 2048 carry a 0 here that is not compared. NaN needs its own test because any
        // ordered comparison with it is false, which would skip the row.
        if (std::fabs(c.value) <= 2048.0f || std::isnan(c.value)) {
            EXPECT_EQ(setup_to_12_4(c.value), c.twelve_four);
        }
    }
    EXPECT_EQ(setup_to_12_4(-2147483648.0f), 0);  // out of range: low 16 bits of 0x80000000
}

// A triangle is culled when its divisor's sign matches the sign bit (0 for not negative, 1 for
// negative). An even vertex count flips the sign bit first, unless the fan or no-ping-pong bit is
// set. With sign 0 and divisor 1.0, count 3 is culled, but count 4 looks for a negative divisor
// and keeps the triangle.
TEST(SetupCulling, PingPongTable) {
    using qel::graphics::setup_culled;
    constexpr uint32_t cull = 1u << 17, sign = 1u << 18, fan = 1u << 16, no_pingpong = 1u << 19;
    struct Case {
        uint32_t mode;
        float divisor;
        // Vertices taken since the window was restarted, including the newest. The first triangle
        // has count 3, so odd and even counts tell alternate strip triangles apart.
        uint32_t count;
        bool culled;
    };
    const Case cases[] = {
        {0, -1.0f, 3, false},                      // culling off
        {cull, 1.0f, 3, true},                     // sign 0 culls non-negative
        {cull, -1.0f, 3, false},
        {cull, 1.0f, 4, false},                    // even count inverts the sign
        {cull, -1.0f, 4, true},
        {cull, 1.0f, 5, true},
        {cull | sign, -1.0f, 3, true},
        {cull | sign, -1.0f, 4, false},
        {cull | no_pingpong, 1.0f, 4, true},       // ping-pong off: sign as given
        {cull | fan, 1.0f, 4, true},               // fans never alternate
        {cull, 0.0f, 3, true},                     // zero counts as not negative
        {cull, kNaN, 3, true},                     // so does NaN
        {cull | sign, kNaN, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " " << c.divisor << " " << c.count);
        EXPECT_EQ(setup_culled(c.mode, c.divisor, c.count), c.culled);
    }
}

// Command 0 restarts the window after three vertices, so seven vertices give two triangles and one
// left over.
TEST(SetupBatch, IndependentTrianglesTakeThreeVerticesEach) {
    SetupFixture f;
    SetupTarget t = f.target();
    std::vector<setup_vertex> vs;
    // The third vertex of each triple drops to y = 30, which keeps the triangles from collapsing
    // to a line. Vertices 3 to 5 are (14,5), (18,6) and (22,30).
    for (int i = 0; i < 7; ++i) vs.push_back(vertex(float(2 + i * 4), float(i % 3 == 2 ? 30 : 2 + i)));
    f.setup.append_batch(t, batch(1, 0, vs));
    EXPECT_EQ(f.draws, 2u);
    EXPECT_EQ(f.fbi[sr::fbiTrianglesOut], 2u);
    // The last triangle drawn was vertices 3-5.
    EXPECT_EQ(int32_t(f.fbi[R::vertexAx]), int32_t(vs[3].x * 16));
    EXPECT_EQ(int32_t(f.fbi[R::vertexCx]), int32_t(vs[5].x * 16));
    // The seventh vertex only restarted the window.
    EXPECT_EQ(f.setup.vertex_count, 1u);
    EXPECT_EQ(f.setup.window[0].x, vs[6].x);
    // A restart copies the vertex into the later slots too, so nothing of the previous triangle
    // stays behind in the last one.
    EXPECT_EQ(f.setup.window[2].x, vs[6].x);
    EXPECT_EQ(f.setup.append_batch(t, batch(1, 0, {})), 0);
}

// The window and the vertex count live in the setup object, not in the batch. Command 1 restarts
// them and command 2 carries on, so after two vertices without a triangle, the first vertex of the
// next batch already completes one.
TEST(SetupBatch, ContinueBatchUsesTheWindowOfThePreviousOne) {
    SetupFixture f;
    SetupTarget t = f.target();
    f.setup.append_batch(t, batch(1, 1, {vertex(1, 1), vertex(20, 2)}));
    EXPECT_EQ(f.draws, 0u);
    const int64_t cycles = f.setup.append_batch(t, batch(1, 2, {vertex(3, 25), vertex(30, 30)}));
    EXPECT_EQ(f.draws, 2u);
    // A drawn triangle costs 100 cycles plus its pixels, so two of them must cost more than 200.
    EXPECT_GT(cycles, 200);
    // Strip: the second triangle is (20,2) (3,25) (30,30).
    EXPECT_EQ(int32_t(f.fbi[R::vertexAx]), 20 * 16);
    EXPECT_EQ(int32_t(f.fbi[R::vertexBy]), 25 * 16);
    EXPECT_EQ(int32_t(f.fbi[R::vertexCx]), 30 * 16);
    EXPECT_EQ(f.setup.vertex_count, 4u);
}

TEST(SetupBatch, FanKeepsTheFirstVertex) {
    SetupFixture f;
    SetupTarget t = f.target();
    f.setup.append_batch(t, batch(1 | 1u << 16, 1, {vertex(5, 5), vertex(30, 5), vertex(30, 30), vertex(5, 30)}));
    EXPECT_EQ(f.draws, 2u);
    // This check tells a fan from a strip. The second fan triangle is (5,5) (30,30) (5,30), so A
    // stays at x = 5; a strip would have moved A on to (30,5).
    EXPECT_EQ(int32_t(f.fbi[R::vertexAx]), 5 * 16);
    EXPECT_EQ(int32_t(f.fbi[R::vertexAy]), 5 * 16);
    EXPECT_EQ(int32_t(f.fbi[R::vertexCy]), 30 * 16);
}

// A zig-zag strip: consecutive triangles have opposite windings.
std::vector<setup_vertex> zigzag() {
    // Six vertices make four strip triangles, completed at vertex counts 3, 4, 5 and 6.
    return {vertex(2, 2), vertex(2, 20), vertex(12, 2), vertex(12, 20), vertex(22, 2), vertex(22, 20)};
}

TEST(SetupBatch, StripCullingAlternatesUnlessDisabled) {
    struct Case {
        uint32_t extra;
        uint64_t drawn;
    };
    constexpr uint32_t cull = 1u << 17;
    // Which sign the first triangle has decides; find it from the divisor.
    const std::vector<setup_vertex> vs = zigzag();
    const bool first_negative = qel::graphics::setup_divisor(vs.data()) < 0;
    // The sign bit names the sign that is culled, so keeping the first triangle takes the opposite
    // one. The first three vertices give dx1 * dy2 - dx2 * dy1 = 0 * 0 - (-10) * (-18) = -180,
    // which is negative, so the bit stays 0.
    const uint32_t keep_first = first_negative ? 0 : (1u << 18);
    const Case cases[] = {
        {keep_first, 4},                 // ping-pong: every triangle faces the same way
        {keep_first | 1u << 19, 2},      // no ping-pong: counts 3 and 5 drawn
        {(keep_first ^ (1u << 18)), 0},  // the other sign culls all
    };
    for (const Case& c : cases) {
        SetupFixture f;
        SetupTarget t = f.target();
        f.setup.append_batch(t, batch(1 | cull | c.extra, 1, vs));
        EXPECT_EQ(f.draws, 4u) << "culled triangles still count as draws";
        // This register leaves out culled triangles, unlike the draw count above. With ping-pong
        // off, the triangles at counts 4 and 6 have the opposite winding and drop out, leaving 2.
        EXPECT_EQ(uint64_t(f.fbi[sr::fbiTrianglesOut]), c.drawn) << std::hex << c.extra;
    }
}

// Starts come straight from vertex A and stay exact even when the divisor is 0. Gradients divide
// by it and become infinite or NaN, both of which convert to the smallest integer instead of
// trapping. The triangle is still passed on as a draw.
TEST(SetupArithmetic, DegenerateTriangleGivesNonFiniteGradients) {
    SetupFixture f;
    SetupTarget t = f.target();
    // Colinear vertices: the divisor is 0.
    setup_vertex a = vertex(1, 1, 10, 20, 30), b = vertex(5, 5, 11, 21, 31), c = vertex(9, 9, 12, 22, 32);
    a.z = 3;
    a.wb = 0.5f;
    a.s0 = 2;
    f.setup.append_batch(t, batch(0xFF, 0, {a, b, c}));
    // Colour and z carry 12 fraction bits, hence the factor 4096. W and the texture coordinates
    // carry 32, so 0.5 becomes 2^31 below.
    EXPECT_EQ(f.fbi[R::startR], 10u * 4096);
    EXPECT_EQ(f.fbi[R::startB], 30u * 4096);
    EXPECT_EQ(f.fbi[R::startZ], 3u * 4096);
    for (uint32_t reg : {R::dRdX, R::dRdY, R::dGdX, R::dBdY, R::dZdX, R::dZdY}) EXPECT_EQ(f.fbi[reg], 0x80000000u);
    EXPECT_EQ(f.fbi.startw, int64_t(1) << 31);
    EXPECT_EQ(f.fbi.dwdx, INT64_MIN);
    EXPECT_EQ(f.tmu0.regs.starts, int64_t(2) << 32);
    EXPECT_EQ(f.tmu0.regs.dsdy, INT64_MIN);
    EXPECT_EQ(f.draws, 1u);
}

// Triangle setup rounds every product and difference on its own, as the
// chip's single-precision unit does. A compiler that fuses a multiply with the
// following subtraction (contraction, or -march with FMA) changes these
// results; each case's unfused divisor and gradients differ from both fused
// forms, so a fused build fails here.
TEST(SetupArithmetic, ProductsAreRoundedBeforeTheyAreSubtracted) {
    struct Case {
        setup_vertex v[3];
        uint32_t divisor, drdx, drdy;  // bits of the unfused results (red, scale 4096)
    };
    const auto at = [](float x, float y, float r) {
        setup_vertex v;
        v.x = x, v.y = y, v.r = r;
        return v;
    };
    const Case cases[] = {
        {{at(0x1.df2c0ep+8f, 0x1.54cda8p+8f, 0x1.29b6dcp+6f), at(0x1.1cad2ap+9f, 0x1.2acaacp+8f, 0x1.9bd7ap+6f),
          at(0x1.e59e9p+7f, 0x1.b786d2p+8f, 0x1.5315d2p+3f)},
         0xc4806120, 0xc406adcf, 0xc5762294},
        {{at(0x1.5d00aep+8f, 0x1.9ddb24p+8f, 0x1.5e7eacp+7f), at(0x1.0b177cp+9f, 0x1.0ea7ap+8f, 0x1.bfe6a6p+6f),
          at(0x1.0a8f2cp+5f, 0x1.38bc26p+9f, 0x1.eb13eap+6f)},
         0xc5bc1a98, 0x465e4315, 0x469dd91d},
        {{at(0x1.024e8cp+8f, 0x1.bd01bcp+6f, 0x1.97a3f4p+6f), at(0x1.223f44p+7f, 0x1.b817ccp+8f, 0x1.cefdecp+7f),
          at(0x1.1c0f96p+7f, 0x1.fc9668p+8f, 0x1.c75b12p+7f)},
         0xc5d27a58, 0xc5c08ac2, 0xc3fd47b7},
        {{at(0x1.ec4bfap+5f, 0x1.756df8p+8f, 0x1.af6832p+7f), at(0x1.78c25cp+8f, 0x1.1e5126p+9f, 0x1.44b9cep+5f),
          at(0x1.a3095ap+8f, 0x1.13511cp+9f, 0x1.f691a8p+3f)},
         0xc66ff340, 0xc512dc63, 0x42eb53f8},
        // Positions on the 1/16 pixel grid the game sends.
        {{at(0x1.35cp+6f, 0x1.cd8p+5f, 0x1.22f07p+6f), at(0x1.c64p+8f, 0x1.3bp+8f, 0x1.f3925ap+7f),
          at(0x1.cp+8f, 0x1.652p+8f, 0x1.db5724p+7f)},
         0x468892e0, 0x451adf77, 0xc44a9a06},
        {{at(0x1.a03164p+6f, 0x1.527c9p+4f, 0x1.d3b67ap+7f), at(0x1.e9b0fcp+8f, 0x1.604baap+7f, 0x1.dc6dc2p+3f),
          at(0x1.a1c196p+8f, 0x1.a7003cp+7f, 0x1.9bae2ep+5f)},
         0x46c19dd6, 0xc50a83ef, 0xc3882da6},
    };
    for (const Case& c : cases) {
        const setup_vertex* v = c.v;
        const float divisor = qel::graphics::setup_divisor(v);
        EXPECT_EQ(std::bit_cast<uint32_t>(divisor), c.divisor) << std::hexfloat << divisor;
        const auto g = qel::graphics::setup_gradient(v, &setup_vertex::r, divisor, 4096.0f);
        // Bit patterns are compared because fused and unfused results may differ in the last bits
        // alone, which a tolerance would hide.
        EXPECT_EQ(std::bit_cast<uint32_t>(g.dx), c.drdx) << std::hexfloat << g.dx;
        EXPECT_EQ(std::bit_cast<uint32_t>(g.dy), c.drdy) << std::hexfloat << g.dy;

        // The case tells fused from unfused arithmetic: both fused forms of
        // the divisor differ from the table's value.
        const float dx1 = v[0].x - v[1].x, dx2 = v[0].x - v[2].x;
        const float dy1 = v[0].y - v[1].y, dy2 = v[0].y - v[2].y;
        // A compiler may fold either of the two products into the subtraction, leaving the other
        // one rounded. Both possibilities are computed, since a row that matched one of them could
        // pass in a fused build.
        const float fused_a = std::fmaf(dy2, dx1, -(dy1 * dx2));
        const float fused_b = std::fmaf(-dy1, dx2, dy2 * dx1);
        EXPECT_NE(std::bit_cast<uint32_t>(fused_a), c.divisor);
        EXPECT_NE(std::bit_cast<uint32_t>(fused_b), c.divisor);
    }
}

// Mode bit 3 sends wb to the frame buffer unit and both texture units. Bit 4 then replaces the
// value in the texture units with w0, so it has to be applied after bit 3; in the other order wb
// would overwrite w0.
TEST(SetupArithmetic, WValuesGoToTheUnitsInOrder) {
    SetupFixture f;
    SetupTarget t = f.target();
    setup_vertex a = vertex(0, 0), b = vertex(32, 0), c = vertex(0, 32);
    a.wb = 1, b.wb = 2, c.wb = 3;
    a.w0 = 4, b.w0 = 4, c.w0 = 4;
    f.setup.append_batch(t, batch(1u << 3, 0, {a, b, c}));
    for (const R* regs : {&f.fbi, &f.tmu0.regs, &f.tmu1.regs}) {
        EXPECT_EQ(regs->startw, int64_t(1) << 32);
        // W rises from 1 to 2 over 32 pixels in x, so the step is 2^32 / 32 = 2^27. In y it rises
        // by 2 over the same distance, which doubles the step to 2^28.
        EXPECT_EQ(regs->dwdx, int64_t(1) << 27);  // 1/32 per pixel
        EXPECT_EQ(regs->dwdy, int64_t(1) << 28);
    }
    f.setup.append_batch(t, batch((1u << 3) | (1u << 4), 0, {a, b, c}));
    EXPECT_EQ(f.fbi.startw, int64_t(1) << 32);
    EXPECT_EQ(f.tmu0.regs.startw, int64_t(4) << 32);
    EXPECT_EQ(f.tmu1.regs.startw, int64_t(4) << 32);
    EXPECT_EQ(f.tmu1.regs.dwdx, 0);
}

TEST(SetupArithmetic, SubpixelCorrectionMovesStartsToThePixelCentre) {
    SetupFixture f;
    SetupTarget t = f.target();
    f.fbi[R::fbzColorPath] = 1u << 26;
    // r = 2x + 3y over a triangle whose divisor is a power of two.
    auto v = [](float x, float y) { return vertex(x, y, 2 * x + 3 * y); };
    // The legs are 32 pixels long, so the divisor is 1024 and the gradients come out as exactly 2
    // and 3.
    f.setup.append_batch(t, batch(1, 0, {v(8.25f, 8.5f), v(40.25f, 8.5f), v(8.25f, 40.5f)}));
    const int32_t start = int32_t((2 * 8.25f + 3 * 8.5f) * 4096);
    // Distance in sixteenths from vertex A to the pixel centre: 8.25 has fraction 4 and 8.5 has
    // fraction 8, so x moves by 4 and y by 0. Red goes from 42 to 42.5 (172032 + 2048 in fixed
    // point), which is 2x + 3y at (8.5, 8.5).
    const int32_t ex = 8 - 4, ey = 8 - 8;
    EXPECT_EQ(int32_t(f.fbi[R::dRdX]), 2 * 4096);
    EXPECT_EQ(int32_t(f.fbi[R::dRdY]), 3 * 4096);
    EXPECT_EQ(int32_t(f.fbi[R::startR]), start + ((2 * 4096 * ex + 3 * 4096 * ey) >> 4));
}

TEST(SetupArithmetic, DrawBufferSelectionAndReservedBuffers) {
    SetupFixture f;
    SetupTarget t = f.target();
    const std::vector<setup_vertex> tri = {vertex(0, 0, 255, 255, 255), vertex(32, 0, 255, 255, 255),
                                           vertex(0, 32, 255, 255, 255)};
    f.fbi[R::fbzMode] = kClip | kRgbWrite | kBackBuffer;
    f.setup.append_batch(t, batch(1, 0, tri));
    // Drawing is queued to the renderer, so pixels are read only after this call.
    f.renderer->wait();
    EXPECT_EQ(f.pixel(0, 2, 2), 0u);
    EXPECT_EQ(f.pixel(1, 2, 2), 0xFFFFu);

    // Reserved buffer: refused by the checks; culled, it costs 100 and counts.
    f.fbi[R::fbzMode] = kClip | kRgbWrite | (2u << 14);
    try {
        f.setup.append_batch(t, batch(1, 0, tri));
        FAIL() << "reserved buffer accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Voodoo raster service: reserved drawing buffer selection");
    }
    // Read after the refused draw, so the check below does not depend on whether that one was
    // counted.
    const uint64_t draws = f.draws;
    // The window still holds the three vertices of the refused batch, and the same triangle is
    // sent again. Here the sign bit is set to match the divisor, so the triangle is culled before
    // the buffer selection is checked and nothing is thrown.
    const bool negative = qel::graphics::setup_divisor(f.setup.window.data()) < 0;
    const uint32_t cull = (1u << 17) | (negative ? (1u << 18) : 0);
    EXPECT_EQ(f.setup.append_batch(t, batch(1 | cull, 0, tri)), 100);
    EXPECT_EQ(f.draws, draws + 1);
}

// Hand-made record of the triangle (8,8) (40,8) (8,40) with r = 4x + 2y,
// g = 100, b = 3y and z = 16x, exactly what setup must produce.
void draw_by_hand(SetupFixture& f) {
    voodoo::poly_data& p = f.renderer->alloc_poly();
    p.destbase = reinterpret_cast<uint16_t*>(f.fb_memory.data());
    p.depthbase = reinterpret_cast<uint16_t*>(f.fb_memory.data() + f.fb.aux_offset);
    p.clipleft = 0, p.clipright = uint16_t(f.width), p.cliptop = 0, p.clipbottom = uint16_t(f.height);
    p.ax = 8 * 16, p.ay = 8 * 16;
    // Starts are the values at vertex A: red is 4 * 8 + 2 * 8 = 48, stored as 48 * 4096. No setup
    // code is involved, so an error there cannot show up on both sides of the comparison.
    p.startr = (4 * 8 + 2 * 8) * 4096, p.drdx = 4 * 4096, p.drdy = 2 * 4096;
    p.startg = 100 * 4096, p.dgdx = 0, p.dgdy = 0;
    p.startb = 3 * 8 * 4096, p.dbdx = 0, p.dbdy = 3 * 4096;
    p.startz = 16 * 8 * 4096, p.dzdx = 16 * 4096, p.dzdy = 0;
    p.color0 = f.fbi[R::color0];
    p.color1 = f.fbi[R::color1];
    const RasterRenderer::vertex_t v[3] = {{8, 8}, {40, 8}, {8, 40}};
    f.renderer->enqueue_triangle(p, v);
    f.renderer->wait();
}

TEST(SetupDrawing, MatchesTheHandComputedTriangle) {
    SetupFixture by_setup, by_hand;
    for (SetupFixture* f : {&by_setup, &by_hand}) f->fbi[R::fbzMode] = kClip | kRgbWrite | kAuxWrite | kDepth | (7u << 5);
    auto v = [](float x, float y) {
        setup_vertex s = vertex(x, y, 4 * x + 2 * y, 100, 3 * y);
        s.z = 16 * x;
        return s;
    };
    SetupTarget t = by_setup.target();
    const int64_t cycles = by_setup.setup.append_batch(t, batch(1 | 4, 0, {v(8, 8), v(40, 8), v(8, 40)}));
    by_setup.renderer->wait();
    draw_by_hand(by_hand);
    EXPECT_EQ(cycles, int64_t(RasterRenderer::span_pixels(std::array<RasterRenderer::vertex_t, 3>{
                                  {{8, 8}, {40, 8}, {8, 40}}}.data())) + 100);
    // Colour and depth must match byte for byte; a gradient wrong by one unit could otherwise pass
    // unnoticed.
    EXPECT_EQ(std::memcmp(by_setup.color_bytes(0), by_hand.color_bytes(0), by_setup.buffer_bytes()), 0);
    EXPECT_EQ(std::memcmp(by_setup.fb_memory.data() + by_setup.fb.aux_offset,
                          by_hand.fb_memory.data() + by_hand.fb.aux_offset, by_setup.buffer_bytes()), 0);
    // Two blank buffers would also compare equal, so one pixel inside the triangle must have been
    // drawn.
    EXPECT_NE(by_setup.pixel(0, 10, 10), 0u);
}

// Both calls take the vertex that is in the registers at that moment, so the position must be
// written before them. The first restarts the window; the second shifts a vertex in and returns 0
// cycles until three are present.
TEST(SetupDrawing, RegisterPathShiftsTheRegisterVertex) {
    SetupFixture f;
    SetupTarget t = f.target();
    auto put = [&](float x, float y) {
        f.fbi[sr::sVx] = fbits(x);
        f.fbi[sr::sVy] = fbits(y);
    };
    f.fbi[sr::sSetupMode] = 1;
    put(2, 2);
    f.setup.begin_triangle(f.fbi);
    put(30, 2);
    EXPECT_EQ(f.setup.draw_triangle(t), 0u);
    put(2, 30);
    EXPECT_GT(f.setup.draw_triangle(t), 100u);
    put(30, 30);
    EXPECT_GT(f.setup.draw_triangle(t), 100u);
    EXPECT_EQ(f.setup.vertex_count, 4u);
    EXPECT_EQ(int32_t(f.fbi[R::vertexAx]), 30 * 16);  // strip: (30,2) (2,30) (30,30)
    EXPECT_EQ(f.fbi[sr::fbiTrianglesOut], 2u);
}

TEST(SetupDrawing, HostileVerticesNeitherCrashNorHang) {
    SetupFixture f;
    SetupTarget t = f.target();
    f.fbi[R::fbzMode] = kRgbWrite;  // clipping off: the forced clip must keep pixels in memory
    // 3e9 overflows 32 bits but fits in 64, while 1e30 overflows both, so the two conversion
    // widths are each pushed past their range.
    const float bad[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e9f};
    for (float b : bad) {
        setup_vertex v = vertex(b, 5, b, b, b);
        v.z = b, v.wb = b, v.s0 = b, v.t0 = b, v.w0 = b;
        f.setup.append_batch(t, batch(0xFF, 0, {v, vertex(60, b), vertex(b, 60)}));
    }
    f.renderer->wait();
    EXPECT_EQ(f.draws, std::size(bad));
    // Each bad value puts at least one vertex out of range, so all six triangles are counted as
    // saturated, yet they are still drawn.
    EXPECT_EQ(f.renderer->saturated_triangles, std::size(bad));
    EXPECT_FALSE(f.forced_clip.active);
    EXPECT_EQ(f.fbi[R::fbzMode], kRgbWrite) << "the forced clip restored the registers";
}

TEST(SetupDrawing, ReducedPixelModes) {
    SetupFixture f;
    SetupTarget t = f.target();
    const std::vector<setup_vertex> tri = {vertex(0, 0, 255), vertex(32, 0, 255), vertex(0, 32, 255)};
    const RasterRenderer::vertex_t v[3] = {{0, 0}, {32, 0}, {0, 32}};
    const uint32_t pixels = RasterRenderer::span_pixels(v);

    f.renderer->pixel_mode = qel::graphics::VoodooRaster::PixelMode::count_only;
    // The cycle cost is the same as for a full draw, so the choice of pixel mode does not alter
    // emulated timing. The pixel counter advances too, although no colour is written.
    EXPECT_EQ(f.setup.append_batch(t, batch(1, 0, tri)), int64_t(pixels) + 100);
    f.renderer->wait();
    EXPECT_EQ(f.fbi[R::fbiPixelsIn], pixels);
    EXPECT_EQ(f.pixel(0, 1, 1), 0u);

    f.renderer->pixel_mode = qel::graphics::VoodooRaster::PixelMode::tests_only;
    EXPECT_EQ(f.setup.append_batch(t, batch(1, 0, tri)), int64_t(pixels) + 100);
    f.renderer->wait();
    EXPECT_EQ(f.pixel(0, 1, 1), 0u) << "tests-only draws no colour";
    // Both reduced draws count as skipped, but only the second, in tests-only mode, counts as
    // depth-only.
    EXPECT_EQ(f.renderer->skipped_triangles, 2u);
    EXPECT_EQ(f.renderer->tests_only_depth_only, 1u);

    // The triangle command's override draws in full whatever the mode.
    f.renderer->full_draw_override = true;
    f.setup.append_batch(t, batch(1, 0, tri));
    f.renderer->wait();
    EXPECT_NE(f.pixel(0, 1, 1), 0u);
    EXPECT_EQ(f.renderer->skipped_triangles, 2u);
}

TEST(SetupTexture, PaletteChangeRebuildsTheLookup) {
    SetupFixture f;
    SetupTarget t = f.target();
    qel::graphics::TextureUnitState& u = f.tmu0;
    u.regs[R::tLOD] = 0;
    u.regs[R::textureMode] = 5u << 8;  // 8-bit palette
    u.palette[7] = 0xFF112233;
    const voodoo::rasterizer_texture& tex = f.setup.prepare_texture(t, 0);
    EXPECT_FALSE(u.texture_changed);
    EXPECT_FALSE(u.palette_changed);
    EXPECT_EQ(uint32_t(tex.lookup[7]), 0xFF112233u);
    // Writing an entry does not mark the palette as changed. Code that writes one must also set
    // palette_changed, or the lookup keeps its old colours; prepare_texture clears the flag once
    // it has rebuilt.
    u.palette[7] = 0xFF445566;
    EXPECT_EQ(uint32_t(f.setup.prepare_texture(t, 0).lookup[7]), 0xFF112233u) << "no flag, no rebuild";
    u.palette_changed = true;
    EXPECT_EQ(uint32_t(f.setup.prepare_texture(t, 0).lookup[7]), 0xFF445566u);
}

}  // namespace
