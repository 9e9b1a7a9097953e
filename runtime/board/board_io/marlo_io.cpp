// The board's own I/O: chip-select decode, board control and interrupt
// registers, the 8-way inputs, the CMOS window and the reset lines.
#include "runtime/board/board_io/marlo_io.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qel {
namespace {

// The value of `width` (1, 2, 4 or 8) little-endian bytes, the host's order.
uint64_t little_endian(const uint8_t* p, uint32_t width) {
    switch (width) {
        case 1: return *p;
        case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
        default: { uint64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

// Blocks are 0x1000 bytes apart and the last one offers four bytes: a 4-byte access at 0x7000
// fits, an 8-byte one ends at 0x7008 and is refused.
constexpr uint32_t kCs2Window = 0x7004;
constexpr uint32_t kCs5Window = 4;
constexpr uint32_t kTimekeeperWaitCycles = 30;  // per 32-bit word of the timekeeper registers

}  // namespace

MarloIo::MarloIo(const RtcDateTime& start, uint64_t bus_clock_hz) {
    // Zero must be refused before the divisions below.
    if (bus_clock_hz < 1 || bus_clock_hz > 1'000'000'000) {
        throw std::invalid_argument("Marlo bus clock must be 1..1000000000 Hz");
    }
    bus_clock_ = bus_clock_hz;
    // Quotient and remainder together keep the tick length exact: at 3 Hz a tick is
    // 333333333333333333 attoseconds with remainder 1.
    as_per_tick_ = kAttosecondsPerSecond / bus_clock_hz;
    as_remainder_ = kAttosecondsPerSecond % bus_clock_hz;
    cmos_.fill(0xff);
    // The 0xff fill would leave bit 7 set, the bit that a flags read clears as the watchdog
    // acknowledgement.
    cmos_[kRtcFlags] = 0;
    if (!set_time(start)) throw std::invalid_argument(last_error_);
    reset();
}

// The current level is delivered at once, so a listener installed late starts in step; after that
// it hears changes only.
void MarloIo::set_irq_callback(std::function<void(bool)> callback) {
    irq_callback_ = std::move(callback);
    if (irq_callback_) irq_callback_(irq_output_);
}

// Replays the four current levels, because the constructor's reset ran before a callback could be
// installed.
void MarloIo::set_reset_callback(std::function<void(MarloResetLine, bool)> callback) {
    reset_callback_ = std::move(callback);
    if (!reset_callback_) return;
    for (unsigned line = 0; line < 4; ++line) reset_callback_(static_cast<MarloResetLine>(line), reset_lines_[line]);
}

void MarloIo::set_cpu_wait_callback(std::function<void(uint32_t)> callback) {
    cpu_wait_callback_ = std::move(callback);
}

// Stores the level before the call, so the callback sees it through reset_level. Repeated levels
// are reported too; callers that don't want that test reset_level first.
void MarloIo::set_line(MarloResetLine line, bool level) {
    reset_lines_[static_cast<unsigned>(line)] = level;
    if (reset_callback_) reset_callback_(line, level);
}

// Must follow each change to enable, status or hold. With enable 0x20 and status 0x24 the output
// is high; with enable 0x00 it equals the hold level.
void MarloIo::update_irq() {
    const bool level = (irq_enable_ & irq_status_) != 0 ? true : irq_hold_;
    if (level == irq_output_) return;
    irq_output_ = level;
    if (irq_callback_) irq_callback_(level);
}

void MarloIo::set_ioasic_irq(bool level) {
    irq_status_ = static_cast<uint8_t>(level ? (irq_status_ | kIrqIoasic) : (irq_status_ & ~kIrqIoasic));
    update_irq();
}

// Each call counts as an edge. One that arrives while the vblank enable bit is clear is dropped,
// not latched, so enabling it later raises nothing; the I/O ASIC bit, by contrast, follows its
// source regardless of the enable.
void MarloIo::vblank(bool level) {
    // Control bit 4 chooses which edge counts: clear, the start of vertical
    // blank; set, its end. The status bit stays until a control write drops it.
    if (!(irq_enable_ & kIrqVblank)) return;
    if (level != !(control_ & 0x10)) return;
    irq_status_ |= kIrqVblank;
    update_irq();
}

// CMOS contents, running clock and joystick words survive. The interrupt output is recomputed
// once, after the registers are zeroed, so listeners see at most one change.
void MarloIo::reset() {
    set_line(MarloResetLine::sound, true);
    set_line(MarloResetLine::sound, false);
    if (reset_level(MarloResetLine::watchdog)) set_line(MarloResetLine::watchdog, false);
    cs5_word_ = {};
    irq_hold_ = false;
    control_ = 0;
    irq_enable_ = 0;
    irq_status_ = 0;
    block4_ = 0;
    update_irq();
    last_error_.clear();
}

bool MarloIo::check_access(uint32_t cs, uint32_t offset, uint32_t width, bool write) {
    uint32_t window = 0;
    switch (cs) {
    case 2: window = kCs2Window; break;
    case 4: window = kCmosBytes; break;
    case 5: window = kCs5Window; break;
    case 6: return fail(write ? kIoasicUnservedWrite : kIoasicUnservedRead);
    case 7:
        return fail(write ? "unimplemented Ethernet/QSN register write" : "unimplemented Ethernet/QSN register read");
    default:
        return fail(write ? "unimplemented Marlo chip-select write" : "unimplemented Marlo chip-select read");
    }
    if (width != 1 && width != 2 && width != 4 && width != 8) return fail("unsupported Marlo I/O access width");
    if ((offset & (width - 1)) != 0) return fail("unaligned Marlo I/O access");   // width is a power of two
    // The sum is taken in 64 bits: offset 0xfffffffc plus 4 would wrap to 0 in 32 bits and pass.
    if (uint64_t{offset} + width > window) return fail("Marlo I/O access outside mapped range");
    return true;
}

// Reads can change state: CMOS flags are acknowledged and a control read opens chip-select 2 for
// writes. On failure `value` is left untouched.
bool MarloIo::read_cs_general(uint32_t cs, uint32_t offset, uint32_t width, uint64_t& value) {
    if (!check_access(cs, offset, width, false)) return false;
    uint64_t result = 0;
    if (cs == 4) {
        const uint32_t end = offset + width;
        // Copied before the acknowledgement below, so the guest still sees bit 7 as it was.
        result = little_endian(cmos_.data() + offset, width);
        if (offset <= kRtcFlags && end > kRtcFlags) {
            // Reading the flags acknowledges the watchdog.
            cmos_[kRtcFlags] &= 0x7f;
            if (reset_level(MarloResetLine::watchdog)) set_line(MarloResetLine::watchdog, false);
            irq_status_ &= static_cast<uint8_t>(~kIrqWatchdog);
            update_irq();
        }
        if (end > kRtcFlags && cpu_wait_callback_) {
            const uint32_t start = offset > kRtcFlags ? offset : kRtcFlags;
            // Counts the 32-bit words touched: 8 bytes at 0x7ff8 span words 0x1ffe and 0x1fff,
            // costing 60 cycles; one byte at 0x7ff9 costs 30.
            const uint32_t words = (end - 1) / 4 - start / 4 + 1;
            cpu_wait_callback_(words * kTimekeeperWaitCycles);
        }
    } else if (cs == 5) {
        result = little_endian(cs5_word_.data() + offset, width);
    } else {
        // Each byte is decoded separately, so a 4-byte read at offset 0 with control 0x09 gives
        // 0x09090909.
        for (uint32_t i = 0; i < width; ++i) result |= uint64_t{read_cs2(offset + i)} << (8 * i);
    }
    value = result;
    last_error_.clear();
    return true;
}

// True means the access was well formed; a write dropped by a closed gate also returns true.
bool MarloIo::write_cs(uint32_t cs, uint32_t offset, uint32_t width, uint64_t value) {
    if (!check_access(cs, offset, width, true)) return false;
    auto byte = [value](uint32_t i) { return static_cast<uint8_t>(value >> (8 * i)); };
    if (cs == 4) {
        // One enable admits one word: the bytes up to the next 4-byte boundary.
        if (cmos_write_enable_) {
            // An 8-byte write at 0x100 stops at 0x104, dropping its upper half.
            const uint32_t end = std::min(offset + width, (offset / 4 + 1) * 4);
            for (uint32_t a = offset; a < end; ++a) timekeeper_write(a, byte(a - offset));
            cmos_write_enable_ = false;
        }
    } else if (cs == 5) {
        for (uint32_t i = 0; i < width; ++i) write_cs5(offset + i, byte(i));
    } else {
        for (uint32_t i = 0; i < width; ++i) {
            if (cs5_word_[3] & 1) write_cs2(offset + i, byte(i));
        }
    }
    last_error_.clear();
    return true;
}

// Bytes of a wider write arrive in ascending order, so byte 2 of the same write replaces the value
// derived here from byte 1.
void MarloIo::write_cs5(uint32_t index, uint8_t byte) {
    cs5_word_[index] = byte;
    if (index != 1) return;
    const bool b = byte & 1;
    // Setting bit 0 of byte 1 sets bits 0 and 1 of byte 2; clearing it drops bit 1 alone, so 0x03
    // becomes 0x01.
    cs5_word_[2] = static_cast<uint8_t>((cs5_word_[2] & ~0x02) | (b ? 0x03 : 0x00));
    if (!b) {
        cs5_word_[3] &= 0xfe;
        control_ = 0;
        irq_enable_ = 0;
        irq_status_ = 0;
        block4_ = 0;
        update_irq();
    }
}

uint8_t MarloIo::read_cs2(uint32_t offset) {
    switch (offset / 0x1000) {
    case 0:
        cs5_word_[3] |= 1;  // reading the control register enables chip-select 2 writes
        return control_;
    case 1: return irq_enable_;
    case 2: return irq_enable_ & irq_status_;
    case 3: return irq_status_;
    case 4: return block4_;
    case 5: {
        // Inputs 1 and 3 sit in the low byte of their words, 2 and 4 in the high byte. With p1 =
        // 0x50, offset 1 reads 0x20 (bits 4 and 5 inverted) and offset 3 gets bit 6 moved down as
        // 0x08.
        const uint8_t p1 = sio_8way_[0] & 0x7f;
        const uint8_t p2 = (sio_8way_[1] >> 8) & 0x7f;
        const uint8_t p3 = sio_8way_[2] & 0x7f;
        const uint8_t p4 = (sio_8way_[3] >> 8) & 0x7f;
        switch (offset & 7) {
        case 1: return static_cast<uint8_t>(~p1 & 0x30);
        case 3: return static_cast<uint8_t>((p2 & 0x70) | (((p1 >> 6) & 1) << 3));
        case 5: return static_cast<uint8_t>(~p3 & 0x30);
        case 7: return static_cast<uint8_t>((p4 & 0x70) | (((p3 >> 6) & 1) << 3));
        default: return 0;
        }
    }
    default: return 0;  // blocks 6 and 7
    }
}

void MarloIo::write_cs2(uint32_t offset, uint8_t byte) {
    switch (offset / 0x1000) {
    case 0: board_control_write(byte); break;
    case 1:
        irq_enable_ = byte;
        update_irq();
        break;
    case 4: block4_ = byte; break;
    // Any byte value arms the enable; the next accepted chip-select 4 write uses it up.
    case 6: cmos_write_enable_ = true; break;
    case 7:
        // Watchdog kick.
        if (cmos_[kRtcWatchdog] & 0x7f) {
            watchdog_countdown_ = watchdog_reload_;
            watchdog_armed_ = true;
        }
        break;
    default: break;  // blocks 2, 3 and 5 are read-only
    }
}

void MarloIo::board_control_write(uint8_t v) {
    const bool asserted = !(v & 1);
    if (asserted || reset_level(MarloResetLine::ioasic)) set_line(MarloResetLine::ioasic, asserted);
    set_line(MarloResetLine::sound, asserted);
    // Pulses on a rising bit 2: 0x01 then 0x05 pulses, a second 0x05 doesn't. The test needs the
    // previous value, so control_ is stored last.
    if ((v & 0x04) && !(control_ & 0x04)) {
        set_line(MarloResetLine::control_pulse, true);
        set_line(MarloResetLine::control_pulse, false);
    }
    if (!(v & 0x08)) {
        irq_status_ &= static_cast<uint8_t>(~kIrqVblank);
        update_irq();
    }
    control_ = v;
}

}  // namespace qel
