// Voodoo2 device checkpoint: one symmetric description of the whole device
// (raster state, clock, beam, FIFOs, CLUT, DAC and the half-scanned frame) for
// saving and loading; a refused load puts the device back as it was.
#include "runtime/graphics/voodoo/voodoo_device_impl.h"

#include <stdexcept>
#include <vector>

#include "runtime/state/state_archive.h"

namespace qel::graphics {
namespace {

using Impl = VoodooDevice::Impl;
using Time = Impl::Time;

constexpr uint64_t kPixelLimit = uint64_t(1) << 24;
constexpr uint32_t kVisibleLimit = 4096;

void archive_time(StateArchive& ar, Time& time) { ar(time.seconds, time.attoseconds); }

// A present flag, then the time only when present.
void archive_optional_time(StateArchive& ar, std::optional<Time>& time) {
    bool present = time.has_value();
    ar.value(present);
    if (!present) {
        if (ar.is_loading()) time.reset();
        return;
    }
    Time value = time.value_or(Time{});
    archive_time(ar, value);
    if (ar.is_loading()) time = value;
}

// enabled and count_holes as bytes, two reserved bytes, then seven words.
void archive_command_fifo(StateArchive& ar, CommandFifo& fifo) {
    uint8_t flags[4] = {uint8_t(fifo.enabled ? 1 : 0), uint8_t(fifo.count_holes ? 1 : 0), 0, 0};
    ar.bytes(flags, sizeof flags);
    if (ar.is_loading()) {
        fifo.enabled = flags[0] != 0;
        fifo.count_holes = flags[1] != 0;
    }
    ar(fifo.base, fifo.end, fifo.read_pointer, fifo.amin, fifo.amax, fifo.depth, fifo.holes);
    if (uint64_t(fifo.depth) > uint64_t(fifo.mask) + 1) throw std::runtime_error("invalid command FIFO checkpoint");
}

// The inline store as stored, then the position, which must fit the storage
// the ring is bound to.
void archive_word_fifo(StateArchive& ar, WordFifo& fifo) {
    ar.bytes(fifo.inline_store().data(), sizeof(uint32_t) * WordFifo::inline_words);
    WordFifoState position = fifo.state();
    ar(position.capacity, position.write, position.read);
    if (!ar.is_loading()) return;
    // A position that does not fit is a damaged checkpoint, refused as such.
    try {
        fifo.set_state(position);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(e.what());
    }
}

void archive_frame(StateArchive& ar, VoodooDevice::Frame& frame) {
    ar(frame.width, frame.height, frame.sequence, frame.time, frame.period);
    uint64_t count = frame.pixels.size();
    ar.value(count);
    if (count > kPixelLimit) throw std::runtime_error("checkpoint array exceeds limit");
    if (ar.is_loading()) {
        // A count the input cannot hold is refused before allocating for it.
        const uint64_t size = ar.in_bytes ? ar.in_bytes->size() : 0;
        const uint64_t left = size > ar.position ? size - ar.position : 0;
        if (count * 4 > left) throw std::runtime_error("truncated checkpoint");
        frame.pixels.assign(size_t(count), 0);
    }
    ar.bytes(frame.pixels.data(), count * 4);
}

// What the scan-out and the beam model rely on.
void check_video(const Impl& d) {
    const bool sane = d.frame_period != 0 && d.htotal != 0 && d.vtotal != 0 && d.line_period != 0 &&
                      d.pixel_period != 0 && d.frame_position < d.frame_period &&
                      d.visible_width <= kVisibleLimit && d.visible_height <= kVisibleLimit &&
                      d.frame.pixels.size() == uint64_t(d.frame.width) * d.frame.height;
    if (!sane) throw std::runtime_error("invalid video checkpoint");
    if (d.timing_valid) {
        const bool window = d.x_end >= d.x_start && d.y_end >= d.y_start &&
                            uint64_t(d.frame.width) == uint64_t(d.x_end) - d.x_start + 1 &&
                            uint64_t(d.frame.height) == uint64_t(d.y_end) - d.y_start + 1;
        if (!window) throw std::runtime_error("invalid video checkpoint");
    }
}

void archive_device(Impl& d, StateArchive& ar) {
    d.raster.state(ar);
    archive_time(ar, d.device_time);
    archive_time(ar, d.frame_end_event);
    archive_time(ar, d.top_of_frame_event);
    ar(d.frame_period, d.frame_position);
    ar(d.htotal, d.vtotal, d.visible_width, d.visible_height, d.x_start, d.y_start, d.y_end, d.x_end, d.vsync_off);
    ar(d.line_period, d.pixel_period);
    ar(d.init_enable, d.pending_swaps, d.vblank_count, d.swap_value);
    ar(d.stalled, d.in_vblank, d.irq_raised, d.swap_waiting, d.timing_valid);
    ar(d.frame_counter, d.packets_executed);
    ar(d.clut, d.dac, d.gamma_red, d.gamma_blue, d.gamma_green, d.dac_read);
    ar(d.clut_stale, d.next_scan_line);
    archive_optional_time(ar, d.stall_deadline);
    archive_optional_time(ar, d.vblank_start_event);
    archive_optional_time(ar, d.vblank_end_event);
    // The memory FIFO's storage follows from the restored init registers;
    // its position is checked against that storage below.
    if (ar.is_loading()) d.recompute_memory_fifo();
    archive_command_fifo(ar, d.command_fifo);
    archive_word_fifo(ar, d.pci_fifo);
    archive_word_fifo(ar, d.memory_fifo);
    archive_frame(ar, d.frame);
    check_video(d);
}

}  // namespace

void Impl::state(StateArchive& archive) {
    if (!archive.is_loading()) {
        archive_device(*this, archive);
        return;
    }

    // Loading overwrites field by field; keep what the device holds now so a
    // refused checkpoint can be undone. A device that cannot be saved (there
    // is none such after construction) is loaded without that safety net.
    // Memories that the archive defers stay untouched until it is accepted,
    // so the backup leaves them out.
    const bool skip_memories = archive.defers_memories();
    std::vector<uint8_t> backup;
    bool have_backup = false;
    try {
        StateArchive save = StateArchive::saving(backup);
        save.skip_memories = skip_memories;
        archive_device(*this, save);
        have_backup = true;
    } catch (const std::exception&) {
        have_backup = false;
    }

    try {
        archive_device(*this, archive);
    } catch (...) {
        if (have_backup) {
            try {
                StateArchive restore = StateArchive::loading(backup);
                restore.skip_memories = skip_memories;
                archive_device(*this, restore);
            } catch (const std::exception&) {
                // The original refusal is what the caller needs to hear.
            }
        }
        quiet_valid = false;
        ++event_generation;
        throw;
    }

    quiet_valid = false;
    ++event_generation;
    decode_scratch.reset();
    length_memo = LengthMemo{};
    clut_stale = true;
    if (dump)
        archive.after_memories(
            [this] { dump->restored(dump_sent, layout_record(), init_enable, raster.gpu_checkpoint()); });
}

void VoodooDevice::state(StateArchive& archive) { impl_->state(archive); }

}  // namespace qel::graphics
