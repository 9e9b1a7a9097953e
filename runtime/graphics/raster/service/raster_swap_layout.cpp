// Voodoo2 raster service: buffer swaps and the video-memory layout that the
// init registers place (colour buffers, auxiliary buffer, row width).
#include <algorithm>

#include "runtime/graphics/raster/service/voodoo_raster_impl.h"

namespace qel::graphics {
namespace {

using R = voodoo::voodoo_regs;
constexpr uint32_t kSwapHistory = 0x96;

}  // namespace

// Bit 4 of fbiInit2 forces mode 1; otherwise a two-bit field of fbiInit5 picks the mode. The row
// width adds steps of 64, 32 and 1024 pixels, so an fbiInit1 field of 10 with the other two bits
// clear gives 640.
void VoodooRaster::Impl::recompute_video_memory() {
    const uint32_t mode = (fbi[R::fbiInit2] & (1u << 4)) ? 1 : (fbi[R::fbiInit5] >> 9) & 3;
    const uint32_t row_pixels = 64 * ((fbi[R::fbiInit1] >> 4) & 0xF) + 32 * ((fbi[R::fbiInit6] >> 30) & 1) +
                                1024 * ((fbi[R::fbiInit1] >> 24) & 1);
    recompute_video_memory_common(mode, row_pixels);
}

void VoodooRaster::Impl::recompute_video_memory_common(uint32_t mode, uint32_t row_pixels) {
    // The unit is a multiple of 4096 bytes: a field of 150 gives 614400, exactly 640 x 480 pixels
    // of two bytes.
    const uint32_t unit = ((fbi[R::fbiInit2] >> 11) & 0x1FF) * 4096;
    fb.color_offsets[0] = 0;
    fb.color_offsets[1] = unit;
    switch (mode) {
        case 0:
        case 3:
            fb.color_offsets[2] = kAbsentBuffer;
            fb.aux_offset = 2 * unit;
            break;
        case 1:
            fb.color_offsets[2] = 2 * unit;
            fb.aux_offset = kAbsentBuffer;
            break;
        case 2:
            fb.color_offsets[2] = 2 * unit;
            fb.aux_offset = 3 * unit;
            break;
        default: break;
    }
    // Buffers past the memory are clamped here; the draw and LFB checks
    // refuse the layouts that do not fit.
    fb.color_offsets[1] = std::min(fb.color_offsets[1], fb.memory_mask);
    if (fb.color_offsets[2] != kAbsentBuffer) fb.color_offsets[2] = std::min(fb.color_offsets[2], fb.memory_mask);
    if (fb.aux_offset != kAbsentBuffer) fb.aux_offset = std::min(fb.aux_offset, fb.memory_mask);
    // With only two buffers an index of 2 would select the absent one, so either index falls back
    // to 0.
    if (fb.color_offsets[2] == kAbsentBuffer) {
        if (fb.front == 2) fb.front = 0;
        if (fb.back == 2) fb.back = 0;
    }
    if (int32_t(row_pixels) != renderer->rowpixels) {
        renderer->wait("set_rowpixels");
        renderer->rowpixels = int32_t(row_pixels);
    }
}

void VoodooRaster::Impl::swap_pixels(uint32_t value, uint32_t vblanks) {
    drain();
    // The newest count enters the low four bits and is capped at 15 so that it cannot spill into
    // older entries: 0x12 after 20 vblanks becomes 0x12F.
    fbi[kSwapHistory] = (fbi[kSwapHistory] << 4) | std::min<uint32_t>(vblanks, 15);
    // With bit 9 set the buffers stay as they are, yet the history and the swap count still
    // advance.
    if (!(value & (1u << 9))) {
        const uint32_t buffers = fb.color_offsets[2] != kAbsentBuffer ? 3 : 2;
        fb.front = (fb.front + 1) % buffers;
        fb.back = fb.front + 1 == buffers ? 0 : fb.front + 1;
    }
    ++swap_count;
}

}  // namespace qel::graphics
