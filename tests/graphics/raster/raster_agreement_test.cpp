// Agreement tests of the Voodoo rasterizer: the pipeline against a slow
// per-pixel oracle on seeded random triangles, specialised against generic
// instances, and one thread against eight.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/graphics/raster/raster_fixture.h"
#include "tests/graphics/raster/raster_oracle.h"

namespace {

using namespace raster_test;
using voodoo::poly_data;
using voodoo::voodoo_regs;

// All randomness comes from the caller's generator, so the same seed and call order give the same
// triangles. Adding, dropping or reordering a draw here changes every later triangle of a scene.
OracleTriangle random_triangle(std::mt19937& rng, int width, int height) {
    // Vertices may land up to 8 pixels outside the buffer on any side, so that edges cross its
    // borders and clipping is exercised.
    std::uniform_real_distribution<float> px(-8.0f, float(width + 8)), py(-8.0f, float(height + 8));
    OracleTriangle t{};
    for (int i = 0; i < 3; ++i) {
        // Snapping to sixteenths makes the conversion to ax and ay exact. For example, 10.1 * 16 =
        // 161.6 rounds to 162, giving x = 10.125 and ax = 162.
        t.x[i] = std::round(px(rng) * 16) / 16;
        t.y[i] = std::round(py(rng) * 16) / 16;
    }
    t.ax = int16_t(t.x[0] * 16);
    t.ay = int16_t(t.y[0] * 16);
    std::uniform_int_distribution<int32_t> start(-0x40000, 0x120000), step(-0x8000, 0x8000);
    for (int k = 0; k < 4; ++k) {
        t.start[k] = start(rng);
        t.ddx[k] = step(rng);
        t.ddy[k] = step(rng);
    }
    // Slot 4 goes to startz and its steps, which need wider ranges than the colour and alpha
    // values in slots 0 to 3.
    t.start[4] = std::uniform_int_distribution<int32_t>(-0x1000000, 0x11000000)(rng);
    t.ddx[4] = std::uniform_int_distribution<int32_t>(-0x400000, 0x400000)(rng);
    t.ddy[4] = std::uniform_int_distribution<int32_t>(-0x400000, 0x400000)(rng);
    return t;
}

// Copies the integer start values and steps unchanged, so pipeline and oracle interpolate from
// identical numbers, anchored at vertex 0. W and texture parameters are left alone; draw_scene
// sets them afterwards.
void fill_gouraud(poly_data& p, const OracleTriangle& t) {
    p.ax = t.ax, p.ay = t.ay;
    p.startr = t.start[0], p.drdx = t.ddx[0], p.drdy = t.ddy[0];
    p.startg = t.start[1], p.dgdx = t.ddx[1], p.dgdy = t.ddy[1];
    p.startb = t.start[2], p.dbdx = t.ddx[2], p.dbdy = t.ddy[2];
    p.starta = t.start[3], p.dadx = t.ddx[3], p.dady = t.ddy[3];
    p.startz = t.start[4], p.dzdx = t.ddx[4], p.dzdy = t.ddy[4];
}

TEST(RasterAgreement, PipelineMatchesPerPixelOracle) {
    const OracleModes modes[] = {
        // Clipped to the buffer (bit 0), which the oracle covers exactly.
        {0, 0x631},        {1u << 28, 0x631}, {0, 0x731},        {1u << 28, 0x6F1},
        {0, 0x6D1},        {0, 0x651},        {1u << 28, 0x601}, {0, 0x771},
    };
    long drawn = 0;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        // With 24 seeds and eight modes, each mode runs three times; seed 8 wraps round to
        // modes[0].
        const OracleModes m = modes[seed % std::size(modes)];
        Fixture f(false);
        RasterOracle oracle(f.width, f.height);
        f.fbi[voodoo_regs::fbzColorPath] = m.fbzcp;
        f.fbi[voodoo_regs::fbzMode] = m.fbzmode;
        // Both aux buffers need the same starting value because the comparison below covers every
        // entry, including those no triangle reached.
        std::fill(f.aux.begin(), f.aux.end(), 0x8000);
        std::fill(oracle.auxes().begin(), oracle.auxes().end(), 0x8000);
        for (int i = 0; i < 40; ++i) {
            const OracleTriangle t = random_triangle(rng, f.width, f.height);
            poly_data& p = f.poly();
            fill_gouraud(p, t);
            f.draw(p, t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2]);
            oracle.draw(t, m);
        }
        // Spans may still be queued after draw returns, so the buffers are read only once the work
        // has drained.
        f.wait();
        drawn += std::count_if(f.color.begin(), f.color.end(), [](uint16_t c) { return c != 0; });
        ASSERT_EQ(f.color, oracle.colors()) << "seed " << seed;
        ASSERT_EQ(f.aux, oracle.auxes()) << "seed " << seed;
    }
    // Guards against a hollow pass in which both sides agree on nearly empty buffers. The bound
    // applies to the sum over all seeds, so a single seed may leave fewer than 1000 non-zero
    // pixels.
    EXPECT_GT(drawn, 24 * 1000);
}

// Register sets that normalise to rows of the specialised table.
struct SceneMode {
    uint32_t fbzcp, alphamode, fogmode, fbzmode, tex0mode, tex1mode;  // tex mode 0: unit out
};
constexpr uint32_t k_passthru = (1u << 18) | (1u << 27);
// A new row needs a matching specialised entry, or the use counts checked in
// SpecialisedInstancesMatchGenericOnes will fail. The number of triangles drawn must also be large
// enough to reach it, at five per row.
const SceneMode k_scene_modes[] = {
    {0x00000000, 0x00000000, 0x00, 0x00000631, 0, 0},
    {0x00000000, 0x00000000, 0x00, 0x00000731, 0, 0},
    {0x00000001, 0x00000000, 0x00, 0x00000731, 0x00000A00 | k_passthru, 0},
    {0x08482435, 0x80045119, 0xC1, 0x000B0779, 0x00000ACF | k_passthru | (1u << 12), 0},
    {0x00602439, 0x00045119, 0xC1, 0x000B0779, 0x00000009, 0x0000080F | k_passthru},
    {0x0102001A, 0x00045119, 0x01, 0x000A0321, 0, 0},
    {0x00600C09, 0x00045119, 0x00, 0x000B0779, 0, 0x000000DF | k_passthru},
    {0x00602409, 0x00045119, 0xC1, 0x000B0779, 0x0A452A0F, 0x0E47200F},
    {0x10000000, 0x00000000, 0x00, 0x00004631, 0, 0},
    {0x18000005, 0x00000000, 0x00, 0x00004631, 0x08241AC0, 0},
};

// Draws a seeded scene of textured, fogged and blended triangles.
void draw_scene(Fixture& f, uint32_t seed, int triangles) {
    std::mt19937 rng(seed);
    // Both texture memories receive the same random words. The loop is bounded by texram0 alone,
    // so texram1 must be at least as long.
    for (size_t i = 0; i < f.texram0.size(); i += 4) {
        const uint32_t v = rng();
        std::memcpy(&f.texram0[i], &v, 4);
        std::memcpy(&f.texram1[i], &v, 4);
    }
    for (int i = 0; i < 64; ++i) {
        f.renderer->fogblend[i] = uint8_t(i * 4);
        f.renderer->fogdelta[i] = uint8_t(rng());
    }
    f.fbi[voodoo_regs::color0] = 0xC0808080;
    f.fbi[voodoo_regs::color1] = 0x40306090;
    f.fbi[voodoo_regs::fogColor] = 0x00204060;
    f.fbi[voodoo_regs::zaColor] = 0x0000FFF0;
    for (int i = 0; i < triangles; ++i) {
        // Like the raster service, drain before registers change: queued spans
        // may only overlap within one register state (a flip-Y change would
        // otherwise map other scanlines onto the same buffer rows).
        if (i % 5 == 0) f.wait();
        // Five consecutive triangles share a row, in step with the drain above: i = 45 to 49 use
        // row 9, and i = 50 returns to row 0.
        const SceneMode& m = k_scene_modes[(i / 5) % std::size(k_scene_modes)];
        f.fbi[voodoo_regs::fbzColorPath] = m.fbzcp;
        f.fbi[voodoo_regs::alphaMode] = m.alphamode;
        f.fbi[voodoo_regs::fogMode] = m.fogmode;
        f.fbi[voodoo_regs::fbzMode] = m.fbzmode;
        f.tmu0[voodoo_regs::textureMode] = m.tex0mode;
        f.tmu0[voodoo_regs::tLOD] = m.tex0mode ? 0x800 : 0x20;
        f.tmu1[voodoo_regs::textureMode] = m.tex1mode;
        f.tmu1[voodoo_regs::tLOD] = m.tex1mode ? 0x800 : 0x20;
        const OracleTriangle t = random_triangle(rng, f.width, f.height);
        poly_data& p = f.poly();
        fill_gouraud(p, t);
        p.startw = fx32(1.0) + int64_t(rng() % 0x10000000);
        // The cast to a signed type comes before the subtraction, so steps run from -0x100000 to
        // 0xFFFFF instead of wrapping round as unsigned values.
        p.dwdx = int64_t(int32_t(rng() % 0x200000)) - 0x100000;
        p.dwdy = int64_t(int32_t(rng() % 0x200000)) - 0x100000;
        std::uniform_real_distribution<double> st(-64.0, 320.0), dst(-2.0, 2.0);
        // W starts between 1.0 and 1 + 255/256, and its steps are divided by 256, so they stay
        // within 1/128 per pixel while S and T may move by up to 2.
        auto tmu = [&](int64_t* v) {  // start S, T, W then x and y steps
            v[0] = fx32(st(rng)), v[1] = fx32(st(rng)), v[2] = fx32(1.0 + (rng() % 256) / 256.0);
            v[3] = fx32(dst(rng)), v[4] = fx32(dst(rng)), v[5] = fx32(dst(rng) / 256);
            v[6] = fx32(dst(rng)), v[7] = fx32(dst(rng)), v[8] = fx32(dst(rng) / 256);
        };
        int64_t a[9], b[9];
        // Both sets are drawn even when a unit is out, so the random sequence does not depend on
        // the mode row.
        tmu(a);
        tmu(b);
        p.starts0 = a[0], p.startt0 = a[1], p.startw0 = a[2], p.ds0dx = a[3], p.dt0dx = a[4], p.dw0dx = a[5];
        p.ds0dy = a[6], p.dt0dy = a[7], p.dw0dy = a[8];
        p.starts1 = b[0], p.startt1 = b[1], p.startw1 = b[2], p.ds1dx = b[3], p.dt1dx = b[4], p.dw1dx = b[5];
        p.ds1dy = b[6], p.dt1dy = b[7], p.dw1dy = b[8];
        // The poly keeps only a pointer, so the texture must stay valid until the queued spans are
        // drained.
        if (m.tex0mode) p.tex0 = &f.texture(0, nullptr);
        if (m.tex1mode) p.tex1 = &f.texture(1, nullptr);
        f.draw(p, t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2]);
    }
    // Lets callers read buffers and statistics as soon as this function returns.
    f.wait();
}

TEST(RasterAgreement, SpecialisedInstancesMatchGenericOnes) {
    for (uint32_t seed : {11u, 12u}) {
        Fixture special(true, 1, 1, 128, 128);
        Fixture generic(true, 1, 1, 128, 128);
        // With no table entries every key misses and takes its generic instance.
        for (auto& bucket : generic.renderer->raster_hash) bucket = nullptr;
        // Both fixtures use one thread and the same seed, leaving the choice of rasterizer
        // instance as the difference under test.
        draw_scene(special, seed, 120);
        draw_scene(generic, seed, 120);
        EXPECT_EQ(special.color, generic.color) << seed;
        EXPECT_EQ(special.aux, generic.aux) << seed;
        // Matching buffers prove little if the first fixture also fell back to generic instances,
        // so the uses are counted by kind. The expected 120 is the triangle count passed to
        // draw_scene; change them together.
        uint32_t specialised_uses = 0, generic_uses = 0;
        for (const auto& info : special.renderer->rasterizer_list)
            (info.is_generic ? generic_uses : specialised_uses) += info.use_count;
        EXPECT_EQ(specialised_uses, 120u) << "every scene key has a specialised row";
        EXPECT_EQ(generic_uses, 0u);
        // Counters reveal differences that the buffers hide: a pixel rejected by the depth test on
        // one side and the alpha test on the other leaves the same image.
        const auto a = special.renderer->total_stats(), b = generic.renderer->total_stats();
        EXPECT_EQ(a.pixels_out, b.pixels_out);
        EXPECT_EQ(a.zfunc_fail, b.zfunc_fail);
        EXPECT_EQ(a.afunc_fail, b.afunc_fail);
        EXPECT_EQ(a.clip_fail, b.clip_fail);
        EXPECT_GT(a.pixels_out, 0);
    }
}

TEST(RasterAgreement, EightThreadsMatchOneThread) {
    for (uint32_t filter : {1u, 4u}) {
        Fixture one(true, 1, filter, 256, 256);
        Fixture eight(true, 8, filter, 256, 256);
        // 150 triangles make 30 groups of five, so each of the ten mode rows is drawn three times.
        draw_scene(one, 21, 150);
        draw_scene(eight, 21, 150);
        // Exact equality also covers overlapping triangles queued within one group, whose result
        // can depend on the order in which they are drawn.
        EXPECT_EQ(one.color, eight.color) << filter;
        EXPECT_EQ(one.aux, eight.aux) << filter;
        // Without at least one parallel wait, the eight-thread run could match without having
        // shared out any work.
        EXPECT_GT(eight.work_parallel_waits(), 0u);
        const auto a = one.renderer->total_stats(), b = eight.renderer->total_stats();
        EXPECT_EQ(a.pixels_in, b.pixels_in);
        EXPECT_EQ(a.pixels_out, b.pixels_out);
    }
}

}  // namespace
