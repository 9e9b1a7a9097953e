// The board's own I/O behind chip-selects 2, 4 and 5: board control and
// interrupt registers with the 8-way joystick inputs, the M48T37 timekeeper
// with its 32 KiB of battery-backed CMOS, and the four-byte board control
// word. It merges the board's interrupt sources into one output, drives the
// four board reset lines and charges CPU wait states for timekeeper accesses.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "runtime/state/board_io_archive.h"

namespace qel {

struct RtcDateTime {
    int32_t year = 2000;  // 0..9999
    int32_t month = 1;    // 1..12
    int32_t day = 1;      // 1..31
    int32_t day_of_week = 7;  // 1..7
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

enum class MarloResetLine : uint8_t {
    ioasic = 0,
    sound = 1,
    control_pulse = 2,
    watchdog = 3,
};

class MarloIo {
public:
    static constexpr uint32_t kCmosBytes = 0x8000;
    static constexpr uint32_t kRtcStateBytes = 32832;
    static constexpr uint64_t kAttosecondsPerSecond = 1'000'000'000'000'000'000ull;

    // Timekeeper registers at the top of the CMOS.
    static constexpr uint32_t kRtcFlags = 0x7ff0;
    static constexpr uint32_t kRtcCentury = 0x7ff1;
    static constexpr uint32_t kRtcWatchdog = 0x7ff7;
    static constexpr uint32_t kRtcControl = 0x7ff8;
    static constexpr uint32_t kRtcSeconds = 0x7ff9;
    static constexpr uint32_t kRtcYear = 0x7fff;

    // Interrupt status bits.
    static constexpr uint8_t kIrqWatchdog = 0x01;
    static constexpr uint8_t kIrqIoasic = 0x04;
    static constexpr uint8_t kIrqVblank = 0x20;

    // Throws std::invalid_argument for a bus clock outside 1..1000000000 Hz or
    // an invalid start date.
    MarloIo(const RtcDateTime& start, uint64_t bus_clock_hz);

    // Guest accesses of `width` bytes within a chip-select; little-endian.
    bool read_cs(uint32_t cs, uint32_t offset, uint32_t width, uint64_t& value) {
        return (cs == 4 && read_plain_cmos(offset, width, value)) || read_cs_general(cs, offset, width, value);
    }
    // A chip-select 4 read of plain CMOS bytes below the timekeeper registers,
    // the guest's usual poll; false, with nothing done, for any other read.
    bool read_plain_cmos(uint32_t offset, uint32_t width, uint64_t& value) {
        if (!plain_cmos(offset, width)) return false;
        read_plain_cmos_known(offset, width, value);
        return true;
    }
    // Whether a chip-select 4 read of `width` bytes at `offset` is one of
    // plain CMOS bytes, which read_plain_cmos serves.
    static constexpr bool plain_cmos(uint32_t offset, uint32_t width) {
        return width - 1 < 8 && (width & (width - 1)) == 0 && (offset & (width - 1)) == 0 &&
               uint64_t{offset} + width <= kRtcFlags;
    }
    // read_plain_cmos of a read plain_cmos has accepted.
    void read_plain_cmos_known(uint32_t offset, uint32_t width, uint64_t& value) {
        static_assert(kRtcFlags + 8 <= kCmosBytes, "eight bytes read below the registers stay in the CMOS");
        uint64_t v;
        std::memcpy(&v, cmos_.data() + offset, 8);
        value = v & (~uint64_t{0} >> (64 - 8 * width));
        last_error_.clear();
    }
    bool read_cs_general(uint32_t cs, uint32_t offset, uint32_t width, uint64_t& value);
    bool write_cs(uint32_t cs, uint32_t offset, uint32_t width, uint64_t value);

    void reset();
    void update_irq();

    void set_irq_callback(std::function<void(bool)> callback);
    void set_reset_callback(std::function<void(MarloResetLine, bool)> callback);
    void set_cpu_wait_callback(std::function<void(uint32_t)> callback);
    bool reset_level(MarloResetLine line) const { return reset_lines_[static_cast<unsigned>(line)]; }

    void set_ioasic_irq(bool level);
    void vblank(bool level);
    void set_sio_8way_inputs(const std::array<uint16_t, 4>& words) { sio_8way_ = words; }

    // ---- Timekeeper ----
    void advance(uint64_t ticks);
    uint64_t quiet_bus_ticks() const;
    void tick_second();
    void watchdog_expired();
    void timekeeper_write(uint32_t address, uint8_t byte);
    bool set_time(const RtcDateTime& t);
    bool load_nvram(const uint8_t* data, uint64_t size);
    bool load_rtc_state(const uint8_t* data, uint64_t size);

    // Checkpoint body for a symmetric state archive. The clock configuration
    // is compared, not restored; a refused load leaves the device unchanged.
    template <class Archive>
    void state(Archive& ar);

    // ---- Observation and board glue ----
    const std::array<uint8_t, kCmosBytes>& nvram() const { return cmos_; }
    // The running clock: control, seconds, minutes, hours, day of week, date,
    // month, year, century (BCD).
    const std::array<uint8_t, 9>& running_clock() const { return clock_; }
    uint64_t attoseconds_to_next_second() const { return next_second_; }
    uint64_t conversion_phase() const { return phase_; }
    uint64_t bus_clock_hz() const { return bus_clock_; }
    bool watchdog_armed() const { return watchdog_armed_; }
    uint64_t watchdog_countdown() const { return watchdog_countdown_; }
    const std::array<uint16_t, 4>& sio_8way_inputs() const { return sio_8way_; }
    uint8_t control() const { return control_; }
    uint8_t irq_enable() const { return irq_enable_; }
    uint8_t irq_status() const { return irq_status_; }
    uint8_t block4() const { return block4_; }
    const std::array<uint8_t, 4>& cs5_word() const { return cs5_word_; }
    bool irq_output() const { return irq_output_; }
    bool irq_hold() const { return irq_hold_; }
    // The machine's checkpoints restore the hold level.
    void set_irq_hold(bool hold) { irq_hold_ = hold; update_irq(); }
    const std::string& last_error() const { return last_error_; }
    // The bus carries its own failure texts (unserved I/O ASIC offsets) here.
    void set_last_error(std::string text) { last_error_ = std::move(text); }

    // Failure texts of the chip-select 6 offsets that no I/O ASIC port serves.
    static constexpr const char* kIoasicUnservedRead = "unimplemented IOASIC register read";
    static constexpr const char* kIoasicUnservedWrite = "unimplemented IOASIC register write";

private:
    bool check_access(uint32_t cs, uint32_t offset, uint32_t width, bool write);
    uint8_t read_cs2(uint32_t offset);
    void write_cs2(uint32_t offset, uint8_t byte);
    void write_cs5(uint32_t index, uint8_t byte);
    void board_control_write(uint8_t v);
    void set_line(MarloResetLine line, bool level);
    void refresh_visible();
    bool fail(const char* text) {
        last_error_ = text;
        return false;
    }

    std::array<uint8_t, kCmosBytes> cmos_{};
    std::array<uint8_t, 4> cs5_word_{};
    std::array<uint16_t, 4> sio_8way_{};
    std::array<bool, 4> reset_lines_{};
    uint8_t control_ = 0;
    uint8_t irq_enable_ = 0;
    uint8_t irq_status_ = 0;
    uint8_t block4_ = 0;
    bool cmos_write_enable_ = false;
    bool irq_hold_ = false;
    bool irq_output_ = false;

    // Timekeeper timing: board time in attoseconds derived exactly from the
    // bus clock, carrying the fractional part in `phase_`.
    uint64_t bus_clock_ = 0;
    uint64_t next_second_ = kAttosecondsPerSecond;
    uint64_t as_per_tick_ = 0;
    uint64_t as_remainder_ = 0;
    uint64_t phase_ = 0;
    uint64_t watchdog_countdown_ = 0;
    uint64_t watchdog_reload_ = 0;
    bool watchdog_armed_ = false;
    std::array<uint8_t, 9> clock_{};

    std::function<void(bool)> irq_callback_;
    std::function<void(MarloResetLine, bool)> reset_callback_;
    std::function<void(uint32_t)> cpu_wait_callback_;
    std::string last_error_;
};

template <class Archive>
void MarloIo::state(Archive& ar) {
    using namespace board_io_archive;
    MarloIo work = *this;
    ar.bytes(work.cmos_.data(), work.cmos_.size());
    ar.bytes(work.cs5_word_.data(), work.cs5_word_.size());
    for (uint16_t& word : work.sio_8way_) value(ar, word);
    for (bool& line : work.reset_lines_) flag(ar, line);
    value(ar, work.control_);
    value(ar, work.irq_enable_);
    value(ar, work.irq_status_);
    value(ar, work.block4_);
    flag(ar, work.cmos_write_enable_);
    flag(ar, work.irq_hold_);
    flag(ar, work.irq_output_);
    value(ar, work.bus_clock_);
    value(ar, work.next_second_);
    value(ar, work.as_per_tick_);
    value(ar, work.as_remainder_);
    value(ar, work.phase_);
    value(ar, work.watchdog_countdown_);
    value(ar, work.watchdog_reload_);
    flag(ar, work.watchdog_armed_);
    ar.bytes(work.clock_.data(), work.clock_.size());
    if (work.bus_clock_ != bus_clock_ || work.as_per_tick_ != as_per_tick_ || work.as_remainder_ != as_remainder_ ||
        work.phase_ >= bus_clock_ || work.next_second_ < 1 || work.next_second_ > kAttosecondsPerSecond) {
        throw std::runtime_error("invalid Marlo I/O checkpoint");
    }
    if (loading(ar)) *this = std::move(work);
}

}  // namespace qel
