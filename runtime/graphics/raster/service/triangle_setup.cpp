// Voodoo2 triangle setup unit: vertex window, single-precision gradients,
// register write-back and the hand-over of each triangle to the renderer.
#include "runtime/graphics/raster/service/triangle_setup.h"

#include <bit>
#include <exception>

#include "runtime/graphics/glide/packet_decoder.h"
#include "runtime/graphics/raster/service/raster_renderer.h"
#include "runtime/graphics/raster/service/setup_validation.h"

namespace qel::graphics {
namespace {

using voodoo::setup_vertex;
using voodoo::voodoo_regs;
using R = voodoo::voodoo_regs;

// These scales must agree with those in setup_checks::check_setup, or the checks would judge other
// values than the ones written here.
constexpr float k_scale12 = 4096.0f;
constexpr float k_scale32 = 4294967296.0f;

// sSetupMode parameter bits.
constexpr uint32_t k_setup_rgb = 1u << 0;
constexpr uint32_t k_setup_alpha = 1u << 1;
constexpr uint32_t k_setup_z = 1u << 2;
constexpr uint32_t k_setup_wb = 1u << 3;
constexpr uint32_t k_setup_w0 = 1u << 4;
constexpr uint32_t k_setup_st0 = 1u << 5;
constexpr uint32_t k_setup_w1 = 1u << 6;
constexpr uint32_t k_setup_st1 = 1u << 7;
constexpr uint32_t k_setup_fan = 1u << 16;

// The setup registers hold the raw bits of a float, so they are reinterpreted, not converted.
float reg_float(const voodoo_regs& regs, uint32_t index) { return std::bit_cast<float>(regs[index]); }

// The shift drops the upper byte and copies bit 23 downwards: 0x00FFFFFF becomes -1 and 0x00800000
// becomes -8388608.
int32_t sext24(uint32_t v) { return int32_t(v << 8) >> 8; }

// A 32-bit parameter: start and gradients into its three registers.
void write32(voodoo_regs& fbi, const setup_vertex* v, float setup_vertex::*field, float divisor, uint32_t start,
             uint32_t dx, uint32_t dy) {
    const SetupGradient g = setup_gradient(v, field, divisor, k_scale12);
    fbi[start] = uint32_t(setup_to_fixed32(g.start));
    fbi[dx] = uint32_t(setup_to_fixed32(g.dx));
    fbi[dy] = uint32_t(setup_to_fixed32(g.dy));
}

struct Fixed64 {
    int64_t start, dx, dy;
};

// Used for s, t and w, which carry 32 fraction bits. The result is returned rather than stored
// because one value may go to several units.
Fixed64 fixed64(const setup_vertex* v, float setup_vertex::*field, float divisor) {
    const SetupGradient g = setup_gradient(v, field, divisor, k_scale32);
    return {setup_to_fixed64(g.start), setup_to_fixed64(g.dx), setup_to_fixed64(g.dy)};
}

void set_w(voodoo_regs& regs, const Fixed64& f) {
    regs.startw = f.start;
    regs.dwdx = f.dx;
    regs.dwdy = f.dy;
}

void set_st(voodoo_regs& regs, const Fixed64& s, const Fixed64& t) {
    regs.starts = s.start;
    regs.dsdx = s.dx;
    regs.dsdy = s.dy;
    regs.startt = t.start;
    regs.dtdx = t.dx;
    regs.dtdy = t.dy;
}

// Subpixel correction: moves a start value from vertex A to the pixel centre.
int32_t correct32(int32_t start, int32_t dx, int32_t dy, int32_t ex, int32_t ey) {
    // ex and ey count sixteenths of a pixel, so the sum has four extra fraction bits that the
    // arithmetic shift removes. A gradient of 4096 with ex = 8 adds 32768 >> 4 = 2048, half a
    // step. The unsigned arithmetic lets an overflow wrap instead of being undefined.
    const uint32_t delta = uint32_t(dx) * uint32_t(ex) + uint32_t(dy) * uint32_t(ey);
    return int32_t(uint32_t(start) + uint32_t(int32_t(delta) >> 4));
}

int64_t correct64(int64_t start, int64_t dx, int64_t dy, int64_t ex, int64_t ey) {
    const uint64_t delta = uint64_t(dx) * uint64_t(ex) + uint64_t(dy) * uint64_t(ey);
    return int64_t(uint64_t(start) + uint64_t(int64_t(delta) >> 4));
}

void correct_stw(voodoo_regs& regs, int64_t ex, int64_t ey) {
    regs.starts = correct64(regs.starts, regs.dsdx, regs.dsdy, ex, ey);
    regs.startt = correct64(regs.startt, regs.dtdx, regs.dtdy, ex, ey);
    regs.startw = correct64(regs.startw, regs.dwdx, regs.dwdy, ex, ey);
}

setup_vertex from_packet(const qel::glide::Vertex& p) {
    using F = qel::glide::Vertex;
    setup_vertex v;
    v.x = p.value(F::x);
    v.y = p.value(F::y);
    v.z = p.value(F::z);
    v.wb = p.value(F::wb);
    v.r = p.value(F::r);
    v.g = p.value(F::g);
    v.b = p.value(F::b);
    v.a = p.value(F::a);
    v.s0 = p.value(F::s0);
    v.t0 = p.value(F::t0);
    v.w0 = p.value(F::w0);
    v.s1 = p.value(F::s1);
    v.t1 = p.value(F::t1);
    v.w1 = p.value(F::w1);
    return v;
}

// A 16-bit buffer at a byte offset of frame-buffer memory; the memory base
// for an absent or misplaced buffer (the checks keep such a buffer from
// receiving pixels).
uint16_t* buffer_at(const FrameBufferState& fb, uint32_t offset) {
    if (offset >= kFrameBufferBytes || (offset & 1)) return reinterpret_cast<uint16_t*>(fb.memory);
    return reinterpret_cast<uint16_t*>(fb.memory + offset);
}

}  // namespace

int32_t setup_to_fixed32(float value) {
    if (value >= -2147483648.0f && value < 2147483648.0f) return int32_t(value);
    return INT32_MIN;
}

int64_t setup_to_fixed64(float value) {
    if (value >= -9223372036854775808.0f && value < 9223372036854775808.0f) return int64_t(value);
    return INT64_MIN;
}

// Only the low 16 bits survive: 10.5 becomes 168, while 2048 becomes 32768 and wraps to -32768,
// which reads as -2048. check_setup saturates coordinates before they can wrap like this.
int32_t setup_to_12_4(float value) { return int32_t(int16_t(uint16_t(uint32_t(setup_to_fixed32(value * 16.0f))))); }

// The result is twice the signed area, and its sign tells the winding. A (0,0), B (10,0), C (0,10)
// gives (-10) * (-10) - 0 * 0 = 100; swapping B and C gives -100. Vertices on one line give 0,
// whose reciprocal is infinite.
float setup_divisor(const setup_vertex* v) {
    const float dx1 = v[0].x - v[1].x;
    const float dx2 = v[0].x - v[2].x;
    const float dy1 = v[0].y - v[1].y;
    const float dy2 = v[0].y - v[2].y;
    return dy2 * dx1 - dy1 * dx2;
}

// Bit 17 turns culling on and bit 18 names the sign to remove: clear removes positive divisors,
// set removes negative ones. A zero or NaN divisor is treated as positive, since it is not below
// 0.
bool setup_culled(uint32_t setup_mode, float divisor, uint32_t vertex_count) {
    if (!(setup_mode & (1u << 17))) return false;
    bool sign = (setup_mode & (1u << 18)) != 0;
    // Strips alternate their winding unless ping-pong culling is disabled.
    if (!(setup_mode & k_setup_fan) && !(setup_mode & (1u << 19)) && (vertex_count & 1) == 0) sign = !sign;
    return sign == (divisor < 0);
}

// Both the conversion check and the register writes go through here, so they see the same floats.
// The arithmetic is single precision and the order of the operations affects the last bits;
// regrouping it could change the registers.
SetupGradient setup_gradient(const setup_vertex* v, float setup_vertex::*field, float divisor, float scale) {
    const float dx1 = v[0].x - v[1].x;
    const float dx2 = v[0].x - v[2].x;
    const float dy1 = v[0].y - v[1].y;
    const float dy2 = v[0].y - v[2].y;
    const float r = 1.0f / divisor;
    const float t = r * scale;
    const float p0 = v[0].*field;
    const float d1 = p0 - v[1].*field;
    const float d2 = p0 - v[2].*field;
    SetupGradient g;
    g.start = p0 * scale;
    // For A (0,0), B (10,0), C (0,10) and a field worth 10 at B and 0 elsewhere, d1 = -10 and dy2
    // = -10, so dx is 100 / 100 times the scale, one unit per pixel, and dy is 0.
    g.dx = (d1 * dy2 - d2 * dy1) * t;
    g.dy = (d2 * dx1 - d1 * dx2) * t;
    return g;
}

TriangleSetup::TriangleSetup() = default;

setup_vertex TriangleSetup::register_vertex(const voodoo_regs& fbi) {
    setup_vertex v;
    v.x = reg_float(fbi, setup_regs::sVx);
    v.y = reg_float(fbi, setup_regs::sVy);
    v.z = reg_float(fbi, setup_regs::sVz);
    v.wb = reg_float(fbi, setup_regs::sWb);
    v.r = reg_float(fbi, setup_regs::sRed);
    v.g = reg_float(fbi, setup_regs::sGreen);
    v.b = reg_float(fbi, setup_regs::sBlue);
    v.a = reg_float(fbi, setup_regs::sAlpha);
    v.s0 = reg_float(fbi, setup_regs::sS_W0);
    v.t0 = reg_float(fbi, setup_regs::sT_W0);
    v.w0 = reg_float(fbi, setup_regs::sWtmu0);
    v.s1 = reg_float(fbi, setup_regs::sS_W1);
    v.t1 = reg_float(fbi, setup_regs::sT_W1);
    v.w1 = reg_float(fbi, setup_regs::sWtmu1);
    return v;
}

// All three slots receive the first vertex. A fan thereby keeps it in slot 0 for good, and a strip
// shifts copies of it out as further vertices arrive.
void TriangleSetup::begin_triangle(const voodoo_regs& fbi) {
    window[2] = register_vertex(fbi);
    window[1] = window[2];
    window[0] = window[2];
    vertex_count = 1;
}

uint32_t TriangleSetup::draw_triangle(SetupTarget& target) {
    // After v0, v1 and v2 the window is v0, v1, v2 in both modes. With v3 a strip moves on to v1,
    // v2, v3, while a fan keeps its anchor and holds v0, v2, v3.
    if (!(target.fbi[setup_regs::sSetupMode] & k_setup_fan)) window[0] = window[1];
    window[1] = window[2];
    window[2] = register_vertex(target.fbi);
    ++vertex_count;
    // Until the third vertex no triangle exists, and the cost is 0 cycles.
    return vertex_count >= 3 ? setup_and_draw_triangle(target) : 0;
}

// Feeds the vertices through the same window as draw_triangle, but checks each complete triangle
// first. The sum of the cycles of its triangles is returned.
int64_t TriangleSetup::append_batch(SetupTarget& target, const qel::glide::VertexBatch& batch) {
    target.fbi[setup_regs::sSetupMode] = batch.setup_mode;
    const bool fan = (batch.setup_mode & k_setup_fan) != 0;
    int64_t total = 0;
    for (size_t i = 0; i < batch.vertices.size(); ++i) {
        const setup_vertex v = from_packet(batch.vertices[i]);
        // Command 0 starts anew at every third vertex, so six vertices give two separate
        // triangles, drawn at i = 2 and i = 5. Command 1 restarts only at the first vertex. Any
        // other command restarts nowhere and continues the window left by earlier calls.
        const bool restart = (batch.command == 1 && i == 0) || (batch.command == 0 && i % 3 == 0);
        if (restart) {
            window = {v, v, v};
            vertex_count = 1;
        } else {
            if (!fan) window[0] = window[1];
            window[1] = window[2];
            window[2] = v;
            ++vertex_count;
        }
        if (vertex_count < 3) continue;

        // The check may saturate the window's vertices, so it has to run before the setup unit
        // reads them. Its result is true only when clipping is off and the triangle would leave
        // the buffer.
        if (setup_checks::check_setup(target, window.data(), vertex_count)) setup_checks::begin_forced_clip(target);
        uint32_t cycles;
        try {
            cycles = setup_and_draw_triangle(target);
        } catch (...) {
            // The clip registers must not stay forced when drawing fails; the
            // queued work holds its own copy of the clip.
            ForcedClipSave& save = target.forced_clip;
            if (save.active) {
                target.fbi[R::fbzMode] = save.fbz_mode;
                target.fbi[R::clipLeftRight] = save.clip_left_right;
                target.fbi[R::clipLowYHighY] = save.clip_low_y_high_y;
                save.active = false;
            }
            throw;
        }
        total += cycles;
        // Culled triangles also count as draws and cost their base cycles.
        ++target.draws;
        end_forced_clip(target);
    }
    return total;
}

// Does nothing unless a clip is being forced, so it can follow every triangle. The drain comes
// before the registers change back, so that work already queued finishes first.
void TriangleSetup::end_forced_clip(SetupTarget& target) {
    ForcedClipSave& save = target.forced_clip;
    if (!save.active) return;
    target.renderer.drain();
    target.fbi[R::fbzMode] = save.fbz_mode;
    target.fbi[R::clipLeftRight] = save.clip_left_right;
    target.fbi[R::clipLowYHighY] = save.clip_low_y_high_y;
    save.active = false;
}

// Turns the window into register values and then draws from the registers alone. Parameters whose
// mode bit is clear are left out, so their registers keep what was written there before.
uint32_t TriangleSetup::setup_and_draw_triangle(SetupTarget& target) {
    voodoo_regs& fbi = target.fbi;
    const setup_vertex* v = window.data();
    const uint32_t mode = fbi[setup_regs::sSetupMode];
    const float divisor = setup_divisor(v);
    // This return comes before the first write, so a culled triangle leaves the registers as they
    // were.
    if (setup_culled(mode, divisor, vertex_count)) return kTriangleBaseCycles;

    // Only the stored positions are cut to 12.4; the divisor and the gradients are computed from
    // the unrounded vertices.
    fbi[R::vertexAx] = uint32_t(setup_to_12_4(v[0].x));
    fbi[R::vertexAy] = uint32_t(setup_to_12_4(v[0].y));
    fbi[R::vertexBx] = uint32_t(setup_to_12_4(v[1].x));
    fbi[R::vertexBy] = uint32_t(setup_to_12_4(v[1].y));
    fbi[R::vertexCx] = uint32_t(setup_to_12_4(v[2].x));
    fbi[R::vertexCy] = uint32_t(setup_to_12_4(v[2].y));

    voodoo_regs& tmu0 = target.tmu0.regs;
    voodoo_regs& tmu1 = target.tmu1.regs;
    if (mode & k_setup_rgb) {
        write32(fbi, v, &setup_vertex::r, divisor, R::startR, R::dRdX, R::dRdY);
        write32(fbi, v, &setup_vertex::g, divisor, R::startG, R::dGdX, R::dGdY);
        write32(fbi, v, &setup_vertex::b, divisor, R::startB, R::dBdX, R::dBdY);
    }
    if (mode & k_setup_alpha) write32(fbi, v, &setup_vertex::a, divisor, R::startA, R::dAdX, R::dAdY);
    if (mode & k_setup_z) write32(fbi, v, &setup_vertex::z, divisor, R::startZ, R::dZdX, R::dZdY);
    // Later parameters replace earlier ones, so a unit without its own values
    // inherits those of the unit before it.
    if (mode & k_setup_wb) {
        const Fixed64 w = fixed64(v, &setup_vertex::wb, divisor);
        set_w(fbi, w);
        set_w(tmu0, w);
        set_w(tmu1, w);
    }
    // With only the wb and w0 bits set, fbi keeps wb while both texture units end with w0. Moving
    // this block above the previous one would undo that.
    if (mode & k_setup_w0) {
        const Fixed64 w = fixed64(v, &setup_vertex::w0, divisor);
        set_w(tmu0, w);
        set_w(tmu1, w);
    }
    if (mode & k_setup_st0) {
        const Fixed64 s = fixed64(v, &setup_vertex::s0, divisor);
        const Fixed64 t = fixed64(v, &setup_vertex::t0, divisor);
        set_st(tmu0, s, t);
        set_st(tmu1, s, t);
    }
    if (mode & k_setup_w1) set_w(tmu1, fixed64(v, &setup_vertex::w1, divisor));
    if (mode & k_setup_st1) set_st(tmu1, fixed64(v, &setup_vertex::s1, divisor), fixed64(v, &setup_vertex::t1, divisor));

    return draw_from_registers(target);
}

// Takes its input from the registers, not from the vertex window. It corrects the start values,
// fills a new record with a copy of the state and hands it to the renderer. Returns the base
// cycles plus the pixel count.
uint32_t TriangleSetup::draw_from_registers(SetupTarget& target) {
    voodoo_regs& fbi = target.fbi;
    voodoo_regs& tmu0 = target.tmu0.regs;
    voodoo_regs& tmu1 = target.tmu1.regs;
    const uint32_t fbzmode = fbi[R::fbzMode];
    const uint32_t draw_buffer = (fbzmode >> 14) & 3;
    // Nothing has been allocated or counted yet, so the triangle is dropped at the price of the
    // base cycles.
    if (draw_buffer >= 2) return kTriangleBaseCycles;

    RasterRenderer& renderer = target.renderer;
    const FrameBufferState& fb = target.frame_buffer;
    // A colour buffer outside the memory is never drawn into.
    const uint32_t colour_offset = fb.color_offsets[draw_buffer == 0 ? fb.front % 3 : fb.back % 3];
    if (colour_offset >= kFrameBufferBytes || (colour_offset & 1)) return kTriangleBaseCycles;

    // Subpixel correction first, so that the record copies corrected values.
    if (fbi[R::fbzColorPath] & (1u << 26)) {
        // The distance from vertex A to the centre of its pixel, in sixteenths: x = 10.25 has
        // fraction 4 and gives ex = 4, x = 10.75 has fraction 12 and gives -4.
        const int32_t ex = 8 - int32_t(fbi[R::vertexAx] & 15);
        const int32_t ey = 8 - int32_t(fbi[R::vertexAy] & 15);
        const uint32_t starts[5] = {R::startR, R::startG, R::startB, R::startA, R::startZ};
        const uint32_t dxs[5] = {R::dRdX, R::dGdX, R::dBdX, R::dAdX, R::dZdX};
        const uint32_t dys[5] = {R::dRdY, R::dGdY, R::dBdY, R::dAdY, R::dZdY};
        for (int i = 0; i < 5; ++i) {
            // Colours are 24-bit registers; z is taken whole.
            const bool colour = i < 4;
            const int32_t s = colour ? sext24(fbi[starts[i]]) : int32_t(fbi[starts[i]]);
            const int32_t dx = colour ? sext24(fbi[dxs[i]]) : int32_t(fbi[dxs[i]]);
            const int32_t dy = colour ? sext24(fbi[dys[i]]) : int32_t(fbi[dys[i]]);
            // A corrected colour may have bits above the 24th; they do no harm, because the copy
            // into the record extends the sign from bit 23 again.
            fbi[starts[i]] = uint32_t(correct32(s, dx, dy, ex, ey));
        }
        fbi.startw = correct64(fbi.startw, fbi.dwdx, fbi.dwdy, ex, ey);
        correct_stw(tmu0, ex, ey);
        // The second texture unit is corrected only when bit 2 of the chip mask says it is
        // present.
        if (fb.chip_mask & 4) correct_stw(tmu1, ex, ey);
    }

    // Texture state first: a rebuild may have to drain queued work, which
    // moves the newest record.
    renderer.alloc_poly();
    const uint32_t generic = renderer.object_data().last(0)->raster.generic;
    const voodoo::rasterizer_texture* tex0 =
        (generic & voodoo::generic_bits::tmu0) ? &prepare_texture(target, 0) : nullptr;
    const voodoo::rasterizer_texture* tex1 =
        (generic & voodoo::generic_bits::tmu1) ? &prepare_texture(target, 1) : nullptr;
    // The record is looked up again only now, since a reference taken before prepare_texture could
    // point at its old place.
    voodoo::poly_data& poly = *renderer.object_data().last(0);

    poly.destbase = buffer_at(fb, colour_offset);
    // Null tells an absent auxiliary buffer apart from a misplaced one, for which buffer_at
    // returns the memory base.
    poly.depthbase = fb.aux_offset == kAbsentBuffer ? nullptr : buffer_at(fb, fb.aux_offset);
    const uint32_t lr = fbi[R::clipLeftRight], tb = fbi[R::clipLowYHighY];
    // Left and top are in the upper halves of the two registers, right and bottom in the lower
    // ones, each ten bits wide.
    poly.clipleft = uint16_t((lr >> 16) & 0x3FF);
    poly.clipright = uint16_t(lr & 0x3FF);
    poly.cliptop = uint16_t((tb >> 16) & 0x3FF);
    poly.clipbottom = uint16_t(tb & 0x3FF);
    poly.ax = int16_t(fbi[R::vertexAx]);
    poly.ay = int16_t(fbi[R::vertexAy]);
    poly.startr = sext24(fbi[R::startR]);
    poly.startg = sext24(fbi[R::startG]);
    poly.startb = sext24(fbi[R::startB]);
    poly.starta = sext24(fbi[R::startA]);
    poly.startz = int32_t(fbi[R::startZ]);
    poly.startw = fbi.startw;
    poly.drdx = sext24(fbi[R::dRdX]);
    poly.dgdx = sext24(fbi[R::dGdX]);
    poly.dbdx = sext24(fbi[R::dBdX]);
    poly.dadx = sext24(fbi[R::dAdX]);
    poly.dzdx = int32_t(fbi[R::dZdX]);
    poly.dwdx = fbi.dwdx;
    poly.drdy = sext24(fbi[R::dRdY]);
    poly.dgdy = sext24(fbi[R::dGdY]);
    poly.dbdy = sext24(fbi[R::dBdY]);
    poly.dady = sext24(fbi[R::dAdY]);
    poly.dzdy = int32_t(fbi[R::dZdY]);
    poly.dwdy = fbi.dwdy;
    poly.tex0 = tex0;
    poly.tex1 = tex1;
    // Without a texture the record's coordinates for that unit are not filled in, so they may be
    // read only when the pointer is set.
    if (tex0) {
        poly.starts0 = tmu0.starts, poly.startt0 = tmu0.startt, poly.startw0 = tmu0.startw;
        poly.ds0dx = tmu0.dsdx, poly.dt0dx = tmu0.dtdx, poly.dw0dx = tmu0.dwdx;
        poly.ds0dy = tmu0.dsdy, poly.dt0dy = tmu0.dtdy, poly.dw0dy = tmu0.dwdy;
    }
    if (tex1) {
        poly.starts1 = tmu1.starts, poly.startt1 = tmu1.startt, poly.startw1 = tmu1.startw;
        poly.ds1dx = tmu1.dsdx, poly.dt1dx = tmu1.dtdx, poly.dw1dx = tmu1.dwdx;
        poly.ds1dy = tmu1.dsdy, poly.dt1dy = tmu1.dtdy, poly.dw1dy = tmu1.dwdy;
    }
    poly.color0 = fbi[R::color0];
    poly.color1 = fbi[R::color1];
    poly.chromakey = fbi[R::chromaKey];
    poly.fogcolor = fbi[R::fogColor];
    poly.zacolor = fbi[R::zaColor];
    poly.stipple = fbi[R::stipple];
    poly.alpharef = uint8_t(fbi[R::alphaMode] >> 24);

    // The vertices are read back from the registers, so the renderer gets the positions cut to
    // 12.4. Multiplying by 0.0625 is exact for every 16-bit value.
    const RasterRenderer::vertex_t verts[3] = {
        {float(poly.ax) * 0.0625f, float(poly.ay) * 0.0625f},
        {float(int16_t(fbi[R::vertexBx])) * 0.0625f, float(int16_t(fbi[R::vertexBy])) * 0.0625f},
        {float(int16_t(fbi[R::vertexCx])) * 0.0625f, float(int16_t(fbi[R::vertexCy])) * 0.0625f},
    };

    renderer.work_pending = true;
    uint32_t pixels;
    // Full drawing queues the triangle. The tests-only mode queues a reduced form, and the
    // remaining mode queues nothing: it computes the pixel count from the vertices and adds it to
    // fbiPixelsIn itself.
    if (renderer.pixel_mode == VoodooRaster::PixelMode::full || renderer.full_draw_override) {
        pixels = renderer.enqueue_triangle(poly, verts);
        if (renderer.count_check) renderer.verify_span_count(pixels, verts);
    } else if (renderer.pixel_mode == VoodooRaster::PixelMode::tests_only) {
        ++renderer.skipped_triangles;
        pixels = renderer.enqueue_tests_only(poly, verts);
    } else {
        ++renderer.skipped_triangles;
        pixels = RasterRenderer::span_pixels(verts);
        fbi[R::fbiPixelsIn] += pixels;
    }
    // Skipped triangles are counted here too, but culled ones and those without a usable colour
    // buffer have returned before.
    fbi[setup_regs::fbiTrianglesOut] += 1;
    return pixels + kTriangleBaseCycles;
}

// Returns the cached decode state of a unit and rebuilds it only when needed. The reference points
// into units_, and queued records keep that pointer, so the object is rewritten in place only
// after the queue is idle.
const voodoo::rasterizer_texture& TriangleSetup::prepare_texture(SetupTarget& target, uint32_t unit) {
    TextureUnitState& u = unit == 0 ? target.tmu0 : target.tmu1;
    UnitCache& c = units_[unit & 1];
    const voodoo_regs& regs = u.regs;
    const uint32_t texmode = regs[R::textureMode];
    const uint32_t format = (texmode >> 8) & 0xF;
    const uint32_t ncc = (texmode >> 5) & 1;

    // Which colour table the format reads, and whether it must be rebuilt.
    enum class Table { shared, ncc, palette, palette_alpha } table = Table::shared;
    bool* table_flag = nullptr;
    // Only the flag of the table in use is looked at. A changed palette does not make a unit with
    // format 1 stale; its flag stays set until a palette format is decoded.
    if (format == 1 || format == 9) {
        table = Table::ncc;
        table_flag = ncc ? &u.ncc1_changed : &u.ncc0_changed;
    } else if (format == 5 || format == 14) {
        table = Table::palette;
        table_flag = &u.palette_changed;
    } else if (format == 6) {
        table = Table::palette_alpha;
        table_flag = &u.palette_alpha_changed;
    }
    const bool table_stale = table_flag && *table_flag;
    if (!u.texture_changed && !table_stale && c.built) return c.texture;

    // Queued triangles may still read the current state and tables.
    RasterRenderer& renderer = target.renderer;
    // Queued records point at c.texture and its tables, so rewriting them earlier would change
    // triangles that were already submitted.
    if (renderer.units().count() != 0) renderer.wait("texture state");

    const voodoo::rgb_t* lookup = nullptr;
    switch (table) {
        case Table::ncc:
            // The table is also built on its first use, whatever the flag says. Each of the two
            // NCC tables has its own copy, so switching between them needs no recomputation.
            if (table_stale || !c.ncc_built[ncc]) {
                c.ncc[ncc].compute_ncc(&regs.reg[ncc ? R::nccTable1 : R::nccTable0]);
                c.ncc_built[ncc] = true;
            }
            lookup = c.ncc[ncc].texel;
            break;
        case Table::palette:
            if (table_stale || !c.palette_built) {
                // The decode state gets its own copy, so later writes to the unit's palette reach
                // no triangle until the next rebuild.
                for (int i = 0; i < 256; ++i) c.palette.texel[i] = u.palette[i];
                c.palette_built = true;
            }
            lookup = c.palette.texel;
            break;
        case Table::palette_alpha:
            if (table_stale || !c.palette_alpha_built) {
                for (int i = 0; i < 256; ++i) c.palette_alpha.texel[i] = u.palette_alpha[i];
                c.palette_alpha_built = true;
            }
            lookup = c.palette_alpha.texel;
            break;
        case Table::shared:
            // The lookup stays null if the unit was given no shared tables.
            lookup = u.lookups ? u.lookups[format] : nullptr;
            break;
    }
    if (table_flag) *table_flag = false;
    // built is cleared during the rebuild so that, if recompute throws, the half-made state is not
    // taken for a finished one by the next call.
    c.built = false;
    c.texture.recompute(regs, u.memory, u.memory_mask, lookup, u.base_mask, u.base_shift);
    c.built = true;
    u.texture_changed = false;
    return c.texture;
}

}  // namespace qel::graphics
