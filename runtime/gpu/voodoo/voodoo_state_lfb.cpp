// GPU Voodoo renderer: linear frame-buffer writes of the replayed chip state
// (format expansion, raw and pipeline queues sent in runs), and rasterizer
// checkpoints that replace the state and redraw the frame-buffer image.
#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "runtime/gpu/voodoo/voodoo_regs.h"
#include "runtime/gpu/voodoo/voodoo_state.h"
#include "runtime/state/state_archive.h"

namespace qel::gpu {
namespace {

// Repeating the top bits at the low end maps the full range onto 0 to 255: 31 becomes 255 and 16
// becomes 132.
uint32_t widen5(uint32_t f) { return (f << 3) | (f >> 2); }
uint32_t widen6(uint32_t f) { return (f << 2) | (f >> 4); }

struct Expanded {
    uint32_t colour[2] = {};  // ARGB
    uint16_t depth[2] = {};
    // One nibble per pixel, the first pixel in the low one. Bit 0 means colour, bit 1 alpha, and
    // bit 2 or 3 depth. A mask of 0 means there is nothing to write.
    uint32_t mask = 0;
};

// One 16-bit half in format 0, 1 or 2; `rgba` picks the RGBA/BGRA lane forms.
uint32_t half_colour(uint32_t format, uint32_t v, bool rgba, uint32_t alpha) {
    // Formats without an alpha bit of their own keep the alpha passed in. v must fit in 16 bits,
    // since format 0 shifts red down without masking it.
    uint32_t r, g, b, a = alpha;
    switch (format) {
    case 0:
        r = widen5(v >> 11), g = widen6((v >> 5) & 0x3F), b = widen5(v & 0x1F);
        break;
    case 1:
        // The spare or alpha bit sits at the low end in the RGBA and BGRA forms and at the top in
        // the others, which moves the colour fields by one bit.
        if (rgba)
            r = widen5((v >> 11) & 0x1F), g = widen5((v >> 6) & 0x1F), b = widen5((v >> 1) & 0x1F);
        else
            r = widen5((v >> 10) & 0x1F), g = widen5((v >> 5) & 0x1F), b = widen5(v & 0x1F);
        break;
    default:  // 2
        if (rgba) {
            r = widen5((v >> 11) & 0x1F), g = widen5((v >> 6) & 0x1F), b = widen5((v >> 1) & 0x1F);
            a = (v & 1) ? 255 : 0;
        } else {
            r = widen5((v >> 10) & 0x1F), g = widen5((v >> 5) & 0x1F), b = widen5(v & 0x1F);
            a = (v & 0x8000) ? 255 : 0;
        }
        break;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

uint32_t swap_red_blue(uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16); }

// Turns one 32-bit write into one or two pixels. Whatever the format does not carry comes from
// zaColor: alpha from its top byte, depth from its low half. lanes of 2 or 3 put alpha at the low
// end, and odd values exchange red and blue.
Expanded expand_lfb(uint32_t lfb_mode, uint32_t data, uint32_t za_color) {
    Expanded e;
    const uint32_t format = lfb_mode & 0xF;
    const uint32_t lanes = (lfb_mode >> 9) & 3;
    const bool rgba = lanes >= 2;
    const uint32_t alpha = za_color >> 24;
    const uint16_t depth = uint16_t(za_color);
    e.depth[0] = e.depth[1] = depth;
    const uint32_t lo = data & 0xFFFF, hi = data >> 16;
    switch (format) {
    case 0:
    case 1:
    case 2:
        e.colour[0] = half_colour(format, lo, rgba, alpha);
        e.colour[1] = half_colour(format, hi, rgba, alpha);
        // Both halves are pixels, so both nibbles are set; format 2 adds the alpha bits.
        e.mask = format == 2 ? 0x33 : 0x11;
        break;
    case 4:
        e.colour[0] = (alpha << 24) | (rgba ? data >> 8 : data & 0xFFFFFF);
        e.mask = 0x01;
        break;
    case 5:
        // In the RGBA forms this rotates alpha to the top: 0x11223344 becomes 0x44112233.
        e.colour[0] = rgba ? (data >> 8) | (data << 24) : data;
        e.mask = 0x03;
        break;
    case 12:
    case 13:
    case 14:
        // Formats 12 to 14 are formats 0 to 2 in the low half with a depth value in the high half.
        e.colour[0] = half_colour(format - 12, lo, rgba, alpha);
        e.depth[0] = uint16_t(hi);
        // Depth uses bit 3 here and not bit 2, because write_lfb clears bits 0 to 2 for a masked
        // low half and bits 3 and up for a masked high half.
        e.mask = format == 14 ? 0x0B : 0x09;
        break;
    case 15:
        e.depth[0] = uint16_t(lo);
        e.depth[1] = uint16_t(hi);
        e.mask = 0x44;
        break;
    default:
        // An unlisted format leaves the mask at 0, and write_lfb then queues nothing.
        return e;
    }
    if (lanes == 1 || lanes == 3) {
        e.colour[0] = swap_red_blue(e.colour[0]);
        e.colour[1] = swap_red_blue(e.colour[1]);
    }
    return e;
}

}  // namespace

// Takes a write through swizzling, format expansion and address decoding, then appends the pixels
// to one of two queues. A queue holds pixels of a single state, and flush_lfb sends it as one run.
void VoodooState::write_lfb(uint32_t address, uint32_t data, uint32_t mask) {
    if (backend_ == nullptr) return;
    const uint32_t lfb_mode = fbi_regs_[vreg::lfbMode];
    // The mask goes through the same swaps as the data, so each mask half still describes the data
    // half it came with.
    if (lfb_mode & (1u << 12)) {
        data = __builtin_bswap32(data);
        mask = __builtin_bswap32(mask);
    }
    if (lfb_mode & (1u << 11)) {
        data = (data >> 16) | (data << 16);
        mask = (mask >> 16) | (mask << 16);
    }
    const Expanded e = expand_lfb(lfb_mode, data, fbi_regs_[vreg::zaColor]);
    const uint32_t target = (lfb_mode >> 4) & 3;
    if (target >= 2) return;
    const uint32_t buffer = target == 0 ? front_buffer_ : back_buffer_;
    uint32_t present = e.mask;
    // This is read before the mask trims present, because the address scale depends on the format
    // and not on which halves are enabled.
    const bool two_pixels = present >= 16;
    // With format 12 and mask 0x0000FFFF, present goes from 0x09 to 0x01: the colour is written
    // and the depth is not.
    if ((mask & 0xFFFF) == 0) present &= ~7u;
    if ((mask >> 16) == 0) present &= 7u;
    if (present == 0) return;
    uint32_t offset = address / 4;
    // A 32-bit word holds two pixels in these formats. With a stride of 10, address 0x804 is word
    // 513 and pixel 1026, which is x = 2, y = 1.
    if (two_pixels) offset *= 2;
    const uint32_t x = offset & ((1u << lfb_stride_) - 1);
    const uint32_t y = (offset >> lfb_stride_) & 0x3FF;
    const uint32_t fbz_mode = fbi_regs_[vreg::fbzMode];
    for (unsigned i = 0; i < 2; ++i) {
        const uint32_t nibble = (present >> (4 * i)) & 0xF;
        if (nibble == 0) continue;
        LfbPixel px;
        px.x = x + i;
        px.colour = e.colour[i];
        px.depth = e.depth[i];
        px.has_rgb = nibble & 1;
        px.has_alpha = (nibble >> 1) & 1;
        px.has_depth = (nibble & 0xC) ? 1 : 0;
        // Bit 8 of lfbMode chooses between the raw path and the pixel pipeline.
        if ((lfb_mode & (1u << 8)) == 0) {
            // Bit 13 counts rows from the Y origin: with an origin of 479, y = 10 lands on row
            // 469. The signed type lets rows beyond the origin show up as negative and be skipped.
            const int64_t row = (lfb_mode & (1u << 13)) ? int64_t(y_origin_) - int64_t(y) : int64_t(y);
            if (row < 0) continue;
            px.y = uint32_t(row);
            // The run ends when the target buffer or fbzMode changes. Pixels waiting in the other
            // queue are sent first too, so writes reach the back end in the order they came.
            if (!raw_queue_.empty() && (raw_buffer_ != buffer || raw_fbz_mode_ != fbz_mode)) flush_lfb();
            if (!pipeline_queue_.empty()) flush_lfb();
            raw_buffer_ = buffer;
            raw_fbz_mode_ = fbz_mode;
            raw_queue_.push_back(px);
        } else {
            // The row is not turned round on this path; the back end receives lfbMode along with
            // the run.
            px.y = y;
            DrawState ds{};
            if (!fill_draw_state(ds)) continue;
            // The target comes from lfbMode, so it replaces the buffer that fbzMode chose for
            // triangles. Clearing tmu_mask makes the pixels untextured.
            ds.draw_buffer = buffer;
            ds.tmu_mask = 0;
            if (!raw_queue_.empty()) flush_lfb();
            if (!pipeline_queue_.empty() && (!ds.same_registers(pipeline_state_) || lfb_mode != pipeline_lfb_mode_))
                flush_lfb();
            pipeline_state_ = ds;
            pipeline_lfb_mode_ = lfb_mode;
            pipeline_queue_.push_back(px);
        }
    }
}

// write_lfb empties one queue before it fills the other, so their order here does not matter.
// Without a back end the pixels are dropped.
void VoodooState::flush_lfb() {
    if (!raw_queue_.empty()) {
        if (backend_ != nullptr) backend_->lfb_raw(raw_buffer_, raw_fbz_mode_, raw_queue_.data(), raw_queue_.size());
        raw_queue_.clear();
    }
    if (!pipeline_queue_.empty()) {
        if (backend_ != nullptr) {
            // The fog table must be with the back end before a run that may use it.
            send_fog_if_needed();
            backend_->lfb_pipeline(pipeline_state_, pipeline_lfb_mode_, pipeline_queue_.data(), pipeline_queue_.size());
        }
        pipeline_queue_.clear();
    }
}

// The record has no field markers: the sequence of reads below is its format, so a read that is
// moved or resized shifts everything after it.
void VoodooState::restore_checkpoint(const uint32_t* words, uint64_t count) {
    if (count * 4 > StateArchive::kLimit) throw std::runtime_error("checkpoint exceeds limit");
    std::vector<uint8_t> bytes(count * 4);
    if (count != 0) std::memcpy(bytes.data(), words, bytes.size());
    StateArchive ar = StateArchive::loading(bytes);
    // Read into copies first, so that a truncated checkpoint leaves the state as it was.
    std::array<uint32_t, 256> fbi{};
    int64_t fbi_iter[9] = {};
    std::array<uint32_t, 256> tregs[2]{};
    int64_t titer[2][9] = {};
    ar.bytes(fbi.data(), 1024);
    ar.bytes(fbi_iter, sizeof fbi_iter);
    for (int i = 0; i < 2; ++i) {
        ar.bytes(tregs[i].data(), 1024);
        ar.bytes(titer[i], sizeof titer[i]);
    }
    std::array<uint32_t, 256> pal[2]{}, pal_argb[2]{};
    for (int i = 0; i < 2; ++i) {
        ar.bytes(pal[i].data(), 1024);
        ar.bytes(pal_argb[i].data(), 1024);
    }
    uint32_t row_pixels = 0, y_origin = 0;
    ar.bytes(&row_pixels, 4);
    ar.bytes(&y_origin, 4);
    uint8_t blend[64], delta[64];
    ar.bytes(blend, 64);
    ar.bytes(delta, 64);
    std::array<SetupVertex, 3> vertices{};
    for (SetupVertex& v : vertices) ar.bytes(v.data(), sizeof(float) * 14);
    uint32_t setup_count = 0;
    ar.bytes(&setup_count, 4);
    std::vector<uint8_t> memory[2];
    for (auto& m : memory) {
        m.resize(4u << 20);
        ar.bytes(m.data(), m.size());
    }
    std::vector<uint8_t> fb(2u << 20);
    ar.bytes(fb.data(), fb.size());
    uint32_t offsets[4];
    ar.bytes(offsets, sizeof offsets);

    // From here on members are overwritten. The reads that can fail must stay above this point.
    fbi_regs_ = fbi;
    // The nine iterators are stored as s, t, w for the start, then for the x step, then for the y
    // step. The FBI has w alone, hence 2, 5 and 8.
    fbi_startw_ = fbi_iter[2];
    fbi_dwdx_ = fbi_iter[5];
    fbi_dwdy_ = fbi_iter[8];
    for (int i = 0; i < 2; ++i) {
        Tmu& t = tmus_[size_t(i)];
        t.regs = tregs[i];
        int64_t* const iter[9] = {&t.starts, &t.startt, &t.startw, &t.dsdx, &t.dtdx, &t.dwdx, &t.dsdy, &t.dtdy, &t.dwdy};
        for (int k = 0; k < 9; ++k) *iter[k] = titer[i][k];
        t.palette = pal[i];
        t.palette_argb = pal_argb[i];
        t.memory = std::move(memory[i]);
        // Counters rise past their old values, and every page gets the new stamp, so texture
        // memory counts as freshly written.
        ++t.write_counter;
        ++t.table_generation;
        std::fill(t.page_stamps.begin(), t.page_stamps.end(), t.write_counter);
        // Texture layout and decoded NCC tables are not in the record, so they are derived again
        // at the next use.
        t.regs_dirty = 1;
        t.ncc_dirty[0] = t.ncc_dirty[1] = 1;
        t.cache.clear();
    }
    row_pixels_ = row_pixels;
    y_origin_ = y_origin;
    std::memcpy(fog_blend_, blend, 64);
    std::memcpy(fog_delta_, delta, 64);
    setup_vertices_ = vertices;
    setup_count_ = setup_count;
    fog_sent_ = false;
    ++fog_generation_;
    // Pixels still queued belong to the image that the checkpoint replaces, so they are discarded
    // instead of sent.
    raw_queue_.clear();
    pipeline_queue_.clear();
    checkpoint_fb_ = std::move(fb);
    // The first three offsets are the colour buffers and the fourth is the depth area, each in
    // bytes from the start of the image.
    checkpoint_color_ = {offsets[0], offsets[1], offsets[2]};
    checkpoint_aux_ = offsets[3];
    // This comes last because it reads the row width and Y origin set above. Without a back end
    // the image waits for set_backend.
    flush_checkpoint_fb();
}

void VoodooState::flush_checkpoint_fb() {
    if (backend_ == nullptr || checkpoint_fb_.empty()) return;
    // With a row width or Y origin outside these limits the image cannot be laid out, so it is
    // discarded.
    if (row_pixels_ == 0 || row_pixels_ > 4096 || y_origin_ >= 4096) {
        checkpoint_fb_.clear();
        return;
    }
    const uint64_t size = checkpoint_fb_.size();
    // The rows up to the Y origin, and at least the frame's rows: a layout
    // whose Y origin is 0 would otherwise bring back its top row alone.
    const uint64_t rows = std::max<uint64_t>(uint64_t(y_origin_) + 1, backend_->target_height());
    std::vector<LfbPixel> pixels;
    pixels.reserve(row_pixels_);
    for (uint32_t b = 0; b < 3; ++b) {
        const uint32_t base = checkpoint_color_[b];
        // An offset of 0xFFFFFFFF stands for a buffer that does not exist.
        if (base == 0xFFFFFFFFu) continue;
        for (uint64_t j = 0; j < rows; ++j) {
            pixels.clear();
            for (uint32_t x = 0; x < row_pixels_; ++x) {
                // Pixels are 2 bytes each and rows follow one another without gaps: with 640
                // pixels per row, x = 5 in row 2 is pixel 1285 at base + 2570. The 64-bit sums
                // cannot wrap, and the first pixel past the end finishes the row.
                const uint64_t e = j * row_pixels_ + x;
                const uint64_t at = uint64_t(base) + 2 * e;
                if (at + 1 >= size) break;
                const uint32_t v = uint32_t(checkpoint_fb_[at]) | (uint32_t(checkpoint_fb_[at + 1]) << 8);
                LfbPixel px;
                px.x = x;
                px.y = uint32_t(j);
                // This scales by division and rounds down, so a 5-bit 16 becomes 131 here, against
                // 132 from widen5.
                px.colour = 0xFF000000u | (((v >> 11) * 255 / 31) << 16) | ((((v >> 5) & 0x3F) * 255 / 63) << 8) |
                            ((v & 0x1F) * 255 / 31);
                px.has_rgb = 1;
                const uint64_t aux = uint64_t(checkpoint_aux_) + 2 * e;
                // Where the depth area runs past the image, the pixel still goes out with its
                // colour alone.
                if (aux + 1 < size) {
                    px.depth = uint16_t(checkpoint_fb_[aux] | (checkpoint_fb_[aux + 1] << 8));
                    px.has_depth = 1;
                }
                pixels.push_back(px);
            }
            // A fixed mode word is passed in place of the restored fbzMode, so the checkpoint's
            // own register does not govern this redraw.
            if (!pixels.empty()) backend_->lfb_raw(b, 0x600, pixels.data(), pixels.size());
        }
    }
    // Emptying the image marks it as drawn, so a later change of back end does not draw it over
    // newer output.
    checkpoint_fb_.clear();
}

}  // namespace qel::gpu
