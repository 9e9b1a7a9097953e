// Voodoo2 raster service: the drawing commands among the register writes,
// the triangle command over the vertex and gradient registers, the fast fill
// and the setup unit's draw command with its checks.
#include <bit>

#include "runtime/graphics/raster/service/setup_validation.h"
#include "runtime/graphics/raster/service/voodoo_raster_impl.h"

namespace qel::graphics {
namespace {

using R = voodoo::voodoo_regs;

constexpr uint32_t kSSetupMode = 0x98, kSVx = 0x99, kSVy = 0x9A, kTrianglesOut = 0x97;

int32_t sext24(uint32_t v) { return int32_t(v << 8) >> 8; }

int32_t correct32(uint32_t start, uint32_t dx, uint32_t dy, int32_t ex, int32_t ey) {
    const uint32_t delta = dx * uint32_t(ex) + dy * uint32_t(ey);
    return int32_t(start + uint32_t(int32_t(delta) >> 4));
}

int64_t correct64(int64_t start, int64_t dx, int64_t dy, int64_t ex, int64_t ey) {
    const uint64_t delta = uint64_t(dx) * uint64_t(ex) + uint64_t(dy) * uint64_t(ey);
    return int64_t(uint64_t(start) + uint64_t(int64_t(delta) >> 4));
}

void correct_stw(R& regs, int64_t ex, int64_t ey) {
    regs.starts = correct64(regs.starts, regs.dsdx, regs.dsdy, ex, ey);
    regs.startt = correct64(regs.startt, regs.dtdx, regs.dtdy, ex, ey);
    regs.startw = correct64(regs.startw, regs.dwdx, regs.dwdy, ex, ey);
}

// A buffer at a byte offset, or null when it is absent or misplaced (the
// draw checks keep such a buffer from being selected for a visible draw).
uint16_t* buffer_at(uint8_t* memory, uint32_t offset) {
    if (offset >= kFrameBufferBytes || (offset & 1)) return nullptr;
    return reinterpret_cast<uint16_t*>(memory + offset);
}

void copy_iterators(const R& tmu, int64_t* out) {
    const int64_t v[9] = {tmu.starts, tmu.startt, tmu.startw, tmu.dsdx, tmu.dtdx, tmu.dwdx, tmu.dsdy, tmu.dtdy, tmu.dwdy};
    for (int i = 0; i < 9; ++i) out[i] = v[i];
}

}  // namespace

uint32_t VoodooRaster::Impl::triangle_command() {
    renderer->full_draw_override = true;
    uint32_t cycles = 0;
    try {
        SetupTarget t = target();
        if (setup_checks::check_draw(t, true)) setup_checks::begin_forced_clip(t);

        // The chip's triangle command: draw what the vertex and gradient
        // registers hold.
        const uint32_t draw_buffer = (fbi[R::fbzMode] >> 14) & 3;
        uint16_t* dest = draw_buffer < 2 ? buffer_at(fb.memory, fb.color_offsets[draw_buffer == 0 ? fb.front % 3
                                                                                                 : fb.back % 3])
                                         : nullptr;
        if (!dest) {
            cycles = kTriangleBaseCycles;
        } else {
            if (fbi[R::fbzColorPath] & (1u << 26)) {
                const int32_t ex = 8 - int32_t(fbi[R::vertexAx] & 15);
                const int32_t ey = 8 - int32_t(fbi[R::vertexAy] & 15);
                const uint32_t starts[5] = {R::startR, R::startG, R::startB, R::startA, R::startZ};
                const uint32_t dxs[5] = {R::dRdX, R::dGdX, R::dBdX, R::dAdX, R::dZdX};
                const uint32_t dys[5] = {R::dRdY, R::dGdY, R::dBdY, R::dAdY, R::dZdY};
                for (int i = 0; i < 5; ++i) {
                    const bool colour = i < 4;
                    const uint32_t s = colour ? uint32_t(sext24(fbi[starts[i]])) : fbi[starts[i]];
                    const uint32_t dx = colour ? uint32_t(sext24(fbi[dxs[i]])) : fbi[dxs[i]];
                    const uint32_t dy = colour ? uint32_t(sext24(fbi[dys[i]])) : fbi[dys[i]];
                    fbi[starts[i]] = uint32_t(correct32(s, dx, dy, ex, ey));
                }
                fbi.startw = correct64(fbi.startw, fbi.dwdx, fbi.dwdy, ex, ey);
                correct_stw(tmu[0].regs, ex, ey);
                if (fb.chip_mask & 4) correct_stw(tmu[1].regs, ex, ey);
            }

            // Texture states before the record: a rebuild may drain queued
            // work, which moves the newest record.
            renderer->alloc_poly();
            const voodoo::rasterizer_params params = renderer->object_data().last(0)->raster;
            const voodoo::rasterizer_texture* tex0 =
                params.texmode0 != 0xFFFFFFFF ? &setup.prepare_texture(t, 0) : nullptr;
            const voodoo::rasterizer_texture* tex1 =
                params.texmode1 != 0xFFFFFFFF ? &setup.prepare_texture(t, 1) : nullptr;
            voodoo::poly_data& poly = *renderer->object_data().last(0);

            poly.destbase = dest;
            poly.depthbase = fb.aux_offset == kAbsentBuffer ? nullptr : buffer_at(fb.memory, fb.aux_offset);
            const uint32_t lr = fbi[R::clipLeftRight], tb = fbi[R::clipLowYHighY];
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
            if (tex0) {
                int64_t v[9];
                copy_iterators(tmu[0].regs, v);
                poly.starts0 = v[0], poly.startt0 = v[1], poly.startw0 = v[2];
                poly.ds0dx = v[3], poly.dt0dx = v[4], poly.dw0dx = v[5];
                poly.ds0dy = v[6], poly.dt0dy = v[7], poly.dw0dy = v[8];
            }
            if (tex1) {
                int64_t v[9];
                copy_iterators(tmu[1].regs, v);
                poly.starts1 = v[0], poly.startt1 = v[1], poly.startw1 = v[2];
                poly.ds1dx = v[3], poly.dt1dx = v[4], poly.dw1dx = v[5];
                poly.ds1dy = v[6], poly.dt1dy = v[7], poly.dw1dy = v[8];
            }
            poly.color0 = fbi[R::color0];
            poly.color1 = fbi[R::color1];
            poly.chromakey = fbi[R::chromaKey];
            poly.fogcolor = fbi[R::fogColor];
            poly.zacolor = fbi[R::zaColor];
            poly.stipple = fbi[R::stipple];
            poly.alpharef = uint8_t(fbi[R::alphaMode] >> 24);

            const RasterRenderer::vertex_t verts[3] = {
                {float(poly.ax) * 0.0625f, float(poly.ay) * 0.0625f},
                {float(int16_t(fbi[R::vertexBx])) * 0.0625f, float(int16_t(fbi[R::vertexBy])) * 0.0625f},
                {float(int16_t(fbi[R::vertexCx])) * 0.0625f, float(int16_t(fbi[R::vertexCy])) * 0.0625f},
            };
            renderer->work_pending = true;
            const uint32_t pixels = renderer->enqueue_triangle(poly, verts);
            if (renderer->count_check) renderer->verify_span_count(pixels, verts);
            fbi[kTrianglesOut] += 1;
            cycles = pixels + kTriangleBaseCycles;
        }
        ++draw_count;
        end_forced_clip();
    } catch (...) {
        renderer->full_draw_override = false;
        try {
            end_forced_clip();
        } catch (...) {
            // The first failure is the one worth reporting.
        }
        throw;
    }
    renderer->full_draw_override = false;
    return cycles;
}

uint32_t VoodooRaster::Impl::fastfill_command() {
    SetupTarget t = target();
    setup_checks::check_draw(t, false);
    const uint32_t draw_buffer = (fbi[R::fbzMode] >> 14) & 3;
    uint16_t* dest = buffer_at(fb.memory, fb.color_offsets[draw_buffer == 0 ? fb.front % 3 : fb.back % 3]);
    voodoo::poly_data& poly = renderer->alloc_poly();
    poly.destbase = dest;
    poly.depthbase = fb.aux_offset == kAbsentBuffer ? nullptr : buffer_at(fb.memory, fb.aux_offset);
    const uint32_t lr = fbi[R::clipLeftRight], tb = fbi[R::clipLowYHighY];
    poly.clipleft = uint16_t((lr >> 16) & 0x3FF);
    poly.clipright = uint16_t(lr & 0x3FF);
    poly.cliptop = uint16_t((tb >> 16) & 0x3FF);
    poly.clipbottom = uint16_t(tb & 0x3FF);
    poly.color1 = fbi[R::color1];
    poly.zacolor = fbi[R::zaColor];
    // A fill of an absent colour buffer writes no colour (the checks refuse
    // it whenever the rectangle is not empty).
    if (!dest) poly.raster.fbzmode &= ~(1u << 9);
    if (!poly.depthbase) poly.raster.fbzmode &= ~(1u << 10);
    renderer->work_pending = true;
    return renderer->enqueue_fastfill(poly) / 2;
}

uint32_t VoodooRaster::Impl::draw_tri_command() {
    // The window draw_triangle will form, checked (and saturated) first.
    std::array<voodoo::setup_vertex, 3> copy = setup.window;
    const bool fan = (fbi[kSSetupMode] & (1u << 16)) != 0;
    if (!fan) copy[0] = copy[1];
    copy[1] = copy[2];
    copy[2] = TriangleSetup::register_vertex(fbi);
    const uint32_t count = setup.vertex_count + 1;
    uint32_t cycles = 0;
    try {
        if (count >= 3) {
            SetupTarget t = target();
            const bool forced = setup_checks::check_setup(t, copy.data(), count);
            setup.window[fan ? 0 : 1] = copy[0];
            setup.window[2] = copy[1];
            fbi[kSVx] = std::bit_cast<uint32_t>(copy[2].x);
            fbi[kSVy] = std::bit_cast<uint32_t>(copy[2].y);
            if (forced) setup_checks::begin_forced_clip(t);
        }
        cycles = draw_triangle();
        if (setup.vertex_count >= 3) ++draw_count;
    } catch (...) {
        try {
            end_forced_clip();
        } catch (...) {
        }
        throw;
    }
    end_forced_clip();
    return cycles;
}

void VoodooRaster::Impl::end_forced_clip() {
    SetupTarget t = target();
    TriangleSetup::end_forced_clip(t);
}

}  // namespace qel::graphics
