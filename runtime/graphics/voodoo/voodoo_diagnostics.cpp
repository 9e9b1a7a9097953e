// Voodoo2 device diagnostics: the counter and flag snapshot for the host, the
// report of the guest's register reads printed when a device state ends, and
// the soak monitor of delivered frames.
#include "runtime/graphics/voodoo/voodoo_device_impl.h"
#include "runtime/graphics/voodoo/voodoo_soak_monitor.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/image/ppm_image.h"

namespace qel::graphics {
namespace {

// Gives the host three views of a running device without changing its state. A snapshot copies
// live counters and flags out of the device state, and a text report formats the read counts and
// running digests gathered there. The frame monitor works apart from both: it reduces each
// delivered picture to a digest, compares it with the one before to find stretches where the
// picture stands still, and writes some pictures out as image files. Frame times are bus ticks and
// are divided by the tick rate for printing.
constexpr uint64_t kDigestBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kDigestPrime = 0x100000001B3ull;
constexpr uint64_t kStaticRunReport = 570;  // about ten seconds at 57 Hz
constexpr double kBusTicksPerSecond = 100'000'000.0;

// Folds in one whole pixel word per step, wrapping modulo 2^64, so the order of the pixels counts.
// Width and height are not part of it, and an empty picture yields the basis itself.
uint64_t picture_digest(const std::vector<uint32_t>& pixels) {
    uint64_t d = kDigestBasis;
    for (uint32_t w : pixels) d = (d ^ w) * kDigestPrime;
    return d;
}

}  // namespace

VoodooDevice::DiagnosticState VoodooDevice::diagnostic_state() const {
    const Impl& d = *impl_;
    DiagnosticState s;
    s.time = d.device_time.bus_ticks();
    s.frames = d.frame_counter;
    s.draws = d.raster.draws();
    s.swaps = d.raster.swaps();
    s.packets = d.packets_executed;
    s.invalid_reads = d.invalid_reads;
    s.invalid_writes = d.invalid_writes;
    s.dropped_writes = d.dropped_writes;
    s.tolerated_writes = d.tolerated_writes;
    s.frame_period = d.frame_period;
    s.status = d.status();
    s.init_enable = d.init_enable;
    s.visible_width = d.visible_width;
    s.visible_height = d.visible_height;
    // The FIFO keeps its read pointer as a word index; the snapshot reports bytes, so index 0x100
    // becomes 0x400.
    s.cmdfifo_read_pointer = d.command_fifo.read_pointer * 4;
    s.cmdfifo_depth = d.command_fifo.depth;
    s.cmdfifo_holes = d.command_fifo.holes;
    s.pci_fifo_used = d.pci_fifo.items();
    s.memory_fifo_used = d.memory_fifo.items();
    s.pending_swaps = d.pending_swaps;
    // Tells whether a deadline is armed, which is separate from the stalled flag copied below.
    s.stall_pending = d.stall_deadline.has_value();
    s.in_vblank = d.in_vblank;
    s.interrupt_raised = d.irq_raised;
    s.stalled = d.stalled;
    s.timing_valid = d.timing_valid;
    return s;
}

// One line on standard error, written with a single call so that it stays
// one line beside other threads' output.
void VoodooDevice::Impl::print_read_report() const {
    std::string line = "VOODOO register reads:";
    char item[160];
    for (unsigned i = 0; i < 256; ++i) {
        if (register_reads[i] == 0) continue;
        // The index times 4 is the register's byte offset: swapbufferCMD, index 0x4A, prints as
        // 0x128.
        std::snprintf(item, sizeof item, " %s(0x%03x)=%llu", glide::register_map[i].name, i * 4,
                      static_cast<unsigned long long>(register_reads[i]));
        line += item;
    }
    std::snprintf(item, sizeof item,
                  " lfb=%llu lfb_value_hash=%016llx stats_value_hash=%016llx skipped_triangles=%llu",
                  static_cast<unsigned long long>(lfb_read_count), static_cast<unsigned long long>(lfb_read_digest),
                  static_cast<unsigned long long>(stats_read_digest),
                  static_cast<unsigned long long>(raster.skipped_triangles()));
    line += item;
    std::snprintf(item, sizeof item, " lfb_reads_after_skip=%llu statistics_reads_after_skip=%llu\n",
                  static_cast<unsigned long long>(lfb_reads_after_skip),
                  static_cast<unsigned long long>(stats_reads_after_skip));
    line += item;
    std::fputs(line.c_str(), stderr);
}

}  // namespace qel::graphics

namespace qel::graphics {

// An interval of 0 becomes 1 because frame() takes the sequence number modulo it.
SoakFrameMonitor::SoakFrameMonitor(std::string folder, uint64_t every, std::FILE* report,
                                   const OutputPathGuard* guard)
    : folder_(std::move(folder)), every_(every == 0 ? 1 : every), report_(report), guard_(guard) {}

void SoakFrameMonitor::frame(const VoodooDevice::Frame& f) {
    // Without a report stream the whole monitor is off: no frames are counted and no samples
    // written.
    if (report_ == nullptr) return;
    ++frames_;
    last_time_ = f.time;
    const uint64_t digest = picture_digest(f.pixels);
    const bool on_interval = f.sequence % every_ == 0;

    // The first frame has no predecessor, so its digest is not compared with last_digest_.
    if (frames_ >= 2 && digest == last_digest_) {
        ++run_length_;
        if (on_interval) write_sample(f);
        return;
    }
    // A still run is reported when a different picture ends it. The length includes the run's
    // first picture: sequences 0 to 569 alike and 570 different give scanouts=570, while 569 alike
    // print nothing. The "to" time is that of the new picture.
    if (run_length_ >= kStaticRunReport) {
        std::fprintf(report_, "STATIC scanouts=%llu from_sequence=%llu from=%.2f to=%.2f\n",
                     static_cast<unsigned long long>(run_length_), static_cast<unsigned long long>(run_sequence_),
                     double(run_time_) / kBusTicksPerSecond, double(f.time) / kBusTicksPerSecond);
    }
    run_length_ = 1;
    run_sequence_ = f.sequence;
    run_time_ = f.time;
    last_digest_ = digest;
    // The first frame is sampled whatever its sequence number, later ones on the interval alone.
    if (frames_ != 1 && !on_interval) return;
    write_sample(f);
}

// A binary PPM; a sample that cannot be written (refused by the guard, no
// folder, short pixel data) is skipped without a word.
void SoakFrameMonitor::write_sample(const VoodooDevice::Frame& f) const {
    // Multiplied in 64 bits so large dimensions cannot wrap and slip past the size check, which
    // matters because the image writer gets a bare pointer without a length.
    const uint64_t count = uint64_t(f.width) * f.height;
    if (f.pixels.size() < count) return;
    char name[96];
    // Sequence 570 at 1,000,000,000 ticks gives "/frame_00000570_00010.0.ppm"; the zero padding
    // keeps names in frame order when sorted.
    std::snprintf(name, sizeof name, "/frame_%08llu_%07.1f.ppm", static_cast<unsigned long long>(f.sequence),
                  double(f.time) / kBusTicksPerSecond);
    const std::string path = folder_ + name;
    try {
        if (guard_ != nullptr) guard_->validate_output(path, "soak sample");
        const std::vector<uint8_t> bytes = form_ppm_from_words(f.width, f.height, f.pixels.data());
        write_file_durably(path, bytes.data(), bytes.size());
    } catch (const std::exception&) {
        // Diagnostics never stop the run.
    }
}

}  // namespace qel::graphics
