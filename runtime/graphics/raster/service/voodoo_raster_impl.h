// Internals of the Voodoo2 raster service: the register sets, memories,
// layout, setup unit and renderer it owns, and the handlers its operations
// share across its source files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/graphics/raster/poly_data.h"
#include "runtime/graphics/raster/service/raster_renderer.h"
#include "runtime/graphics/raster/service/raster_state.h"
#include "runtime/graphics/raster/service/triangle_setup.h"
#include "runtime/graphics/raster/service/voodoo_raster.h"
#include "runtime/graphics/raster/shared_tables.h"
#include "runtime/graphics/raster/voodoo_regs.h"
#include "runtime/graphics/raster/work/poly_manager.h"
#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/platform/memory/guest_ram.h"

namespace qel::graphics {

// Throws the service's refusal: "Voodoo raster service: " + message.
[[noreturn]] void raster_refusal(const std::string& message);

struct VoodooRaster::Impl {
    Impl();
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Members in this order: the renderer refers to the register sets, tables
    // and memories, so it is built after them and destroyed first.
    running_machine machine;  // holds the pre-save callbacks the renderer registers
    std::unique_ptr<voodoo::shared_tables> tables;
    voodoo::voodoo_regs fbi;
    TextureUnitState tmu[2];
    // All zero at start, without touching a page a run never uses; their
    // writes are watched like guest RAM's, so that a checkpoint kept from
    // save to save copies only the pages drawn or loaded since.
    std::vector<uint8_t, GuestRamAllocator<uint8_t>> fb_memory;
    std::vector<uint8_t, GuestRamAllocator<uint8_t>> tmu_memory[2];
    FrameBufferState fb;
    TriangleSetup setup;
    voodoo::thread_stats_block lfb_stats;
    std::unique_ptr<RasterRenderer> renderer;
    raster_work::Queue* queue = nullptr;
    uint64_t draw_count = 0;
    uint64_t swap_count = 0;
    ForcedClipSave forced_clip;

    // What setup reads and writes, over the members above.
    SetupTarget target();

    // Waits for all queued drawing, then runs the renderer's flush callback
    // when it had work pending.
    // Runs the queued drawing and reports pending work to the flush
    // callback; with nothing queued or pending (the common case of a register
    // write) it costs two tests.
    void drain(const char* label = nullptr) {
        (void)label;
        if (renderer->units().count() != 0 || renderer->work_pending) renderer->drain();
    }

    // Reads, the device's direct register access and the layout.
    uint32_t read_register(uint16_t offset);
    uint32_t register_value(uint32_t bank, uint8_t index) const;
    void set_device_register(uint8_t index, uint32_t value, bool recompute);
    void set_device_layout(const DeviceLayout& layout);
    DeviceLayout device_layout() const;
    void set_render_options(uint32_t workers, uint32_t filter);
    void set_pixel_mode(PixelMode mode);
    // Marks both texture units' derived state stale (after a load, or by the
    // renderer's flush callback).
    void mark_tables_changed();

    // Register writes (the handler kinds of the register table). A write
    // waits for the queued drawing only when that drawing reads what the
    // write changes (write_waits_for_drawing); other writes leave the batch
    // growing, so that the pool gets many triangles at once.
    uint32_t write_register(uint16_t encoding, uint32_t value);
    // Whether queued drawing reads what a write of register `index` changes.
    bool write_waits_for_drawing(uint32_t index) const;
    // Whether a write of `encoding` is a plain store (integer stores and the
    // float forms converted by integer arithmetic) that runs no queued
    // drawing, so that nothing it does depends on the host floating-point
    // environment.
    bool store_only(uint16_t encoding) const;
    // A write to a plain stored register that runs no queued drawing: stores
    // it (as write_register would) and returns true; anything else returns
    // false having done nothing.
    bool store_passive(uint16_t encoding, uint32_t value);
    void reg_fpassive_4_w(uint32_t chips, uint32_t index, uint32_t value);
    void reg_fpassive_12_w(uint32_t chips, uint32_t index, uint32_t value);
    void reg_fstarts_w(uint32_t chips, uint32_t value);
    void reg_fstartt_w(uint32_t chips, uint32_t value);
    void reg_fdsdx_w(uint32_t chips, uint32_t value);
    void reg_fdtdx_w(uint32_t chips, uint32_t value);
    void reg_fdsdy_w(uint32_t chips, uint32_t value);
    void reg_fdtdy_w(uint32_t chips, uint32_t value);
    void reg_fstartw_w(uint32_t chips, uint32_t value);
    void reg_fdwdx_w(uint32_t chips, uint32_t value);
    void reg_fdwdy_w(uint32_t chips, uint32_t value);
    uint32_t triangle_command();
    uint32_t fastfill_command();
    uint32_t draw_tri_command();
    void palette_write(uint32_t chips, uint32_t index, uint32_t value);
    void fogtable_write(uint32_t index, uint32_t value);
    void sargb_write(uint32_t value);
    void nop_command(uint32_t value);
    void swapbuffer_command(uint32_t value);
    // fbiInit0-4 and, from set_device_register, fbiInit5/6.
    void init_register_effects(uint32_t index);
    void end_forced_clip();

    // Linear frame buffer (word index = offset / 4).
    void write_lfb(uint32_t offset, uint32_t data, uint32_t lanes);
    void write_lfb_bounded(uint32_t word_index, uint32_t data, uint32_t lanes);
    uint32_t read_lfb(uint32_t offset);
    void write_texture(uint32_t offset, uint32_t data);

    // Buffer rotation and the layout placed by the init registers.
    void swap_pixels(uint32_t value, uint32_t vblanks);
    void recompute_video_memory_common(uint32_t mode, uint32_t row_pixels);
    void recompute_video_memory();

    // Statistics: the renderer's blocks and the LFB block folded into the
    // FBI's statistics registers.
    void fold_statistics();

    // Drawing entry points of the setup unit.
    uint32_t draw_triangle() {
        SetupTarget t = target();
        return setup.draw_triangle(t);
    }
    int64_t append_batch(const qel::glide::VertexBatch& batch) {
        SetupTarget t = target();
        return setup.append_batch(t, batch);
    }
    uint32_t setup_and_draw_triangle() {
        SetupTarget t = target();
        return setup.setup_and_draw_triangle(t);
    }

    int64_t replay(const qel::glide::Packet& packet);
    void state(qel::StateArchive& archive);
    std::vector<uint32_t> gpu_checkpoint();
};

}  // namespace qel::graphics
