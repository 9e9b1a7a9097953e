// Voodoo2 raster service: the drawing half of the Voodoo2 model. It owns the
// FBI and TMU register sets, the frame-buffer and texture memories, the buffer
// layout and the software renderer, and applies register writes, frame-buffer
// and texture accesses, swaps and decoded command packets to them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qel {
struct StateArchive;
}
namespace qel::glide {
struct Packet;
}

namespace qel::graphics {

class VoodooRaster {
public:
    // The frame-buffer layout as the device sees it.
    struct DeviceLayout {
        uint32_t row_pixels = 0;                 // pixels per frame-buffer row
        uint32_t color_offsets[3] = {};          // byte offsets; 0xFFFFFFFF = absent
        uint32_t aux_offset = 0;                 // depth/alpha buffer; 0xFFFFFFFF = absent
        uint8_t front_buffer = 0;                // displayed colour buffer
        uint8_t back_buffer = 0;                 // drawing colour buffer
        uint32_t lfb_stride_shift = 0;           // log2 of pixels per LFB row
        uint32_t y_origin = 0;                   // row flip origin
    };

    // How much of each setup triangle the software renderer draws. Triangle
    // commands and fast fills are always drawn in full.
    enum class PixelMode : uint32_t { full = 0, tests_only = 1, count_only = 2 };

    struct Impl;

    VoodooRaster();
    ~VoodooRaster();
    VoodooRaster(const VoodooRaster&) = delete;
    VoodooRaster& operator=(const VoodooRaster&) = delete;

    // Register encoding: index in bits 7-0, chip field in bits 11-8 (bit 8 FBI,
    // 9 TMU0, 10 TMU1; 0 = all chips). Returns the chip cycles the write takes.
    uint32_t write_register(uint16_t encoding, uint32_t value);
    // A register that only stores its value, stored at once when no drawing
    // waits for it (it then takes no chip cycles); false leaves it to
    // write_register.
    bool store_passive(uint16_t encoding, uint32_t value);
    // Byte offset below 0x400; only the registers the drawing engine answers.
    uint32_t read_register(uint16_t offset);
    // Stored register of bank 0 FBI, 1 TMU0, 2 TMU1.
    uint32_t register_value(uint32_t bank, uint8_t index) const;
    // The 256 stored FBI registers (register_value of bank 0), where they
    // stay for the service's life: for readers that cannot afford a call.
    const uint32_t* fbi_registers() const;
    // Stores an FBI register unmasked; with recompute applies the init-register
    // effects of fbiInit1/2/3/5/6.
    void set_device_register(uint8_t index, uint32_t value, bool recompute);

    void set_device_layout(const DeviceLayout& layout);
    DeviceLayout device_layout() const;
    std::span<uint8_t> framebuffer_storage();

    // Worker count 0..8 (0 = automatic) and texture filter level.
    void set_render_options(uint32_t workers, uint32_t filter);
    void set_pixel_mode(PixelMode mode);
    PixelMode pixel_mode() const;
    // Waits for all queued drawing.
    void flush();

    uint8_t displayed_buffer() const;
    uint64_t skipped_triangles() const;
    uint64_t draws() const;
    uint64_t swaps() const;

    // Linear frame buffer: byte offset within the 4 MiB window.
    void write_lfb(uint32_t offset, uint32_t data, uint32_t lanes);
    uint32_t read_lfb(uint32_t offset);
    // Texture window: byte offset within the 8 MiB window.
    void write_texture(uint32_t offset, uint32_t data);
    // A swap that waited for vertical blank completes.
    void complete_swap(uint32_t value, uint32_t vblanks);

    // Saves or loads (by the archive's direction) the whole raster state.
    void state(qel::StateArchive& archive);
    // The drawing state as 32-bit words for the GPU renderer.
    std::vector<uint32_t> gpu_checkpoint();

    // Applies a decoded command packet; returns the busy cycles.
    int64_t replay(const qel::glide::Packet& packet);

    // The internals, for the setup code and white-box tests.
    Impl& impl() noexcept { return *impl_; }
    const Impl& impl() const noexcept { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel::graphics
