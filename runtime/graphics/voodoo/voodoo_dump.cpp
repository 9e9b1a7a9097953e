// Voodoo2 register-stream recorder: batches register, memory and read traffic
// into QELVDMP1 records for the dump file and hands each item to the GPU
// renderer's ring. A failing dump file is reported and closed; it never
// leaves a silently truncated file behind.
#include "runtime/graphics/voodoo/voodoo_dump.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/graphics/voodoo/voodoo_switches.h"

namespace qel::graphics {
namespace {

// 8 MiB. stdio hands data to the system when this fills or when a flush asks for it, so a write
// error can surface long after the put() that caused it.
constexpr size_t k_stream_buffer = size_t(8) << 20;
constexpr const char* k_prefix = "Voodoo2 device: ";

// Puts the kind in the low 8 bits and the word count in the upper 24: kind 5 with 2 words gives
// 0x205. A count of 2^24 would shift out to 0, which is why record() refuses it.
uint32_t header_word(unsigned kind, uint64_t count) { return uint32_t(kind & 0xFF) | uint32_t(count << 8); }

// Settings of the process-wide recorder; never destroyed so that late device
// states still find them.
struct ProcessDump {
    std::mutex mutex;
    // The game run's, once it sets it; the run's published guard is checked
    // too as the dump opens.
    OutputPathGuard guard;
};

ProcessDump& process_dump() {
    // process-wide: the dump file of the process, written to the process's end
    static ProcessDump* state = new ProcessDump;
    return *state;
}

// process-wide: the dump file of the process, written to the process's end
std::atomic<VoodooDump*> g_dump_made{nullptr};

std::unique_ptr<VoodooDump> make_process_recorder(const raster_work::RenderConfig& config) {
    OutputPathGuard guard;
    {
        std::lock_guard<std::mutex> lock(process_dump().mutex);
        // The guard is copied out so that the lock is not held while the file is opened and the
        // header written.
        guard = process_dump().guard;
    }
    return VoodooDump::create(read_voodoo_dump_settings(), config, guard);
}

// Owns the process-wide recorder; at exit it is withdrawn before it goes.
struct RecorderHolder {
    explicit RecorderHolder(const raster_work::RenderConfig& config) : dump(make_process_recorder(config)) {}
    std::unique_ptr<VoodooDump> dump;
    ~RecorderHolder() {
        // Withdrawn first, so voodoo_dump_made() already answers null while the recorder's
        // destructor writes out its last batch.
        g_dump_made.store(nullptr, std::memory_order_release);
        dump.reset();
    }
};

}  // namespace

DumpLayout dump_layout_words(const VoodooRaster::DeviceLayout& layout, uint32_t visible_width,
                             uint32_t visible_height, uint32_t x_start, uint32_t y_start) {
    // Readers find these words by position, so the order is part of the format: the visible width
    // is word 9 and y_start word 12.
    return {layout.row_pixels,   layout.color_offsets[0], layout.color_offsets[1], layout.color_offsets[2],
            layout.aux_offset,   layout.front_buffer,     layout.back_buffer,      layout.lfb_stride_shift,
            layout.y_origin,     visible_width,           visible_height,          x_start,
            y_start};
}

DumpGamma dump_gamma_words(std::span<const uint8_t, 32> red, std::span<const uint8_t, 64> green,
                           std::span<const uint8_t, 32> blue) {
    uint8_t bytes[128];
    std::memcpy(bytes, red.data(), 32);
    std::memcpy(bytes + 32, green.data(), 64);
    std::memcpy(bytes + 96, blue.data(), 32);
    DumpGamma words{};
    // Shifts rather than a plain copy give the same words on a host of either byte order: bytes 01
    // 02 03 04 become 0x04030201. Red fills words 0 to 7, green 8 to 23, blue 24 to 31.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                   uint32_t(bytes[4 * i + 3]) << 24;
    return words;
}

VoodooDumpSettings read_voodoo_dump_settings() {
    VoodooDumpSettings settings;
    settings.path = read_voodoo_switches().dump_path;
    return settings;
}

VoodooDump::VoodooDump(std::unique_ptr<gpu::LiveRenderer> live, bool render_log)
    : live_(std::move(live)), render_log_(render_log) {}

VoodooDump::VoodooDump(const std::string& path, const OutputPathGuard& guard,
                       std::unique_ptr<gpu::LiveRenderer> live, bool render_log)
    : name_(path), live_(std::move(live)), render_log_(render_log) {
    // Whatever standard exception the guard throws leaves here as a runtime_error, the type
    // create() catches to go on without a dump. The check comes before the open, so a refused path
    // is not opened.
    try {
        guard.validate_output(path, "Voodoo dump");
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(k_prefix) + "QEL_VOODOO_DUMP file refused: " + e.what());
    }
    std::FILE* file = open_diagnostic_output(path, "Voodoo dump", OutputMode::replace, &guard);
    if (!file) throw std::runtime_error(std::string(k_prefix) + "cannot create QEL_VOODOO_DUMP file " + path);
    start_file(file);
}

VoodooDump::VoodooDump(std::FILE* file, std::string name, std::unique_ptr<gpu::LiveRenderer> live,
                       bool render_log)
    : name_(std::move(name)), live_(std::move(live)), render_log_(render_log) {
    // A null file is accepted and gives a recorder that only serves the live feed.
    if (file) start_file(file);
}

// A destructor that lets an exception out ends the process, so each step has its own catch and a
// failing one does not keep the later ones from running. The batch must go out before the file
// closes.
VoodooDump::~VoodooDump() {
    try {
        close_batch();
    } catch (...) {
    }
    try {
        publish();
    } catch (...) {
    }
    close_file();
    try {
        stop_live();
    } catch (...) {
    }
}

std::unique_ptr<VoodooDump> VoodooDump::create(const VoodooDumpSettings& settings,
                                               const raster_work::RenderConfig& config,
                                               const OutputPathGuard& guard) {
    // Modes 1 and 2 are the ones that draw with the GPU renderer.
    const bool gpu = config.mode == 1 || config.mode == 2;
    std::unique_ptr<VoodooDump> dump;
    if (!settings.path.empty()) {
        try {
            // Built without a live renderer, which is attached further down. If the constructor
            // throws, no renderer is lost with it and the fallback below can still get one.
            dump = std::make_unique<VoodooDump>(settings.path, guard, nullptr, config.log);
        } catch (const std::runtime_error& e) {
            // A dump file refused or not made loses the diagnostic, not the run.
            std::fprintf(stderr, "%s; the run goes on without the dump\n", e.what());
        }
    }
    // Reached with no path set or with a dump that failed to open; the GPU renderer still needs a
    // recorder to feed it.
    if (!dump && gpu) dump = std::make_unique<VoodooDump>(nullptr, config.log);
    if (!dump) return nullptr;
    if (gpu)
        dump->live_ =
            gpu::LiveRenderer::create(unsigned(config.scale < 1 ? 1 : config.scale), config.exact, config.depth16);
    return dump;
}

void VoodooDump::start_file(std::FILE* file) {
    file_ = file;
    // The stream uses this memory until it is closed, so buffer_ must outlive file_; the
    // destructor closes the file before the members go. setvbuf has to come before the first write
    // to the stream.
    buffer_ = std::make_unique<char[]>(k_stream_buffer);
    std::setvbuf(file_, buffer_.get(), _IOFBF, k_stream_buffer);
    uint32_t header[4];
    // The 8 magic characters, without their terminator, fill the first two words. With the version
    // and a zero word the header is 16 bytes.
    std::memcpy(header, dump_magic, 8);
    header[2] = dump_version;
    header[3] = 0;
    put(header, 4);
}

void VoodooDump::put(const uint32_t* words, size_t count) {
    // After a failure file_ is null, so callers in the middle of a record can go on calling put().
    // The zero count covers records without a payload, whose pointer may be null.
    if (!file_ || count == 0) return;
    // Cleared so that an old error code is not reported as the cause of this write's failure.
    errno = 0;
    if (std::fwrite(words, 4, count, file_) != count) fail_file("stopped", errno);
}

// Leaves the recorder as if it had no file: later items skip the file branch and go to the live
// feed alone. The pending batch is dropped, since its header may already be lost.
void VoodooDump::fail_file(const char* what, int error) {
    file_error_ = std::string(k_prefix) + "QEL_VOODOO_DUMP " + what + ": cannot write " + name_ + " (" +
                  (error ? std::strerror(error) : "write error") + ")";
    std::fprintf(stderr, "%s\n", file_error_.c_str());
    // close_file() has already closed and cleared the stream when it calls this, so the test
    // prevents a second close.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    batch_.clear();
    batch_kind_ = 0;
}

void VoodooDump::flush_file() {
    if (!file_) return;
    errno = 0;
    if (std::fflush(file_) != 0) fail_file("stopped", errno);
}

bool VoodooDump::close_file() {
    if (!file_) return true;
    errno = 0;
    const bool failed = std::ferror(file_) != 0 || std::fflush(file_) != 0;
    // Saved before fclose can overwrite it. The first failure's code is reported; fclose's own is
    // used when there was none.
    const int error = errno;
    const bool close_failed = std::fclose(file_) != 0;
    file_ = nullptr;
    if (failed || close_failed) {
        fail_file("incomplete", error ? error : errno);
        return false;
    }
    return true;
}

void VoodooDump::publish() {
    feed([&] { live_->publish(); });
}

void VoodooDump::live_failure(const std::string& reason) {
    // live_failed() tests for a non-empty text, so an empty reason gets a default wording or the
    // failure would go unnoticed.
    if (live_error_.empty()) live_error_ = reason.empty() ? "GPU renderer thread failed" : reason;
}

// Writes the batch as one record. The count is in words, not items: three pairs of kind 1 give the
// header 0x601. Kind 0 means that no batch is open.
void VoodooDump::close_batch() {
    if (!file_ || batch_kind_ == 0) return;
    const uint32_t header = header_word(batch_kind_, batch_.size());
    batch_kind_ = 0;
    put(&header, 1);
    put(batch_.data(), batch_.size());
    batch_.clear();
}

void VoodooDump::open_batch(unsigned kind) {
    close_batch();
    publish();
    batch_kind_ = kind;
}

void VoodooDump::record(unsigned kind, const uint32_t* words, uint64_t count) {
    // Checked before anything is written, so a refused record leaves the file and the open batch
    // as they were.
    if (count >= dump_record_limit)
        throw std::runtime_error(std::string(k_prefix) + "QEL_VOODOO_DUMP record too large");
    if (file_) {
        // The open batch holds earlier traffic and must go out first, or the file would show this
        // record ahead of it.
        close_batch();
        publish();
        const uint32_t header = header_word(kind, count);
        put(&header, 1);
        put(words, size_t(count));
    }
    feed([&] { live_->record(kind, words, count); });
}

void VoodooDump::pair(unsigned kind, uint32_t first, uint32_t second) {
    if (file_) {
        // The size is tested before the item is added, so an item is never split. Pairs can
        // therefore reach 65536 words and triples 65538, far below the 24-bit count.
        if (batch_kind_ != kind || batch_.size() > dump_batch_words) open_batch(kind);
        batch_.push_back(first);
        batch_.push_back(second);
    }
    feed([&] { live_->append2(kind, first, second); });
}

void VoodooDump::triple(unsigned kind, uint32_t first, uint32_t second, uint32_t third) {
    if (file_) {
        if (batch_kind_ != kind || batch_.size() > dump_batch_words) open_batch(kind);
        batch_.push_back(first);
        batch_.push_back(second);
        batch_.push_back(third);
    }
    feed([&] { live_->append3(kind, first, second, third); });
}

// A run stores its start address once, then the values. After a word at 0x100, one at 0x104
// extends the run, while one at 0x10C closes it and opens a new record.
void VoodooDump::run(unsigned kind, uint32_t address, uint32_t value) {
    if (file_) {
        if (batch_kind_ != kind || batch_.size() > dump_batch_words || address != run_address_) {
            open_batch(kind);
            batch_.push_back(address);
        }
        batch_.push_back(value);
        run_address_ = address + 4;
    }
    feed([&] { live_->append_run(kind, address, value); });
}

void VoodooDump::flush() {
    close_batch();
    publish();
}

void VoodooDump::stop_live() {
    if (!live_) return;
    std::string statistics;
    // The statistics come from the renderer itself, so they are fetched before it is destroyed,
    // and a failure to get them must not stop the shutdown.
    if (render_log_) {
        try {
            statistics = live_->statistics();
        } catch (const std::exception& e) {
            statistics = std::string("GPU renderer statistics unavailable: ") + e.what();
        }
    }
    live_.reset();
    if (!statistics.empty()) std::fprintf(stderr, "%s\n", statistics.c_str());
}

void VoodooDump::device_created() { record(dump_kind::device_state, nullptr, 0); }

void VoodooDump::swap(uint32_t swapbuffer_cmd, uint32_t vblanks) {
    const uint32_t words[2] = {swapbuffer_cmd, vblanks};
    record(dump_kind::swap, words, 2);
}

void VoodooDump::frame_end(uint64_t sequence, uint64_t time, uint32_t width, uint32_t height,
                           bool frame_callback) {
    // 64-bit values go out low word first: sequence 0x100000005 becomes 5, then 1.
    const uint32_t words[7] = {uint32_t(sequence), uint32_t(sequence >> 32), uint32_t(time), uint32_t(time >> 32),
                               width,              height,                   frame_callback ? 1u : 0u};
    record(dump_kind::frame_end, words, 7);
    // The order matters: the batch moves to the stream, then the stream to the system, so a
    // finished frame is in the file. The scale changes last, after this frame's records have been
    // published.
    flush();
    flush_file();
    follow_scale();
}

// Clamping also keeps 0 free to mean that nothing was asked: 0 becomes 1 and 20 becomes 16. A
// later request replaces one not yet followed.
void VoodooDump::ask_scale(unsigned scale) { asked_scale_.store(std::clamp(scale, 1u, 16u)); }

void VoodooDump::follow_scale() {
    // Taking the value and clearing it in one atomic step means a request arriving at the same
    // time is either taken now or kept for the next frame end.
    const unsigned scale = asked_scale_.exchange(0);
    if (scale == 0 || !live_ || live_failed() || scale == live_->scale()) return;
    if (render_log_) std::fprintf(stderr, "Voodoo2 device: the GPU renderer draws at scale %u from now on\n", scale);
    feed([&] { live_->rescale(scale); });
}

void VoodooDump::scanout(uint32_t first_row, uint32_t last_row, bool blanked) {
    const uint32_t words[3] = {first_row, last_row, blanked ? 1u : 0u};
    record(dump_kind::scanout, words, 3);
}

void VoodooDump::init_enable(uint32_t value) { record(dump_kind::init_enable, &value, 1); }

bool VoodooDump::layout(VoodooDumpSent& sent, const DumpLayout& words) {
    if (sent.layout_valid && sent.layout == words) return false;
    sent.layout = words;
    sent.layout_valid = true;
    record(dump_kind::layout, words.data(), words.size());
    return true;
}

bool VoodooDump::gamma(VoodooDumpSent& sent, const DumpGamma& words) {
    if (sent.gamma_valid && sent.gamma == words) return false;
    sent.gamma = words;
    sent.gamma_valid = true;
    record(dump_kind::gamma, words.data(), words.size());
    return true;
}

void VoodooDump::restored(VoodooDumpSent& sent, const DumpLayout& layout_words, uint32_t init_enable_value,
                          const std::vector<uint32_t>& checkpoint) {
    device_created();
    // Without this, layout() would skip a layout equal to the last one sent, and the restored
    // state would have no layout record of its own.
    sent.forget();
    layout(sent, layout_words);
    init_enable(init_enable_value);
    record(dump_kind::checkpoint, checkpoint.data(), checkpoint.size());
    flush();
    flush_file();
}

VoodooDump* voodoo_dump(const raster_work::RenderConfig& config) {
    static RecorderHolder holder(config);
    // Release here pairs with the acquire in voodoo_dump_made(), so a thread that sees the pointer
    // also sees the finished recorder.
    g_dump_made.store(holder.dump.get(), std::memory_order_release);
    return holder.dump.get();
}

VoodooDump* voodoo_dump_made() { return g_dump_made.load(std::memory_order_acquire); }

void set_voodoo_dump_guard(const OutputPathGuard& guard) {
    std::lock_guard<std::mutex> lock(process_dump().mutex);
    process_dump().guard = guard;
}

}  // namespace qel::graphics
