// The raster service's renderer: span counting and its checks, the tests-only
// pass, the coverage probe of the setup checks and the exit report.
#include "runtime/graphics/raster/service/raster_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/graphics/raster/service/setup_validation.h"

namespace qel::graphics {
namespace {

using voodoo::voodoo_regs;
using R = voodoo::voodoo_regs;


// Every pixel of the guest's coordinate range.
constexpr rectangle k_selftest_cliprect{-4096, 4095, -4096, 4095};

// Formats into a fixed 512-byte buffer. vsnprintf returns the length the full text would have had,
// so the result is capped at 511 and longer text is cut, not read past the buffer. An error or an
// empty result gives an empty string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    return n > 0 ? std::string(buffer, size_t(std::min<int>(n, int(sizeof(buffer)) - 1))) : std::string();
}

// Nine significant digits are enough to restore a float exactly, so a triangle quoted in an error
// message can be fed back in and reproduce the same count.
std::string vertex_text(const RasterRenderer::vertex_t* v) {
    return format("(%.9g,%.9g) (%.9g,%.9g) (%.9g,%.9g)", double(v[0].x), double(v[0].y), double(v[1].x),
                  double(v[1].y), double(v[2].x), double(v[2].y));
}

// The scheduler's rounding: nearest, exact halves down, saturating.
int32_t round_span(float v) {
    // NaN and values outside the int32_t range are caught before the casts, because converting
    // them in C++ is undefined behaviour.
    if (std::isnan(v)) return INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    const float f = std::floor(v);
    if (f < -2147483648.0f) return INT32_MIN;
    // The strict comparison sends exact halves down: 2.5 gives 2, 2.75 gives 3 and -1.5 gives -2.
    return int32_t(v - f > 0.5f ? f + 1.0f : f);
}

// Alpha values of the tests-only analysis: 0..255, or unknown.
using Alpha = int32_t;
// Lies outside 0..255, so it can't be mistaken for a computed alpha. Each step has to test for it
// before doing arithmetic.
constexpr Alpha k_unknown = -1;

// The combine arithmetic shared by a texture unit and the colour path.
Alpha combine(Alpha first, Alpha sub, Alpha factor, bool reverse, bool add, Alpha local, bool invert) {
    Alpha result;
    // Equal inputs make the difference zero, so the product is zero whatever the factor is.
    // Testing this first keeps the result known even when the factor is not.
    if (first != k_unknown && sub != k_unknown && first == sub) {
        result = 0;
    } else if (first != k_unknown && sub != k_unknown && factor != k_unknown) {
        // Without reverse the factor is complemented. The +1 below makes 255 a full weight: first
        // 255, sub 0, factor 0 gives f = 255 and 255 * 256 >> 8 = 255. With reverse, f stays 0 and
        // the result is 255 * 1 >> 8 = 0.
        const int32_t f = reverse ? factor : (factor ^ 255);
        result = ((first - sub) * (f + 1)) >> 8;
    } else {
        return k_unknown;
    }
    if (add) {
        if (local == k_unknown) return k_unknown;
        result += local;
    }
    // The clamp has to come before the inversion: only within 0..255 does the XOR equal 255 minus
    // the value.
    result = std::clamp(result, 0, 255);
    if (invert) result ^= 255;
    return result;
}

// Works out one texture unit's alpha from its textureMode alone, without looking at texels. The
// listed formats count as a constant 255; the others are unknown. Example: an opaque format with
// bit 21 and bit 27 set and bit 22 clear has first = sub = 0, so the product is 0, and adding
// local gives 255.
Alpha tmu_alpha(uint32_t tm, Alpha upstream) {
    const uint32_t fmt = (tm >> 8) & 0xF;
    const bool opaque = fmt == 0 || fmt == 1 || fmt == 3 || fmt == 5 || fmt == 7 || fmt == 10;
    const Alpha local = opaque ? 255 : k_unknown;
    const Alpha first = (tm & (1u << 21)) ? 0 : upstream;
    const Alpha sub = (tm & (1u << 22)) ? local : 0;
    Alpha factor = 0;
    switch ((tm >> 23) & 7) {
        case 1: case 3: factor = local; break;
        case 2: factor = upstream; break;
        // These selections yield a factor that can't be derived from the registers. combine can
        // still return a known value if first equals sub.
        case 4: case 5: factor = k_unknown; break;
        default: break;
    }
    return combine(first, sub, factor, (tm & (1u << 26)) != 0, (tm & (3u << 27)) != 0, local, (tm & (1u << 29)) != 0);
}

// The alpha the texture units hand to the colour path.
Alpha texture_alpha(const voodoo_regs& fbi, const voodoo_regs* tmu0, const voodoo_regs* tmu1) {
    if (fbi[R::fbiInit3] & (1u << 6)) return 0;
    // The second unit is evaluated first because its result is the upstream input of the first. A
    // unit that is null or has tLOD bit 5 set is passed over, so with both passed over the result
    // is 0.
    Alpha t1 = 0;
    if (tmu1 && !((*tmu1)[R::tLOD] & (1u << 5))) t1 = tmu_alpha((*tmu1)[R::textureMode], 0);
    if (!tmu0 || ((*tmu0)[R::tLOD] & (1u << 5))) return t1;
    if ((*tmu0)[R::trexInit1] & (1u << 18)) return k_unknown;
    return tmu_alpha((*tmu0)[R::textureMode], t1);
}

// Applies the combine step to the colour path's alpha fields. The answer holds for the whole
// triangle: it is known only if it follows from constant registers and opaque textures, and
// anything that varies by pixel makes it k_unknown.
Alpha triangle_alpha(const voodoo_regs& fbi, const voodoo_regs* tmu0, const voodoo_regs* tmu1) {
    const uint32_t cp = fbi[R::fbzColorPath];
    const Alpha t = texture_alpha(fbi, tmu0, tmu1);
    Alpha other = 0;
    switch ((cp >> 2) & 3) {
        case 0: other = k_unknown; break;  // iterated alpha
        case 1: other = t; break;
        case 2: other = int32_t(fbi[R::color1] >> 24); break;
        default: break;
    }
    // Only selection 1, the top byte of color0, is constant over the triangle. The other local
    // sources are treated as unknown.
    const Alpha local = ((cp >> 5) & 3) == 1 ? int32_t(fbi[R::color0] >> 24) : k_unknown;
    const Alpha first = (cp & (1u << 17)) ? 0 : other;
    const Alpha sub = (cp & (1u << 18)) ? local : 0;
    Alpha factor = 0;
    switch ((cp >> 19) & 7) {
        case 1: case 3: factor = local; break;
        case 2: factor = other; break;
        case 4: factor = t; break;
        default: break;
    }
    return combine(first, sub, factor, (cp & (1u << 22)) != 0, (cp & (3u << 23)) != 0, local, (cp & (1u << 25)) != 0);
}

// The caller settles functions 0 and 7 itself, so just 1 to 6 reach this switch. The alpha is the
// left operand: function 4 with a = 255 and ref = 128 passes.
bool alpha_test_passes(uint32_t function, int32_t a, int32_t ref) {
    switch (function) {
        case 1: return a < ref;
        case 2: return a == ref;
        case 3: return a <= ref;
        case 4: return a > ref;
        case 5: return a != ref;
        case 6: return a >= ref;
        default: return false;
    }
}

// The clip of the coverage probe.
struct CoverageClip {
    bool clip_enabled = false;
    bool y_origin_bottom = false;
    int32_t y_origin = 0;
    int32_t clip_left = 0, clip_right = 0, clip_low_y = 0, clip_high_y = 0;
};

// A polygon manager that only records whether a triangle covers a pixel
// inside the clip; it runs its work on the calling thread.
class SetupCoverageProbe : public poly_manager<float, CoverageClip, 0, POLY_FLAG_NO_WORK_QUEUE | POLY_FLAG_NO_CLIPPING> {
public:
    explicit SetupCoverageProbe(running_machine& machine) : poly_manager(machine) {}
    // A destructor that lets an exception out ends the process, so errors from this last wait are
    // dropped.
    ~SetupCoverageProbe() override {
        try {
            wait("probe");
        } catch (...) {
        }
    }

    void span(int32_t y, const extent_t& extent, const CoverageClip& clip, int) {
        int32_t start = extent.startx, stop = extent.stopx;
        if (clip.clip_enabled) {
            // The clip rows are compared after the optional flip. With y_origin 479, scanline 0 is
            // tested as row 479.
            const int32_t row = clip.y_origin_bottom ? clip.y_origin - y : y;
            // Both clip ranges are half-open: the low or left bound is inside, the high or right
            // bound is outside. A clip whose bounds are equal covers nothing.
            if (row < clip.clip_low_y || row >= clip.clip_high_y) return;
            start = std::max(start, clip.clip_left);
            stop = std::min(stop, clip.clip_right);
        }
        // The flag is only ever raised, so one non-empty span is enough and later empty ones can't
        // undo it. A plain bool suffices because spans run on the calling thread.
        if (start < stop) covered = true;
    }

    bool covered = false;
};

}  // namespace

// The register pointers, the no-pixel callback and the flush callback are set before the
// self-test, which draws through this half-built object and drains it.
RasterRenderer::RasterRenderer(running_machine& machine, const voodoo::rgb_t* rgb565, voodoo_regs& fbi,
                               voodoo_regs* tmu0, voodoo_regs* tmu1, const RasterRendererSwitches& switches,
                               std::function<void()> mark_tables_changed)
    : voodoo_renderer(machine, 0, rgb565, fbi, tmu0, tmu1) {
    tmu0_registers = tmu0;
    tmu1_registers = tmu1;
    fbi_registers = &fbi;
    count_check = switches.count_check;
    report_setup_ = switches.report_setup;
    no_pixels_callback_ = [this](int32_t y, const extent_t& extent, const voodoo::poly_data& poly, int threadid) {
        no_pixels(y, extent, poly, threadid);
    };
    if (switches.table_fix && mark_tables_changed) flush_callback = std::move(mark_tables_changed);
    if (switches.start_check) {
        // process-wide: the check is made once per process
        static std::atomic<bool> done{false};
        // The flag is taken before the test runs, so a failed self-test also counts as done and a
        // later renderer doesn't repeat it.
        if (!done.exchange(true)) {
            try {
                span_count_selftest(switches.start_check_triangles);
            } catch (...) {
                // Queued spans call back into this object: finish them first.
                try {
                    // An exception leaving the constructor means ~RasterRenderer doesn't run, so
                    // its wait can't do this job.
                    wait("selftest");
                } catch (...) {
                }
                throw;
            }
        }
    }
}

// Waits before the counters and callbacks are destroyed, since queued spans may still use them. It
// calls wait rather than drain, so the flush callback is not run from here.
RasterRenderer::~RasterRenderer() {
    try {
        wait("destructor");
    } catch (...) {
    }
    const std::string report = exit_report(report_setup_);
    if (!report.empty()) std::fputs(report.c_str(), stderr);
    flush_callback = nullptr;
}

void RasterRenderer::drain() {
    wait("drain");
    if (work_pending) {
        // Cleared before the callback runs, so a callback that drains again doesn't call itself
        // without end. A second drain with no new work only waits.
        work_pending = false;
        if (flush_callback) flush_callback();
    }
}

// Sorts the vertices by y, then adds up the width of each row between the long edge and the short
// edge active there. For (0,0), (4,0), (0,4) the rows are 0 to 3 and the short edge gives 3.5,
// 2.5, 1.5 and 0.5. Halves round down to 3, 2, 1 and 0, so the count is 6.
uint32_t RasterRenderer::span_pixels(const vertex_t* v) {
    const vertex_t* top = &v[0];
    const vertex_t* middle = &v[1];
    if (middle->y < top->y) std::swap(top, middle);
    const vertex_t* bottom = &v[2];
    if (bottom->y < middle->y) {
        std::swap(bottom, middle);
        if (middle->y < top->y) std::swap(middle, top);
    }
    // Widened to 64 bits, as are a and b below, because round_span saturates: INT32_MAX minus
    // INT32_MIN overflows int32_t, while the difference still fits the uint32_t count.
    const int64_t first = round_span(top->y);
    const int64_t last = round_span(bottom->y);
    if (first >= last) return 0;
    // Edges without height get slope 0 instead of a division by zero. The result must equal the
    // rasteriser's count exactly, so regrouping this float arithmetic or moving it to double can
    // shift an edge by a pixel and raise a mismatch.
    const float tm = middle->y != top->y ? (middle->x - top->x) / (middle->y - top->y) : 0.0f;
    const float tb = bottom->y != top->y ? (bottom->x - top->x) / (bottom->y - top->y) : 0.0f;
    const float mb = bottom->y != middle->y ? (bottom->x - middle->x) / (bottom->y - middle->y) : 0.0f;
    uint32_t count = 0;
    for (int64_t r = first; r < last; ++r) {
        const float c = float(r) + 0.5f;
        const int64_t a = round_span((c - top->y) * tb + top->x);
        // Above the middle vertex the top-middle edge applies, from its y on the middle-bottom
        // edge. A row centre that falls exactly on middle->y uses the lower edge.
        const int64_t b = middle->y > c ? round_span((c - top->y) * tm + top->x)
                                        : round_span((c - middle->y) * mb + middle->x);
        count += uint32_t(a > b ? a - b : b - a);
    }
    return count;
}

void RasterRenderer::verify_span_count(uint32_t rasterizer_count, const vertex_t* v) {
    const uint32_t expected = span_pixels(v);
    if (expected != rasterizer_count)
        setup_checks::unsupported("span_pixels " + std::to_string(expected) + " != rasteriser " +
                                  std::to_string(rasterizer_count) + " for " + vertex_text(v));
    ++compared_triangles;
}

// Builds a reduced register set, drops the alpha test where its outcome is already known, drops
// texturing where nothing left needs it, and then queues the triangle as usual. With fbzMode bit
// 18 set it takes the ordinary path with poly as given, and neither tests-only counter moves.
uint32_t RasterRenderer::enqueue_tests_only(voodoo::poly_data& poly, const vertex_t* v) {
    const voodoo_regs& fbi = fbi_registers ? *fbi_registers : fbi_regs;
    if (fbi[R::fbzMode] & (1u << 18)) return enqueue_triangle(poly, v);

    // The bits are cleared in r, so the live registers keep the values that later triangles need.
    voodoo_regs r = fbi;
    r[R::fbzMode] &= ~((1u << 9) | (1u << 18));
    r[R::fogMode] = 0;
    r[R::alphaMode] &= ~(1u << 4);

    voodoo_regs* const tmu0 = tmu0_registers ? tmu0_registers : tmu0_regs;
    voodoo_regs* const tmu1 = tmu1_registers ? tmu1_registers : tmu1_regs;
    const uint32_t alphamode = r[R::alphaMode];
    bool test = (alphamode & 1) != 0;
    if (test) {
        const uint32_t function = (alphamode >> 1) & 7;
        // Function 7 accepts every alpha, so the test is dropped. Function 0 accepts none, so it
        // stays on and keeps rejecting pixels.
        if (function == 7) {
            test = false;
        } else if (function != 0) {
            const Alpha a = triangle_alpha(r, tmu0, tmu1);
            // Dropped only when the alpha is known and passes. Example: function 4 with reference
            // 128 and a known alpha of 255 clears the enable bit; an unknown or failing alpha
            // leaves the test to run per pixel.
            if (a != k_unknown && alpha_test_passes(function, a, int32_t(alphamode >> 24))) test = false;
        }
        if (!test) r[R::alphaMode] &= ~1u;
    }
    bool textured = true;
    // With the alpha test gone, texels matter only if fbzMode bit 1 or bit 13 is set. Otherwise
    // null units are passed to compute below.
    if (!test) textured = (r[R::fbzMode] & ((1u << 1) | (1u << 13))) != 0;
    if (textured)
        ++tests_only_textured;
    else
        ++tests_only_depth_only;
    poly.raster.compute(r, textured ? tmu0 : nullptr, textured ? tmu1 : nullptr);
    return enqueue_triangle(poly, v);
}

// Empty on purpose: the walk returns its pixel count whether or not the callback draws.
void RasterRenderer::no_pixels(int32_t, const extent_t&, const voodoo::poly_data&, int) {}

void RasterRenderer::span_count_selftest(uint64_t triangles) {
    // The fixed seed makes each run generate the same triangles, so a mismatch can be repeated. It
    // must not be zero, since this shift-and-XOR generator would then return zero forever.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (uint64_t n = 0; n < triangles; ++n) {
        const uint64_t s1 = next();
        // The top four bits give 0 to 15, so family 0 gets four of the sixteen values (0, 5, 10,
        // 15) and the others three each.
        const uint32_t family = uint32_t((s1 >> 60) % 5);
        const uint64_t s2 = next();
        vertex_t v[3];
        for (vertex_t& p : v) {
            const uint64_t a = next();
            const uint64_t h = a >> 33;
            double px = 0, py = 0;
            switch (family) {
                case 0:
                    px = double(h & 0x1FFF) * 0.0625;
                    py = double((next() >> 33) & 0x1FFF) * 0.0625;
                    break;
                case 1:
                    // Spans the full range of the clip rectangle in sixteenths: (0 - 65536) / 16 =
                    // -4096 up to (131071 - 65536) / 16 = 4095.9375.
                    px = (double(h & 0x1FFFF) - 65536.0) * 0.0625;
                    py = (double((next() >> 33) & 0x1FFFF) - 65536.0) * 0.0625;
                    break;
                case 2: {
                    px = double(h % 7) * 100.0 + double(h & 0x3FF) * 0.0625;
                    const uint64_t hy = next() >> 33;
                    py = double(hy % 7) * 100.0 + double(hy & 0x3FF) * 0.0625;
                    break;
                }
                case 3: {
                    // Separate declarations fix the order of the draws, which keeps the sequence
                    // the same everywhere. The 24 fraction bits give coordinates off the sixteenth
                    // grid.
                    const uint64_t b = next(), c = next(), d = next();
                    px = double((a >> 33) & 0xFFF) - 2048.0 + double(b >> 40) * 0x1p-24;
                    py = double((c >> 33) & 0xFFF) - 2048.0 + double(d >> 40) * 0x1p-24;
                    break;
                }
                default:
                    // A small grid of halves from 0 to 31.5. It often hits row centres, exact
                    // rounding ties and repeated coordinates.
                    px = double(h & 0x3F) * 0.5;
                    py = double((next() >> 33) & 0x3F) * 0.5;
                    break;
            }
            p = {float(px), float(py)};
        }
        // Seven of the sixteen values force special shapes: duplicate vertices, flat edges, zero
        // height, zero width, collinear points, and shifts past the clip rectangle. A shift of
        // +9000 puts even y = -4096 at 4904, below the last row, and the two counts must still
        // agree.
        switch ((s2 >> 56) & 15) {
            case 0: v[1] = v[0]; break;
            case 1: v[1].y = v[0].y; break;
            case 2: v[1].y = v[2].y = v[0].y; break;
            case 3: v[1].x = v[2].x = v[0].x; break;
            case 4: v[2] = {v[0].x + 2.0f * (v[1].x - v[0].x), v[0].y + 2.0f * (v[1].y - v[0].y)}; break;
            case 5: for (vertex_t& p : v) p.x -= 6000.0f; break;
            case 6: for (vertex_t& p : v) p.y += 9000.0f; break;
            default: break;
        }
        object_data_alloc();
        const uint32_t walked = render_triangle(k_selftest_cliprect, no_pixels_callback_, v[0], v[1], v[2]);
        const uint32_t expected = span_pixels(v);
        if (walked != expected)
            setup_checks::unsupported("span_pixels self-test: " + std::to_string(expected) + " != " +
                                      std::to_string(walked) + " for " + vertex_text(v));
        // Draining every 1024 triangles keeps the queue from holding the whole run.
        if ((n + 1) % 1024 == 0) drain();
    }
    drain();
    // Reached only when no comparison raised an error, which is why the mismatch count is a
    // literal zero.
    std::fprintf(stderr, "VOODOO span-count self-test: %llu generated triangles, %llu mismatches\n",
                 static_cast<unsigned long long>(triangles), 0ull);
}

// Uses a machine and probe of its own, so it touches no renderer state and needs no drain. The
// probe's walk is given the wide rectangle, and the guest's clip is applied in span().
bool RasterRenderer::covers_pixels(const voodoo_regs& fbi, int32_t yorigin, const vertex_t* v) {
    running_machine machine;
    SetupCoverageProbe probe(machine);
    CoverageClip& clip = probe.object_data_alloc();
    const uint32_t fbz = fbi[R::fbzMode];
    const uint32_t lr = fbi[R::clipLeftRight], tb = fbi[R::clipLowYHighY];
    clip.clip_enabled = (fbz & 1) != 0;
    clip.y_origin_bottom = (fbz & (1u << 17)) != 0;
    clip.y_origin = yorigin;
    // The left and low bounds sit in the upper halves of the registers. A clipLeftRight of
    // 0x00000280 gives left 0 and right 640, so columns 0 to 639 count.
    clip.clip_left = int32_t((lr >> 16) & 0x3FF);
    clip.clip_right = int32_t(lr & 0x3FF);
    clip.clip_low_y = int32_t((tb >> 16) & 0x3FF);
    clip.clip_high_y = int32_t(tb & 0x3FF);
    const SetupCoverageProbe::render_delegate span = [&probe](int32_t y, const SetupCoverageProbe::extent_t& extent,
                                                             const CoverageClip& c, int threadid) {
        probe.span(y, extent, c, threadid);
    };
    using probe_vertex = SetupCoverageProbe::vertex_t;
    probe.render_triangle(k_selftest_cliprect, span, probe_vertex{v[0].x, v[0].y}, probe_vertex{v[1].x, v[1].y},
                          probe_vertex{v[2].x, v[2].y});
    probe.wait("probe");
    return probe.covered;
}

// Adds a line only where there is something to tell, and an empty result makes the destructor
// print nothing. The span-count line is the exception: it appears whenever count_check is on, even
// with zero triangles compared. Its zero mismatches holds because verify_span_count raises an
// error before counting a triangle that differs.
std::string RasterRenderer::exit_report(bool report_setup) const {
    std::string out;
    using ull = unsigned long long;
    if (report_setup && conversion_failures != 0)
        out += format("VOODOO setup: %llu triangles had a start or gradient outside its integer register; "
                      "converted as the reference does and drawn\n",
                      ull(conversion_failures));
    if (report_setup && (saturated_triangles != 0 || unclipped_leavers != 0))
        out += format("VOODOO setup: %llu triangles had a vertex coordinate outside signed 12.4 (saturated), "
                      "%llu unclipped triangles left the framebuffer (clipped to it)\n",
                      ull(saturated_triangles), ull(unclipped_leavers));
    if (tests_only_textured != 0 || tests_only_depth_only != 0)
        out += format("VOODOO tests-only pass: %llu triangles with texturing, %llu depth-only\n",
                      ull(tests_only_textured), ull(tests_only_depth_only));
    if (count_check)
        out += format("VOODOO span-count check: %llu triangles compared with the rasteriser, 0 mismatches\n",
                      ull(compared_triangles));
    return out;
}

}  // namespace qel::graphics
