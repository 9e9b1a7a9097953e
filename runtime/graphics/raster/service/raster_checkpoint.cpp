// Voodoo2 raster service: the checkpoint section (one description for saving
// and loading) and the word image of the drawing state for the GPU renderer.
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "runtime/state/state_archive.h"
#include "runtime/graphics/raster/service/voodoo_raster_impl.h"

namespace qel::graphics {
namespace {

// The checkpointed values, by pointer: over the live service when saving,
// over a staging copy when loading, so that a refused load changes nothing.
struct StateFields {
    voodoo::voodoo_regs* regs[3];  // FBI, TMU0, TMU1
    uint32_t* palettes[2][2];      // per unit: palette, palette with alpha (256 words each)
    int32_t* rowpixels;
    int32_t* yorigin;
    uint8_t* fogblend;
    uint8_t* fogdelta;
    uint8_t* fb_memory;
    uint8_t* tmu_memory[2];
    FrameBufferState* fb;
    voodoo::setup_vertex* window;
    uint32_t* vertex_count;
    voodoo::thread_stats_block* lfb_stats;
    uint64_t* draws;
    uint64_t* swaps;
};

// Everything a load reads, held until it has been checked.
struct StagedState {
    voodoo::voodoo_regs regs[3];
    uint32_t palettes[2][512] = {};
    int32_t rowpixels = 0;
    int32_t yorigin = 0;
    uint8_t fogblend[64] = {};
    uint8_t fogdelta[64] = {};
    // Empty while the archive defers the memories (they then go straight to
    // the live ones once the whole checkpoint is accepted).
    std::vector<uint8_t> fb_memory;
    std::vector<uint8_t> tmu_memory[2];
    FrameBufferState fb;
    std::array<voodoo::setup_vertex, 3> window{};
    uint32_t vertex_count = 0;
    voodoo::thread_stats_block lfb_stats;
    uint64_t draws = 0;
    uint64_t swaps = 0;

    StateFields fields() {
        return {{&regs[0], &regs[1], &regs[2]},
                {{palettes[0], palettes[0] + 256}, {palettes[1], palettes[1] + 256}},
                &rowpixels,
                &yorigin,
                fogblend,
                fogdelta,
                fb_memory.data(),
                {tmu_memory[0].data(), tmu_memory[1].data()},
                &fb,
                window.data(),
                &vertex_count,
                &lfb_stats,
                &draws,
                &swaps};
    }
};

// One register set: the 256 registers, then the nine 64-bit S, T, W values.
void register_set(StateArchive& ar, voodoo::voodoo_regs& regs) {
    ar.bytes(regs.reg, sizeof regs.reg);
    int64_t* const values[9] = {&regs.starts, &regs.startt, &regs.startw, &regs.dsdx, &regs.dtdx,
                                &regs.dwdx,   &regs.dsdy,   &regs.dtdy,   &regs.dwdy};
    for (int64_t* v : values) ar.bytes(v, sizeof *v);
}

void setup_window(StateArchive& ar, voodoo::setup_vertex* window) {
    for (int i = 0; i < 3; ++i) {
        voodoo::setup_vertex& v = window[i];
        float* const fields[14] = {&v.x, &v.y, &v.z, &v.wb, &v.r, &v.g, &v.b,
                                   &v.a, &v.s0, &v.t0, &v.w0, &v.s1, &v.t1, &v.w1};
        for (float* f : fields) ar.bytes(f, sizeof *f);
    }
}

// The 64-byte statistics block: the seven counters, then zero padding (so
// that equal states give equal bytes).
void lfb_statistics(StateArchive& ar, voodoo::thread_stats_block& stats) {
    uint8_t block[64] = {};
    int32_t* const counters[7] = {&stats.pixels_in,  &stats.pixels_out, &stats.chroma_fail, &stats.zfunc_fail,
                                  &stats.afunc_fail, &stats.clip_fail,  &stats.stipple_count};
    for (int i = 0; i < 7; ++i) std::memcpy(block + 4 * i, counters[i], 4);
    ar.bytes(block, sizeof block);
    if (ar.is_loading())
        for (int i = 0; i < 7; ++i) std::memcpy(counters[i], block + 4 * i, 4);
}

void describe(StateArchive& ar, const StateFields& s) {
    for (int chip = 0; chip < 3; ++chip) {
        register_set(ar, *s.regs[chip]);
        if (chip > 0) {
            ar.bytes(s.palettes[chip - 1][0], 1024);
            ar.bytes(s.palettes[chip - 1][1], 1024);
        }
    }
    ar.bytes(s.rowpixels, 4);
    ar.bytes(s.yorigin, 4);
    ar.bytes(s.fogblend, 64);
    ar.bytes(s.fogdelta, 64);
    ar.memory(s.fb_memory, kFrameBufferBytes);
    ar.memory(s.tmu_memory[0], kTextureMemoryBytes);
    ar.memory(s.tmu_memory[1], kTextureMemoryBytes);
    FrameBufferState& fb = *s.fb;
    ar.bytes(&fb.memory_mask, 4);
    ar.bytes(&fb.chip_mask, 4);
    ar.bytes(fb.color_offsets, 12);
    ar.bytes(&fb.aux_offset, 4);
    ar.bytes(&fb.front, 4);
    ar.bytes(&fb.back, 4);
    ar.bytes(&fb.lfb_stride_shift, 4);
    setup_window(ar, s.window);
    ar.bytes(s.vertex_count, 4);
    lfb_statistics(ar, *s.lfb_stats);
    ar.bytes(s.draws, 8);
    ar.bytes(s.swaps, 8);
}

bool offset_ok(uint32_t offset) { return offset < kFrameBufferBytes || offset == kAbsentBuffer; }

// The layout checks of a checkpoint. Row pixels, y origin and the chip mask
// are bounded too: drawing indexes memory by them.
void check_layout(const FrameBufferState& fb, int32_t rowpixels, int32_t yorigin) {
    bool ok = fb.front < 3 && fb.back < 3 && fb.memory_mask == kFrameBufferBytes - 1 && fb.lfb_stride_shift >= 1 &&
              fb.lfb_stride_shift <= 11 && offset_ok(fb.aux_offset);
    for (uint32_t offset : fb.color_offsets) ok = ok && offset_ok(offset);
    ok = ok && rowpixels >= 0 && rowpixels <= 2048 && yorigin >= 0 && yorigin < 2048 && fb.chip_mask <= 7;
    if (!ok) throw std::runtime_error("invalid framebuffer checkpoint");
}

}  // namespace

void VoodooRaster::Impl::state(StateArchive& archive) {
    drain();
    if (!archive.is_loading()) {
        check_layout(fb, renderer->rowpixels, renderer->yorigin);
        const StateFields live{{&fbi, &tmu[0].regs, &tmu[1].regs},
                               {{tmu[0].palette, tmu[0].palette_alpha}, {tmu[1].palette, tmu[1].palette_alpha}},
                               &renderer->rowpixels,
                               &renderer->yorigin,
                               renderer->fogblend,
                               renderer->fogdelta,
                               fb_memory.data(),
                               {tmu_memory[0].data(), tmu_memory[1].data()},
                               &fb,
                               setup.window.data(),
                               &setup.vertex_count,
                               &lfb_stats,
                               &draw_count,
                               &swap_count};
        describe(archive, live);
        return;
    }

    // Everything is read into a staged copy and checked before any of it is
    // applied; memories that the archive defers or skips are not staged.
    auto staged = std::make_unique<StagedState>();
    const bool stage_memories = !archive.defers_memories() && !archive.skip_memories;
    StateFields fields = staged->fields();
    if (stage_memories) {
        staged->fb_memory.resize(kFrameBufferBytes);
        for (auto& m : staged->tmu_memory) m.resize(kTextureMemoryBytes);
        fields = staged->fields();
    } else {
        fields.fb_memory = fb_memory.data();
        for (int u = 0; u < 2; ++u) fields.tmu_memory[u] = tmu_memory[u].data();
    }
    describe(archive, fields);
    check_layout(staged->fb, staged->rowpixels, staged->yorigin);

    fbi = staged->regs[0];
    for (int u = 0; u < 2; ++u) {
        tmu[u].regs = staged->regs[u + 1];
        std::memcpy(tmu[u].palette, staged->palettes[u], 1024);
        std::memcpy(tmu[u].palette_alpha, staged->palettes[u] + 256, 1024);
        if (stage_memories) std::memcpy(tmu_memory[u].data(), staged->tmu_memory[u].data(), kTextureMemoryBytes);
    }
    renderer->rowpixels = staged->rowpixels;
    renderer->yorigin = staged->yorigin;
    std::memcpy(renderer->fogblend, staged->fogblend, 64);
    std::memcpy(renderer->fogdelta, staged->fogdelta, 64);
    if (stage_memories) std::memcpy(fb_memory.data(), staged->fb_memory.data(), kFrameBufferBytes);
    fb.memory_mask = staged->fb.memory_mask;
    fb.chip_mask = staged->fb.chip_mask;
    for (int i = 0; i < 3; ++i) fb.color_offsets[i] = staged->fb.color_offsets[i];
    fb.aux_offset = staged->fb.aux_offset;
    fb.front = staged->fb.front;
    fb.back = staged->fb.back;
    fb.lfb_stride_shift = staged->fb.lfb_stride_shift;
    setup.window = staged->window;
    setup.vertex_count = staged->vertex_count;
    lfb_stats = staged->lfb_stats;
    draw_count = staged->draws;
    swap_count = staged->swaps;
    mark_tables_changed();
}

std::vector<uint32_t> VoodooRaster::Impl::gpu_checkpoint() {
    drain();
    // The registers and tables before the memories and the buffer offsets
    // after them go through archives; the memories are copied once, straight
    // into the words.
    std::vector<uint8_t> head;
    StateArchive ar = StateArchive::saving(head);
    register_set(ar, fbi);
    register_set(ar, tmu[0].regs);
    register_set(ar, tmu[1].regs);
    for (TextureUnitState& unit : tmu) {
        ar.bytes(unit.palette, 1024);
        ar.bytes(unit.palette_alpha, 1024);
    }
    ar.bytes(&renderer->rowpixels, 4);
    ar.bytes(&renderer->yorigin, 4);
    ar.bytes(renderer->fogblend, 64);
    ar.bytes(renderer->fogdelta, 64);
    setup_window(ar, setup.window.data());
    ar.bytes(&setup.vertex_count, 4);
    std::vector<uint8_t> tail;
    StateArchive tail_ar = StateArchive::saving(tail);
    tail_ar.bytes(fb.color_offsets, 12);
    tail_ar.bytes(&fb.aux_offset, 4);

    const size_t total = head.size() + 2 * size_t(kTextureMemoryBytes) + kFrameBufferBytes + tail.size();
    std::vector<uint32_t> words((total + 3) / 4, 0);
    auto* out = reinterpret_cast<uint8_t*>(words.data());
    auto put = [&out](const void* data, size_t length) {
        std::memcpy(out, data, length);
        out += length;
    };
    put(head.data(), head.size());
    put(tmu_memory[0].data(), kTextureMemoryBytes);
    put(tmu_memory[1].data(), kTextureMemoryBytes);
    put(fb_memory.data(), kFrameBufferBytes);
    put(tail.data(), tail.size());
    return words;
}

}  // namespace qel::graphics
