// Voodoo2 swaps and scan-out: completes buffer swaps, converts the displayed
// RGB 5-6-5 colour buffer line by line through the colour lookup table into
// 0xAABBGGRR frames, and hands finished frames (CPU or GPU) to the board.
#include "runtime/graphics/voodoo/voodoo_device_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/graphics/voodoo/voodoo_switches.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::graphics {
namespace {

using Impl = VoodooDevice::Impl;

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// CPU frames forced for every GPU frame: QEL_CPU_FRAMES set to a value not
// starting with "0", or a soak run (QEL_SOAK_DIR). Read once per process.
bool cpu_frames_forced_by_environment() {
    static const bool forced = [] {
        const VoodooSwitches s = read_voodoo_switches();
        return s.cpu_frames || s.soak;
    }();
    return forced;
}

// One scanned-out row: `width` RGB 5-6-5 pixels at `src` (little-endian)
// into 0xAABBGGRR words at `out`, each through `words` (65,536 entries). The
// loop is a frame's hottest: it has a function of its own that starts on a
// cache line, so that where the code before it ends never stretches it over
// a third line.
[[gnu::noinline, gnu::aligned(64)]] void scan_row(uint32_t* out, const uint8_t* src, uint32_t width,
                                                  const uint32_t* words) {
    for (uint32_t x = 0; x < width; ++x)
        out[x] = words[src[2 * x] | (static_cast<uint32_t>(src[2 * x + 1]) << 8)];
}

// The words of every RGB 5-6-5 pixel through the gamma tables.
void fill_scan_words(std::vector<uint32_t>& words, const std::array<uint8_t, 32>& red,
                     const std::array<uint8_t, 64>& green, const std::array<uint8_t, 32>& blue) {
    words.resize(65536);
    for (uint32_t p = 0; p < 65536; ++p)
        words[p] = kOpaqueBlack | (static_cast<uint32_t>(blue[p & 0x1F]) << 16) |
                   (static_cast<uint32_t>(green[(p >> 5) & 0x3F]) << 8) | red[p >> 11];
}

bool cpu_frames_wanted() { return cpu_frames_forced_by_environment() || cpu_frame_requests.load() > 0; }

// One channel (shift 16 red, 8 green, 0 blue) interpolated between CLUT
// entries n and n + 1 by k eighths.
uint8_t interpolate(const std::array<uint32_t, 33>& clut, uint32_t n, uint32_t k, unsigned shift) {
    const uint32_t c = (clut[n] >> shift) & 0xFF;
    const uint32_t c1 = (clut[n + 1] >> shift) & 0xFF;
    return static_cast<uint8_t>(((8 - k) * c + k * c1) >> 3);
}

void write_progress(const std::string& path, uint64_t sequence) {
    std::FILE* f = open_diagnostic_output(path, "scan-out progress", OutputMode::replace);
    if (f == nullptr) return;
    std::fprintf(f, "%llu\n", static_cast<unsigned long long>(sequence));
    std::fclose(f);
}

}  // namespace

void Impl::rebuild_gamma() {
    for (uint32_t r = 0; r < 32; ++r) {
        gamma_red[r] = interpolate(clut, r, r >> 2, 16);
        gamma_blue[r] = interpolate(clut, r, r >> 2, 0);
    }
    for (uint32_t g = 0; g < 64; ++g) gamma_green[g] = interpolate(clut, g >> 1, ((g & 1) << 2) | (g >> 4), 8);
}

void Impl::update_partial(int line) {
    if (!timing_valid || !callbacks.frame) return;
    if (line < 0 || static_cast<uint32_t>(line) < next_scan_line) return;
    const uint32_t target = static_cast<uint32_t>(line);
    const uint32_t first = std::max(next_scan_line, y_start);
    const uint32_t last = std::min(y_end, target);

    const uint32_t init1 = raster.register_value(0, voodoo_reg::fbiInit1);
    const bool blanked = (init1 & (1u << 12)) != 0;
    raster.flush();

    if (clut_stale) {
        // A table that ends in black after a non-black entry is read as
        // ending in white.
        if ((clut[32] & 0xFFFFFF) == 0 && (clut[31] & 0xFFFFFF) != 0) clut[32] = 0x20FFFFFFu;
        rebuild_gamma();
        clut_stale = false;
        scan_words_stale = true;
    }

    if (dump != nullptr && first <= last) {
        dump->gamma(dump_sent, dump_gamma_words(gamma_red, gamma_green, gamma_blue));
        dump_layout();
        dump->scanout(first - y_start, last - y_start, blanked);
    }

    // The GPU renderer scans out itself.
    if (live == nullptr) {
        const uint32_t width = frame.width;
        const size_t words = static_cast<size_t>(width) * frame.height;
        if (frame.pixels.size() != words) frame.pixels.assign(words, kOpaqueBlack);
        if (scan_words_stale && !blanked && first <= last) {
            fill_scan_words(scan_words, gamma_red, gamma_green, gamma_blue);
            scan_words_stale = false;
        }
        for (uint32_t l = first; l <= last; ++l) {
            const uint32_t row = l - y_start;
            if (row >= frame.height) break;
            uint32_t* out = frame.pixels.data() + static_cast<size_t>(row) * width;
            if (blanked) {
                std::fill(out, out + width, kOpaqueBlack);
                continue;
            }
            const VoodooRaster::DeviceLayout layout = raster.device_layout();
            const std::span<uint8_t> storage = raster.framebuffer_storage();
            const uint64_t origin = layout.front_buffer < 3 ? layout.color_offsets[layout.front_buffer] : ~0ull;
            const uint64_t start = origin + 2ull * layout.row_pixels * row;
            if (origin + 2ull * (static_cast<uint64_t>(layout.row_pixels) * row + width) > storage.size())
                voodoo_fail("scanout leaves framebuffer memory");
            scan_row(out, storage.data() + start, width, scan_words.data());
        }
    }
    next_scan_line = target + 1;
}

bool Impl::fall_back_if_live_failed() {
    if (live == nullptr || dump == nullptr || !dump->live_failed()) return false;
    std::fprintf(stderr, "%s; the software rasterizer draws from here on\n", dump->live_error().c_str());
    Impl* self = this;
    if (live_owner.compare_exchange_strong(self, nullptr)) pending_frame_drain.exchange(nullptr);
    live = nullptr;
    raster.set_pixel_mode(VoodooRaster::PixelMode::full);
    dump->stop_live();
    return true;
}

void Impl::end_frame() {
    fall_back_if_live_failed();
    update_partial(static_cast<int>(y_end));
    const uint64_t sequence = frame_counter++;
    frame.sequence = sequence;
    frame.time = device_time.bus_ticks();
    frame.period = frame_period;

    if (!progress_file.empty() && sequence % 30 == 0) write_progress(progress_file, sequence);
    if (dump != nullptr) dump->frame_end(sequence, frame.time, frame.width, frame.height, bool(callbacks.frame));

    if (live != nullptr && callbacks.frame) {
        deliver_gpu_frames(false);
        gpu::LiveRenderer::FrameInfo request;
        request.width = frame.width;
        request.height = frame.height;
        request.sequence = frame.sequence;
        request.time = frame.time;
        request.period = frame.period;
        request.cpu_readable = !live->presenter_attached() || cpu_frames_wanted();
        frame_request = request;
        frame_request_pending = true;
        try {
            live->request_frame(request);
        } catch (const std::exception& e) {
            dump->live_failure(e.what());
        }
    } else if (callbacks.frame) {
        callbacks.frame(frame);
    }
}

void Impl::deliver_gpu_frames(bool drain) {
    if (live == nullptr || !callbacks.frame) return;
    if (drain && frame_request_pending && !frame_request.cpu_readable && cpu_frames_wanted()) {
        frame_request.cpu_readable = true;
        frame_request_pending = false;
        try {
            live->request_frame(frame_request);
        } catch (const std::exception& e) {
            if (dump != nullptr) dump->live_failure(e.what());
        }
    }
    gpu::LiveRenderer::FrameInfo info;
    // A failure stops the taking; the next frame's end switches to software.
    auto take = [&] {
        if (dump != nullptr && dump->live_failed()) return false;
        try {
            return live->take_frame(info, taken_frame.pixels, drain);
        } catch (const std::exception& e) {
            if (dump != nullptr) dump->live_failure(e.what());
            return false;
        }
    };
    while (take()) {
        const uint32_t scale = info.scale != 0 ? info.scale : live->scale();
        taken_frame.width = info.width * scale;
        taken_frame.height = info.height * scale;
        if (taken_frame.width != taken_width || taken_frame.height != taken_height) {
            taken_width = taken_frame.width;
            taken_height = taken_frame.height;
            if (config.log)
                std::fprintf(stderr, "Voodoo2 device: GPU pictures of %ux%u from now on\n", unsigned(taken_width),
                             unsigned(taken_height));
        }
        taken_frame.sequence = info.sequence;
        taken_frame.time = info.time;
        taken_frame.period = info.period;
        if (callbacks.gpu_frame)
            callbacks.gpu_frame(taken_frame);
        else
            callbacks.frame(taken_frame);
        info = gpu::LiveRenderer::FrameInfo{};
    }
}

void Impl::drain_frames() {
    if (Impl* owner = live_owner.load()) owner->deliver_gpu_frames(true);
}

bool Impl::fifo_has_room() const {
    const uint32_t init0 = raster.register_value(0, voodoo_reg::fbiInit0);
    if (init0 & (1u << 13)) return memory_fifo.items() < ((init0 >> 14) & 0x7FF) * 64;
    return pci_fifo.free_words() > 2 * ((init0 >> 6) & 0x1F);
}

void Impl::complete_swap() {
    update_partial(static_cast<int>(beam_line()));
    if (dump != nullptr) dump->swap(swap_value, vblank_count);
    raster.complete_swap(swap_value, vblank_count);
    dump_layout();
    if (pending_swaps > 0) --pending_swaps;
    vblank_count = 0;
    swap_waiting = false;
    if (stall_deadline) {
        // The stall that a retrace swap returned ends with the swap.
        stall_deadline = device_time;
        ++event_generation;
        quiet_valid = false;
        flush_fifos();
    }
    if (stalled && (!stall_deadline || fifo_has_room())) {
        stalled = false;
        ++event_generation;
        quiet_valid = false;
    }
}

}  // namespace qel::graphics
