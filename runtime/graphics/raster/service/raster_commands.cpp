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

// A buffer at a byte offset, or null when it is absent or misplaced (the
// draw checks keep such a buffer from being selected for a visible draw).
uint16_t* buffer_at(uint8_t* memory, uint32_t offset) {
    if (offset >= kFrameBufferBytes || (offset & 1)) return nullptr;
    return reinterpret_cast<uint16_t*>(memory + offset);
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
        cycles = setup.draw_from_registers(t);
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
