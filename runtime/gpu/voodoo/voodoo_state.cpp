// GPU Voodoo renderer: the replayed chip state's register files, register
// decoding by handler kind, power-on state, frame-buffer layout and the draw
// state handed to the back end with every draw.
#include "runtime/gpu/voodoo/voodoo_state.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "runtime/graphics/glide/register_map.h"
#include "runtime/gpu/voodoo/voodoo_regs.h"

namespace qel::gpu {
namespace vreg {

// Rebuilds the number from the raw float bits: the 24-bit mantissa m stands for m * 2^(exponent -
// 150), and adding fraction to the exponent scales it to fixed point. For 1.0 with 4 fraction bits
// e is 127 - 150 + 4 = -19, and 0x800000 >> 19 gives 16. Bits shifted out are lost before the sign
// is applied, so such values round toward zero.
int32_t float_to_fixed32(uint32_t bits, int fraction) {
    const int e = int((bits >> 23) & 0xFF) - 150 + fraction;
    const uint32_t m = (bits & 0x7FFFFFu) | 0x800000u;
    uint32_t r;
    // The bounds keep each shift below the width of r, because a shift of 32 or more is undefined.
    // A float zero has exponent bits 0, which puts e far below -32 for the fractions 4 and 12 and
    // so yields 0.
    if (e < 0)
        r = e > -32 ? m >> -e : 0;
    else
        r = e < 32 ? m << e : 0x7FFFFFFFu;
    // The negation runs on the unsigned value, where wrapping is defined.
    if (bits & 0x80000000u) r = 0u - r;
    return int32_t(r);
}

int64_t float_to_fixed64(uint32_t bits) {
    const int e = int((bits >> 23) & 0xFF) - 150 + 32;
    const uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    uint64_t r;
    if (e < 0)
        r = e > -64 ? m >> -e : 0;
    else
        r = e < 64 ? m << e : 0x7FFFFFFFFFFFFFFFull;
    if (bits & 0x80000000u) r = 0ull - r;
    return int64_t(r);
}

}  // namespace vreg

namespace {

// Register categories by handler kind.
enum Category : uint8_t {
    // Zero is what a register without a mapped handler gets, so a write to it ends in the default
    // case of write_register.
    c_ignore = 0, c_passive, c_fpassive4, c_fpassive12,
    c_starts, c_startt, c_dsdx, c_dtdx, c_dsdy, c_dtdy,
    c_fstarts, c_fstartt, c_fdsdx, c_fdtdx, c_fdsdy, c_fdtdy,
    c_startw, c_dwdx, c_dwdy, c_fstartw, c_fdwdx, c_fdwdy,
    c_triangle, c_fastfill, c_begin_tri, c_draw_tri, c_texture, c_palette, c_fogtable, c_sargb,
    // write_register has no case for nop and swapbuffer, so writing those registers changes
    // nothing there.
    c_nop, c_swapbuffer, c_fbiinit,
};

// Reduces the handler of each register-map entry to one byte that write_register can switch on.
// The index is the 8-bit register number.
const std::array<uint8_t, 256>& categories() {
    // process-wide: a table made once, then only read
    static std::array<uint8_t, 256> table{};
    static std::once_flag once;
    // Several threads may ask for the table at once: one fills it while the others wait until it
    // is complete.
    std::call_once(once, [] {
        using H = glide::RegisterHandler;
        for (unsigned i = 0; i < 256; ++i) {
            uint8_t c = c_ignore;
            switch (glide::register_map[i].handler) {
            case H::passive: c = c_passive; break;
            case H::fpassive_4: c = c_fpassive4; break;
            case H::fpassive_12: c = c_fpassive12; break;
            case H::starts: c = c_starts; break;
            case H::startt: c = c_startt; break;
            case H::dsdx: c = c_dsdx; break;
            case H::dtdx: c = c_dtdx; break;
            case H::dsdy: c = c_dsdy; break;
            case H::dtdy: c = c_dtdy; break;
            case H::fstarts: c = c_fstarts; break;
            case H::fstartt: c = c_fstartt; break;
            case H::fdsdx: c = c_fdsdx; break;
            case H::fdtdx: c = c_fdtdx; break;
            case H::fdsdy: c = c_fdsdy; break;
            case H::fdtdy: c = c_fdtdy; break;
            case H::startw: c = c_startw; break;
            case H::dwdx: c = c_dwdx; break;
            case H::dwdy: c = c_dwdy; break;
            case H::fstartw: c = c_fstartw; break;
            case H::fdwdx: c = c_fdwdx; break;
            case H::fdwdy: c = c_fdwdy; break;
            case H::triangle: c = c_triangle; break;
            case H::fastfill: c = c_fastfill; break;
            case H::begin_tri: c = c_begin_tri; break;
            case H::draw_tri: c = c_draw_tri; break;
            case H::texture: c = c_texture; break;
            case H::palette: c = c_palette; break;
            case H::fogtable: c = c_fogtable; break;
            case H::sargb: c = c_sargb; break;
            case H::nop: c = c_nop; break;
            case H::swapbuffer: c = c_swapbuffer; break;
            case H::fbiinit: c = c_fbiinit; break;
            default: break;
            }
            table[i] = c;
        }
    });
    return table;
}

// Widens 6 bits to 8 by repeating the top two bits at the low end, so 63 becomes 255 and 32
// becomes 130.
uint32_t expand6(uint32_t f) { return (f << 2) | (f >> 4); }

}  // namespace

// Decides whether pixels queued under one state may go out under the other. The arrays are
// compared for both TMUs, even one that tmu_mask leaves out, and fill_draw_state does not write
// the entries of a skipped TMU. A caller therefore has to start from a zeroed DrawState, as
// write_lfb does, or leftovers make equal states differ.
bool DrawState::same_registers(const DrawState& o) const {
    return fbzColorPath == o.fbzColorPath && fogMode == o.fogMode && alphaMode == o.alphaMode && fbzMode == o.fbzMode &&
           std::memcmp(textureMode, o.textureMode, sizeof textureMode) == 0 &&
           std::memcmp(tLOD, o.tLOD, sizeof tLOD) == 0 && std::memcmp(tDetail, o.tDetail, sizeof tDetail) == 0 &&
           color0 == o.color0 && color1 == o.color1 && fogColor == o.fogColor && zaColor == o.zaColor &&
           chromaKey == o.chromaKey && chromaRange == o.chromaRange && stipple == o.stipple &&
           tmu_mask == o.tmu_mask && tmu_config == o.tmu_config && clip_left == o.clip_left &&
           clip_right == o.clip_right && clip_top == o.clip_top && clip_bottom == o.clip_bottom &&
           y_origin == o.y_origin && draw_buffer == o.draw_buffer && fog_generation == o.fog_generation;
}

VoodooState::VoodooState(Backend* backend) : backend_(backend) {
    categories();
    // Besides clearing, reset gives memory and page_stamps their sizes, which write_texture and
    // prepare_texture index without a check.
    reset();
}

// The back end, init_enable_, y_origin_, row_pixels_, lfb_stride_ and the contents of
// setup_vertices_ keep their values across a reset.
void VoodooState::reset() {
    fbi_regs_.fill(0);
    fbi_startw_ = fbi_dwdx_ = fbi_dwdy_ = 0;
    for (Tmu& t : tmus_) {
        t.regs.fill(0);
        t.starts = t.startt = t.startw = t.dsdx = t.dtdx = t.dwdx = t.dsdy = t.dtdy = t.dwdy = 0;
        t.palette.fill(0);
        t.palette_argb.fill(0);
        for (auto& table : t.ncc) table.fill(0);
        // 4 MiB matches the address mask of the texture code, and the 1024 page stamps below cover
        // it in pages of 4 KiB.
        t.memory.assign(4u << 20, 0);
        t.ncc_dirty[0] = t.ncc_dirty[1] = 1;
        t.write_counter = 1;
        t.table_generation = 1;
        t.page_stamps.assign(1024, 1);
        // The layout fields that follow are placeholders: this flag makes the next texture write
        // or preparation derive them from the registers first.
        t.regs_dirty = 1;
        t.width_mask = 255;
        t.height_mask = 255;
        t.lod_mask = 511;
        t.lod_offset.fill(0);
        // The counters above start again at 1, so an entry from before the reset could pass for
        // current if it stayed.
        t.cache.clear();
    }
    std::memset(fog_blend_, 0, sizeof fog_blend_);
    std::memset(fog_delta_, 0, sizeof fog_delta_);
    // The generation rises instead of restarting, so a draw state taken before the reset does not
    // compare equal to a later one.
    ++fog_generation_;
    fog_sent_ = false;
    setup_count_ = 0;
    front_buffer_ = 0;
    back_buffer_ = 1;
    buffer_count_ = 2;
    raw_queue_.clear();
    pipeline_queue_.clear();
    checkpoint_fb_.clear();
}

// A new back end holds no textures or fog table from this state, so both are marked for sending
// again. A checkpoint image restored while there was no back end is drawn now. Passing null just
// detaches; a later back end differs from null and gets the full treatment.
void VoodooState::set_backend(Backend* backend) {
    if (backend == backend_) return;
    backend_ = backend;
    if (backend_ == nullptr) return;
    fog_sent_ = false;
    for (Tmu& t : tmus_) t.cache.clear();
    flush_checkpoint_fb();
}

// The length is checked before anything changes, so a short record leaves the state alone.
void VoodooState::set_layout(const uint32_t* words, uint64_t count) {
    if (count < 13) throw std::runtime_error("short layout record");
    // Queued pixels already carry coordinates and a buffer number from the old layout, so they
    // leave before the new values arrive.
    flush_lfb();
    row_pixels_ = words[0];
    // A value of 0xFFFFFFFF in word 3 means there is no third buffer.
    buffer_count_ = words[3] != 0xFFFFFFFFu ? 3 : 2;
    front_buffer_ = words[5];
    back_buffer_ = words[6];
    // This is a shift count, not a pixel count: write_lfb takes 1 << lfb_stride_ pixels per row,
    // so 10 means 1024.
    lfb_stride_ = words[7];
    y_origin_ = words[8];
}

// Bit 0 of chips addresses the FBI, bits 1 and 2 the two TMUs, and one write may reach several of
// them. The register number is cut to 8 bits to stay inside the 256-entry files.
void VoodooState::write_register(uint32_t chips, uint32_t reg, uint32_t value) {
    reg &= 0xFF;
    const bool fbi = chips & 1;
    const bool tmu_hit[2] = {(chips & 2) != 0, (chips & 4) != 0};
    const uint8_t category = categories()[reg];
    auto each_tmu = [&](auto&& f) {
        for (unsigned i = 0; i < 2; ++i)
            if (tmu_hit[i]) f(tmus_[i]);
    };
    auto tmu_iterator = [&](int64_t Tmu::*member, int64_t v) { each_tmu([&](Tmu& t) { t.*member = v; }); };
    // The FBI keeps its own w iterators beside those of the TMUs, while s and t exist in the TMUs
    // alone.
    auto w_iterator = [&](int64_t& fbi_member, int64_t Tmu::*member, int64_t v) {
        if (fbi) fbi_member = v;
        tmu_iterator(member, v);
    };
    // Integer s and t writes carry 18 fraction bits and w writes 30; the factors 2^14 and 2^2
    // bring both to the 32 bits that float_to_fixed64 also yields. An s of 1.0 arrives as 262144
    // and is stored as 2^32. Widening to 64 bits first keeps the product from overflowing.
    const int64_t fixed14 = int64_t(int32_t(value)) * 16384;
    const int64_t fixed_w = int64_t(int32_t(value)) * 4;
    switch (category) {
    case c_passive:
        if (fbi) fbi_regs_[reg] = value;
        each_tmu([&](Tmu& t) { t.regs[reg] = value; });
        break;
    case c_fpassive4:
    case c_fpassive12: {
        const uint32_t fixed = uint32_t(vreg::float_to_fixed32(value, category == c_fpassive4 ? 4 : 12));
        // The float form of a register lies 32 numbers above its fixed-point form. Storing the
        // converted value in the lower slot lets readers look in one place, whichever form was
        // written.
        if (fbi) fbi_regs_[reg - 32] = fixed;
        each_tmu([&](Tmu& t) { t.regs[reg - 32] = fixed; });
        break;
    }
    case c_starts: tmu_iterator(&Tmu::starts, fixed14); break;
    case c_startt: tmu_iterator(&Tmu::startt, fixed14); break;
    case c_dsdx: tmu_iterator(&Tmu::dsdx, fixed14); break;
    case c_dtdx: tmu_iterator(&Tmu::dtdx, fixed14); break;
    case c_dsdy: tmu_iterator(&Tmu::dsdy, fixed14); break;
    case c_dtdy: tmu_iterator(&Tmu::dtdy, fixed14); break;
    case c_fstarts: tmu_iterator(&Tmu::starts, vreg::float_to_fixed64(value)); break;
    case c_fstartt: tmu_iterator(&Tmu::startt, vreg::float_to_fixed64(value)); break;
    case c_fdsdx: tmu_iterator(&Tmu::dsdx, vreg::float_to_fixed64(value)); break;
    case c_fdtdx: tmu_iterator(&Tmu::dtdx, vreg::float_to_fixed64(value)); break;
    case c_fdsdy: tmu_iterator(&Tmu::dsdy, vreg::float_to_fixed64(value)); break;
    case c_fdtdy: tmu_iterator(&Tmu::dtdy, vreg::float_to_fixed64(value)); break;
    case c_startw: w_iterator(fbi_startw_, &Tmu::startw, fixed_w); break;
    case c_dwdx: w_iterator(fbi_dwdx_, &Tmu::dwdx, fixed_w); break;
    case c_dwdy: w_iterator(fbi_dwdy_, &Tmu::dwdy, fixed_w); break;
    case c_fstartw: w_iterator(fbi_startw_, &Tmu::startw, vreg::float_to_fixed64(value)); break;
    case c_fdwdx: w_iterator(fbi_dwdx_, &Tmu::dwdx, vreg::float_to_fixed64(value)); break;
    case c_fdwdy: w_iterator(fbi_dwdy_, &Tmu::dwdy, vreg::float_to_fixed64(value)); break;
    // These four commands get neither the value nor the chip mask; they work from state that
    // earlier writes left behind.
    case c_triangle: triangle(); break;
    case c_fastfill: fastfill(); break;
    case c_begin_tri: begin_triangle(); break;
    case c_draw_tri: draw_triangle(); break;
    case c_texture:
        each_tmu([&](Tmu& t) {
            // Rewriting the same value leaves the texture layout valid, so the flag is set on a
            // real change alone. The layout is then rebuilt at the next use, once for a whole
            // group of register writes.
            if (t.regs[reg] != value) {
                t.regs[reg] = value;
                t.regs_dirty = 1;
            }
        });
        break;
    case c_palette:
        // Registers 4 to 11 of the first NCC table double as the palette port when bit 31 is set.
        // Bits 24 to 30 give the upper seven index bits and the register's parity the lowest:
        // 0x85123456 written to nccTable0 + 5 sets entry 5 * 2 + 1 = 11 to 0xFF123456.
        if ((value & 0x80000000u) && reg >= vreg::nccTable0 + 4 && reg <= vreg::nccTable0 + 11) {
            const uint32_t index = ((value >> 23) & 0xFE) | ((reg - vreg::nccTable0) & 1);
            const uint32_t rgb = 0xFF000000u | value;
            // The same 24 bits are also kept as four 6-bit channels, because prepare_texture reads
            // this second form for format 6.
            const uint32_t argb = (expand6((value >> 18) & 0x3F) << 24) | (expand6((value >> 12) & 0x3F) << 16) |
                                  (expand6((value >> 6) & 0x3F) << 8) | expand6(value & 0x3F);
            each_tmu([&](Tmu& t) {
                if (t.palette[index] != rgb || t.palette_argb[index] != argb) {
                    t.palette[index] = rgb;
                    t.palette_argb[index] = argb;
                    ++t.table_generation;
                }
            });
        } else {
            each_tmu([&](Tmu& t) {
                if (t.regs[reg] != value) {
                    t.regs[reg] = value;
                    // Each NCC table spans 12 registers, so the quotient is the table number.
                    // Raising the generation makes cached NCC and palette textures fail their
                    // check.
                    t.ncc_dirty[(reg - vreg::nccTable0) / 12] = 1;
                    ++t.table_generation;
                }
            });
        }
        break;
    case c_fogtable:
        if (fbi) {
            // Each register carries two fog entries, delta before blend from the low byte up: n =
            // 3 fills entries 6 and 7.
            const unsigned n = reg - 88;
            const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
            if (fog_delta_[2 * n] != bytes[0] || fog_blend_[2 * n] != bytes[1] || fog_delta_[2 * n + 1] != bytes[2] ||
                fog_blend_[2 * n + 1] != bytes[3]) {
                fog_delta_[2 * n] = bytes[0];
                fog_blend_[2 * n] = bytes[1];
                fog_delta_[2 * n + 1] = bytes[2];
                fog_blend_[2 * n + 1] = bytes[3];
                // An unchanged table keeps its generation, so repeated fog uploads do not split a
                // run of queued pixels.
                ++fog_generation_;
                fog_sent_ = false;
            }
        }
        break;
    case c_sargb:
        // The setup colour registers hold float bit patterns, so each byte is converted to a float
        // from 0 to 255 and its bits are stored.
        fbi_regs_[vreg::sRed] = std::bit_cast<uint32_t>(float((value >> 16) & 0xFF));
        fbi_regs_[vreg::sGreen] = std::bit_cast<uint32_t>(float((value >> 8) & 0xFF));
        fbi_regs_[vreg::sBlue] = std::bit_cast<uint32_t>(float(value & 0xFF));
        fbi_regs_[vreg::sAlpha] = std::bit_cast<uint32_t>(float((value >> 24) & 0xFF));
        break;
    case c_fbiinit:
        // These registers accept a write only while bit 0 of init_enable_ is set.
        if (fbi && (init_enable_ & 1)) fbi_regs_[reg] = value;
        break;
    default:
        break;
    }
}

// Returns false when the buffer field of fbzMode selects neither the front nor the back buffer. ds
// is then partly filled and must not be used.
bool VoodooState::fill_draw_state(DrawState& ds) const {
    ds.fbzColorPath = fbi_regs_[vreg::fbzColorPath];
    ds.fogMode = fbi_regs_[vreg::fogMode];
    ds.alphaMode = fbi_regs_[vreg::alphaMode];
    ds.fbzMode = fbi_regs_[vreg::fbzMode];
    const uint32_t field = (ds.fbzMode >> 14) & 3;
    if (field >= 2) return false;
    ds.draw_buffer = field == 0 ? front_buffer_ : back_buffer_;
    ds.color0 = fbi_regs_[vreg::color0];
    ds.color1 = fbi_regs_[vreg::color1];
    ds.fogColor = fbi_regs_[vreg::fogColor];
    ds.zaColor = fbi_regs_[vreg::zaColor];
    ds.chromaKey = fbi_regs_[vreg::chromaKey];
    ds.chromaRange = fbi_regs_[vreg::chromaRange];
    ds.stipple = fbi_regs_[vreg::stipple];
    const uint32_t lr = fbi_regs_[vreg::clipLeftRight], tb = fbi_regs_[vreg::clipLowYHighY];
    // Each clip register packs two 10-bit limits, left or top in the upper half and right or
    // bottom in the lower.
    ds.clip_left = (lr >> 16) & 0x3FF;
    ds.clip_right = lr & 0x3FF;
    ds.clip_top = (tb >> 16) & 0x3FF;
    ds.clip_bottom = tb & 0x3FF;
    ds.y_origin = y_origin_;
    ds.fog_generation = fog_generation_;
    ds.tmu_mask = 0;
    ds.tmu_config = 0;
    // With bit 6 of fbiInit3 set, tmu_mask stays 0 and the draw is untextured. Bit 5 of tLOD takes
    // a single TMU out in the same way.
    if ((fbi_regs_[vreg::fbiInit3] & (1u << 6)) == 0) {
        for (unsigned i = 0; i < 2; ++i) {
            const Tmu& t = tmus_[i];
            if (t.regs[vreg::tLOD] & (1u << 5)) continue;
            ds.tmu_mask |= 1u << i;
            ds.textureMode[i] = t.regs[vreg::textureMode];
            ds.tLOD[i] = t.regs[vreg::tLOD];
            ds.tDetail[i] = t.regs[vreg::tDetail];
        }
        if ((ds.tmu_mask & 1) && (tmus_[0].regs[vreg::trexInit1] & (1u << 18))) ds.tmu_config = 1;
    }
    return true;
}

}  // namespace qel::gpu
