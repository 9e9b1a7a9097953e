// Voodoo2 graphics device: the chip as the guest sees it on PCI (register
// window, FIFOs, command packets, video timing, swaps and scan-out into 32-bit
// frames, checkpoint). It talks to the board only through its callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/graphics/raster/work/raster_work.h"

namespace qel {
struct StateArchive;
}

namespace qel::graphics {

class VoodooRaster;

class VoodooDevice {
public:
    // One scanned-out picture. Pixels are 0xAABBGGRR words, row by row from the
    // top; a receiver of a Frame& may swap the pixel vector out.
    struct Frame {
        uint32_t width = 0;
        uint32_t height = 0;
        uint64_t sequence = 0;  // frame counter value, from 0
        uint64_t time = 0;      // device time of the frame end, bus ticks of 10 ns
        uint64_t period = 0;    // frame period in attoseconds
        std::vector<uint32_t> pixels;
    };

    // The device's links to the board; an empty function is not connected.
    struct Callbacks {
        std::function<void(unsigned cycles)> cpu_wait;  // a read makes the guest CPU wait
        std::function<void(bool level)> vblank;         // vertical blank starts / ends
        std::function<void(bool level)> irq;            // interrupt output
        std::function<void(const Frame&)> frame;        // a CPU frame is finished
        std::function<void(Frame&)> gpu_frame;          // a GPU frame is taken
    };

    // Counters and flags for the host's diagnostics.
    struct DiagnosticState {
        uint64_t time = 0;  // bus ticks
        uint64_t frames = 0;
        uint64_t draws = 0;
        uint64_t swaps = 0;
        uint64_t packets = 0;
        uint64_t invalid_reads = 0;
        uint64_t invalid_writes = 0;
        uint64_t dropped_writes = 0;
        uint64_t tolerated_writes = 0;
        uint64_t frame_period = 0;  // attoseconds
        uint32_t status = 0;
        uint32_t init_enable = 0;
        uint32_t visible_width = 0;
        uint32_t visible_height = 0;
        uint32_t cmdfifo_read_pointer = 0;  // bytes
        uint32_t cmdfifo_depth = 0;
        uint32_t cmdfifo_holes = 0;
        uint32_t pci_fifo_used = 0;
        uint32_t memory_fifo_used = 0;
        uint32_t pending_swaps = 0;
        bool stall_pending = false;
        bool in_vblank = false;
        bool interrupt_raised = false;
        bool stalled = false;
        bool timing_valid = false;
    };

    struct Impl;

    // The renderer configuration is the one its owner read from the run's
    // renderer record (the default: the software rasterizer alone at 1x).
    explicit VoodooDevice(Callbacks callbacks, const raster_work::RenderConfig& config = {});
    ~VoodooDevice();
    VoodooDevice(const VoodooDevice&) = delete;
    VoodooDevice& operator=(const VoodooDevice&) = delete;

    // Board reset: a new state with the same callbacks and the configuration
    // in force (or `config`); a failure keeps the old one.
    void reset();
    void reset(const raster_work::RenderConfig& config);
    // The configuration in force: the one the state was made with, its scale
    // the last one followed.
    const raster_work::RenderConfig& render_config() const;
    // A renderer record handed over while the device runs (the menu's
    // Apply): the GPU renderer draws at its scale from the next frame end
    // on. The rest stays as the state was made: the statistics mode and
    // the diagnostic switches are taken anew at the next reset, while
    // whether a GPU renderer draws, its exactness and its depth are fixed
    // when the process's first state makes its recorder (the next start).
    void follow_render_config(const raster_work::RenderConfig& config);
    VoodooRaster& raster();

    // One store into the 16 MiB window (offset multiple of 4, byte lanes).
    void write(uint32_t offset, uint32_t data, uint32_t lanes);
    // PCI configuration register 0x40.
    void set_init_enable(uint32_t value, uint32_t mask);
    // The whole word at a window offset; the lanes are ignored.
    uint32_t read(uint32_t offset, uint32_t lanes);

    // Device clock, driven in bus ticks of 10 ns.
    void advance(uint64_t bus_ticks);
    uint64_t quiet_bus_ticks() const;
    bool stalled() const;
    uint32_t cpu_cycles_until_progress() const;
    uint32_t event_generation() const;
    // Where stalled() and event_generation() are kept, until the next reset.
    const bool* stall_flag() const;
    const uint32_t* generation_word() const;
    // write() as a plain function of write_state() (valid until the next
    // reset), for a bus that calls the store with no call between.
    static void write_entry(void* state, uint32_t offset, uint32_t data, uint32_t lanes);
    void* write_state() const;

    // Saves or loads the whole device through the archive's direction.
    void state(qel::StateArchive& archive);
    DiagnosticState diagnostic_state() const;

    // Ends the GPU renderer feed at shutdown.
    static void stop_live_renderer();

    // The internals, for the device's own files and white-box tests.
    Impl& impl() noexcept { return *impl_; }
    const Impl& impl() const noexcept { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel::graphics
