// M48T37 timekeeper: exact bus-time seconds, BCD rollovers, control bits,
// watchdog, and CMOS / QELRTC1 loading.
#include "runtime/board/board_io/marlo_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/board/support/ioasic_fakes.h"
#include "tests/board/support/marlo_fakes.h"

namespace qel {
namespace {

using test::date;
using test::kBusHz;
using Calls = std::vector<test::ResetProbe::Call>;

// One second in the unit the device counts in, 10^18 attoseconds. A 64-bit value holds about 18 of
// them, so the products with small factors below do not overflow.
constexpr uint64_t kSecond = MarloIo::kAttosecondsPerSecond;

// Visible clock registers: seconds, minutes, hours, day of week, date, month, year, century.
std::array<uint8_t, 8> visible(const MarloIo& io) {
    const auto& c = io.nvram();
    return {c[0x7ff9], c[0x7ffa], c[0x7ffb], c[0x7ffc], c[0x7ffd], c[0x7ffe], c[0x7fff], c[0x7ff1]};
}

TEST(Timekeeper, OneSecondIsExactlyOneHundredMillionTicks) {
    MarloIo io(date(2000, 1, 1, 7, 0, 0, 0), kBusHz);
    // quiet_bus_ticks() is the number of ticks that can pass before anything changes, one less
    // than the tick on which the second turns. At 0 the very next tick is that one.
    EXPECT_EQ(io.quiet_bus_ticks(), 99'999'999u);
    io.advance(99'999'999);
    EXPECT_EQ(io.nvram()[0x7ff9], 0x00);
    EXPECT_EQ(io.quiet_bus_ticks(), 0u);
    io.advance(1);
    EXPECT_EQ(io.nvram()[0x7ff9], 0x01);
    EXPECT_EQ(io.attoseconds_to_next_second(), kSecond);
    EXPECT_EQ(io.quiet_bus_ticks(), 99'999'999u);
    io.advance(1'000'000'000);  // ten seconds in one call
    // Ten seconds after 01 is 11, stored in BCD as 0x11, so one long advance must count every
    // second inside it.
    EXPECT_EQ(io.nvram()[0x7ff9], 0x11);
    io.advance(150'000'000);
    EXPECT_EQ(io.nvram()[0x7ff9], 0x12);
    // 1.5 seconds passed: one was counted and half a second stays on the deadline, which is
    // 50'000'000 ticks, or 49'999'999 quiet ones.
    EXPECT_EQ(io.attoseconds_to_next_second(), kSecond / 2);
    EXPECT_EQ(io.quiet_bus_ticks(), 49'999'999u);
}

// At 3 Hz a tick is a third of 10^18 attoseconds, which leaves a remainder of 1. The phase keeps
// these remainders: it is nonzero after two ticks, and the third completes a whole attosecond, so
// the second ends exactly on tick 3 with the phase back at 0. Dropping the remainder would make
// the clock drift.
TEST(Timekeeper, FractionalTickCarriesPhaseAtThreeHertz) {
    MarloIo io(date(2000, 1, 1, 7, 0, 0, 0), 3);
    io.advance(1);
    io.advance(1);
    EXPECT_EQ(io.nvram()[0x7ff9], 0x00);
    EXPECT_NE(io.conversion_phase(), 0u);
    io.advance(1);
    EXPECT_EQ(io.nvram()[0x7ff9], 0x01);
    EXPECT_EQ(io.conversion_phase(), 0u);
    EXPECT_EQ(io.attoseconds_to_next_second(), kSecond);
    // 180 ticks are 60 seconds, so the minute goes up and the seconds return to 01.
    io.advance(3 * 60);
    EXPECT_EQ(io.nvram()[0x7ffa], 0x01);
    EXPECT_EQ(io.nvram()[0x7ff9], 0x01);
}

TEST(Timekeeper, CalendarRollovers) {
    struct Case {
        const char* name;
        RtcDateTime from;
        std::array<uint8_t, 8> after;  // s, m, h, dow, date, month, year, century
    };
    // Each start is one second before a carry. Leap years follow the two-digit year alone: 2100
    // ends in 00, so 28 February is followed by the 29th. The day of week is a plain counter from
    // 7 back to 1 and moves only at midnight. Carries are made in BCD, so 19 becomes 0x20 and 09
    // becomes 0x10.
    const Case cases[] = {
        {"minute", date(2001, 3, 4, 2, 10, 20, 59), {0x00, 0x21, 0x10, 0x02, 0x04, 0x03, 0x01, 0x20}},
        {"hour", date(2001, 3, 4, 2, 9, 59, 59), {0x00, 0x00, 0x10, 0x02, 0x04, 0x03, 0x01, 0x20}},
        {"century", date(1999, 12, 31, 5, 23, 59, 59), {0x00, 0x00, 0x00, 0x06, 0x01, 0x01, 0x00, 0x20}},
        {"leap day in year 00", date(2000, 2, 28, 1, 23, 59, 59), {0x00, 0x00, 0x00, 0x02, 0x29, 0x02, 0x00, 0x20}},
        {"no leap day in year 01", date(2001, 2, 28, 1, 23, 59, 59), {0x00, 0x00, 0x00, 0x02, 0x01, 0x03, 0x01, 0x20}},
        {"after leap day", date(2024, 2, 29, 4, 23, 59, 59), {0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x24, 0x20}},
        {"no century rule for 2100", date(2100, 2, 28, 7, 23, 59, 59), {0x00, 0x00, 0x00, 0x01, 0x29, 0x02, 0x00, 0x21}},
        {"thirty-day month", date(2005, 4, 30, 6, 23, 59, 59), {0x00, 0x00, 0x00, 0x07, 0x01, 0x05, 0x05, 0x20}},
        {"thirty-one-day month", date(2005, 5, 30, 6, 23, 59, 59), {0x00, 0x00, 0x00, 0x07, 0x31, 0x05, 0x05, 0x20}},
        {"october date digit", date(2005, 10, 19, 3, 23, 59, 59), {0x00, 0x00, 0x00, 0x04, 0x20, 0x10, 0x05, 0x20}},
        {"year digit", date(2009, 12, 31, 4, 23, 59, 59), {0x00, 0x00, 0x00, 0x05, 0x01, 0x01, 0x10, 0x20}},
        {"century wraps after 99", date(9999, 12, 31, 5, 23, 59, 59), {0x00, 0x00, 0x00, 0x06, 0x01, 0x01, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarloIo io(c.from, kBusHz);
        io.advance(kBusHz);
        EXPECT_EQ(visible(io), c.after);
    }
}

// Bit 0x80 has two roles: in the control register 0x7ff8 it is W, in the seconds register it is
// ST, which stops the clock.
TEST(Timekeeper, StopAndWriteBitsHoldTheClock) {
    MarloIo io(date(2010, 6, 15, 2, 12, 0, 0), kBusHz);
    // ST reaches the running clock through a W commit.
    io.timekeeper_write(0x7ff8, 0x80);
    io.timekeeper_write(0x7ff9, 0x80);
    // Clearing W copies the written registers into the running clock, and only then does ST take
    // effect.
    io.timekeeper_write(0x7ff8, 0x00);
    io.advance(5 * kBusHz);
    EXPECT_EQ(io.running_clock()[1], 0x80);
    EXPECT_EQ(io.nvram()[0x7ff9], 0x80);
    // Five seconds passed without a count: the byte is still ST with seconds 00.
    io.timekeeper_write(0x7ff8, 0x80);  // W
    // Setting the time clears ST, but W is still set and holds the clock by itself, so the next
    // five seconds are not counted either.
    io.set_time(date(2010, 6, 15, 2, 12, 0, 0));
    io.advance(5 * kBusHz);
    EXPECT_EQ(io.running_clock()[1], 0x00);
    EXPECT_EQ(io.nvram()[0x7ff9], 0x00);
}

// R (0x40) stops only the copy into the visible registers. The running clock goes on to 3, and the
// control write that clears R brings the visible seconds up to date at once.
TEST(Timekeeper, ReadBitFreezesVisibleRegistersUntilControlWrite) {
    MarloIo io(date(2010, 6, 15, 2, 12, 0, 0), kBusHz);
    io.timekeeper_write(0x7ff8, 0x40);
    io.advance(3 * kBusHz);
    EXPECT_EQ(io.running_clock()[1], 0x03);
    EXPECT_EQ(io.nvram()[0x7ff9], 0x00);
    io.timekeeper_write(0x7ff8, 0x00);
    EXPECT_EQ(io.nvram()[0x7ff9], 0x03);
    EXPECT_EQ(io.nvram()[0x7ff8], 0x00);
    io.advance(kBusHz);
    EXPECT_EQ(io.nvram()[0x7ff9], 0x04);
}

TEST(Timekeeper, WriteBitCommitsGuestDate) {
    MarloIo io(date(2010, 6, 15, 2, 12, 0, 0), kBusHz);
    io.timekeeper_write(0x7ff8, 0x80);
    // BCD for 23:59:58 on 31 December, year 98, day of week 3, in register order from seconds at
    // 0x7ff9 to year at 0x7fff. The century at 0x7ff1 is written separately.
    const uint8_t written[] = {0x58, 0x59, 0x23, 0x03, 0x31, 0x12, 0x98};
    for (int i = 0; i < 7; ++i) io.timekeeper_write(0x7ff9 + i, written[i]);
    io.timekeeper_write(0x7ff1, 0x19);
    io.advance(kBusHz);  // stopped while W is set
    // Neither the written 0x58 nor the elapsed second has reached the running clock; both would
    // show here if W did not hold them back.
    EXPECT_EQ(io.running_clock()[1], 0x00);
    io.timekeeper_write(0x7ff8, 0x00);
    // In running_clock(), index 1 holds the seconds, 7 the year and 8 the century.
    EXPECT_EQ(io.running_clock()[7], 0x98);
    EXPECT_EQ(io.running_clock()[8], 0x19);
    io.advance(2 * kBusHz);
    // Two seconds after 23:59:58 every field carries: the date becomes 1 January 1999 and the day
    // of week 4.
    EXPECT_EQ(visible(io), (std::array<uint8_t, 8>{0x00, 0x00, 0x00, 0x04, 0x01, 0x01, 0x99, 0x19}));
}

TEST(Timekeeper, WatchdogInterruptSteering) {
    MarloIo io(date(2000, 1, 1, 7, 0, 0, 0), kBusHz);
    test::LevelProbe irq;
    io.set_irq_callback(irq.sink());
    uint64_t v = 0;
    // This read enables chip-select 2 writes; without it the interrupt enable below would be
    // dropped.
    ASSERT_TRUE(io.read_cs(2, 0, 1, v));
    ASSERT_TRUE(io.write_cs(2, 0x1000, 1, 0x01));
    io.timekeeper_write(MarloIo::kRtcWatchdog, 0x05);  // multiplier 1, 1/4 s
    EXPECT_TRUE(io.watchdog_armed());
    EXPECT_EQ(io.watchdog_countdown(), 25'000'000u);
    // The quiet time follows the nearest event, here the watchdog and not the second, which is
    // 100'000'000 ticks away.
    EXPECT_EQ(io.quiet_bus_ticks(), 24'999'999u);
    io.advance(24'999'999);
    EXPECT_EQ(io.irq_status() & 1, 0);
    io.advance(1);  // expiry at the last tick is seen at once
    // The watchdog fires once and does not rearm itself.
    EXPECT_FALSE(io.watchdog_armed());
    EXPECT_EQ(io.irq_status() & 1, 1);
    EXPECT_EQ(io.nvram()[MarloIo::kRtcFlags] & 0x80, 0x80);
    EXPECT_TRUE(io.irq_output());
    // A quarter of the second is used up, so 75'000'000 ticks remain until the clock turns, less
    // one.
    EXPECT_EQ(io.quiet_bus_ticks(), 74'999'999u);
    // The flags register must be read through the chip select to be acknowledged; nvram() above
    // only looks at it. The read clears the flag and with it the interrupt status and the output.
    ASSERT_TRUE(io.read_cs(4, 0x7ff0, 1, v));
    EXPECT_EQ(v, 0x80u);  // the read returns the flag, then clears it
    EXPECT_EQ(io.nvram()[MarloIo::kRtcFlags], 0x00);
    EXPECT_EQ(io.irq_status() & 1, 0);
    EXPECT_FALSE(io.irq_output());
    // The first false is the level reported when the callback was installed.
    EXPECT_EQ(irq.levels, (std::vector<bool>{false, true, false}));
}

TEST(Timekeeper, WatchdogResetSteeringAndKick) {
    MarloIo io(date(2000, 1, 1, 7, 0, 0, 0), kBusHz);
    test::ResetProbe resets;
    io.set_reset_callback(resets.sink());
    resets.calls.clear();
    uint64_t v = 0;
    ASSERT_TRUE(io.read_cs(2, 0, 1, v));
    // 0x85 is the quarter-second period of 0x05 with bit 7 set, which sends the expiry to the
    // reset line instead of the interrupt.
    io.timekeeper_write(MarloIo::kRtcWatchdog, 0x85);
    io.advance(20'000'000);
    // Without the kick the watchdog would fire 5'000'000 ticks later; with it the full 25'000'000
    // count again.
    ASSERT_TRUE(io.write_cs(2, 0x7000, 1, 0));  // kick restarts the countdown
    EXPECT_EQ(io.watchdog_countdown(), 25'000'000u);
    io.advance(24'999'999);
    EXPECT_TRUE(resets.calls.empty());
    io.advance(1);
    EXPECT_EQ(resets.calls, (Calls{{3, true}}));
    // In reset mode the expiry also clears the watchdog register, and the interrupt status stays
    // untouched.
    EXPECT_EQ(io.nvram()[MarloIo::kRtcWatchdog], 0x00);
    EXPECT_EQ(io.irq_status() & 1, 0);
    // The cleared register makes a further kick do nothing.
    ASSERT_TRUE(io.write_cs(2, 0x7000, 1, 0));
    EXPECT_FALSE(io.watchdog_armed());
    // Reading the flags releases the reset line, just as it ends the interrupt in the other mode.
    ASSERT_TRUE(io.read_cs(4, 0x7ff0, 1, v));
    EXPECT_EQ(resets.calls, (Calls{{3, true}, {3, false}}));
    EXPECT_FALSE(io.reset_level(MarloResetLine::watchdog));
}

TEST(Timekeeper, WatchdogPeriodsAndDisarm) {
    struct Case {
        uint8_t byte;
        uint64_t ticks;
    };
    // The low two bits pick a unit of 1/16, 1/4, 1 or 4 seconds and bits 2 to 6 multiply it. 0x7f
    // is 31 times 4 seconds, 12'400'000'000 ticks, which does not fit in 32 bits.
    const Case cases[] = {
        {0x04, 6'250'000}, {0x05, 25'000'000}, {0x06, 100'000'000}, {0x07, 400'000'000}, {0x7f, 12'400'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.byte});
        MarloIo io(date(2000, 1, 1, 7, 0, 0, 0), kBusHz);
        io.timekeeper_write(MarloIo::kRtcWatchdog, c.byte);
        EXPECT_EQ(io.watchdog_countdown(), c.ticks);
        // The multiplier is 0 here, so the write disarms the watchdog although the reset steering
        // bit is set.
        io.timekeeper_write(MarloIo::kRtcWatchdog, 0x80);
        EXPECT_FALSE(io.watchdog_armed());
    }
    // A period that is not a whole number of ticks rounds up.
    MarloIo slow(date(2000, 1, 1, 7, 0, 0, 0), 3);
    // A sixteenth of a second at 3 Hz is 0.1875 ticks, which becomes 1 and not 0.
    slow.timekeeper_write(MarloIo::kRtcWatchdog, 0x04);
    EXPECT_EQ(slow.watchdog_countdown(), 1u);
}

TEST(Timekeeper, SetTimeChecks) {
    struct Case {
        RtcDateTime t;
        const char* error;  // null: accepted
    };
    // Plain ranges give one text and the length of the month another. Day 32 fails the range
    // whatever the month, while 31 April passes it and fails on the month. The day of week runs
    // from 1 to 7 and is not checked against the date; years run from 0 to 9999.
    const Case cases[] = {
        {date(2023, 2, 29, 1, 0, 0, 0), "invalid explicit RTC day for month"},
        {date(2024, 2, 29, 1, 0, 0, 0), nullptr},
        {date(2023, 4, 31, 1, 0, 0, 0), "invalid explicit RTC day for month"},
        {date(10000, 1, 1, 1, 0, 0, 0), "invalid explicit RTC date/time"},
        {date(-1, 1, 1, 1, 0, 0, 0), "invalid explicit RTC date/time"},
        {date(2000, 0, 1, 1, 0, 0, 0), "invalid explicit RTC date/time"},
        {date(2000, 13, 1, 1, 0, 0, 0), "invalid explicit RTC date/time"},
        {date(2000, 1, 0, 1, 0, 0, 0), "invalid explicit RTC date/time"},
        {date(2000, 1, 32, 1, 0, 0, 0), "invalid explicit RTC date/time"},
        {date(2000, 1, 1, 0, 0, 0, 0), "invalid explicit RTC date/time"},
        {date(2000, 1, 1, 8, 0, 0, 0), "invalid explicit RTC date/time"},
        {date(2000, 1, 1, 1, 24, 0, 0), "invalid explicit RTC date/time"},
        {date(2000, 1, 1, 1, 0, 60, 0), "invalid explicit RTC date/time"},
        {date(2000, 1, 1, 1, 0, 0, 60), "invalid explicit RTC date/time"},
        {date(0, 12, 31, 1, 23, 59, 59), nullptr},
        {date(9999, 12, 31, 1, 23, 59, 59), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t.year << "-" << c.t.month << "-" << c.t.day);
        MarloIo io(date(2000, 1, 1, 7, 0, 0, 0), kBusHz);
        const auto before = visible(io);
        EXPECT_EQ(io.set_time(c.t), c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(io.last_error(), c.error);
            // A refused date must leave the clock as it was, with no field half set.
            EXPECT_EQ(visible(io), before);
        } else {
            EXPECT_TRUE(io.last_error().empty());
        }
    }
    MarloIo io(date(2000, 1, 1, 7, 0, 0, 0), kBusHz);
    io.advance(kBusHz / 4);
    ASSERT_TRUE(io.set_time(date(1987, 11, 9, 2, 8, 7, 6)));
    EXPECT_EQ(visible(io), (std::array<uint8_t, 8>{0x06, 0x07, 0x08, 0x02, 0x09, 0x11, 0x87, 0x19}));
    // The quarter second spent before the call still counts: setting the time replaces the date
    // but not the position inside the second.
    EXPECT_EQ(io.attoseconds_to_next_second(), kSecond * 3 / 4);  // unchanged by the seed
}

// Loading plain CMOS is not a way to set the clock.
TEST(Timekeeper, NvramImageReplacesCmosButKeepsTheRunningClock) {
    MarloIo io(date(2011, 7, 8, 5, 1, 2, 3), kBusHz);
    EXPECT_FALSE(io.load_nvram(nullptr, MarloIo::kCmosBytes));
    std::vector<uint8_t> image(MarloIo::kCmosBytes, 0x5a);
    EXPECT_FALSE(io.load_nvram(image.data(), image.size() - 1));
    EXPECT_EQ(io.last_error(), "M48T37 NVRAM seed must be exactly 32768 bytes");
    EXPECT_EQ(io.nvram()[0], 0xff);
    ASSERT_TRUE(io.load_nvram(image.data(), image.size()));
    EXPECT_EQ(io.nvram()[0], 0x5a);
    // The flags byte at 0x7ff0 comes from the image like ordinary CMOS.
    EXPECT_EQ(io.nvram()[MarloIo::kRtcFlags], 0x5a);
    // The image holds 0x5a at these addresses too, yet they show the running time, so the load
    // puts the clock registers back over the image.
    EXPECT_EQ(visible(io), (std::array<uint8_t, 8>{0x03, 0x02, 0x01, 0x05, 0x08, 0x07, 0x11, 0x20}));
}

// A valid QELRTC1 image for a 100 MHz device.
std::vector<uint8_t> rtc_image() {
    // The zero fill is part of a valid image: the reserved bytes, the conversion phase and the
    // watchdog state in the header must all be 0 for this device.
    std::vector<uint8_t> img(MarloIo::kRtcStateBytes, 0);
    // Eight bytes are copied so that the terminating zero, which is checked as part of the magic,
    // comes along.
    std::memcpy(img.data(), "QELRTC1", 8);
    // Stores the low `bytes` bytes of v in little endian order.
    auto put = [&img](size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) img[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(8, 1, 4);
    put(12, 32768, 4);
    // The next second is 0.4 seconds away.
    put(16, 400'000'000'000'000'000ull, 8);
    // Same layout as running_clock(), in BCD: 22:30:45 on 14 September 2021, day of week 3.
    const uint8_t clock[9] = {0x00, 0x45, 0x30, 0x22, 0x03, 0x14, 0x09, 0x21, 0x20};
    std::memcpy(img.data() + 40, clock, 9);
    put(52, kBusHz, 4);
    for (size_t i = 0; i < 32768; ++i) img[64 + i] = static_cast<uint8_t>(i * 7);
    // The fill pattern would put 0xc1 in the watchdog register and 0x90 in the flags, which reads
    // as a running watchdog that has already fired and would be refused. 0x80 and 0x01 leave those
    // bits clear.
    img[64 + MarloIo::kRtcWatchdog] = 0x80;
    img[64 + MarloIo::kRtcFlags] = 0x01;
    return img;
}

TEST(Timekeeper, RtcStateLoads) {
    MarloIo io(date(2000, 1, 1, 7, 0, 0, 0), kBusHz);
    test::ResetProbe resets;
    io.timekeeper_write(MarloIo::kRtcWatchdog, 0x84);
    io.advance(6'250'000);
    // The line is asserted on purpose, so that the load has something to release.
    ASSERT_TRUE(io.reset_level(MarloResetLine::watchdog));
    io.set_reset_callback(resets.sink());
    resets.calls.clear();
    const auto img = rtc_image();
    ASSERT_TRUE(io.load_rtc_state(img.data(), img.size())) << io.last_error();
    // The CMOS part arrives unchanged, clock registers included, unlike load_nvram, which keeps
    // the running time in them.
    EXPECT_EQ(std::memcmp(io.nvram().data(), img.data() + 64, 32768), 0);
    EXPECT_EQ(io.running_clock()[1], 0x45);
    EXPECT_EQ(io.running_clock()[8], 0x20);
    EXPECT_EQ(io.attoseconds_to_next_second(), 400'000'000'000'000'000ull);
    EXPECT_FALSE(io.watchdog_armed());
    EXPECT_EQ(resets.calls, (Calls{{3, false}}));
    // 0.4 seconds at 100 MHz are 40'000'000 ticks, so the loaded deadline is met exactly and the
    // seconds go from 45 to 46.
    io.advance(40'000'000);
    EXPECT_EQ(io.running_clock()[1], 0x46);
}

TEST(Timekeeper, RtcStateRefusalsChangeNothing) {
    struct Case {
        const char* name;
        void (*corrupt)(std::vector<uint8_t>&);
        const char* error;
    };
    // Each row breaks one rule of an otherwise valid image, so the text names the check that
    // refused it. The phase row fails because 100 MHz divides a second into whole attoseconds,
    // which leaves no remainder to carry.
    const Case cases[] = {
        {"short", [](std::vector<uint8_t>& b) { b.pop_back(); }, "QELRTC1 state must be exactly32832 bytes"},
        {"long", [](std::vector<uint8_t>& b) { b.push_back(0); }, "QELRTC1 state must be exactly32832 bytes"},
        {"magic", [](std::vector<uint8_t>& b) { b[3] = 'r'; }, "invalid QELRTC1 magic/version/payload length"},
        {"magic terminator", [](std::vector<uint8_t>& b) { b[7] = '2'; }, "invalid QELRTC1 magic/version/payload length"},
        {"version 2", [](std::vector<uint8_t>& b) { b[8] = 2; }, "invalid QELRTC1 magic/version/payload length"},
        {"payload length", [](std::vector<uint8_t>& b) { b[13] = 0x81; }, "invalid QELRTC1 magic/version/payload length"},
        {"deadline 0", [](std::vector<uint8_t>& b) { std::fill(b.begin() + 16, b.begin() + 24, 0); },
         "RTC next1Hz deadline must be within(0,1] seconds"},
        {"deadline above a second",
         [](std::vector<uint8_t>& b) {
             // One attosecond too many: a full second is still allowed, anything longer is not.
             const uint64_t v = kSecond + 1;
             for (int i = 0; i < 8; ++i) b[16 + i] = static_cast<uint8_t>(v >> (8 * i));
         },
         "RTC next1Hz deadline must be within(0,1] seconds"},
        {"reserved byte", [](std::vector<uint8_t>& b) { b[50] = 1; }, "QELRTC1 reserved header bytes must be zero"},
        {"bus clock", [](std::vector<uint8_t>& b) { b[52] ^= 1; },
         "RTC capture bus clock/conversion phase does not match the device"},
        {"phase on an exact clock", [](std::vector<uint8_t>& b) { b[56] = 1; },
         "RTC capture bus clock/conversion phase does not match the device"},
        {"watchdog countdown", [](std::vector<uint8_t>& b) { b[24] = 1; },
         "RTC capture has active/pending watchdog state without its timer/IRQ snapshot"},
        {"watchdog reload", [](std::vector<uint8_t>& b) { b[39] = 1; },
         "RTC capture has active/pending watchdog state without its timer/IRQ snapshot"},
        {"watchdog register", [](std::vector<uint8_t>& b) { b[64 + 0x7ff7] = 0x01; },
         "RTC capture has active/pending watchdog state without its timer/IRQ snapshot"},
        {"watchdog fired flag", [](std::vector<uint8_t>& b) { b[64 + 0x7ff0] = 0x80; },
         "RTC capture has active/pending watchdog state without its timer/IRQ snapshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarloIo io(date(2000, 1, 1, 7, 0, 0, 0), kBusHz);
        // Moves the deadline off its starting value, so a load that restarted the second would be
        // noticed.
        io.advance(12'345);
        // These are copies taken before the load, compared in full afterwards to show that no
        // field is taken over before all checks have passed.
        const auto cmos = io.nvram();
        const auto clock = io.running_clock();
        const uint64_t next = io.attoseconds_to_next_second();
        auto img = rtc_image();
        c.corrupt(img);
        EXPECT_FALSE(io.load_rtc_state(img.data(), img.size()));
        EXPECT_EQ(io.last_error(), c.error);
        EXPECT_EQ(io.nvram(), cmos);
        EXPECT_EQ(io.running_clock(), clock);
        EXPECT_EQ(io.attoseconds_to_next_second(), next);
    }
    MarloIo io(date(2000, 1, 1, 7, 0, 0, 0), kBusHz);
    // A null pointer is refused even with the right size, with the same text as a wrong size.
    EXPECT_FALSE(io.load_rtc_state(nullptr, MarloIo::kRtcStateBytes));
    EXPECT_EQ(io.last_error(), "QELRTC1 state must be exactly32832 bytes");
}

TEST(Timekeeper, RtcStatePhaseMustStayBelowAFractionalBusClock) {
    MarloIo io(date(2000, 1, 1, 7, 0, 0, 0), 3);
    auto img = rtc_image();
    // The image must name the device's own bus clock, so all four bytes of the field are set to 3.
    img[52] = 3;
    img[53] = img[54] = img[55] = 0;
    // The phase is a remainder of division by 3, so 0 to 2 are possible: 2 loads and 3, tried
    // below, is refused.
    img[56] = 2;
    ASSERT_TRUE(io.load_rtc_state(img.data(), img.size())) << io.last_error();
    EXPECT_EQ(io.conversion_phase(), 2u);
    img[56] = 3;
    EXPECT_FALSE(io.load_rtc_state(img.data(), img.size()));
    EXPECT_EQ(io.last_error(), "RTC capture bus clock/conversion phase does not match the device");
}

}  // namespace
}  // namespace qel
