// Voodoo2 raster service: linear frame-buffer writes (direct, or through the
// pixel pipeline) and reads, by the layout that lfbMode selects.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/graphics/raster/dither.h"
#include "runtime/graphics/raster/service/voodoo_raster_impl.h"

namespace qel::graphics {
namespace {

using R = voodoo::voodoo_regs;

// One write converted: up to two pixels, and four presence bits per pixel
// (bits 0-3 pixel 0, 4-7 pixel 1).
struct LfbPixels {
    // Alpha in bits 31-24, then red, green and blue, whatever lane order the source used. For the
    // depth-only format 15 the colours stay zero and their presence bits stay clear.
    uint32_t color[2] = {};  // ARGB
    uint16_t depth[2] = {};
    // The presence bits, not the values, decide what is written: depth is filled with a default
    // even when the format carries none. Zero means that nothing is left to write.
    uint32_t present = 0;
};

// The two depth bits tell which half of the data word pixel 0's depth came from, so that the
// byte-lane mask can drop it with the right half: low for format 15, high for formats 12-14.
constexpr uint32_t kColor = 1, kAlpha = 2, kDepthLow = 4, kDepthHigh = 8;

// The top bits are repeated below so that full scale stays full scale: 31 becomes 255 and 16
// becomes 132. A plain shift would stop at 248. The input must already be masked to five bits.
uint32_t widen5(uint32_t x) { return (x << 3) | (x >> 2); }
uint32_t widen6(uint32_t x) { return (x << 2) | (x >> 4); }

uint32_t swap_halves(uint32_t v) { return (v << 16) | (v >> 16); }

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b, bool swap_rb) {
    if (swap_rb) std::swap(r, b);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// One 16-bit colour of formats 0-2 and 12-14; alpha_out receives the alpha
// bit's value (formats 2 and 14) as 0 or 0xFF.
uint32_t color16(uint32_t format, uint32_t h, uint32_t lanes, uint32_t default_alpha) {
    // Bit 0 of the lane order exchanges red and blue. Bit 1 moves alpha to the low end, which for
    // the 15-bit formats shifts every colour field up by one bit.
    const bool swap_rb = (lanes & 1) != 0;
    const bool alpha_low = (lanes & 2) != 0;
    switch (format & 3) {
        case 0:  // RGB565, no alpha bit: the lane order only swaps red and blue
            return argb(default_alpha, widen5(h >> 11), widen6((h >> 5) & 0x3F), widen5(h & 0x1F), swap_rb);
        default: {  // RGB555 / ARGB1555
            uint32_t r, g, b, abit;
            if (alpha_low) {
                r = (h >> 11) & 0x1F, g = (h >> 6) & 0x1F, b = (h >> 1) & 0x1F, abit = h & 1;
            } else {
                r = (h >> 10) & 0x1F, g = (h >> 5) & 0x1F, b = h & 0x1F, abit = (h >> 15) & 1;
            }
            // Only format 2 (and 14, passed in as 2) takes alpha from the pixel. In format 1 the
            // spare bit is ignored and the zaColor alpha is used.
            const uint32_t a = (format & 3) == 2 ? (abit ? 0xFF : 0) : default_alpha;
            return argb(a, widen5(r), widen5(g), widen5(b), swap_rb);
        }
    }
}

// Converts the (already swapped) data by format and lane order.
LfbPixels convert(uint32_t format, uint32_t lanes, uint32_t d, uint32_t zacolor) {
    LfbPixels p;
    // Whatever the format does not carry comes from zaColor: its top byte as alpha, its low 16
    // bits as depth.
    const uint32_t default_alpha = zacolor >> 24;
    const uint16_t default_depth = uint16_t(zacolor);
    p.depth[0] = p.depth[1] = default_depth;
    const bool swap_rb = (lanes & 1) != 0;
    const bool alpha_low = (lanes & 2) != 0;
    switch (format) {
        case 0:
        case 1:
        case 2:
            p.color[0] = color16(format, d & 0xFFFF, lanes, default_alpha);
            p.color[1] = color16(format, d >> 16, lanes, default_alpha);
            // Multiplying by 0x11 copies the four bits to both pixels: colour and alpha, 3, become
            // 0x33.
            p.present = format == 2 ? (kColor | kAlpha) * 0x11 : kColor * 0x11;
            break;
        case 4:
        case 5: {
            // With alpha low, 0x11223344 gives colour 0x112233 and alpha 0x44; otherwise colour
            // 0x223344 and, for format 5, alpha 0x11.
            const uint32_t rgb = alpha_low ? d >> 8 : d & 0xFFFFFF;
            const uint32_t a = format == 5 ? (alpha_low ? d & 0xFF : d >> 24) : default_alpha;
            p.color[0] = argb(a, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, swap_rb);
            p.present = format == 5 ? kColor | kAlpha : kColor;
            break;
        }
        case 12:
        case 13:
        case 14:
            // One pixel fills the whole word, colour in the low half and depth in the high half.
            // Subtracting 12 lets color16 treat these as formats 0-2.
            p.color[0] = color16(format - 12, d & 0xFFFF, lanes, default_alpha);
            p.depth[0] = uint16_t(d >> 16);
            p.present = kColor | kDepthHigh | (format == 14 ? kAlpha : 0);
            break;
        case 15:
            p.depth[0] = uint16_t(d);
            p.depth[1] = uint16_t(d >> 16);
            p.present = kDepthLow * 0x11;
            break;
        default: break;
    }
    return p;
}

bool two_pixel_format(uint32_t format) { return format <= 2 || format == 15; }
bool reserved_format(uint32_t format) { return format == 3 || (format >= 6 && format <= 11); }

void store16(uint8_t* memory, uint64_t address, uint16_t value) {
    // Drops a store that would run past the end of the frame buffer. Callers must rule out
    // negative addresses first, because the unsigned type cannot show them.
    if (address + 2 <= kFrameBufferBytes) std::memcpy(memory + address, &value, 2);
}

// process-wide: the warning is said once per process
std::atomic<bool> stipple_warned{false};

}  // namespace

void VoodooRaster::Impl::write_lfb(uint32_t offset, uint32_t data, uint32_t lanes) {
    if (offset >= 0x400000 || (offset & 3)) raster_refusal("out-of-range LFB write");
    // Direct writes go straight to memory, so the queued spans must land first or they could
    // overwrite this newer pixel.
    drain();
    write_lfb_bounded(offset / 4, data, lanes);
}

void VoodooRaster::Impl::write_lfb_bounded(uint32_t word_index, uint32_t data, uint32_t lanes) {
    const uint32_t lfbmode = fbi[R::lfbMode];
    const uint32_t fbzmode = fbi[R::fbzMode];
    const uint32_t format = lfbmode & 0xF;
    if (reserved_format(format)) raster_refusal("reserved LFB pixel format");
    const uint32_t write_buffer = (lfbmode >> 4) & 3;
    // Write buffer selections 2 and 3 name no colour buffer, and the write is dropped without a
    // refusal. A reserved format is refused before this point.
    if (write_buffer >= 2) return;

    if (lfbmode & (1u << 12)) {
        // The lane mask goes through the same swaps as the data, so that each enable stays with
        // its byte. With both swaps on, 0x11223344 becomes 0x22114433.
        data = __builtin_bswap32(data);
        lanes = __builtin_bswap32(lanes);
    }
    if (lfbmode & (1u << 11)) {
        data = swap_halves(data);
        lanes = swap_halves(lanes);
    }
    LfbPixels px = convert(format, (lfbmode >> 9) & 3, data, fbi[R::zaColor]);
    // A half counts as absent only when all its lanes are off. The low half carries pixel 0 except
    // for its high-half depth, hence 0x07; the high half carries that depth and all of pixel 1,
    // hence 0xF8.
    if ((lanes & 0xFFFF) == 0) px.present &= ~0x07u;
    if ((lanes >> 16) == 0) px.present &= ~0xF8u;

    const bool pipelined = (lfbmode & (1u << 8)) != 0;
    const bool two = two_pixel_format(format);
    // The address counts pixels, two per word in the 16-bit formats and one per word in the
    // others. With a stride shift of 10, word 0x805 in a two-pixel format gives p = 0x100A, which
    // is x = 10, y = 4.
    const uint32_t p = two ? word_index << 1 : word_index;
    const uint32_t s = fb.lfb_stride_shift;
    const int64_t x = int64_t(p & ((1u << s) - 1));
    const int64_t y = int64_t((p >> s) & 0x3FF);
    int64_t row = y;
    // Each path has its own flip bit: fbzMode bit 17 for the pipeline, lfbMode bit 13 for direct
    // writes. A y beyond the origin makes the row negative, which is why the arithmetic is signed
    // and checked below.
    if (pipelined ? (fbzmode & (1u << 17)) != 0 : (lfbmode & (1u << 13)) != 0) row = int64_t(renderer->yorigin) - y;

    const int64_t rowpixels = renderer->rowpixels;
    const uint32_t color_offset = fb.color_offsets[write_buffer == 0 ? fb.front % 3 : fb.back % 3];
    const int64_t pixel = x + rowpixels * row;
    if (color_offset == kAbsentBuffer || (color_offset & 1) || int64_t(color_offset) + 2 * pixel < 0)
        raster_refusal("LFB write precedes allocated framebuffer memory");
    const bool has_aux = fb.aux_offset != kAbsentBuffer;
    if (has_aux && ((fb.aux_offset & 1) || int64_t(fb.aux_offset) + 2 * pixel < 0))
        raster_refusal("LFB write precedes allocated framebuffer memory");

    const int64_t color_address = int64_t(color_offset) + 2 * pixel;
    const int64_t aux_address = has_aux ? int64_t(fb.aux_offset) + 2 * pixel : 0;
    const int64_t last = two ? 1 : 0;
    // The end check covers the second pixel too. Only the pipeline needs it, as it writes through
    // raw row pointers; direct writes are bounded one by one in store16.
    const bool fits = color_address + 2 * last + 2 <= int64_t(kFrameBufferBytes) &&
                      (!has_aux || aux_address + 2 * last + 2 <= int64_t(kFrameBufferBytes));
    if (pipelined && !fits) raster_refusal("pipelined LFB access has no bounded reference memory behavior");
    if (px.present == 0) return;

    uint8_t* memory = fb.memory;
    if (pipelined) {
        // The exchange stands last so that the flag is used up only when the warning really
        // applies.
        if ((fbzmode & (1u << 2)) && !(fbzmode & (1u << 12)) && !stipple_warned.exchange(true))
            std::fputs("Warning: rotated stipple pattern used in LFB write\n", stderr);
        // The pipeline indexes the rows by x; both addresses were checked to
        // lie inside the memory.
        uint16_t* dest_row = reinterpret_cast<uint16_t*>(memory + color_address) - x;
        uint16_t* aux_row = has_aux ? reinterpret_cast<uint16_t*>(memory + aux_address) - x : nullptr;
        for (int i = 0; i <= last; ++i) {
            if (!((px.present >> (4 * i)) & 0xF)) continue;
            renderer->pixel_pipeline(lfb_stats, dest_row, aux_row, int32_t(x + i), int32_t(y), px.color[i],
                                     px.depth[i]);
        }
        return;
    }

    const uint8_t* lookup = voodoo::dither_helper::s_nodither_lookup;
    // The dither tables hold 2048 bytes for each line of a four-line pattern. The line comes from
    // the flipped row, the one actually written, rather than from y.
    if (fbzmode & (1u << 8))
        lookup = ((fbzmode & (1u << 11)) ? voodoo::dither_helper::s_dither2_lookup
                                         : voodoo::dither_helper::s_dither4_lookup) +
                 (row & 3) * 2048;
    // With this bit the auxiliary buffer holds alpha in place of depth. A format without alpha
    // then leaves it untouched, and so does a depth-only write.
    const bool aux_alpha = (fbzmode & (1u << 18)) != 0;
    for (int i = 0; i <= last; ++i) {
        const uint32_t bits = (px.present >> (4 * i)) & 0xF;
        if (!bits) continue;
        const voodoo::rgb_t c = px.color[i];
        if (bits & kColor)
            store16(memory, uint64_t(color_address + 2 * i),
                    voodoo::dither_helper::pack(lookup, int32_t(x + i), c.r(), c.g(), c.b()));
        if (has_aux) {
            if (!aux_alpha && (bits & (kDepthLow | kDepthHigh)))
                store16(memory, uint64_t(aux_address + 2 * i), px.depth[i]);
            else if (aux_alpha && (bits & kAlpha))
                store16(memory, uint64_t(aux_address + 2 * i), c.a());
        }
        fbi[R::fbiPixelsOut] += 1;
    }
}

uint32_t VoodooRaster::Impl::read_lfb(uint32_t offset) {
    if (offset >= 0x400000 || (offset & 3)) raster_refusal("out-of-range LFB read");
    const uint32_t lfbmode = fbi[R::lfbMode];
    const uint32_t read_buffer = (lfbmode >> 6) & 3;
    // Reads that have no memory behind them return all ones: selection 3, an absent buffer, or an
    // address too near the end for four bytes. Only a misaligned base or a negative address is
    // refused.
    if (read_buffer == 3) return 0xFFFFFFFF;
    const uint32_t base = read_buffer == 0   ? fb.color_offsets[fb.front % 3]
                          : read_buffer == 1 ? fb.color_offsets[fb.back % 3]
                                             : fb.aux_offset;
    if (base == kAbsentBuffer) return 0xFFFFFFFF;
    // A read covers two 16-bit pixels whatever the write format is, so the byte offset is halved
    // to give a pixel index.
    const uint32_t p = offset / 2;
    const uint32_t s = fb.lfb_stride_shift;
    const int64_t x = int64_t(p & ((1u << s) - 1));
    const int64_t y = int64_t((p >> s) & 0x3FF);
    const int64_t row = (lfbmode & (1u << 13)) ? int64_t(renderer->yorigin) - y : y;
    const int64_t address = int64_t(base) + 2 * (x + int64_t(renderer->rowpixels) * row);
    if ((base & 1) || address < 0) raster_refusal("LFB read precedes allocated framebuffer memory");
    if (address + 4 > int64_t(kFrameBufferBytes)) return 0xFFFFFFFF;
    // Waits only once the read is known to touch memory, so that it sees the finished pixels while
    // the early returns cost no wait.
    drain();
    uint32_t value;
    std::memcpy(&value, fb.memory + address, 4);
    if (lfbmode & (1u << 15)) value = swap_halves(value);
    if (lfbmode & (1u << 16)) value = __builtin_bswap32(value);
    return value;
}

}  // namespace qel::graphics
