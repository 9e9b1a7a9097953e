// M48T37 timekeeper of the board I/O: BCD clock, watchdog, CMOS image and
// QELRTC1 state loading, timed in attoseconds derived exactly from the bus.
#include "runtime/board/board_io/marlo_io.h"

#include <algorithm>
#include <cstring>

namespace qel {
namespace {

// Running clock bytes.
enum : unsigned { kClkControl, kClkSeconds, kClkMinutes, kClkHours, kClkDow, kClkDate, kClkMonth, kClkYear, kClkCentury };

constexpr uint8_t kControlWrite = 0x80;  // W: clock stopped for setting
constexpr uint8_t kControlRead = 0x40;   // R: visible registers held
constexpr uint8_t kSecondsStop = 0x80;   // ST: oscillator stopped

constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Adds one to a packed BCD byte. A low digit that would become A skips six codes, so 0x09 gives
// 0x10 and 0x59 gives 0x60. The top digit is not wrapped here, so callers compare the result with
// their own limit.
uint8_t bcd_inc(uint8_t x) {
    const uint8_t next = static_cast<uint8_t>(x + 1);
    return ((next & 0x0e) == 0x0a) ? static_cast<uint8_t>(x + 7) : next;
}
// Both converters expect plain two-digit values: flag bits must be masked off first, and to_bcd
// holds only 0 to 99. For example, 0x59 gives 5 * 10 + 9 = 59, and 59 gives 0x59 back.
int from_bcd(uint8_t x) { return (x >> 4) * 10 + (x & 0x0f); }
uint8_t to_bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// Assembled byte by byte, so the state format stays little-endian whatever the host's byte order
// or the pointer's alignment.
uint32_t le32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
uint64_t le64(const uint8_t* p) { return uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32; }

}  // namespace

// Copies the running clock over the guest-visible registers. Control through year are eight
// adjacent bytes, but the century has its own address and needs a separate copy. Any visible
// register byte not yet committed to clock_ is lost here.
void MarloIo::refresh_visible() {
    std::copy(clock_.begin(), clock_.begin() + 8, cmos_.begin() + kRtcControl);
    cmos_[kRtcCentury] = clock_[kClkCentury];
}

// Splits the elapsed ticks at watchdog expiry and at one-second limits. The expiry test comes
// before the return, so a countdown that reaches zero on the last step, or was armed at zero,
// still fires, even for zero ticks.
void MarloIo::advance(uint64_t ticks) {
    for (;;) {
        if (watchdog_armed_ && watchdog_countdown_ == 0) watchdog_expired();
        if (ticks == 0) return;
        // At most one second of ticks per step keeps the products in 64 bits.
        uint64_t step = std::min(ticks, bus_clock_);
        if (watchdog_armed_) step = std::min(step, watchdog_countdown_);
        uint64_t attoseconds = step * as_per_tick_;
        // The part of a tick below one attosecond is kept in phase_, in units of 1/bus_clock_.
        // With a bus clock of 3 and a remainder of 1, phase_ runs 1, 2, 0 and the third tick adds
        // one attosecond, so no error builds up.
        if (as_remainder_ != 0) {
            const uint64_t carry = as_remainder_ * step + phase_;
            attoseconds += carry / bus_clock_;
            phase_ = carry % bus_clock_;
        }
        if (watchdog_armed_) watchdog_countdown_ -= step;
        if (attoseconds < next_second_) {
            next_second_ -= attoseconds;
        } else {
            uint64_t over = attoseconds - next_second_;
            tick_second();
            while (over >= kAttosecondsPerSecond) {
                over -= kAttosecondsPerSecond;
                tick_second();
            }
            // Keeps next_second_ above zero and at most one second. Landing exactly on the
            // boundary leaves over at 0 and starts a full new second.
            next_second_ = kAttosecondsPerSecond - over;
        }
        ticks -= step;
    }
}

// Gives a count of ticks that reaches neither the next second nor the watchdog expiry. Zero means
// the very next tick may matter.
uint64_t MarloIo::quiet_bus_ticks() const {
    uint64_t t = 0;
    // A tick's cost is rounded up when there is a remainder, so the answer may be short but not
    // late. With 100 attoseconds left and 33 and a fraction per tick, 99 / 34 gives 2.
    if (next_second_ != 0) t = (next_second_ - 1) / (as_per_tick_ + (as_remainder_ != 0 ? 1 : 0));
    if (watchdog_armed_) t = watchdog_countdown_ == 0 ? 0 : std::min(t, watchdog_countdown_ - 1);
    return t;
}

// Carries one second through the BCD registers, going to a larger unit only when the smaller one
// wraps. Bits outside each field are masked off for the arithmetic and put back afterwards. A
// stopped oscillator or a set W bit drops the second entirely.
void MarloIo::tick_second() {
    if ((clock_[kClkSeconds] & kSecondsStop) || (clock_[kClkControl] & kControlWrite)) return;
    uint8_t& sec = clock_[kClkSeconds];
    sec = bcd_inc(sec);
    if (sec >= 0x5a) {
        sec = 0;
        uint8_t& min = clock_[kClkMinutes];
        uint8_t m = bcd_inc(min & 0x7f);
        bool hour_carry = false;
        if (m >= 0x5a) {
            m = 0;
            hour_carry = true;
        }
        min = static_cast<uint8_t>((min & 0x80) | m);
        if (hour_carry) {
            uint8_t& hours = clock_[kClkHours];
            uint8_t h = bcd_inc(hours & 0x3f);
            bool day_carry = false;
            if (h >= 0x24) {
                h = 0;
                day_carry = true;
            }
            hours = static_cast<uint8_t>((hours & 0xc0) | h);
            if (day_carry) {
                uint8_t& dow = clock_[kClkDow];
                const uint8_t d = dow & 0x07;
                // Days run from 1 to 7, and a stored 0 also moves to 1.
                dow = static_cast<uint8_t>((dow & 0xf8) | (d == 7 ? 1 : d + 1));

                uint8_t& month = clock_[kClkMonth];
                const int month_number = from_bcd(month & 0x1f);
                // A month outside 1 to 12, which the guest can store, counts as 31 days and keeps
                // the table index in range.
                int days = 31;
                if (month_number >= 1 && month_number <= 12) {
                    days = kDaysInMonth[month_number - 1];
                    // The chip knows no century rule.
                    if (month_number == 2 && from_bcd(clock_[kClkYear]) % 4 == 0) days = 29;
                }
                uint8_t& date = clock_[kClkDate];
                uint8_t dt = bcd_inc(date & 0x3f);
                bool month_carry = false;
                // Valid BCD bytes sort like their numbers, so no decoding is needed: after 28
                // February in a common year, 0x29 exceeds 0x28 and the date returns to 1.
                if (dt > to_bcd(days)) {
                    dt = 1;
                    month_carry = true;
                }
                date = static_cast<uint8_t>((date & 0xc0) | dt);
                if (month_carry) {
                    uint8_t mo = bcd_inc(month & 0x1f);
                    bool year_carry = false;
                    if (mo >= 0x13) {
                        mo = 1;
                        year_carry = true;
                    }
                    month = static_cast<uint8_t>((month & 0xe0) | mo);
                    if (year_carry) {
                        uint8_t& year = clock_[kClkYear];
                        year = bcd_inc(year);
                        if (year >= 0x9a) {
                            year = 0;
                            uint8_t& century = clock_[kClkCentury];
                            century = bcd_inc(century);
                            if (century >= 0x9a) century = 0;
                        }
                    }
                }
            }
        }
    }
    // Refreshes only with W and R both clear. While R is set the clock runs on in clock_ and the
    // guest keeps reading a stable set of registers.
    if (clock_[kClkControl] <= 0x3f) refresh_visible();
}

void MarloIo::watchdog_expired() {
    // The timer is one-shot. Disarming it also lets advance() go on, because an armed countdown of
    // zero would limit every further step to zero ticks.
    watchdog_armed_ = false;
    cmos_[kRtcFlags] |= 0x80;
    if (cmos_[kRtcWatchdog] & 0x80) {
        // Steering bit: the watchdog reboots the board.
        cmos_[kRtcWatchdog] = 0;
        set_line(MarloResetLine::watchdog, true);
    } else {
        irq_status_ |= kIrqWatchdog;
        update_irq();
    }
}

// Handles a guest write to the CMOS space. Time registers change only in cmos_ at first: with W
// set they wait there for the commit, otherwise the next refresh overwrites them.
void MarloIo::timekeeper_write(uint32_t address, uint8_t byte) {
    if (address == kRtcControl) {
        if ((clock_[kClkControl] & kControlWrite) && !(byte & kControlWrite)) {
            // Clearing W commits what the guest wrote into the registers.
            std::copy(cmos_.begin() + kRtcControl, cmos_.begin() + kRtcControl + 8, clock_.begin());
            clock_[kClkCentury] = cmos_[kRtcCentury];
        }
        // Seconds counted during a hold reached clock_ alone, so they are copied out here when R
        // had been set.
        if (!(byte & kControlWrite) && (clock_[kClkControl] & kControlRead)) refresh_visible();
        clock_[kClkControl] = byte;
    } else if (address == kRtcWatchdog) {
        if ((byte & 0x7f) == 0) {
            watchdog_armed_ = false;
        } else {
            static constexpr uint64_t resolution_us[4] = {62'500, 250'000, 1'000'000, 4'000'000};
            const uint64_t multiplier = (byte >> 2) & 0x1f;
            // Bits 2 to 6 multiply the resolution chosen by bits 0 and 1: 0x12 means 4 times one
            // second, or 4 * bus_clock_ ticks. The division rounds up so the watchdog does not
            // fire early. Each such write restarts the countdown.
            const uint64_t product = multiplier * resolution_us[byte & 3] * bus_clock_;
            const uint64_t period = (product + 999'999) / 1'000'000;
            watchdog_countdown_ = period;
            watchdog_reload_ = period;
            watchdog_armed_ = true;
        }
    }
    // Stored last, because refresh_visible() above puts the old control byte back into cmos_.
    cmos_[address] = byte;
}

// Checks everything before the first store, so a refused time changes nothing. Storing the seconds
// also clears the stop bit. The control byte and the progress towards the next second stay as they
// were.
bool MarloIo::set_time(const RtcDateTime& t) {
    if (t.year < 0 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
        t.day_of_week < 1 || t.day_of_week > 7 || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 59) {
        return fail("invalid explicit RTC date/time");
    }
    // Uses the same leap rule as tick_second(). Since 100 is divisible by 4, the full year and its
    // last two digits agree, and 2100 has a 29 February in both.
    const int days = kDaysInMonth[t.month - 1] + (t.month == 2 && t.year % 4 == 0 ? 1 : 0);
    if (t.day > days) return fail("invalid explicit RTC day for month");
    clock_[kClkSeconds] = to_bcd(t.second);
    clock_[kClkMinutes] = to_bcd(t.minute);
    clock_[kClkHours] = to_bcd(t.hour);
    clock_[kClkDow] = to_bcd(t.day_of_week);
    clock_[kClkDate] = to_bcd(t.day);
    clock_[kClkMonth] = to_bcd(t.month);
    clock_[kClkYear] = to_bcd(t.year % 100);
    clock_[kClkCentury] = to_bcd(t.year / 100);
    refresh_visible();
    last_error_.clear();
    return true;
}

bool MarloIo::load_nvram(const uint8_t* data, uint64_t size) {
    if (!data || size != kCmosBytes) return fail("M48T37 NVRAM seed must be exactly 32768 bytes");
    std::memcpy(cmos_.data(), data, kCmosBytes);
    refresh_visible();  // the clock keeps running across the load
    last_error_.clear();
    return true;
}

// Restores a 64-byte header followed by the CMOS image. All checks come before the first copy, so
// a refused state leaves the device untouched.
bool MarloIo::load_rtc_state(const uint8_t* data, uint64_t size) {
    if (!data || size != kRtcStateBytes) return fail("QELRTC1 state must be exactly32832 bytes");
    static constexpr uint8_t magic[8] = {'Q', 'E', 'L', 'R', 'T', 'C', '1', 0};
    if (std::memcmp(data, magic, 8) != 0 || le32(data + 8) != 1 || le32(data + 12) != kCmosBytes) {
        return fail("invalid QELRTC1 magic/version/payload length");
    }
    const uint64_t next_second = le64(data + 16);
    if (next_second < 1 || next_second > kAttosecondsPerSecond) {
        return fail("RTC next1Hz deadline must be within(0,1] seconds");
    }
    if (data[49] != 0 || data[50] != 0 || data[51] != 0) return fail("QELRTC1 reserved header bytes must be zero");
    const uint64_t bus_clock = le32(data + 52);
    const uint64_t phase = le64(data + 56);
    // The phase counts in units of this bus clock, so it has no meaning under another one. Without
    // a remainder advance() leaves the phase alone, so only zero fits.
    if (bus_clock != bus_clock_ || phase >= bus_clock_ || (as_remainder_ == 0 && phase != 0)) {
        return fail("RTC capture bus clock/conversion phase does not match the device");
    }
    const uint8_t* payload = data + 64;
    if (le64(data + 24) != 0 || le64(data + 32) != 0 || (payload[kRtcWatchdog] & 0x7f) != 0 ||
        (payload[kRtcFlags] & 0x80) != 0) {
        return fail("RTC capture has active/pending watchdog state without its timer/IRQ snapshot");
    }
    std::memcpy(cmos_.data(), payload, kCmosBytes);
    // No refresh follows: the visible registers come from the payload and may rightly differ from
    // the running clock while W or R is set.
    std::memcpy(clock_.data(), data + 40, 9);
    next_second_ = next_second;
    phase_ = phase;
    watchdog_countdown_ = 0;
    watchdog_reload_ = 0;
    watchdog_armed_ = false;
    irq_status_ &= static_cast<uint8_t>(~kIrqWatchdog);
    update_irq();
    // Lowers the reset line only if it is raised, so a load does not signal a change that did not
    // happen.
    if (reset_level(MarloResetLine::watchdog)) set_line(MarloResetLine::watchdog, false);
    last_error_.clear();
    return true;
}

}  // namespace qel
