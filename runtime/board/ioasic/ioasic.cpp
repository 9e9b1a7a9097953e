// The board's I/O ASIC: packed register window, sound-board latches, the DSP
// FIFO and the interrupt.
#include "runtime/board/ioasic/ioasic.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qel {
namespace {

// Once the game switches the shuffle on, window slot r reaches this register.
constexpr uint8_t TolvankShuffle[16] = {12, 13, 14, 15, 0, 1, 2, 3, 7, 8, 9, 11, 10, 5, 6, 4};

// These numbers index regs_ after map_register has run, not the guest's slots: once shuffled, slot
// 4 reaches register 0 and slot 15 reaches register 4.
enum Register : uint32_t {
    kRegPort0 = 0,
    kRegPort3 = 3,
    kRegSerialControl = 4,  // bit 11: serial loopback
    kRegSerialTx = 5,
    kRegSerialRx = 6,
    kRegSoundControl = 8,
    kRegSoundData = 9,
    kRegSoundStatus = 10,
    kRegSoundReply = 11,
    kRegIrqStatus = 14,
    kRegIrqControl = 15,
};

constexpr uint16_t kShuffleKey = 0x00e2;
constexpr std::string_view kBackendRequired = "QSN2/ADSP-2104 backend required for IOASIC ";

}  // namespace

Ioasic::Ioasic(uint64_t) {
    reset();
    // Must follow reset, which leaves this register alone. Bit 0 set means the sound board's reset
    // line is not asserted.
    regs_[kRegSoundControl] = 1;
}

// Callers return as soon as this gives false, which keeps them from using a null qsn_.
bool Ioasic::require_qsn(std::string_view operation) {
    if (qsn_) return true;
    fail(std::string(kBackendRequired) + std::string(operation));
    return false;
}

// The board call has already run as the argument, so last_error() describes that very call. The
// result passes through unchanged for use in a condition.
bool Ioasic::qsn_result(bool ok, std::string_view operation) {
    if (!ok) {
        std::string text = "QSN2 ";
        text += operation;
        text += " failed: ";
        if (qsn_) text += qsn_->last_error();
        fail(std::move(text));
    }
    return ok;
}

// The status register is derived, never accumulated: a guest write to it lasts only until the next
// call. After construction it is 0x2001 | 0x80 | 0x08 = 0x2089. Call this after changing the latch
// bits, the serial receive word, the FIFO or the interrupt control.
void Ioasic::recompute_status() {
    uint32_t status = 0x2001 | (sound_latch_ & 0xfe) | (regs_[kRegSerialRx] & 0x1f00);
    if (fifo_empty()) status |= 0x0008;
    regs_[kRegIrqStatus] = status;
    update_interrupt();
}

void Ioasic::update_interrupt() {
    const uint32_t control = regs_[kRegIrqControl];
    // Bit 0 of the control word is the master enable and bits 1 to 13 select causes. With status
    // 0x2089, control 0x0081 raises the line and 0x0080 does not.
    const bool level = (control & 1) && (regs_[kRegIrqStatus] & control & 0x3ffe) != 0;
    if (level == irq_output_) return;
    // Stored before the callback runs, so a callback that asks irq_output() sees the new level.
    irq_output_ = level;
    if (irq_callback_) irq_callback_(level);
}

void Ioasic::reset_fifo() {
    // The old words remain in fifo_, but a count of zero puts them out of reach.
    count_ = 0;
    write_index_ = 0;
    read_index_ = 0;
    marked_full_ = false;
}

void Ioasic::reset() {
    shuffled_ = false;
    sound_latch_ = 0x80;
    regs_[kRegIrqControl] = 0;
    if (qsn_) qsn_->fifo_event(2, 1);
    reset_fifo();
    // Comes last because it reads the latch, the FIFO and the control word set above; with control
    // at 0 this also drops the interrupt line.
    recompute_status();
}

void Ioasic::set_irq_callback(std::function<void(bool)> callback) {
    irq_callback_ = std::move(callback);
    // update_interrupt reports only changes, so a new listener is told the present level at once.
    if (irq_callback_) irq_callback_(irq_output_);
}

void Ioasic::set_input_callback(unsigned port, std::function<unsigned()> source) {
    if (port > 3) throw std::out_of_range("IOASIC input port must be 0..3");
    inputs_[port] = std::move(source);
}

void Ioasic::sound_input_empty(bool empty) {
    // Bit 7 is set for empty while bit 6 below is set for full. Both pass straight into the status
    // word, so either call can change the interrupt line.
    sound_latch_ = static_cast<uint16_t>(empty ? (sound_latch_ | 0x80) : (sound_latch_ & ~0x80));
    recompute_status();
}

void Ioasic::sound_output_full(bool full) {
    sound_latch_ = static_cast<uint16_t>(full ? (sound_latch_ | 0x40) : (sound_latch_ & ~0x40));
    recompute_status();
}

bool Ioasic::valid_packed(uint32_t offset, uint32_t width) {
    if (width != 1 && width != 2 && width != 4 && width != 8) {
        fail("invalid IOASIC packed width");
        return false;
    }
    if (offset % width != 0) {
        fail("unaligned IOASIC packed access");
        return false;
    }
    // The sum is made in 64 bits because offset 0xfffffff8 with width 8 would wrap to 0 and pass.
    if (uint64_t{offset} + width > kWindowBytes) {
        fail("IOASIC packed offset outside CS6 register map");
        return false;
    }
    return true;
}

bool Ioasic::map_register(uint32_t slot, uint32_t& reg) {
    if (shuffled_) {
        reg = TolvankShuffle[slot & 15];  // slots 16..31 alias 0..15
        return true;
    }
    // The 0x40-byte window holds 32 slots, but only the shuffled map gives the upper sixteen a
    // meaning.
    if (slot >= 16) {
        fail("unverified IOASIC unshuffled register alias beyond 15");
        return false;
    }
    reg = slot;
    return true;
}

// Reading can change state: the serial word is consumed and a sound reply acknowledged. On failure
// value is left untouched.
bool Ioasic::read_register(uint32_t slot, uint16_t& value) {
    uint32_t reg = 0;
    if (!map_register(slot, reg)) return false;
    if (reg <= kRegPort3) {
        // Input ports 0..3; port 0 reads a constant until the shuffle is on.
        if (reg == kRegPort0 && !shuffled_) {
            value = 0x2001;
            return true;
        }
        if (!inputs_[reg]) {
            fail("IOASIC input port " + std::to_string(reg) + " has no explicit input source");
            return false;
        }
        value = static_cast<uint16_t>(inputs_[reg]());
        return true;
    }
    switch (reg) {
    case kRegSerialRx: {
        // A received carriage return is followed by a received line feed.
        const uint32_t word = regs_[kRegSerialRx];
        value = static_cast<uint16_t>(word);
        // The guest gets the old word, then bit 12 is cleared: 0x3041 reads once and leaves
        // 0x2041, while 0x300d leaves 0x300a. The status word carries bits 8 to 12 of this
        // register, hence the recompute.
        regs_[kRegSerialRx] = (word & 0xff) == 0x0d ? 0x300a : (word & ~0x1000u);
        recompute_status();
        return true;
    }
    case kRegSoundStatus: {
        if (!require_qsn("sound status read")) return false;
        uint16_t control = 0;
        uint16_t data2 = 0;
        if (!qsn_result(qsn_->control_read(control), "control read")) return false;
        if (!qsn_result(qsn_->data2_read(data2), "data2 read")) return false;
        // With control 0x0800, data2 0x1234 and 300 words queued the result is 0x1200 | 0x80 |
        // 0x40 | 0x10 = 0x12d0. Bit 6 is set when control bit 10 is clear.
        uint16_t status = data2 & 0xff00;
        if (control & 0x0800) status |= 0x0080;
        if (!(control & 0x0400)) status |= 0x0040;
        if (count_ >= kFifoCapacity || marked_full_) status |= 0x0020;
        if (count_ >= kFifoCapacity / 2) status |= 0x0010;
        if (fifo_empty()) status |= 0x0008;
        value = status;
        return true;
    }
    case kRegSoundReply: {
        if (!require_qsn("sound data read/acknowledgment")) return false;
        uint16_t word = 0;
        if (!qsn_result(qsn_->data_read(word), "data read")) return false;
        // The word is fetched before it is acknowledged, and reaches the guest only if both calls
        // succeed.
        if (!qsn_result(qsn_->acknowledge(), "automatic acknowledgment")) return false;
        value = word;
        return true;
    }
    default:
        value = static_cast<uint16_t>(regs_[reg]);
        return true;
    }
}

bool Ioasic::write_register(uint32_t slot, uint16_t value) {
    uint32_t reg = 0;
    if (!map_register(slot, reg)) return false;
    // Checked before the store, so a write refused for want of a sound board leaves regs_
    // unchanged.
    if (reg == kRegSoundControl || reg == kRegSoundData || reg == kRegSoundReply) {
        if (!require_qsn("sound register write")) return false;
    }
    // Until the shuffle is on the stored word stays; the actions below then
    // work on the stored word.
    if (shuffled_) regs_[reg] = (regs_[reg] & 0xffff0000u) | value;
    const uint16_t word = static_cast<uint16_t>(regs_[reg]);
    switch (reg) {
    case kRegPort0:
        // Tests value rather than word, since before the shuffle the guest's value is never stored
        // and word would hold the old contents.
        if (value == kShuffleKey) {
            shuffled_ = true;
            regs_[kRegIrqControl] = 0;
            regs_[kRegSerialControl] = 0;
        }
        break;
    case kRegSerialTx:
        if (regs_[kRegSerialControl] & 0x0800) {
            // Loopback returns the sent character as received: 0x41 becomes 0x3041. Without it
            // only bit 13 is set and no character arrives.
            regs_[kRegSerialRx] = (regs_[kRegSerialTx] & 0xff) | 0x3000;
        } else {
            regs_[kRegSerialRx] |= 0x2000;
        }
        recompute_status();
        break;
    case kRegSoundControl: {
        // Both controls are active low. Word 5 releases the reset line and the FIFO; word 1
        // releases the line but empties the FIFO.
        if (!qsn_result(qsn_->reset_line((word & 1) == 0), "reset line")) return false;
        const bool fifo_reset = (word & 4) == 0;
        qsn_->fifo_event(2, fifo_reset ? 1 : 0);
        if (fifo_reset) {
            reset_fifo();
            recompute_status();
        }
        break;
    }
    case kRegSoundData:
        if (!qsn_result(qsn_->data_write(word), "data write")) return false;
        break;
    case kRegSoundReply:
        if (!qsn_result(qsn_->acknowledge(), "explicit acknowledgment")) return false;
        break;
    case kRegIrqControl:
        recompute_status();
        break;
    default:
        break;
    }
    return true;
}

bool Ioasic::read_packed(uint32_t offset, uint32_t width, uint64_t& value) {
    if (!valid_packed(offset, width)) return false;
    uint64_t result = 0;
    for (uint32_t d = 0; d < width;) {
        const uint32_t a = offset + d;
        // Alignment means a piece is a whole register except for width 1. Offset 4 with width 4
        // reads slot 2 into the low half and slot 3 into the high half; offset 5 with width 1
        // takes the high byte of slot 2.
        const uint32_t piece = std::min(2 - (a & 1), width - d);
        uint16_t word = 0;
        if (!read_register(a / 2, word)) return false;
        const uint64_t mask = piece == 2 ? 0xffff : 0xff;
        result |= ((uint64_t{word} >> (8 * (a & 1))) & mask) << (8 * d);
        d += piece;
    }
    // Set only once all pieces succeed, though side effects of registers already read remain.
    value = result;
    last_error_.clear();
    return true;
}

bool Ioasic::write_packed(uint32_t offset, uint32_t width, uint64_t value) {
    if (!valid_packed(offset, width)) return false;
    for (uint32_t d = 0; d < width;) {
        const uint32_t a = offset + d;
        const uint32_t piece = std::min(2 - (a & 1), width - d);
        const uint64_t mask = piece == 2 ? 0xffff : 0xff;
        // A byte write arrives as a full register word with the other byte zero: 0xAB at offset 3
        // writes 0xAB00 to slot 1.
        const uint16_t data = static_cast<uint16_t>(((value >> (8 * d)) & mask) << (8 * (a & 1)));
        // Pieces written before a failure stay written. Each piece is mapped afresh, so a key in
        // the low half changes where the next piece goes.
        if (!write_register(a / 2, data)) return false;
        d += piece;
    }
    last_error_.clear();
    return true;
}

bool Ioasic::fifo_write(uint16_t word) {
    if (!require_qsn("FIFO write notification")) return false;
    if (count_ < kFifoCapacity) {
        fifo_[write_index_] = word;
        write_index_ = (write_index_ + 1) % kFifoCapacity;
        ++count_;
        recompute_status();
        qsn_->fifo_event(0, word);
    }  // a word written to a full FIFO is dropped
    // Sent even when the word was dropped, so the board hears of every write attempt, with the
    // count still at capacity.
    if (!qsn_result(qsn_->fifo_notify(count_, kFifoCapacity), "FIFO write notification")) return false;
    last_error_.clear();
    return true;
}

bool Ioasic::fifo_full_write() {
    if (!require_qsn("FIFO full notification")) return false;
    // Adds no word, yet makes fifo_empty() false even at count 0. DSP reads do not clear the mark;
    // reset_fifo does.
    marked_full_ = true;
    recompute_status();
    qsn_->fifo_event(1, 0);
    if (!qsn_result(qsn_->fifo_notify(count_, kFifoCapacity), "FIFO full notification")) return false;
    last_error_.clear();
    return true;
}

uint16_t Ioasic::fifo_read(uint32_t dsp_time) {
    // An empty FIFO yields 0, which looks the same as a stored 0; the status word tells them
    // apart.
    if (count_ == 0) return 0;
    const uint16_t word = fifo_[read_index_];
    read_index_ = (read_index_ + 1) % kFifoCapacity;
    --count_;
    recompute_status();
    if (count_ == 0 && qsn_) empty_stamp_ = dsp_time;
    return word;
}

uint16_t Ioasic::fifo_status_for_dsp(uint32_t dsp_time) {
    uint16_t status = 0;
    if (fifo_empty()) status |= 0x08;
    if (count_ >= kFifoCapacity / 2) status |= 0x10;
    if (count_ >= kFifoCapacity || marked_full_) status |= 0x20;
    // The DSP sees the FIFO empty once shortly after the read that emptied
    // it, even when the game has refilled it since.
    if (empty_stamp_ != 0 && dsp_time >= empty_stamp_ && dsp_time - empty_stamp_ < 16) {
        empty_stamp_ = 0;
        status |= 0x08;
    }
    return status;
}

void Ioasic::export_fifo(std::vector<uint16_t>& words, bool& marked_full, uint32_t& empty_stamp) const {
    words.clear();
    words.reserve(count_);
    // Copies from the oldest word, wrapping at the end: read index 510 with 4 words takes 510,
    // 511, 0 and 1.
    for (uint32_t i = 0; i < count_; ++i) words.push_back(fifo_[(read_index_ + i) % kFifoCapacity]);
    marked_full = marked_full_;
    empty_stamp = empty_stamp_;
}

}  // namespace qel
