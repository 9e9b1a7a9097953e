// QSN2 host interface: the mailbox latches as the main CPU and the DSP see
// them, the reset line, the sound-command tracker and the download of program,
// SRAM and sample data through the mailbox and the I/O ASIC FIFO.
#include <stdexcept>

#include "runtime/sound/qsn2.h"
#include "runtime/sound/qsn_commands.h"
#include "runtime/sound/qsn_stem_filter.h"

namespace qel {

// Moves words between the main CPU and the DSP through two latches, and runs the download that can
// swallow host words before the DSP sees them. A host write first settles any run-ahead, passes
// the filter or the command tracker, is offered to the download, and only if declined fills the
// input latch and raises interrupt 2. Replies travel back through queued sync_ entries and the
// output latch. The mailbox and the FIFO both feed the one transfer_ state, so a download opened
// by mailbox words can be continued from the FIFO.
void Qsn2::signal_input_empty(bool level) {
    input_empty_signalled_ = level;
    ++stats_.flag_callbacks;
    if (on_input_empty_) on_input_empty_(level);
}

void Qsn2::signal_output_full(bool level) {
    output_full_signalled_ = level;
    ++stats_.flag_callbacks;
    if (on_output_full_) on_output_full_(level);
}

void Qsn2::set_fifo_callbacks(FifoRead read, FifoRead status) {
    on_fifo_read_ = std::move(read);
    on_fifo_status_ = std::move(status);
}

// A newly installed callback is called at once with the current level, so a listener attached late
// starts in step; an empty function detaches the old one.
void Qsn2::set_input_empty_callback(std::function<void(bool)> callback) {
    on_input_empty_ = std::move(callback);
    if (on_input_empty_) on_input_empty_(input_empty_signalled_);
}

void Qsn2::set_output_full_callback(std::function<void(bool)> callback) {
    on_output_full_ = std::move(callback);
    if (on_output_full_) on_output_full_(output_full_signalled_);
}

// ---- Host side ----------------------------------------------------------

bool Qsn2::control_read(uint16_t& word) {
    if (failed()) return false;
    ++stats_.host_status_reads;
    word = latch_control_;
    return true;
}

bool Qsn2::data2_read(uint16_t& word) {
    if (failed()) return false;
    word = output_control_;
    return true;
}

// Bit 0x0400 of latch_control_ set means the output latch holds nothing new. The read lowers the
// output-full flag but leaves that bit alone, so it has to be sampled here.
bool Qsn2::data_read_work(uint16_t& word) {
    ++host_stamp_;
    if (failed()) return false;
    ++stats_.data_reads;
    const bool was_empty = (latch_control_ & 0x0400) != 0;
    if (was_empty) ++stats_.empty;
    const uint16_t result = output_latch_;
    if (output_full_signalled_) signal_output_full(false);
    if (was_empty) {
        // An empty read costs the main CPU 4444 cycles through on_wait_. The word handed back is
        // the latch content sampled before that wait.
        if (!on_wait_) throw std::runtime_error("empty mailbox read requires the reference's 4444 main-CPU wait cycles");
        on_wait_(4444);
    } else {
        // Only a real reply reaches the filter and the journal; an empty read leaves no trace in
        // either.
        if (filter_) filter_->reply(result);
        record(7, 0);
    }
    word = result;
    return true;
}

bool Qsn2::acknowledge_work() {
    ++host_stamp_;
    if (failed()) return false;
    ++stats_.acks;
    // The acknowledgement is queued, so it takes its place behind DSP output and control writes
    // already waiting in sync_.
    sync_.push_back({2, 0, 0});
    return true;
}

bool Qsn2::data_write_work(uint16_t word) {
    ++host_stamp_;
    if (failed()) return false;
    // The word may raise an interrupt or change memory, so the DSP must first stand at the board
    // time covered so far, not somewhere ahead of it.
    settle();
    ++stats_.data_writes;
    if (filter_) {
        // A shadow's filter rewrites the replayed word; the tracker and the
        // journal belong to the primary.
        qsn_stem_clock.store(cycles_, std::memory_order_relaxed);
        word = filter_->feed(word, transfer_.stage != 0 && transfer_.state == 0);
    } else {
        // The tracker may change the word in place, so the journal entry is made afterwards and
        // holds what the board really received.
        track_command(word);
        record(0, word);
    }
    if (download_consumes(word)) {
        // A consumed word never enters the latch, yet the host still needs to see it taken: a
        // raised flag is pulsed low then high, and a low one is just raised. No interrupt reaches
        // the DSP.
        if (input_empty_signalled_) signal_input_empty(false);
        if (!input_empty_signalled_) signal_input_empty(true);
        ++stats_.hle;
        return true;
    }
    dsp_->set_irq(2, true);
    if (input_empty_signalled_) signal_input_empty(false);
    // With 0x0800 clear the DSP sees a word waiting. The bit stays clear until the DSP writes
    // 0x400, and a second host write before then replaces the first word.
    latch_control_ &= (uint16_t)~0x0800;
    input_latch_ = word;
    return true;
}

bool Qsn2::reset_line_work(bool level) {
    ++host_stamp_;
    tracker_active_ = false;
    if (filter_) filter_->reset();
    if (failed()) return false;
    // Lowering a line that was not held does nothing to the board, so only real changes and
    // repeated asserts settle.
    if (level || reset_held_) settle();
    if (level) {
        ++stats_.reset_asserts;
        board_reset();
    } else if (reset_held_) {
        ++stats_.reset_releases;
        dsp_->reset();
        // Cycles owed by the program that ran before the reset must not be charged to the
        // restarted one.
        debt_ = 0;
    }
    reset_held_ = level;
    return true;
}

void Qsn2::fifo_event(uint32_t kind, uint16_t value) {
    ++host_stamp_;
    // FIFO events matter only to the shadow boards, which replay them.
    record(kind == 0 ? 3 : kind == 1 ? 4 : 5, value);
}

bool Qsn2::fifo_notify_work(uint32_t count, uint32_t capacity) {
    ++host_stamp_;
    if (failed()) return false;
    if (count > 512 || capacity != 512)
        throw std::invalid_argument("IOASIC FIFO notification is outside its 512-word capacity");
    ++stats_.fifo_notifies;
    // With no transfer open, or no reader to fetch words, the notice is dropped and nothing is
    // left to drain later.
    if (transfer_.state == 0 || !on_fifo_read_) {
        transfer_.fifo_entries = 0;
        return true;
    }
    settle();
    transfer_.fifo_entries = count;
    // Stage-2 data is drained in batches of at least 256 words, except for an exact final
    // remainder. With 300 words left, a notice of 200 waits, one of 256 drains and leaves 44, and
    // a notice of 44 then drains because it equals writes_left.
    if (!(transfer_.stage != 0 && transfer_.state == 5 && count < 256 && transfer_.writes_left != count))
        consume_fifo();
    return true;
}

// ---- Command tracker ----------------------------------------------------

void Qsn2::track_command(uint16_t& w) {
    // Download words are not commands, so an open transfer drops the tracker, which starts afresh
    // on the first word after it.
    if (!qsn_suppression.enabled.load(std::memory_order_relaxed) || transfer_.state != 0) {
        tracker_active_ = false;
        return;
    }
    auto classify = [&]() {
        int args = qsn_command_arguments(w);
        if (!tracker_in_command_) {
            // After an unknown word the tracker has lost its place. It ignores everything until a
            // known command at or above 0x55A9, since smaller words could as well be arguments.
            if (args < 0 || w < 0x55A9) return;
            tracker_in_command_ = true;
        }
        if (args < 0) {
            tracker_in_command_ = false;
            qsn_suppression.broken_sequences.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        tracker_remaining_ = (uint32_t)args;
        tracker_index_ = 0;
        if (w < 0x1000) {
            // One bit per sound, 64 to an entry: sound 0x0123 is 291, so entry 4, bit 35.
            uint64_t bits = qsn_suppression.sounds[w / 64].load(std::memory_order_relaxed);
            tracker_suppress_ = (bits >> (w % 64)) & 1;
            qsn_suppression.qsn_plays.fetch_add(1, std::memory_order_relaxed);
        } else {
            tracker_suppress_ = false;
        }
    };
    if (!tracker_active_) {
        tracker_active_ = true;
        tracker_in_command_ = true;
        tracker_remaining_ = 0;
        classify();
    } else if (tracker_remaining_ > 0) {
        --tracker_remaining_;
        // Muting clears the high byte of the first argument only, as 0x7F40 becomes 0x0040. The
        // command and its argument count stay intact, so the DSP's parsing is not disturbed.
        if (tracker_index_ == 0 && tracker_suppress_) {
            qsn_suppression.qsn_suppressed.fetch_add(1, std::memory_order_relaxed);
            w &= 0x00FF;
        }
        ++tracker_index_;
    } else {
        classify();
    }
}

// ---- DSP side of the mailbox --------------------------------------------

uint16_t Qsn2::mailbox_read(unsigned address) {
    switch (address) {
    case 0x400:
        ++stats_.input_reads;
        return input_latch_;
    case 0x401:
        return 0xFFFF;
    case 0x402:
        ++stats_.control_reads;
        control_read_time_ = cycles_;
        return output_control_;
    case 0x403: {
        ++stats_.status_reads;
        uint16_t s = 0;
        // The latch bits have opposite senses: 0x80 reports a waiting input word when 0x0800 is
        // clear, 0x40 an empty output latch when 0x0400 is set. A latch_control_ of 0x0400 with no
        // transfer and no status callback reads as 0xC0.
        if (!(latch_control_ & 0x0800)) s |= 0x80;
        if (latch_control_ & 0x0400) s |= 0x40;
        if (transfer_.state != 0) s |= 0x08;
        else if (on_fifo_status_) s |= on_fifo_status_(dsp_->pc()) & 0x38;
        return s;
    }
    default:
        ++stats_.fifo_reads;
        return on_fifo_read_ ? on_fifo_read_(dsp_->pc()) : 0xFFFF;
    }
}

void Qsn2::mailbox_write(unsigned address, uint16_t value) {
    switch (address) {
    case 0x400:
        // Any value written here acknowledges the input word; the value itself is ignored.
        ++stats_.input_acks;
        latch_control_ |= 0x0800;
        dsp_->set_irq(2, false);
        if (!input_empty_signalled_) signal_input_empty(true);
        break;
    case 0x401:
        ++stats_.output_writes;
        pending_output_ = value;
        sync_.push_back({0, 0, 0});
        break;
    case 0x402:
        ++stats_.control_writes;
        sync_.push_back({1, 0, value});
        break;
    default:
        break;
    }
}

// ---- Download -----------------------------------------------------------

bool Qsn2::download_consumes(uint16_t word) {
    return transfer_.stage == 0 ? preprocess_stage1(word) : stage2_word(word);
}

// Words arrive as 0x001A, start, inclusive stop, type, then data. 0x002A moves on to stage 2 but
// returns false, so the DSP receives that word too.
bool Qsn2::preprocess_stage1(uint16_t w) {
    Transfer& t = transfer_;
    switch (t.state) {
    case 0:
        if (w == 0x001A) {
            t.state = 1;
            return true;
        }
        if (w == 0x002A) t.stage = 1;
        return false;
    case 1:
        t.start = w;
        t.state = 2;
        return true;
    case 2:
        t.stop = w;
        t.state = 3;
        return true;
    case 3:
        if (w > 2 || t.stop > 0x3FFF || t.stop < t.start)
            throw std::runtime_error("invalid stage-1 QSN program/SRAM transfer bounds or type");
        t.type = w;
        t.state = 4;
        // Program words take two transfers each: 0x0800 to 0x0FFF is 2048 addresses, so 4096 words
        // for type 0 and 2048 for the others.
        t.writes_left = t.stop - t.start + 1;
        if (w == 0) t.writes_left *= 2;
        t.sum = 0;
        // Types 1 and 2 differ in the SRAM layout write_data goes through, so bit 0x1000 must be
        // right before the first data word.
        if (w == 1 && (sdrc_regs_[0] & 0x1000)) {
            sdrc_regs_[0] &= (uint16_t)~0x1000;
            remap();
        } else if (w == 2 && !(sdrc_regs_[0] & 0x1000)) {
            sdrc_regs_[0] |= 0x1000;
            remap();
        }
        return true;
    case 4:
        t.sum = (uint16_t)(t.sum + w);
        if (--t.writes_left == 0) t.state = 0;
        if (t.type != 0) {
            write_data((uint16_t)t.start, w);
            // The type 0 count starts even, so an odd remainder marks a first half. 0x1234
            // followed by 0xAB56 stores 0x123456.
            ++t.start;
        } else if (t.writes_left & 1) {
            t.temp = w;
        } else {
            write_program((uint16_t)t.start, (uint32_t)t.temp << 8 | (w & 0xFF));
            downloaded_program_.set(t.start & 0x3FFF);
            ++t.start;
        }
        if (t.state == 0) schedule_at(ack1, later(cycles_, 16), t.sum);
        return true;
    default:
        throw std::logic_error("invalid stage-1 QSN transfer state");
    }
}

bool Qsn2::stage2_word(uint16_t w) {
    Transfer& t = transfer_;
    switch (t.state) {
    case 0:
        // Both 0x55D0 and 0x55D1 open a transfer. Start and inclusive stop follow, each high word
        // first.
        if ((w & 0xFFFE) == 0x55D0) {
            t.state = 1;
            return true;
        }
        return false;
    case 1:
        t.start = (uint32_t)w << 16;
        t.state = 2;
        return true;
    case 2:
        t.start |= w;
        t.state = 3;
        return true;
    case 3:
        t.stop = (uint32_t)w << 16;
        t.state = 4;
        return true;
    case 4:
        t.stop |= w;
        if (t.stop < t.start || t.stop >= kDramWords) throw std::runtime_error("invalid stage-2 QSN DRAM transfer bounds");
        t.state = 5;
        t.writes_left = t.stop - t.start + 1;
        t.sum = 0;
        // The watchdog covers the whole data phase and is disarmed by the last word.
        schedule_at(hle_watchdog, later(cycles_, 16000), t.writes_left);
        return true;
    case 5:
        t.sum = (uint16_t)(t.sum + w);
        if (--t.writes_left == 0) t.state = 0;
        dram_[t.start++] = w;
        if (t.writes_left == 0) {
            schedule_at(ack_stage2, later(cycles_, 16), t.sum);
            disarm(hle_watchdog);
        }
        return true;
    default:
        throw std::logic_error("invalid stage-2 QSN transfer state");
    }
}

void Qsn2::consume_fifo() {
    if (!on_fifo_read_) throw std::runtime_error("active QSN transfer requires IOASIC FIFO reader");
    // Downloaded words change board memory at board time; fifo_notify_work settles before coming
    // here so that this check holds.
    require_bus_time("FIFO transfer");
    while (transfer_.fifo_entries > 0) {
        ++stats_.fifo_words;
        uint16_t w = on_fifo_read_(dsp_->pc());
        if (download_consumes(w)) {
            if (input_empty_signalled_) signal_input_empty(false);
            if (!input_empty_signalled_) signal_input_empty(true);
        }
        // A word the download declines has still left the FIFO, so it is counted off as well.
        --transfer_.fifo_entries;
    }
}

}  // namespace qel
