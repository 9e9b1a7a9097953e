// Voodoo2 raster service: register write semantics of each handler kind of
// the register table (stores, float-to-fixed forms, tables, statistics, swaps
// and init registers). The drawing commands are in raster_commands.cpp.
#include <bit>
#include <cstring>
#include <string>

#include "runtime/graphics/glide/register_map.h"
#include "runtime/graphics/raster/service/voodoo_raster_impl.h"

namespace qel::graphics {
namespace {

using glide::RegisterHandler;
using voodoo::voodoo_regs;

// Register indices (not byte offsets) of the setup unit's colour components, each held as the bits
// of a float.
constexpr uint32_t kSRed = 0x9C, kSGreen = 0x9D, kSBlue = 0x9E, kSAlpha = 0x9F;
constexpr uint32_t kTrianglesOut = 0x97;

// Float bits to signed fixed point with `frac` fraction bits, 32-bit form:
// truncated, saturated to 0x7FFFFFFF in magnitude past the top, wrapping
// (low 32 bits) in the band just below it.
int32_t float_to_fixed32(uint32_t bits, int frac) {
    const int e = int((bits >> 23) & 0xFF);
    const uint32_t m = (bits & 0x7FFFFF) | 0x800000;
    // Exponent limits for a 24-bit mantissa. At `unit` the mantissa already is the result, above
    // it shifts left, below it shifts right, and under `bottom` no bit is left. For 1.0 with 4
    // fraction bits, e is 127 and unit 146, so 0x800000 >> 19 gives 16.
    const int top = 182 - frac, unit = 150 - frac, bottom = unit - 31;
    uint32_t magnitude;
    if (e >= top)
        magnitude = 0x7FFFFFFF;
    else if (e >= unit)
        magnitude = uint32_t(uint64_t(m) << (e - unit));
    else if (e >= bottom)
        magnitude = m >> (unit - e);
    else
        magnitude = 0;
    // The sign is applied after the shift, so negative values truncate towards zero: -1.5 with 12
    // fraction bits gives -6144. Negating as unsigned keeps the wrapped value 0x80000000 defined.
    return int32_t((bits & 0x80000000u) ? 0u - magnitude : magnitude);
}

// Float bits to 64-bit fixed point with 32 fraction bits.
int64_t float_to_fixed64(uint32_t bits) {
    const int e = int((bits >> 23) & 0xFF);
    // The mantissa is held in 64 bits so that the left shift keeps its high bits. For 1.0, e is
    // 127 and the shift 9, giving 0x100000000, which is one with 32 fraction bits.
    const uint64_t m = (bits & 0x7FFFFF) | 0x800000;
    uint64_t magnitude;
    if (e >= 182)
        magnitude = 0x7FFFFFFFFFFFFFFFull;
    else if (e >= 118)
        magnitude = m << (e - 118);
    else if (e >= 55)
        magnitude = m >> (118 - e);
    else
        magnitude = 0;
    return int64_t((bits & 0x80000000u) ? 0ull - magnitude : magnitude);
}

uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }

// 14.18 and 2.30 register forms to 32 fraction bits.
int64_t from_14_18(uint32_t v) { return int64_t(int32_t(v)) * (int64_t(1) << 14); }
// Two more fraction bits are needed, so the value is multiplied by four. Going through int32_t
// first extends the sign into the upper half.
int64_t from_2_30(uint32_t v) { return int64_t(int32_t(v)) * 4; }

using Field = int64_t voodoo_regs::*;

// Maps a fixed or float handler to the 64-bit field that both forms share. The default stands for
// the two dwdy handlers, so a handler of any other kind would silently land in dwdy; call it only
// for the coordinate registers.
Field field_of(RegisterHandler h) {
    switch (h) {
        case RegisterHandler::starts:
        case RegisterHandler::fstarts: return &voodoo_regs::starts;
        case RegisterHandler::startt:
        case RegisterHandler::fstartt: return &voodoo_regs::startt;
        case RegisterHandler::dsdx:
        case RegisterHandler::fdsdx: return &voodoo_regs::dsdx;
        case RegisterHandler::dtdx:
        case RegisterHandler::fdtdx: return &voodoo_regs::dtdx;
        case RegisterHandler::dsdy:
        case RegisterHandler::fdsdy: return &voodoo_regs::dsdy;
        case RegisterHandler::dtdy:
        case RegisterHandler::fdtdy: return &voodoo_regs::dtdy;
        case RegisterHandler::startw:
        case RegisterHandler::fstartw: return &voodoo_regs::startw;
        case RegisterHandler::dwdx:
        case RegisterHandler::fdwdx: return &voodoo_regs::dwdx;
        default: return &voodoo_regs::dwdy;
    }
}

// The float forms of the stored values and the texture-coordinate
// registers: plain stores, each copied into the triangle that is queued next.
bool stored_setup_value(RegisterHandler handler) {
    switch (handler) {
        case RegisterHandler::fpassive_4:
        case RegisterHandler::fpassive_12:
        case RegisterHandler::starts:
        case RegisterHandler::startt:
        case RegisterHandler::dsdx:
        case RegisterHandler::dtdx:
        case RegisterHandler::dsdy:
        case RegisterHandler::dtdy:
        case RegisterHandler::startw:
        case RegisterHandler::dwdx:
        case RegisterHandler::dwdy:
        case RegisterHandler::fstarts:
        case RegisterHandler::fstartt:
        case RegisterHandler::fdsdx:
        case RegisterHandler::fdtdx:
        case RegisterHandler::fdsdy:
        case RegisterHandler::fdtdy:
        case RegisterHandler::fstartw:
        case RegisterHandler::fdwdx:
        case RegisterHandler::fdwdy:
            return true;
        default: return false;
    }
}

}  // namespace

// Tells whether a write must let the queued drawing finish first. False is right only if no queued
// span reads the register directly, or if the consumer of the new value waits by itself. A new
// handler falls into the default and waits, which costs time but cannot disturb spans in flight.
bool VoodooRaster::Impl::write_waits_for_drawing(uint32_t index) const {
    // With the table fix on, every wait marks the texture tables stale: the
    // writes keep waiting as they always did, so that its rebuilds stay the same.
    if (renderer->flush_callback) return true;
    const glide::RegisterInfo& row = glide::register_map[index & 0xFFu];
    if (stored_setup_value(row.handler)) return false;
    switch (row.handler) {
        // The spans read the chroma range from the register itself; every
        // other stored value reaches them as the triangle's own copy.
        case RegisterHandler::passive: return index == voodoo_regs::chromaRange;
        // Copied at the next triangle or taken apart into the setup unit.
        case RegisterHandler::sargb:
        case RegisterHandler::begin_tri:
        // Drawing commands queue behind what is queued.
        case RegisterHandler::triangle:
        case RegisterHandler::fastfill:
        case RegisterHandler::draw_tri:
        // Texture registers and colour tables only mark the texture state
        // stale; its rebuild at the next textured triangle waits first.
        case RegisterHandler::texture:
        case RegisterHandler::palette: return false;
        // The fog table (the renderer's blend and delta tables), the pixel
        // counters the spans add to, the buffers of a swap, the rows and
        // origin of the init registers, and anything else.
        default: return true;
    }
}

// Tells in advance whether write_register would merely store this value, with neither a wait nor a
// command. The answer holds only for the present state of the queue: a chromaRange write qualifies
// when nothing is drawing and stops qualifying once work is pending.
bool VoodooRaster::Impl::store_only(uint16_t encoding) const {
    if (encoding >= 0x1000) return false;
    const glide::RegisterInfo& row = glide::register_map[encoding & 0xFFu];
    if (!row.writable) return false;
    // Work counts as outstanding either when units are queued or when the renderer is marked
    // pending, as a fast fill does. Both must be clear before a waiting register can be stored
    // directly.
    if ((renderer->units().count() != 0 || renderer->work_pending) && write_waits_for_drawing(encoding & 0xFFu))
        return false;
    if (stored_setup_value(row.handler)) return true;
    switch (row.handler) {
        case RegisterHandler::passive:
        case RegisterHandler::texture: return true;
        default: return false;
    }
}

// Short path for plain stores, with the same chip selection and mask as write_register. False
// means that nothing was changed, so the caller can still pass the same write to write_register,
// which also raises the refusals that are left out here.
bool VoodooRaster::Impl::store_passive(uint16_t encoding, uint32_t value) {
    if (encoding >= 0x1000) return false;
    const uint32_t index = encoding & 0xFFu;
    const glide::RegisterInfo& row = glide::register_map[index];
    if (!row.writable || row.handler != RegisterHandler::passive) return false;
    if ((renderer->units().count() != 0 || renderer->work_pending) && write_waits_for_drawing(index)) return false;
    uint32_t field = (encoding >> 8) & 0xFu;
    // Bits 8-11 of the encoding select the chips, and zero stands for all three. The table then
    // removes the chips that do not have this register, so the result may be empty and the write
    // has no effect.
    if (field == 0) field = 7;
    const uint32_t chips = field & row.chips;
    value &= row.mask;
    if (chips & glide::kChipFbi) fbi[index] = value;
    if (chips & glide::kChipTmu0) tmu[0].regs[index] = value;
    if (chips & glide::kChipTmu1) tmu[1].regs[index] = value;
    return true;
}

bool VoodooRaster::store_passive(uint16_t encoding, uint32_t value) { return impl_->store_passive(encoding, value); }

// Carries out one register write: it refuses bad encodings, selects the chips, masks the value,
// waits if needed and then acts by handler kind. The return value is the cycle count of the
// triangle, fast fill and setup draw commands, and zero for everything else.
uint32_t VoodooRaster::Impl::write_register(uint16_t encoding, uint32_t value) {
    if (encoding >= 0x1000) raster_refusal("register encoding exceeds Voodoo chip-select space");
    const uint32_t index = encoding & 0xFFu;
    const glide::RegisterInfo& row = glide::register_map[index];
    if (!row.writable) raster_refusal("unimplemented or reserved register write");
    uint32_t field = (encoding >> 8) & 0xFu;
    if (field == 0) field = 7;
    const uint32_t chips = field & row.chips;
    value &= row.mask;

    // This must come before any store below, since queued spans may still be reading the old value
    // or adding to the counters.
    if (write_waits_for_drawing(index)) drain();

    // Applies f to the register set of each selected chip among `allowed`.
    auto each = [&](uint32_t allowed, auto&& f) {
        const uint32_t sel = chips & allowed;
        if (sel & glide::kChipFbi) f(fbi);
        if (sel & glide::kChipTmu0) f(tmu[0].regs);
        if (sel & glide::kChipTmu1) f(tmu[1].regs);
    };
    constexpr uint32_t kTmus = glide::kChipTmu0 | glide::kChipTmu1;
    constexpr uint32_t kAll = glide::kChipFbi | kTmus;

    switch (row.handler) {
        case RegisterHandler::passive:
            each(kAll, [&](voodoo_regs& r) { r[index] = value; });
            return 0;
        case RegisterHandler::fpassive_4: reg_fpassive_4_w(chips, index, value); return 0;
        case RegisterHandler::fpassive_12: reg_fpassive_12_w(chips, index, value); return 0;
        case RegisterHandler::starts:
        case RegisterHandler::startt:
        case RegisterHandler::dsdx:
        case RegisterHandler::dtdx:
        case RegisterHandler::dsdy:
        case RegisterHandler::dtdy: {
            const Field f = field_of(row.handler);
            // These fields exist for texturing only, so the FBI is left out even when the encoding
            // selects it. The W fields below go to all three chips.
            each(kTmus, [&](voodoo_regs& r) { r.*f = from_14_18(value); });
            return 0;
        }
        case RegisterHandler::startw:
        case RegisterHandler::dwdx:
        case RegisterHandler::dwdy: {
            const Field f = field_of(row.handler);
            each(kAll, [&](voodoo_regs& r) { r.*f = from_2_30(value); });
            return 0;
        }
        case RegisterHandler::fstarts: reg_fstarts_w(chips, value); return 0;
        case RegisterHandler::fstartt: reg_fstartt_w(chips, value); return 0;
        case RegisterHandler::fdsdx: reg_fdsdx_w(chips, value); return 0;
        case RegisterHandler::fdtdx: reg_fdtdx_w(chips, value); return 0;
        case RegisterHandler::fdsdy: reg_fdsdy_w(chips, value); return 0;
        case RegisterHandler::fdtdy: reg_fdtdy_w(chips, value); return 0;
        case RegisterHandler::fstartw: reg_fstartw_w(chips, value); return 0;
        case RegisterHandler::fdwdx: reg_fdwdx_w(chips, value); return 0;
        case RegisterHandler::fdwdy: reg_fdwdy_w(chips, value); return 0;
        case RegisterHandler::triangle: return triangle_command();
        case RegisterHandler::fastfill: return fastfill_command();
        // Only starts the setup unit's vertex sequence from the current registers; pixels come
        // with the later draw_tri writes.
        case RegisterHandler::begin_tri: setup.begin_triangle(fbi); return 0;
        case RegisterHandler::draw_tri: return draw_tri_command();
        case RegisterHandler::texture:
            for (TextureUnitState& unit : tmu) {
                if (!(chips & (glide::kChipTmu0 << unit.index))) continue;
                // An unchanged value leaves the flag alone, so repeating the same texture state
                // does not force a rebuild. The comparison is made per unit, because the two may
                // hold different values.
                if (unit.regs[index] != value) {
                    unit.regs[index] = value;
                    unit.texture_changed = true;
                }
            }
            return 0;
        case RegisterHandler::palette: palette_write(chips, index, value); return 0;
        case RegisterHandler::fogtable:
            if (chips & glide::kChipFbi) fogtable_write(index, value);
            return 0;
        case RegisterHandler::sargb:
            if (chips & glide::kChipFbi) sargb_write(value);
            return 0;
        case RegisterHandler::nop: nop_command(value); return 0;
        case RegisterHandler::swapbuffer: swapbuffer_command(value); return 0;
        case RegisterHandler::fbiinit:
            // Refused before the store, so the register keeps its former value.
            if (index == voodoo_regs::fbiInit0) raster_refusal("device/FIFO reset is outside the raster-only service");
            // The store comes first because the effects read the new value back from the register
            // set.
            fbi[index] = value;
            init_register_effects(index);
            return 0;
        default:
            raster_refusal(std::string("clocked or unimplemented register handler: ") + row.handler_name);
    }
}

void VoodooRaster::Impl::reg_fpassive_4_w(uint32_t chips, uint32_t index, uint32_t value) {
    // The float registers lie 32 indices above their fixed-point forms. The converted value is
    // stored in the fixed register, so the drawing code finds one format whichever form was
    // written. The index must be at least 32.
    const uint32_t fixed = uint32_t(float_to_fixed32(value, 4));
    if (chips & glide::kChipFbi) fbi[index - 32] = fixed;
    if (chips & glide::kChipTmu0) tmu[0].regs[index - 32] = fixed;
    if (chips & glide::kChipTmu1) tmu[1].regs[index - 32] = fixed;
}

void VoodooRaster::Impl::reg_fpassive_12_w(uint32_t chips, uint32_t index, uint32_t value) {
    // Same scheme with 12 fraction bits: a float 1.0 is stored as 4096.
    const uint32_t fixed = uint32_t(float_to_fixed32(value, 12));
    if (chips & glide::kChipFbi) fbi[index - 32] = fixed;
    if (chips & glide::kChipTmu0) tmu[0].regs[index - 32] = fixed;
    if (chips & glide::kChipTmu1) tmu[1].regs[index - 32] = fixed;
}

namespace {

// One 64-bit float register: S and T forms reach the texture units, W forms
// the FBI as well.
void write_float64(voodoo_regs& fbi, TextureUnitState* tmu, uint32_t chips, Field field, bool with_fbi,
                   uint32_t value) {
    // Converted once and then stored in every selected chip. With with_fbi false, an FBI selection
    // is ignored, which matches the fixed-point S and T writes.
    const int64_t fixed = float_to_fixed64(value);
    if (with_fbi && (chips & glide::kChipFbi)) fbi.*field = fixed;
    if (chips & glide::kChipTmu0) tmu[0].regs.*field = fixed;
    if (chips & glide::kChipTmu1) tmu[1].regs.*field = fixed;
}

}  // namespace

// This and the eight methods after it differ only in the target field and in whether the FBI takes
// part: no for S and T, yes for W.
void VoodooRaster::Impl::reg_fstarts_w(uint32_t chips, uint32_t value) {
    write_float64(fbi, tmu, chips, &voodoo_regs::starts, false, value);
}
void VoodooRaster::Impl::reg_fstartt_w(uint32_t chips, uint32_t value) {
    write_float64(fbi, tmu, chips, &voodoo_regs::startt, false, value);
}
void VoodooRaster::Impl::reg_fdsdx_w(uint32_t chips, uint32_t value) {
    write_float64(fbi, tmu, chips, &voodoo_regs::dsdx, false, value);
}
void VoodooRaster::Impl::reg_fdtdx_w(uint32_t chips, uint32_t value) {
    write_float64(fbi, tmu, chips, &voodoo_regs::dtdx, false, value);
}
void VoodooRaster::Impl::reg_fdsdy_w(uint32_t chips, uint32_t value) {
    write_float64(fbi, tmu, chips, &voodoo_regs::dsdy, false, value);
}
void VoodooRaster::Impl::reg_fdtdy_w(uint32_t chips, uint32_t value) {
    write_float64(fbi, tmu, chips, &voodoo_regs::dtdy, false, value);
}
void VoodooRaster::Impl::reg_fstartw_w(uint32_t chips, uint32_t value) {
    write_float64(fbi, tmu, chips, &voodoo_regs::startw, true, value);
}
void VoodooRaster::Impl::reg_fdwdx_w(uint32_t chips, uint32_t value) {
    write_float64(fbi, tmu, chips, &voodoo_regs::dwdx, true, value);
}
void VoodooRaster::Impl::reg_fdwdy_w(uint32_t chips, uint32_t value) {
    write_float64(fbi, tmu, chips, &voodoo_regs::dwdy, true, value);
}

// Writes a colour-table register or a palette entry for each selected texture unit. Each kind of
// table has its own changed flag, set only on a real difference, so that one update does not mark
// the other tables stale.
void VoodooRaster::Impl::palette_write(uint32_t chips, uint32_t index, uint32_t value) {
    for (TextureUnitState& unit : tmu) {
        if (!(chips & (glide::kChipTmu0 << unit.index))) continue;
        // Registers 0xCD-0xD4 serve two purposes, and the top bit of the value decides which. With
        // it clear, the write is an ordinary colour-table store further down.
        if (index >= 0xCD && index <= 0xD4 && (value & 0x80000000u)) {
            // Palette entry: value bits 30-24 are its upper seven bits, the
            // register's parity the lowest.
            const uint32_t entry = ((value >> 23) & 0xFE) | ((index - voodoo_regs::nccTable0) & 1);
            // The top byte held the entry number, so it is replaced by full alpha. For an entry
            // number, take 5 in bits 30-24: it selects entry 10 or 11, by the register's parity.
            const uint32_t color = value | 0xFF000000u;
            if (unit.palette[entry] != color) {
                unit.palette[entry] = color;
                unit.palette_changed = true;
            }
            // The same value is also kept as a colour with alpha, read as four six-bit fields with
            // blue lowest and alpha in bits 23-18. Each is widened to eight bits, so 0x3F becomes
            // 0xFF. Both readings are stored because the write does not say which one a texture
            // will use.
            uint32_t argb = 0;
            for (int lane = 0; lane < 4; ++lane) {
                const uint32_t x = (value >> (6 * lane)) & 0x3F;
                argb |= ((x << 2) | (x >> 4)) << (8 * lane);
            }
            if (unit.palette_alpha[entry] != argb) {
                unit.palette_alpha[entry] = argb;
                unit.palette_alpha_changed = true;
            }
            // A palette write must not reach the register store below, or it would overwrite the
            // colour-table value that shares the index.
            continue;
        }
        if (unit.regs[index] == value) continue;
        unit.regs[index] = value;
        if (index < voodoo_regs::nccTable1)
            unit.ncc0_changed = true;
        else
            unit.ncc1_changed = true;
    }
}

void VoodooRaster::Impl::fogtable_write(uint32_t index, uint32_t value) {
    // One register holds two neighbouring entries, each with its delta in the low byte and its
    // blend in the high byte. Register 3 of the table thus fills entries 6 and 7, and the mask
    // keeps the entry number below 64.
    const uint32_t i = (index - voodoo_regs::fogTable) & 31;
    renderer->fogdelta[2 * i] = uint8_t(value);
    renderer->fogblend[2 * i] = uint8_t(value >> 8);
    renderer->fogdelta[2 * i + 1] = uint8_t(value >> 16);
    renderer->fogblend[2 * i + 1] = uint8_t(value >> 24);
}

void VoodooRaster::Impl::sargb_write(uint32_t value) {
    // Unpacks one ARGB word into the four float registers of the setup unit, on a scale of 0 to
    // 255. For 0x80FF4000 red is 255.0, green 64.0, blue 0.0 and alpha 128.0.
    fbi[kSRed] = float_bits(float((value >> 16) & 0xFF));
    fbi[kSGreen] = float_bits(float((value >> 8) & 0xFF));
    fbi[kSBlue] = float_bits(float(value & 0xFF));
    fbi[kSAlpha] = float_bits(float(value >> 24));
}

void VoodooRaster::Impl::nop_command(uint32_t value) {
    // Bit 0 clears the pixel statistics and bit 1 the triangle count, independently of each other.
    // The counts live in the renderer, in the registers and in lfb_stats, and all three are
    // cleared together. write_register has already drained the queue, so earlier spans cannot add
    // to them afterwards.
    if (value & 1) {
        renderer->reset_stats();
        fbi[voodoo_regs::fbiPixelsIn] = 0;
        fbi[voodoo_regs::fbiChromaFail] = 0;
        fbi[voodoo_regs::fbiZfuncFail] = 0;
        fbi[voodoo_regs::fbiAfuncFail] = 0;
        fbi[voodoo_regs::fbiPixelsOut] = 0;
        lfb_stats.reset();
    }
    if (value & 2) fbi[kTrianglesOut] = 0;
}

void VoodooRaster::Impl::swapbuffer_command(uint32_t value) {
    // Bit 0 asks for a swap timed to the vertical blank, which has no meaning here without a
    // display clock. Only immediate swaps go through.
    if (value & 1) raster_refusal("vblank-synchronized swap requires the clocked device service");
    swap_pixels(value, 0);
}

// Applies what an init register changes beyond its stored value. Registers without a case here are
// simply stored.
void VoodooRaster::Impl::init_register_effects(uint32_t index) {
    switch (index) {
        case voodoo_regs::fbiInit1:
        case voodoo_regs::fbiInit2:
        case voodoo_regs::fbiInit5:
        // These four registers share one recomputation of the buffer layout, which runs on every
        // write, even when the value is the same.
        case voodoo_regs::fbiInit6: recompute_video_memory(); break;
        case voodoo_regs::fbiInit3: {
            // The origin is the top ten bits, 0 to 1023. It is the value from which flipped rows
            // are subtracted in frame-buffer access.
            const int32_t origin = int32_t(fbi[voodoo_regs::fbiInit3] >> 22);
            if (origin != renderer->yorigin) {
                // The wait must come before the assignment, since work still in progress has to
                // finish with the old origin. An unchanged origin skips both.
                renderer->wait("set_yorigin");
                renderer->yorigin = origin;
            }
            break;
        }
        default: break;
    }
}

}  // namespace qel::graphics
