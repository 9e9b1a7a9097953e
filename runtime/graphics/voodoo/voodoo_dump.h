// Voodoo2 register-stream recorder: writes the guest's graphics traffic to a
// QELVDMP1 dump file (QEL_VOODOO_DUMP) and feeds it live to the GPU renderer.
// Internal to the graphics device; the device passes in whatever state a
// record needs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runtime/graphics/raster/service/voodoo_raster.h"
#include "runtime/graphics/voodoo/live_renderer.h"

namespace qel {
class OutputPathGuard;
}
namespace qel::graphics::raster_work {
struct RenderConfig;
}

namespace qel::graphics {

// Record kinds of the stream; a record is kind | count << 8, then count words.
namespace dump_kind {
enum : unsigned {
    register_write = 1,   // batched pairs (target, masked value)
    vertex_packet = 2,    // one type-3 command packet, header first
    texture_run = 3,      // run: texture byte offset, then consecutive words
    lfb_write = 4,        // batched triples (offset, data, lane mask)
    swap = 5,             // swapbufferCMD value, vblank count
    frame_end = 6,        // sequence lo/hi, time lo/hi, width, height, callback
    scanout = 7,          // first row, last row, blanked
    layout = 8,           // 13 words, see dump_layout_words
    gamma = 9,            // 32 words: red 32, green 64, blue 32 bytes
    fifo_run = 10,        // run: frame-buffer byte address, then words
    init_enable = 11,     // initEnable
    lfb_read = 12,        // batched pairs (offset, value read)
    device_state = 13,    // a device state was created or restored
    checkpoint = 14,      // the raster service's GPU checkpoint words
};
}  // namespace dump_kind

inline constexpr char dump_magic[9] = "QELVDMP1";
inline constexpr uint32_t dump_version = 1;
// Records of this many words or more are refused.
inline constexpr uint64_t dump_record_limit = uint64_t(1) << 24;
// A file batch is closed once it holds more words than this.
inline constexpr size_t dump_batch_words = 65535;

using DumpLayout = std::array<uint32_t, 13>;
using DumpGamma = std::array<uint32_t, 32>;

// The layout record: the raster layout widened to 32 bits, then the visible
// window of the video timing.
DumpLayout dump_layout_words(const VoodooRaster::DeviceLayout& layout, uint32_t visible_width,
                             uint32_t visible_height, uint32_t x_start, uint32_t y_start);
// The gamma record: the three tables' bytes, little-endian into words.
DumpGamma dump_gamma_words(std::span<const uint8_t, 32> red, std::span<const uint8_t, 64> green,
                           std::span<const uint8_t, 32> blue);

// What one device state sent last; forget() makes both go out again.
struct VoodooDumpSent {
    DumpLayout layout{};
    DumpGamma gamma{};
    bool layout_valid = false;
    bool gamma_valid = false;
    void forget() { layout_valid = gamma_valid = false; }
};

// QEL_VOODOO_DUMP, read from the environment in one place.
struct VoodooDumpSettings {
    std::string path;   // empty: no dump file
};
VoodooDumpSettings read_voodoo_dump_settings();

class VoodooDump {
public:
    // A recorder without a file.
    explicit VoodooDump(std::unique_ptr<gpu::LiveRenderer> live = nullptr, bool render_log = false);
    // Checks `path` with the guard, opens it and writes the header. Throws
    // std::runtime_error "Voodoo2 device: ..." when refused or unopenable.
    VoodooDump(const std::string& path, const OutputPathGuard& guard,
               std::unique_ptr<gpu::LiveRenderer> live = nullptr, bool render_log = false);
    // Takes over an open file (tests use /dev/full) and writes the header.
    VoodooDump(std::FILE* file, std::string name, std::unique_ptr<gpu::LiveRenderer> live = nullptr,
               bool render_log = false);
    // Writes out the open batch, publishes, closes the file, stops the feed.
    ~VoodooDump();
    VoodooDump(const VoodooDump&) = delete;
    VoodooDump& operator=(const VoodooDump&) = delete;

    // The recorder the settings and renderer configuration ask for: null for
    // the software renderer alone without a dump file. The GPU renderer is
    // created for "both" and "gpu".
    static std::unique_ptr<VoodooDump> create(const VoodooDumpSettings& settings,
                                              const raster_work::RenderConfig& config,
                                              const OutputPathGuard& guard);

    // One unbatched record; std::runtime_error for 2^24 words or more.
    void record(unsigned kind, const uint32_t* words, uint64_t count);
    // One item of a batched kind: pairs for kinds 1 and 12, triples for 4.
    void pair(unsigned kind, uint32_t first, uint32_t second);
    void triple(unsigned kind, uint32_t first, uint32_t second, uint32_t third);
    // One word of a run record (kinds 3 and 10) at byte `address`.
    void run(unsigned kind, uint32_t address, uint32_t value);
    // Writes out the open batch and publishes the live feed.
    void flush();
    // Ends the live feed (shutdown); the file stays open.
    void stop_live();
    // The scale (1..16) the run's renderer record asks for, handed over
    // while the device runs (the menu's Apply); followed at the next frame end.
    void ask_scale(unsigned scale);

    // The device's records.
    void device_created();                                          // kind 13
    void swap(uint32_t swapbuffer_cmd, uint32_t vblanks);           // kind 5
    // Kind 6, then the batch is written out, the feed published and the
    // file flushed; the live renderer then draws at the scale last asked
    // for, when it draws at another.
    void frame_end(uint64_t sequence, uint64_t time, uint32_t width, uint32_t height,
                   bool frame_callback);
    void scanout(uint32_t first_row, uint32_t last_row, bool blanked);   // kind 7
    void init_enable(uint32_t value);                                    // kind 11
    // Kinds 8 and 9 when they differ from what `sent` holds; true when sent.
    bool layout(VoodooDumpSent& sent, const DumpLayout& words);
    bool gamma(VoodooDumpSent& sent, const DumpGamma& words);
    // After a checkpoint restore: kinds 13, 8, 11 and 14, then batch out,
    // publish and file flush. `sent` is forgotten so gamma goes out again.
    void restored(VoodooDumpSent& sent, const DumpLayout& layout, uint32_t init_enable,
                  const std::vector<uint32_t>& checkpoint);

    bool has_file() const { return file_ != nullptr; }
    gpu::LiveRenderer* live() const { return live_.get(); }
    // A failed write stops the file with a report on standard error; the
    // live feed goes on.
    bool file_failed() const { return !file_error_.empty(); }
    const std::string& file_error() const { return file_error_; }
    // A failure of the live renderer (its thread failed): the feed stops and
    // the device draws in software from then on (it asks live_failed() and
    // then calls stop_live()). The first reason is kept.
    bool live_failed() const { return !live_error_.empty(); }
    const std::string& live_error() const { return live_error_; }
    void live_failure(const std::string& reason);

private:
    void start_file(std::FILE* file);
    void close_batch();
    void open_batch(unsigned kind);
    void put(const uint32_t* words, size_t count);
    void flush_file();
    void publish();
    void fail_file(const char* what, int error);
    bool close_file();
    // Asks the live renderer for the scale ask_scale() was last given, once.
    void follow_scale();
    // Runs one call of the live feed unless it failed before; a failure is
    // kept for the device instead of reaching the board.
    template <class Call>
    void feed(Call call) {
        if (!live_ || live_failed()) return;
        try {
            call();
        } catch (const std::exception& e) {
            live_failure(e.what());
        }
    }

    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    std::string name_;
    std::string file_error_;
    std::unique_ptr<gpu::LiveRenderer> live_;
    std::string live_error_;
    bool render_log_ = false;
    std::atomic<unsigned> asked_scale_{0};  // 0: none asked since the last frame end
    std::vector<uint32_t> batch_;
    uint32_t batch_kind_ = 0;
    uint32_t run_address_ = 0;
};

// The process-wide recorder, made with the first device state from its
// renderer configuration and the dump switch (null when none is wanted);
// later states share it, whatever their configuration. A failed creation
// throws and is tried again by the next call.
VoodooDump* voodoo_dump(const raster_work::RenderConfig& config);
// The recorder voodoo_dump() has handed out, or null; never creates one.
VoodooDump* voodoo_dump_made();
// The guard the dump path is checked against before it is opened (default: a
// guard with no registered inputs). Takes effect for a recorder not yet made.
void set_voodoo_dump_guard(const OutputPathGuard& guard);

}  // namespace qel::graphics
