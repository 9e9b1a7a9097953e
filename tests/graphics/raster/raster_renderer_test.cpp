// Tests of the raster service's renderer: the independent span count against
// the rasterizer, the self-test, the tests-only pass against the full pass,
// the alpha analysis of the tests-only pass, the coverage probe and the exit
// report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/graphics/raster/setup_fixture.h"

namespace {

using namespace setup_test;
using qel::graphics::RasterRendererSwitches;
using V = RasterRenderer::vertex_t;

// These cases check the renderer's counting shortcuts against its real drawing. Hand-built
// triangles go to the static helpers, while seeded random batches go through the setup unit into
// one or two fixtures whose memory, statistics and cycle totals are then compared. Drawing is
// queued, so a test waits on the renderer before it reads pixels or counters. The last cases set
// the renderer's public counters and flags by hand to pin the report text, the switch parsing and
// the drain callback.
TEST(SpanPixels, Table) {
    struct Case {
        V v[3];
        uint32_t pixels;
    };
    // A row is sampled at its centre and both edges round down. For (0,0) (8,0) (8,8) the left
    // edge sits at 0.5, 1.5 .. 7.5 and rounds to 0 .. 7, so the rows hold 8 + 7 + .. + 1 = 36
    // pixels.
    const Case cases[] = {
        {{{0, 5}, {10, 5}, {20, 5}}, 0},     // all y equal
        {{{0, 0}, {4, 0}, {0, 4}}, 6},       // edges at 3.5, 2.5, 1.5, 0.5 round down
        {{{0, 4}, {0, 0}, {4, 0}}, 6},       // vertex order does not matter
        {{{0, 0}, {8, 0}, {8, 8}}, 36},
        {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}, 0},
        {{{-4000, -4000}, {4000, -4000}, {0, 4000}}, 0},  // filled below
    };
    // The loop stops one short of the end because the last row's 0 is a placeholder; its expected
    // count comes from the walk further down. A new fixed case therefore has to go before that
    // row.
    for (size_t i = 0; i + 1 < std::size(cases); ++i) EXPECT_EQ(RasterRenderer::span_pixels(cases[i].v), cases[i].pixels) << i;
    // The large triangle agrees with the scheduler's own walk.
    SetupFixture f;
    // The span callback receives a poly_data, so one is allocated before the triangle is
    // submitted.
    f.renderer->alloc_poly();
    const V* big = cases[std::size(cases) - 1].v;
    // The clip rectangle encloses the triangle, which stays within -4000 .. 4000. Clipping thus
    // removes no pixel, and the walk can equal span_pixels, which takes no clip. The callback is
    // empty, so no pixel memory is touched at these coordinates and just the returned count
    // matters.
    const uint32_t walked = f.renderer->render_triangle(rectangle{-4096, 4095, -4096, 4095},
                                                        [](int32_t, const RasterRenderer::extent_t&,
                                                           const voodoo::poly_data&, int) {},
                                                        big[0], big[1], big[2]);
    f.renderer->wait();
    EXPECT_EQ(RasterRenderer::span_pixels(big), walked);
}

// The comparison happens inside the renderer, which reports on stderr; the test sees the outcome
// through the captured text. A run of zero triangles still prints its line, so the output shows
// that the check ran.
TEST(SpanCount, SelfTestAgreesWithTheRasterizer) {
    SetupFixture f;
    testing::internal::CaptureStderr();
    f.renderer->span_count_selftest(20000);
    f.renderer->span_count_selftest(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("VOODOO span-count self-test: 20000 generated triangles, 0 mismatches\n"), std::string::npos);
    EXPECT_NE(err.find("VOODOO span-count self-test: 0 generated triangles, 0 mismatches\n"), std::string::npos);
}

// The first argument is the rasteriser's count and the vertices are recounted with span_pixels.
// The triangle covers 3 + 2 + 1 + 0 = 6 pixels, so 6 is accepted and 7 throws. The message names
// both counts and the vertices.
TEST(SpanCount, MismatchIsAnError) {
    SetupFixture f;
    const V v[3] = {{0, 0}, {4, 0}, {0, 4}};
    f.renderer->verify_span_count(6, v);
    EXPECT_EQ(f.renderer->compared_triangles, 1u);
    try {
        f.renderer->verify_span_count(7, v);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Voodoo raster service: span_pixels 6 != rasteriser 7 for (0,0) (4,0) (0,4)");
    }
    // The counter moves on agreement, so the throwing call leaves it at 1.
    EXPECT_EQ(f.renderer->compared_triangles, 1u);
}

// Seeded random triangles, some crossing the buffer edges.
std::vector<std::vector<setup_vertex>> random_triangles(uint32_t count) {
    // The xorshift state restarts from the same seed on each call, which is what lets two fixtures
    // receive identical triangles. The seed must not be 0, since a zero state would yield zeros
    // forever.
    uint64_t x = 12345;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    // The cast to int32_t comes before the subtraction because the unsigned value would wrap below
    // 320. The step is 0.0625 * 0.8 = 0.05, giving -16 .. 47.95, so triangles cross the zero edges
    // and most coordinates fall between multiples of 1/16.
    auto coord = [&] { return float(int32_t(next() % 1280) - 320) * 0.0625f * 0.8f; };
    std::vector<std::vector<setup_vertex>> out;
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<setup_vertex> tri;
        for (int k = 0; k < 3; ++k) {
            // C++ leaves the evaluation order of these arguments open, so which random number
            // becomes x or y can differ between compilers. Keep expectations independent of exact
            // coordinates.
            setup_vertex v = vertex(coord(), coord(), float(next() % 256), float(next() % 256), float(next() % 256));
            v.z = float(next() % 60000);
            v.a = float(next() % 256);
            tri.push_back(v);
        }
        out.push_back(tri);
    }
    return out;
}

TEST(SpanCount, CountCheckOnEveryDrawnTriangle) {
    RasterRendererSwitches s;
    // The switches are handed over at construction, so they are set before the fixture is built.
    s.count_check = true;
    SetupFixture f(64, 64, s);
    SetupTarget t = f.target();
    int64_t cycles = 0;
    for (const auto& tri : random_triangles(300)) cycles += f.setup.append_batch(t, batch(0x7, 0, tri));
    f.renderer->wait();
    // Triangles that reach outside the 64x64 buffer are compared too, hence the full 300.
    EXPECT_EQ(f.renderer->compared_triangles, 300u);
    EXPECT_GT(cycles, 300 * 100);
    // Passing false leaves out the setup lines, but the span-count line still appears because the
    // check was switched on.
    EXPECT_EQ(f.renderer->exit_report(false),
              "VOODOO span-count check: 300 triangles compared with the rasteriser, 0 mismatches\n");
}

// Two fixtures draw the same triangles, one with full pixels and one with tests only. Cycles,
// depth memory and pixel statistics must match, because a program can observe them; colour memory
// is the one thing allowed to differ.
TEST(TestsOnlyPass, AgreesWithTheFullPass) {
    struct Case {
        const char* name;
        uint32_t alpha_mode;
        uint64_t textured, depth_only;
    };
    // In alphaMode bit 0 enables the test, bits 1-3 pick the function (4 is greater) and bits
    // 24-31 hold the reference, here 0x60 = 96. Interpolated alpha can fall on either side of 96,
    // so these triangles need the texturing path; without the test the depth-only path is enough.
    const Case cases[] = {
        {"alpha test on iterated alpha", 1u | (4u << 1) | (0x60u << 24), 200, 0},
        {"no alpha test", 0, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture full, tests;
        tests.renderer->pixel_mode = qel::graphics::VoodooRaster::PixelMode::tests_only;
        // Depth test (less) with depth writes.
        const uint32_t fbz = kClip | kRgbWrite | kAuxWrite | kDepth | (1u << 5);
        int64_t cycles[2] = {0, 0};
        for (SetupFixture* f : {&full, &tests}) {
            f->fbi[R::fbzMode] = fbz;
            f->fbi[R::alphaMode] = c.alpha_mode;
            // Depth starts at 0xFFFF, the farthest 16-bit value, so that the less test can pass
            // and write. Starting both fixtures from the same bytes is also what makes the later
            // comparison of the auxiliary buffers meaningful.
            std::memset(f->fb_memory.data() + f->fb.aux_offset, 0xFF, f->buffer_bytes());
            SetupTarget t = f->target();
            for (const auto& tri : random_triangles(200))
                cycles[f == &tests] += f->setup.append_batch(t, batch(0x7, 0, tri));
            // Queued spans must finish before the memory and the per-thread statistics are read.
            f->renderer->wait();
        }
        EXPECT_EQ(cycles[0], cycles[1]);
        EXPECT_EQ(std::memcmp(full.fb_memory.data() + full.fb.aux_offset, tests.fb_memory.data() + tests.fb.aux_offset,
                              full.buffer_bytes()),
                  0);
        const voodoo::thread_stats_block a = full.renderer->total_stats(), b = tests.renderer->total_stats();
        EXPECT_EQ(a.pixels_in, b.pixels_in);
        EXPECT_EQ(a.zfunc_fail, b.zfunc_fail);
        EXPECT_EQ(a.afunc_fail, b.afunc_fail);
        EXPECT_EQ(a.pixels_out, b.pixels_out);
        EXPECT_EQ(tests.renderer->tests_only_textured, c.textured);
        EXPECT_EQ(tests.renderer->tests_only_depth_only, c.depth_only);
        // Both kinds of tests-only triangle count as skipped: 200 + 0 in the first case, 0 + 200
        // in the second.
        EXPECT_EQ(tests.renderer->skipped_triangles, 200u);
        std::vector<uint8_t> zero(tests.buffer_bytes(), 0);
        EXPECT_EQ(std::memcmp(tests.color_bytes(0), zero.data(), zero.size()), 0) << "no colour writes";
        // The full pass must have painted something; otherwise the untouched colour buffer of the
        // tests-only pass would prove nothing.
        EXPECT_NE(std::memcmp(full.color_bytes(0), zero.data(), zero.size()), 0);
    }
}

// A triangle may go depth-only when its alpha test is known to pass for the whole triangle and no
// other per-pixel rejection applies. An alpha that varies, a test known to fail, a chroma key or
// an alpha mask keeps the texturing path. With alpha planes neither counter moves.
TEST(TestsOnlyPass, AlphaAnalysisTable) {
    struct Case {
        const char* name;
        uint32_t fbz_extra;
        uint32_t color_path;
        uint32_t alpha_mode;
        uint32_t color0;
        uint64_t textured, depth_only;
    };
    // Combined, these fbzColorPath bits make the alpha 0 plus the alpha of color0, a constant.
    // With color0 = 0xFF000000 that is 255 > 0x80 and the test passes everywhere; with color0 = 0
    // it is 0 > 0x80 and fails everywhere.
    const uint32_t zero_other = 3u << 2, local_color0 = 1u << 5, add_local = 1u << 23;
    const Case cases[] = {
        {"constant 255 passes greater", 0, zero_other | local_color0 | add_local, 1u | 4u << 1 | 0x80u << 24,
         0xFF000000, 0, 1},
        {"constant 0 fails greater", 0, zero_other | local_color0 | add_local, 1u | 4u << 1 | 0x80u << 24, 0, 1, 0},
        {"iterated alpha keeps the test", 0, 0, 1u | 4u << 1, 0, 1, 0},
        {"no alpha test", 0, 0, 0, 0, 0, 1},
        {"no alpha test, chroma key", 1u << 1, 0, 0, 0, 1, 0},
        {"no alpha test, alpha mask", 1u << 13, 0, 0, 0, 1, 0},
        {"always", 0, 0, 1u | 7u << 1, 0, 0, 1},
        {"never", 0, 0, 1u, 0, 1, 0},
        {"alpha planes draw unchanged", 1u << 18, 0, 0, 0, 0, 0},
        {"texture alpha of a disabled unit is 0", 0, 1u << 2, 1u | 2u << 1, 0, 0, 1},  // 0 == ref 0 passes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case starts the counters at 0, so an expected 1 stands for the
        // single triangle drawn below.
        SetupFixture f;
        f.renderer->pixel_mode = qel::graphics::VoodooRaster::PixelMode::tests_only;
        f.fbi[R::fbzMode] = kClip | kRgbWrite | kDepth | kAuxWrite | c.fbz_extra;
        f.fbi[R::fbzColorPath] = c.color_path;
        f.fbi[R::alphaMode] = c.alpha_mode;
        f.fbi[R::color0] = c.color0;
        SetupTarget t = f.target();
        f.setup.append_batch(t, batch(0x7, 0, {vertex(0, 0), vertex(32, 0), vertex(0, 32)}));
        f.renderer->wait();
        EXPECT_EQ(f.renderer->tests_only_textured, c.textured);
        EXPECT_EQ(f.renderer->tests_only_depth_only, c.depth_only);
    }
}

TEST(CoverageProbe, ClipDecidesCoverage) {
    voodoo::voodoo_regs fbi;
    const V v[3] = {{0, 0}, {20, 0}, {0, 20}};
    EXPECT_TRUE(RasterRenderer::covers_pixels(fbi, 63, v)) << "clipping off";
    fbi[R::fbzMode] = kClip;
    // The left or low bound sits in the upper half of the register and the right or high bound in
    // the lower half; the shift binds tighter than the OR.
    fbi[R::clipLeftRight] = 0 << 16 | 64;
    fbi[R::clipLowYHighY] = 0 << 16 | 64;
    EXPECT_TRUE(RasterRenderer::covers_pixels(fbi, 63, v));
    // On the hypotenuse x + y = 20, while the clip corner already has 15 + 15 = 30, so the
    // bounding boxes overlap but no pixel is covered. A probe that looked at bounding boxes alone
    // would fail here.
    fbi[R::clipLeftRight] = 15u << 16 | 64;
    fbi[R::clipLowYHighY] = 15u << 16 | 64;
    EXPECT_FALSE(RasterRenderer::covers_pixels(fbi, 63, v)) << "the hypotenuse passes left of (15,15)";
    fbi[R::fbzMode] = kClip | 1u << 17;  // rows counted from the bottom: row 63 - y
    // With the origin 63, triangle rows 0 .. 13 become 63 .. 50 and meet the clip range that
    // begins at 50. Without the flip, rows 0 .. 19 would miss it.
    fbi[R::clipLowYHighY] = 50u << 16 | 64;
    fbi[R::clipLeftRight] = 0 << 16 | 64;
    EXPECT_TRUE(RasterRenderer::covers_pixels(fbi, 63, v));
    // Three points on one line enclose no pixel centre, whatever the clip is.
    const V flat[3] = {{0, 0}, {20, 0}, {40, 0}};
    EXPECT_FALSE(RasterRenderer::covers_pixels(fbi, 63, flat));
}

TEST(RendererReport, LinesAndSwitches) {
    SetupFixture f;
    RasterRenderer& r = *f.renderer;
    // With its counters at zero the renderer reports nothing, even when the setup lines are asked
    // for.
    EXPECT_EQ(r.exit_report(true), "");
    r.conversion_failures = 2;
    r.saturated_triangles = 3;
    r.tests_only_textured = 4;
    r.tests_only_depth_only = 5;
    // The two setup counters are non-zero here but stay out of the report when the argument is
    // false; the tests-only line does not depend on it.
    EXPECT_EQ(r.exit_report(false), "VOODOO tests-only pass: 4 triangles with texturing, 5 depth-only\n");
    EXPECT_EQ(r.exit_report(true),
              "VOODOO setup: 2 triangles had a start or gradient outside its integer register; converted as the "
              "reference does and drawn\n"
              "VOODOO setup: 3 triangles had a vertex coordinate outside signed 12.4 (saturated), 0 unclipped "
              "triangles left the framebuffer (clipped to it)\n"
              "VOODOO tests-only pass: 4 triangles with texturing, 5 depth-only\n");
    r.conversion_failures = r.saturated_triangles = r.tests_only_textured = r.tests_only_depth_only = 0;

    struct Env {
        const char* name;
        const char* value;
    };
    // The lookup lambda captures nothing, so it reaches its table through these statics. They must
    // point at a live array before each call that reads the switches.
    static const Env* current = nullptr;
    static size_t current_size = 0;
    auto lookup = [](const char* name) -> const char* {
        for (size_t i = 0; i < current_size; ++i)
            if (std::strcmp(current[i].name, name) == 0) return current[i].value;
        return nullptr;
    };
    // A variable that is set but empty turns the count check on. Numbers are read from the leading
    // digits, so "12x" gives 12, and "1yes" counts as on.
    const Env env[] = {{"QEL_VOODOO_COUNT_CHECK", ""}, {"QEL_VOODOO_COUNT_CHECK_START", "12x"},
                       {"QEL_VOODOO_TABLE_FIX", "1yes"}, {"QEL_VOODOO_READ_STATS", "1"}};
    current = env;
    current_size = std::size(env);
    const RasterRendererSwitches s = qel::graphics::read_raster_renderer_switches(lookup);
    EXPECT_TRUE(s.count_check);
    EXPECT_TRUE(s.start_check);
    EXPECT_EQ(s.start_check_triangles, 12u);
    EXPECT_TRUE(s.table_fix);
    EXPECT_TRUE(s.report_setup);
    // "0" turns the table fix off, while "none" still enables the start check with 0 triangles
    // because it has no leading digits. Names absent from the table come back as nullptr and leave
    // their switch off.
    const Env off[] = {{"QEL_VOODOO_TABLE_FIX", "0"}, {"QEL_VOODOO_COUNT_CHECK_START", "none"}};
    current = off;
    current_size = std::size(off);
    const RasterRendererSwitches t = qel::graphics::read_raster_renderer_switches(lookup);
    EXPECT_FALSE(t.table_fix);
    EXPECT_FALSE(t.count_check);
    EXPECT_TRUE(t.start_check);
    EXPECT_EQ(t.start_check_triangles, 0u);
    EXPECT_FALSE(t.report_setup);
}

TEST(RendererDrain, TableFixMarksTheUnitsAfterPendingWork) {
    RasterRendererSwitches s;
    s.table_fix = true;
    // The counter, machine and registers are declared before the renderers that use them, so they
    // are destroyed after them.
    int marked = 0;
    running_machine machine;
    voodoo::voodoo_regs fbi, tmu0, tmu1;
    RasterRenderer with(machine, tables().rgb565, fbi, &tmu0, &tmu1, s, [&] { ++marked; });
    with.drain();
    EXPECT_EQ(marked, 0) << "nothing was pending";
    // The callback runs when the switch is set and work was pending. Draining also clears the
    // flag, so a second drain with no new work would not mark the units again.
    with.work_pending = true;
    with.drain();
    EXPECT_EQ(marked, 1);
    EXPECT_FALSE(with.work_pending);
    // The same pending drain with default switches must leave the count at 1.
    RasterRenderer without(machine, tables().rgb565, fbi, &tmu0, &tmu1, RasterRendererSwitches{}, [&] { ++marked; });
    without.work_pending = true;
    without.drain();
    EXPECT_EQ(marked, 1);
}

}  // namespace
