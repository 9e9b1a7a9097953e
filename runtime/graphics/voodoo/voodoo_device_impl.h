// Voodoo2 graphics device: the private state behind VoodooDevice, shared by
// the device's source files (timing, register execution, scan-out, write
// decode, FIFO draining, reads, checkpoint, diagnostics).
#pragma once

#include "runtime/graphics/glide/packet_decoder.h"
#include "runtime/graphics/glide/register_map.h"
#include "runtime/graphics/raster/service/voodoo_raster.h"
#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/graphics/voodoo/live_renderer.h"
#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/graphics/voodoo/voodoo_dump.h"
#include "runtime/graphics/voodoo/voodoo_fifos.h"

#include <array>
#include <atomic>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::graphics {

// FBI register indices the device itself acts on (byte offset / 4).
namespace voodoo_reg {
inline constexpr uint8_t status = 0x00;
inline constexpr uint8_t intrCtrl = 0x01;
inline constexpr uint8_t nopCMD = 0x48;
inline constexpr uint8_t swapbufferCMD = 0x4A;
inline constexpr uint8_t userIntrCMD = 0x4F;
inline constexpr uint8_t cmdFifoBaseAddr = 0x78;
inline constexpr uint8_t cmdFifoBump = 0x79;
inline constexpr uint8_t cmdFifoRdPtr = 0x7A;
inline constexpr uint8_t cmdFifoAMin = 0x7B;
inline constexpr uint8_t cmdFifoAMax = 0x7C;
inline constexpr uint8_t cmdFifoDepth = 0x7D;
inline constexpr uint8_t cmdFifoHoles = 0x7E;
inline constexpr uint8_t fbiInit4 = 0x80;
inline constexpr uint8_t vRetrace = 0x81;
inline constexpr uint8_t backPorch = 0x82;
inline constexpr uint8_t videoDimensions = 0x83;
inline constexpr uint8_t fbiInit0 = 0x84;
inline constexpr uint8_t fbiInit1 = 0x85;
inline constexpr uint8_t fbiInit2 = 0x86;
inline constexpr uint8_t fbiInit3 = 0x87;
inline constexpr uint8_t hSync = 0x88;
inline constexpr uint8_t vSync = 0x89;
inline constexpr uint8_t clutData = 0x8A;
inline constexpr uint8_t dacData = 0x8B;
inline constexpr uint8_t maxRgbDelta = 0x8C;
inline constexpr uint8_t hBorder = 0x8D;
inline constexpr uint8_t fbiInit5 = 0x91;
inline constexpr uint8_t fbiInit6 = 0x92;
inline constexpr uint8_t fbiInit7 = 0x93;
inline constexpr uint8_t bltCommand = 0xBE;
}  // namespace voodoo_reg

// Throws std::runtime_error "Voodoo2 device: " + text.
[[noreturn]] void voodoo_fail(const std::string& text);

struct VoodooDevice::Impl {
    // The device clock: whole seconds and attoseconds (below 10^18).
    struct Time {
        uint64_t seconds = 0;
        uint64_t attoseconds = 0;

        auto operator<=>(const Time&) const = default;

        // Later by a number of attoseconds; "clock overflow" past 2^64 - 1 seconds.
        Time plus(uint64_t attoseconds) const;
        // Later by r cycles of the 90 MHz core clock.
        Time plus_core_cycles(uint64_t cycles) const;
        // Later by a number of 10-ns bus ticks.
        Time plus_bus_ticks(uint64_t ticks) const;
        // Seconds x 100,000,000 + attoseconds / 10^10.
        uint64_t bus_ticks() const;
        // later - earlier in attoseconds: 0 when later is earlier, 2^64 - 1 when
        // more than 17 whole seconds ahead.
        static uint64_t distance(const Time& earlier, const Time& later);
    };

    // Reusable buffers of a decoded command packet.
    struct CommandDecodeScratch {
        std::vector<uint32_t> words;
        glide::Packet packet;
    };

    // The length of the packet whose header was last found incomplete.
    struct LengthMemo {
        bool valid = false;
        uint32_t header = 0;
        uint32_t address = 0;
        uint64_t length = 0;
    };

    static constexpr uint64_t kAttoPerSecond = 1'000'000'000'000'000'000ull;
    static constexpr uint64_t kAttoPerBusTick = 10'000'000'000ull;
    static constexpr uint64_t kAttoPerCpuCycle = 4'000'000'000ull;
    static constexpr uint64_t kAttoPerCoreCycle = 11'111'111'111ull;
    static constexpr uint64_t kCoreClock = 90'000'000ull;
    static constexpr uint64_t kDefaultFramePeriod = kAttoPerSecond / 57;
    static constexpr uint32_t kVblankCountLimit = 250;

    Impl(Callbacks callbacks, const raster_work::RenderConfig& config);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Callbacks callbacks;
    // The renderer configuration the state was made with (its scale follows
    // the records handed over while it runs).
    raster_work::RenderConfig config;
    VoodooRaster raster;
    // The raster service's FBI registers, which the write decode reads on
    // every store (the init registers' byte-swap, alias and FIFO bits).
    const uint32_t* const fbi_regs = raster.fbi_registers();
    CommandFifo command_fifo;
    WordFifo pci_fifo;
    WordFifo memory_fifo;
    glide::Decoder decoder;
    std::optional<CommandDecodeScratch> decode_scratch;
    LengthMemo length_memo;

    // Video timing and device clock.
    Time device_time;
    bool quiet_valid = false;
    uint64_t quiet_distance = 0;  // attoseconds to the earliest armed event
    uint32_t event_generation = 0;
    std::optional<Time> stall_deadline;
    std::optional<Time> vblank_start_event;
    std::optional<Time> vblank_end_event;
    Time frame_end_event;
    Time top_of_frame_event;
    uint64_t frame_period = kDefaultFramePeriod;
    uint64_t frame_position = 0;  // attoseconds since the last frame end
    uint32_t htotal = 512;
    uint32_t vtotal = 384;
    uint32_t visible_width = 512;
    uint32_t visible_height = 384;
    uint32_t x_start = 0;
    uint32_t y_start = 0;
    uint32_t y_end = 383;
    uint32_t x_end = 511;
    uint32_t vsync_off = 0;
    uint64_t line_period = kDefaultFramePeriod / 384;
    uint64_t pixel_period = kDefaultFramePeriod / (512 * 384);

    uint32_t init_enable = 0;  // PCI configuration register 0x40
    uint32_t pending_swaps = 0;
    uint32_t vblank_count = 0;  // held at kVblankCountLimit
    uint32_t swap_value = 0;    // the waiting swapbufferCMD value
    bool draining = false;
    bool stalled = false;
    bool in_vblank = false;
    bool irq_raised = false;
    bool swap_waiting = false;
    bool timing_valid = false;
    uint64_t frame_counter = 0;
    uint64_t packets_executed = 0;
    uint64_t invalid_reads = 0;
    uint64_t invalid_writes = 0;
    uint64_t dropped_writes = 0;
    uint64_t tolerated_writes = 0;

    // Colour lookup, DAC and scan-out.
    std::array<uint32_t, 33> clut{};
    std::array<uint8_t, 32> dac{};
    std::array<uint8_t, 32> gamma_red{};
    std::array<uint8_t, 32> gamma_blue{};
    std::array<uint8_t, 64> gamma_green{};
    uint8_t dac_read = 0;
    bool clut_stale = true;
    // The scanned-out word of every RGB 5-6-5 pixel through the gamma tables,
    // made when the CPU scans out after the tables changed: one load a pixel
    // where the three tables take three and their shifts.
    std::vector<uint32_t> scan_words;
    bool scan_words_stale = true;
    uint32_t next_scan_line = 0;
    Frame frame;

    // Recorder and GPU renderer, both owned by the process.
    VoodooDump* dump = nullptr;
    gpu::LiveRenderer* live = nullptr;
    Frame taken_frame;
    uint32_t taken_width = 0, taken_height = 0;  // the GPU renderer's last picture size
    gpu::LiveRenderer::FrameInfo frame_request{};
    bool frame_request_pending = false;

    // Read statistics.
    std::array<uint64_t, 256> register_reads{};
    uint64_t lfb_reads_after_skip = 0;
    uint64_t stats_reads_after_skip = 0;
    uint32_t stats_override_mask = 0;   // QEL_VOODOO_STATS_ZERO
    uint64_t stats_override_after = 0;  // QEL_VOODOO_STATS_ZERO_AFTER
    uint64_t stats_reads = 0;
    std::string progress_file;  // QEL_VOODOO_PROGRESS_FILE; empty when none
    uint32_t stats_override_value = 0;  // QEL_VOODOO_STATS_VALUE
    uint64_t lfb_read_count = 0;
    uint64_t lfb_read_digest = 0x14650FB0739D0383ull;
    uint64_t stats_read_digest = 0x14650FB0739D0383ull;

    // What the recorder sent last (layout and gamma records).
    VoodooDumpSent dump_sent;

    // The device state that owns the GPU renderer feed, if any.
    // process-wide: the one device state that feeds the GPU renderer
    static std::atomic<Impl*> live_owner;

    // --- Video timing and device clock (voodoo_timing.cpp) ---
    void advance(uint64_t bus_ticks);
    void advance_to(Time target);
    void step_to(Time target);
    void recompute_timing();
    // The earliest armed event (the stall deadline only while stalled).
    Time earliest_event(bool with_stall = true) const;
    // Attoseconds from the device time to the earliest armed event.
    uint64_t distance_to_next_event() const;
    // Time of the next occurrence of screen line `line`.
    Time next_line_event(uint32_t line) const;
    // The screen line the beam is on.
    uint32_t beam_line() const;
    uint64_t quiet_bus_ticks();
    uint32_t cpu_cycles_until_progress() const;

    // --- Swaps, vertical blank and scan-out (voodoo_scanout.cpp) ---
    void update_partial(int line);
    void complete_swap();
    void end_frame();
    void deliver_gpu_frames(bool drain);
    // After a failure of the GPU renderer: one line on standard error, the
    // renderer is stopped and the software rasterizer draws every pixel.
    // True when the renderer had failed.
    bool fall_back_if_live_failed();
    static void drain_frames();
    void rebuild_gamma();
    // Whether the FIFO in use has room for the held CPU (the release rule).
    bool fifo_has_room() const;

    // --- Register execution (voodoo_registers.cpp) ---
    uint32_t execute_register(uint16_t target, uint32_t data, bool use_chip_field);
    uint32_t execute_register_body(uint8_t index, uint8_t chips, uint32_t value, const glide::RegisterInfo& row,
                                   glide::RegisterHandler handler);
    void lfb_write(uint32_t offset, uint32_t data, uint32_t lanes);
    void recompute_memory_fifo();
    // The 13 words of a layout record.
    DumpLayout layout_record() const;
    // Sends the layout record when it has changed.
    void dump_layout();

    // --- PCI write decode (voodoo_write.cpp) ---
    void write(uint32_t offset, uint32_t data, uint32_t lanes);
    void write_decoded(uint32_t offset, uint32_t data, uint32_t lanes);
    void set_init_enable(uint32_t value, uint32_t mask);

    // --- FIFO draining and packet execution (voodoo_drain.cpp) ---
    void flush_fifos();
    uint32_t execute_packet(const glide::Packet& packet);
    uint32_t word_fifo_pass();
    uint32_t command_fifo_pass();

    // --- Reads and diagnostics (voodoo_read.cpp, voodoo_diagnostics.cpp) ---
    uint32_t read(uint32_t offset, uint32_t lanes);
    uint32_t status() const;
    void print_read_report() const;

    // --- Checkpoint (voodoo_state.cpp) ---
    void state(qel::StateArchive& archive);
};

}  // namespace qel::graphics
