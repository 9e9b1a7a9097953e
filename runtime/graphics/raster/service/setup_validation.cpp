// Checks of the Voodoo2 setup unit and drawing commands, the setup log and
// the forced clip of triangles that would leave the frame buffer.
#include "runtime/graphics/raster/service/setup_validation.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "runtime/graphics/raster/service/raster_renderer.h"
#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::graphics {
namespace {

using voodoo::setup_vertex;
using voodoo::voodoo_regs;
using R = voodoo::voodoo_regs;

constexpr uint32_t k_fbz_clip = 1u << 0;
constexpr uint32_t k_fbz_y_origin = 1u << 17;
constexpr uint32_t k_fbz_aux_use = (1u << 4) | (1u << 10) | (1u << 18);


// The setup log: one guarded append-only file per path. A refused, unopenable
// or failing log is reported once and then left alone; drawing goes on.
class SetupLog {
public:
    // Clearing the states makes every path, even one that has already failed, go through the check
    // again under the new guard.
    void set_guard(const OutputPathGuard& guard) {
        std::lock_guard<std::mutex> lock(mutex_);
        guard_ = guard;
        states_.clear();
    }

    // The lock is held for the whole call, so records from several threads do not mix. The file is
    // opened and closed again for each record, which leaves no handle to manage and hands each
    // line over before drawing goes on.
    void append(const std::string& path, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A path seen for the first time is inserted here as State::unchecked. The reference stays
        // valid while the lock is held, so fail() changes the stored entry.
        State& state = states_[path];
        if (state == State::failed) return;
        if (state == State::unchecked) {
            try {
                guard_.validate_output(path, "setup log");
            } catch (const std::exception& e) {
                fail(state, std::string("VOODOO setup log not written: ") + e.what());
                return;
            }
            state = State::valid;
        }
        std::FILE* file = open_diagnostic_output(path, "setup log", OutputMode::append, &guard_);
        if (!file) {
            fail(state, "VOODOO setup log not written: cannot open " + path + " (" + std::strerror(errno) + ")");
            return;
        }
        // Clearing errno keeps an older error from being reported as this one. The value is taken
        // again before fclose, which may overwrite it, and the close result counts because
        // buffered bytes may fail only then.
        errno = 0;
        const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
        const int write_error = errno;
        const bool closed = std::fclose(file) == 0;
        if (!written || !closed) {
            const int err = write_error ? write_error : errno;
            fail(state, "VOODOO setup log stopped: cannot write " + path + " (" +
                            (err ? std::strerror(err) : "write error") + ")");
        }
    }

private:
    // unchecked must stay the first enumerator: the map value-initialises a new entry to zero, and
    // append relies on that meaning "not yet checked".
    enum class State { unchecked, valid, failed };

    static void fail(State& state, const std::string& message) {
        state = State::failed;
        std::fprintf(stderr, "%s\n", message.c_str());
    }

    std::mutex mutex_;
    // The game run's, once it sets it; the run's published guard is checked
    // too as the log opens.
    OutputPathGuard guard_;
    std::map<std::string, State> states_;
};

SetupLog& setup_log() {
    // process-wide: the log of every rasterizer's setup checks, written once at exit
    static SetupLog log;
    return log;
}

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Each call adds at most 255 characters; longer output is cut, since vsnprintf returns the full
// length it wanted and that is clamped to the buffer. Long fixed text therefore has to be added
// with += instead, as failure_record does.
void appendf(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n > 0) out.append(buffer, size_t(std::min<int>(n, int(sizeof(buffer)) - 1)));
}

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// The order must match the "fields" list that failure_record writes, because a reader pairs the
// names with the vertex values by position.
const float setup_vertex::*const k_fields[14] = {
    &setup_vertex::x,  &setup_vertex::y,  &setup_vertex::z,  &setup_vertex::wb, &setup_vertex::r,
    &setup_vertex::g,  &setup_vertex::b,  &setup_vertex::a,  &setup_vertex::s0, &setup_vertex::t0,
    &setup_vertex::w0, &setup_vertex::s1, &setup_vertex::t1, &setup_vertex::w1,
};

uint32_t draw_buffer(const voodoo_regs& fbi) { return (fbi[R::fbzMode] >> 14) & 3; }

// Selection 0 means the front buffer and every other value the back buffer; check_draw_state
// refuses 2 and 3 before it gets here. The remainder keeps the index inside the three offsets.
uint32_t color_offset(const SetupTarget& t) {
    const FrameBufferState& fb = t.frame_buffer;
    return fb.color_offsets[(draw_buffer(t.fbi) == 0 ? fb.front : fb.back) % 3];
}

// A buffer at `offset` holds rows up to last_row and columns below `right`.
bool rectangle_fits(uint32_t offset, int64_t rowpixels, int64_t last_row, int64_t right) {
    if (offset == kAbsentBuffer || (offset & 1) || rowpixels <= 0 || right > rowpixels) return false;
    // The last row needs only its first `right` pixels, not a full row. With offset 0, 640 pixels
    // a row, last_row 479 and right 640 the end is 2 * (479 * 640 + 640) = 614400 bytes.
    return int64_t(offset) + 2 * (last_row * rowpixels + right) <= int64_t(kFrameBufferBytes);
}

// The draw-state checks of a setup triangle, triangle command or fast fill,
// and the parallel-safety flags of the work queue.
void check_draw_state(SetupTarget& t) {
    const voodoo_regs& fbi = t.fbi;
    const uint32_t fbz = fbi[R::fbzMode];
    if (draw_buffer(fbi) >= 2) setup_checks::unsupported("reserved drawing buffer selection");
    const uint32_t lr = fbi[R::clipLeftRight], tb = fbi[R::clipLowYHighY];
    const int64_t left = (lr >> 16) & 0x3FF, right = lr & 0x3FF;
    const int64_t low = (tb >> 16) & 0x3FF, high = tb & 0x3FF;
    // Equal edges are accepted: they describe an empty rectangle, which skips the layout check
    // below because it can reach no memory.
    if (right < left || high < low) setup_checks::unsupported("inverted clip rectangle");
    const int64_t yorigin = t.renderer.yorigin;
    const int64_t rowpixels = t.renderer.rowpixels;
    int64_t first_row = low, last_row = high - 1;
    if (fbz & k_fbz_y_origin) {
        if (yorigin < high - 1) setup_checks::unsupported("negative framebuffer Y origin");
        first_row = yorigin - high + 1;
        last_row = yorigin - low;
    }
    const bool nonempty = right > left && high > low;
    const bool aux_in_use = (fbz & k_fbz_aux_use) != 0;
    const uint32_t color = color_offset(t);
    const uint32_t aux = t.frame_buffer.aux_offset;
    if (nonempty) {
        if (!rectangle_fits(color, rowpixels, last_row, right) ||
            (aux_in_use && !rectangle_fits(aux, rowpixels, last_row, right)))
            setup_checks::unsupported("framebuffer rectangle exceeds the configured memory layout");
    }
    // Drawing is marked safe only with clipping on and, when the auxiliary buffer is used, with no
    // overlap between the two byte ranges the clip rectangle spans. Equal offsets skip the overlap
    // test, since each pixel then shares an address only with itself.
    bool safe = (fbz & k_fbz_clip) != 0;
    if (safe && aux_in_use && nonempty && color != aux) {
        const int64_t begin = 2 * (first_row * rowpixels + left), end = 2 * (last_row * rowpixels + right);
        const int64_t c0 = int64_t(color) + begin, c1 = int64_t(color) + end;
        const int64_t a0 = int64_t(aux) + begin, a1 = int64_t(aux) + end;
        // Both ranges exclude their end, so buffers that merely touch do not count as overlapping.
        if (c0 < a1 && a0 < c1) safe = false;
    }
    raster_work::set_draw_safety(t.renderer.work_queue(), safe);
}

// Whether an unclipped triangle's bounds leave the frame buffer.
bool bounds_leave(const SetupTarget& t, const setup_vertex* v) {
    // With clipping on the answer is false at once, because the clip rectangle has been judged by
    // check_draw_state. Otherwise the bounding box of the triangle is measured against both
    // buffers in use.
    const uint32_t fbz = t.fbi[R::fbzMode];
    if (fbz & k_fbz_clip) return false;
    float minx = std::min({v[0].x, v[1].x, v[2].x}), maxx = std::max({v[0].x, v[1].x, v[2].x});
    float miny = std::min({v[0].y, v[1].y, v[2].y}), maxy = std::max({v[0].y, v[1].y, v[2].y});
    // std::min/max let a NaN through only sometimes; look at every coordinate.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y)) return true;
    // Flipping swaps the bounds: the largest y gives the smallest row. With yorigin 479 and y from
    // 0 to 480, the new bounds are 479 - 480 + 1 = 0 and 479 - 0 + 1 = 480.
    if (fbz & k_fbz_y_origin) {
        const float yo = float(t.renderer.yorigin);
        const float y0 = yo - maxy + 1.0f, y1 = yo - miny + 1.0f;
        miny = y0;
        maxy = y1;
    }
    if (minx < 0 || miny < 0 || !std::isfinite(minx) || !std::isfinite(maxx) || !std::isfinite(miny) ||
        !std::isfinite(maxy))
        return true;
    // Rounding outwards makes the box cover every pixel the triangle can touch, with x1 and y1 as
    // exclusive ends. Doubles are used so that large finite coordinates cannot overflow an
    // integer.
    const double x0 = std::floor(double(minx)), y0 = std::floor(double(miny));
    const double x1 = std::ceil(double(maxx)), y1 = std::ceil(double(maxy));
    // A box without width or height, such as three vertices at x = 5, covers no pixel and cannot
    // leave the buffer.
    if (x1 == x0 || y1 == y0) return false;
    const double rowpixels = t.renderer.rowpixels;
    const double size = kFrameBufferBytes;
    const uint32_t color = color_offset(t);
    const double extent = 2.0 * ((y1 - 1) * rowpixels + x1);
    if (color == kAbsentBuffer || (color & 1) || rowpixels <= 0 || x1 > rowpixels || double(color) + extent > size)
        return true;
    if (fbz & k_fbz_aux_use) {
        const uint32_t aux = t.frame_buffer.aux_offset;
        // An absent auxiliary buffer is caught here as well, since kAbsentBuffer is an odd number.
        if ((aux & 1) || double(aux) + extent > size) return true;
    }
    return false;
}

void append_registers(std::string& out, const voodoo_regs& regs) {
    out += '[';
    for (int i = 0; i < 256; ++i) appendf(out, i ? ",\"%08x\"" : "\"%08x\"", regs.reg[i]);
    out += ']';
}

void append_setup64(std::string& out, const voodoo_regs& regs) {
    const int64_t values[9] = {regs.starts, regs.startt, regs.startw, regs.dsdx, regs.dtdx,
                               regs.dwdx,   regs.dsdy,   regs.dtdy,   regs.dwdy};
    out += '[';
    for (int i = 0; i < 9; ++i)
        appendf(out, i ? ",\"%016llx\"" : "\"%016llx\"", static_cast<unsigned long long>(uint64_t(values[i])));
    out += ']';
}

// The QEL_SETUP_FAILURE_V1 record of one failing start or gradient.
std::string failure_record(const SetupTarget& t, const setup_vertex* v, const char* field, const char* component,
                           uint32_t count, float value, float divisor) {
    // Floats are written as their bit patterns, so that NaN, infinities and the last digit
    // survive. During check_setup the registers listed are still those from before this triangle,
    // because the setup unit writes its results only after the check.
    std::string out = "setup fixed-point conversion exceeds reference integer range; QEL_SETUP_FAILURE_V1={";
    appendf(out, "\"field\":\"%s\",\"component\":\"%s\",\"vertex_count\":%u", field, component, count);
    appendf(out, ",\"value_bits\":\"%08x\",\"divisor_bits\":\"%08x\",\"setup_mode\":\"%08x\"", bits(value),
            bits(divisor), t.fbi[setup_regs::sSetupMode]);
    out += ",\"fields\":[\"x\",\"y\",\"z\",\"wb\",\"r\",\"g\",\"b\",\"a\",\"s0\",\"t0\",\"w0\",\"s1\",\"t1\",\"w1\"],"
           "\"vertices\":[";
    for (int i = 0; i < 3; ++i) {
        out += i ? ",[" : "[";
        for (int f = 0; f < 14; ++f) appendf(out, f ? ",\"%08x\"" : "\"%08x\"", bits(v[i].*k_fields[f]));
        out += ']';
    }
    out += "],\"registers\":[";
    append_registers(out, t.fbi);
    out += ',';
    append_registers(out, t.tmu0.regs);
    out += ',';
    append_registers(out, t.tmu1.regs);
    out += "],\"setup64\":[";
    append_setup64(out, t.fbi);
    out += ',';
    append_setup64(out, t.tmu0.regs);
    out += ',';
    append_setup64(out, t.tmu1.regs);
    const FrameBufferState& fb = t.frame_buffer;
    appendf(out, "],\"layout\":[%u,%u,%u,%u,%u,%d,%d,%d,%d]}", uint32_t(t.renderer.rowpixels), fb.color_offsets[0],
            fb.color_offsets[1], fb.color_offsets[2], fb.aux_offset, int32_t(fb.front), int32_t(fb.back),
            int32_t(fb.lfb_stride_shift), t.renderer.yorigin);
    return out;
}

// NaN fails both comparisons and so counts as out of range. The upper end is exclusive because
// 2048 * 16 = 32768 no longer fits a signed 16-bit register.
bool in_range(float v) { return v >= -2048.0f && v < 2048.0f; }

float saturate(float v) {
    if (std::isnan(v)) return 0.0f;
    if (v < -2048.0f) return -2048.0f;
    // 2047.9375 is 32767 / 16, the largest value a signed 12.4 coordinate can hold.
    if (v > 2047.9375f) return 2047.9375f;
    return v;
}

// The conversion check of one triangle: every enabled start and gradient
// must fit its integer register.
class ConversionCheck {
public:
    ConversionCheck(SetupTarget& t, const setup_vertex* v, uint32_t count, float divisor, bool counted)
        : t_(t), v_(v), count_(count), divisor_(divisor), counted_(counted) {}

    // False once nothing further can come of the remaining checks.
    bool parameter(const char* name, float setup_vertex::*field, float scale, double limit) {
        // The same setup_gradient call later feeds the registers, so the values tested here are
        // the ones that will be converted. They are already scaled, which is why the limit is that
        // of the integer type.
        const SetupGradient g = setup_gradient(v_, field, divisor_, scale);
        const float values[3] = {g.start, g.dx, g.dy};
        static const char* const components[3] = {"start", "dx", "dy"};
        for (int i = 0; i < 3; ++i) {
            const float value = values[i];
            // The range is half-open like that of a two's complement integer: the lowest value
            // fits, the positive limit does not.
            if (std::isfinite(value) && double(value) >= -limit && double(value) < limit) continue;
            // One triangle adds at most one failure, however many of its parameters are out of
            // range.
            if (!counted_) {
                counted_ = true;
                ++t_.renderer.conversion_failures;
            }
            const SetupSwitches& s = t_.switches;
            // Without a log and without stopping, only the counter matters, so the caller can
            // leave its loop after the first failure.
            if (!s.log() && !s.stop) return false;
            // Coverage is probed only for a failing gradient and at most once per triangle; a
            // failing start is recorded with whatever is known by then, -1 if nothing has been
            // probed.
            if (i > 0 && coverage_ < 0) coverage_ = probe() ? 0 : 1;
            // When stopping is on, a bad gradient of a triangle that covers no pixel is passed
            // over instead of raised. A bad start has no such exception.
            if (i > 0 && coverage_ == 1 && s.stop) continue;
            std::string record = failure_record(t_, v_, name, components[i], count_, value, divisor_);
            // unsupported throws, so the log below is reached only when stopping is off.
            if (s.stop) setup_checks::unsupported(record);
            appendf(record, ",\"empty_coverage\":%d\n", coverage_);
            setup_log().append(s.log_path, record);
        }
        return true;
    }

private:
    bool probe() const {
        RasterRenderer::vertex_t verts[3];
        // The vertices are rounded to 12.4 and back, exactly as the setup unit stores them, so
        // that coverage is judged on the triangle that would be drawn.
        for (int i = 0; i < 3; ++i)
            verts[i] = {float(setup_to_12_4(v_[i].x)) * 0.0625f, float(setup_to_12_4(v_[i].y)) * 0.0625f};
        return RasterRenderer::covers_pixels(t_.fbi, t_.renderer.yorigin, verts);
    }

    SetupTarget& t_;
    const setup_vertex* v_;
    uint32_t count_;
    float divisor_;
    bool counted_;
    int coverage_ = -1;  // -1 not probed, 1 covers no pixel, 0 covers pixels
};

}  // namespace

void set_setup_log_guard(const OutputPathGuard& guard) { setup_log().set_guard(guard); }

namespace setup_checks {

void unsupported(const std::string& message) { throw std::runtime_error("Voodoo raster service: " + message); }

// The order matters: coordinates are made finite first, then culling is decided, then the draw
// state, bounds and conversions are checked. A culled triangle may thus count as saturated, but
// never as a leaver or a conversion failure.
bool check_setup(SetupTarget& t, setup_vertex* v, uint32_t count) {
    const SetupSwitches& s = t.switches;
    if (!(in_range(v[0].x) && in_range(v[0].y) && in_range(v[1].x) && in_range(v[1].y) && in_range(v[2].x) &&
          in_range(v[2].y))) {
        ++t.renderer.saturated_triangles;
        // The record is written before the vertices change, so it shows the original coordinates,
        // and before the throw, so it exists even when stopping is on.
        log_setup_event(t, "QEL_SETUP_SATURATED_V1", v);
        if (s.stop) unsupported("nonfinite or out-of-range setup coordinates");
        for (int i = 0; i < 3; ++i) {
            // The vertices are changed in place. append_batch passes its own window, so later
            // triangles that share a vertex see the saturated position too.
            v[i].x = saturate(v[i].x);
            v[i].y = saturate(v[i].y);
        }
    }

    const float divisor = setup_divisor(v);
    // The arguments must match those of setup_and_draw_triangle, which decides again; otherwise a
    // triangle could be drawn unchecked.
    if (setup_culled(t.fbi[setup_regs::sSetupMode], divisor, count)) return false;

    check_draw_state(t);

    bool forced = false;
    if (!(t.fbi[R::fbzMode] & k_fbz_clip) && bounds_leave(t, v)) {
        ++t.renderer.unclipped_leavers;
        if (s.stop) unsupported("unclipped triangle leaves the framebuffer");
        log_setup_event(t, "QEL_SETUP_UNCLIPPED_V1", v);
        forced = true;
    }

    // A non-finite divisor is this triangle's conversion failure; its
    // gradients then fail as well but the triangle counts once.
    bool counted = false;
    if (!std::isfinite(divisor)) {
        ++t.renderer.conversion_failures;
        counted = true;
        if (s.stop) unsupported("nonfinite setup triangle determinant");
    }

    const uint32_t mode = t.fbi[setup_regs::sSetupMode];
    ConversionCheck check(t, v, count, divisor, counted);
    // The scales leave 12 or 32 fraction bits, and the limits are 2^31 and 2^63. A narrow
    // parameter must therefore stay below 2^31 / 4096 = 524288: a z of 600000 scales to 2457600000
    // and fails.
    constexpr float k12 = 4096.0f, k32 = 4294967296.0f;
    constexpr double l32 = 2147483648.0, l64 = 9223372036854775808.0;
    struct Param {
        uint32_t bit;
        const char* name;
        float setup_vertex::*field;
        bool wide;
    };
    // The bits are those of sSetupMode that setup_and_draw_triangle tests. A parameter whose bit
    // is clear is not converted there and is not checked here.
    static const Param params[] = {
        {1u << 0, "r", &setup_vertex::r, false},   {1u << 0, "g", &setup_vertex::g, false},
        {1u << 0, "b", &setup_vertex::b, false},   {1u << 1, "a", &setup_vertex::a, false},
        {1u << 2, "z", &setup_vertex::z, false},   {1u << 3, "wb", &setup_vertex::wb, true},
        {1u << 4, "w0", &setup_vertex::w0, true},  {1u << 5, "s0", &setup_vertex::s0, true},
        {1u << 5, "t0", &setup_vertex::t0, true},  {1u << 6, "w1", &setup_vertex::w1, true},
        {1u << 7, "s1", &setup_vertex::s1, true},  {1u << 7, "t1", &setup_vertex::t1, true},
    };
    for (const Param& p : params) {
        if (!(mode & p.bit)) continue;
        if (!check.parameter(p.name, p.field, p.wide ? k32 : k12, p.wide ? l64 : l32)) break;
    }
    return forced;
}

bool check_draw(SetupTarget& t, bool check_unclipped) {
    check_draw_state(t);
    if (!check_unclipped || (t.fbi[R::fbzMode] & k_fbz_clip)) return false;
    setup_vertex v[3];
    const uint32_t xs[3] = {R::vertexAx, R::vertexBx, R::vertexCx};
    const uint32_t ys[3] = {R::vertexAy, R::vertexBy, R::vertexCy};
    for (int i = 0; i < 3; ++i) {
        // The cast to int16_t restores the sign before the four fraction bits are divided out:
        // 0xFFF0 becomes -16 and then -1.0.
        v[i].x = float(int16_t(t.fbi[xs[i]])) / 16.0f;
        v[i].y = float(int16_t(t.fbi[ys[i]])) / 16.0f;
    }
    if (!check_vertex_bounds(t, v)) return false;
    log_setup_event(t, "QEL_SETUP_UNCLIPPED_V1", v);
    return true;
}

// Counts and may throw, but writes no log record; check_draw adds one itself after a true result.
bool check_vertex_bounds(SetupTarget& t, const setup_vertex* v) {
    if (!bounds_leave(t, v)) return false;
    ++t.renderer.unclipped_leavers;
    if (t.switches.stop) unsupported("unclipped triangle leaves the framebuffer");
    return true;
}

void log_setup_event(const SetupTarget& t, const char* name, const setup_vertex* v) {
    if (!t.switches.log()) return;
    std::string line;
    appendf(line, "%s={\"xy_bits\":[", name);
    for (int i = 0; i < 3; ++i) appendf(line, "%s\"%08x\",\"%08x\"", i ? "," : "", bits(v[i].x), bits(v[i].y));
    const FrameBufferState& fb = t.frame_buffer;
    appendf(line, "],\"fbz_mode\":\"%08x\",\"setup_mode\":\"%08x\",\"layout\":[%d,%u,%u,%u,%u,%u,%u,%d]}\n",
            t.fbi[R::fbzMode], t.fbi[setup_regs::sSetupMode], t.renderer.rowpixels, fb.color_offsets[0],
            fb.color_offsets[1], fb.color_offsets[2], fb.aux_offset, fb.front, fb.back, t.renderer.yorigin);
    setup_log().append(t.switches.log_path, line);
}

// Needs the original registers, so it runs after check_draw_state and before drawing. The new clip
// starts at 0, 0 and spans the whole rows that fit behind both the colour buffer and, if used, the
// auxiliary buffer.
void begin_forced_clip(SetupTarget& t) {
    voodoo_regs& fbi = t.fbi;
    const int64_t rowpixels = t.renderer.rowpixels;
    const int64_t size = kFrameBufferBytes;
    const uint32_t color = color_offset(t);
    int64_t rows = 0;
    // With the colour buffer at 0 and 640 pixels a row, 2097152 / 2 / 640 gives 1638 whole rows.
    // If the colour buffer is unusable, rows stays 0 and nothing will be drawn.
    if (rowpixels > 0 && !(color & 1) && color < size) rows = ((size - color) / 2) / rowpixels;
    bool empty = false;
    if (fbi[R::fbzMode] & k_fbz_aux_use) {
        const uint32_t aux = t.frame_buffer.aux_offset;
        if ((aux & 1) || rowpixels <= 0 || aux >= size)
            empty = true;
        else
            rows = std::min<int64_t>(rows, ((size - aux) / 2) / rowpixels);
    }
    // The clip fields have ten bits, so both sizes stop at 1023; the 1638 rows above become 1023.
    // An unusable auxiliary buffer gives an empty clip.
    const int64_t width = (rows == 0 || empty) ? 0 : std::min<int64_t>(rowpixels, 1023);
    const int64_t height = empty ? 0 : std::min<int64_t>(rows, 1023);

    ForcedClipSave& save = t.forced_clip;
    // A second forced clip keeps the registers saved by the first.
    if (!save.active) {
        save.fbz_mode = fbi[R::fbzMode];
        save.clip_left_right = fbi[R::clipLeftRight];
        save.clip_low_y_high_y = fbi[R::clipLowYHighY];
        save.active = true;
    }
    fbi[R::fbzMode] |= k_fbz_clip;
    // Writing the size alone also clears the upper half of each register, which holds the left and
    // the low edge.
    fbi[R::clipLeftRight] = uint32_t(width);
    fbi[R::clipLowYHighY] = uint32_t(height);
    if (raster_work::Queue* queue = t.renderer.work_queue()) {
        queue->draw_safe = false;
        queue->draw_safe_requested = false;
    }
}

}  // namespace setup_checks
}  // namespace qel::graphics
