// Board I/O: chip-select decode, board control, interrupts, reset lines, CMOS
// window and CPU wait charges.
#include "runtime/board/board_io/marlo_io.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tests/board/support/ioasic_fakes.h"
#include "tests/board/support/marlo_fakes.h"

namespace qel {
namespace {

using test::kBusHz;
using test::LevelProbe;
using test::ResetProbe;
using test::WaitProbe;
using Calls = std::vector<ResetProbe::Call>;

// Drives one device through its chip selects while probes record what it reports by callback:
// interrupt levels, reset line changes and CPU wait charges. Tests compare these recordings whole,
// so an extra or repeated report fails as surely as a lost one.
class MarloIoTest : public ::testing::Test {
protected:
    // Installing an interrupt or reset callback reports the current levels at once, so those two
    // recordings are emptied afterwards; otherwise the expected lists would begin with the
    // installation reports.
    void SetUp() override {
        io.set_irq_callback(irq.sink());
        io.set_reset_callback(resets.sink());
        io.set_cpu_wait_callback(waits.sink());
        irq.levels.clear();
        resets.calls.clear();
    }
    // The read itself switches chip-select 2 writes on; its value does not matter. Until it
    // happens, such writes succeed but change nothing.
    void enable_cs2() {
        uint64_t v = 0;
        ASSERT_TRUE(io.read_cs(2, 0, 1, v));
    }
    // The assertion leaves only this helper when it fails, so the calling test still runs on.
    void write(uint32_t cs, uint32_t offset, uint32_t width, uint64_t value) {
        ASSERT_TRUE(io.write_cs(cs, offset, width, value)) << io.last_error();
    }
    // EXPECT is used because ASSERT needs a void function. A refused read leaves v alone, so the
    // caller then gets 0.
    uint64_t read(uint32_t cs, uint32_t offset, uint32_t width) {
        uint64_t v = 0;
        EXPECT_TRUE(io.read_cs(cs, offset, width, v)) << io.last_error();
        return v;
    }

    MarloIo io{test::date(2000, 1, 1, 7, 0, 0, 0), kBusHz};
    LevelProbe irq;
    ResetProbe resets;
    WaitProbe waits;
};

// The bus clock must lie between 1 and 1'000'000'000 Hz: both neighbours, 0 and 1'000'000'001,
// throw, while the upper limit itself is accepted.
TEST(MarloIoConstruction, BusClockAndStartDateAreChecked) {
    EXPECT_THROW(MarloIo(test::date(2000, 1, 1, 7, 0, 0, 0), 0), std::invalid_argument);
    EXPECT_THROW(MarloIo(test::date(2000, 1, 1, 7, 0, 0, 0), 1'000'000'001), std::invalid_argument);
    EXPECT_NO_THROW(MarloIo(test::date(2000, 1, 1, 7, 0, 0, 0), 1'000'000'000));
    try {
        // 2023 is not a leap year, so the constructor turns the refused date into an exception
        // that carries the reason.
        MarloIo io(test::date(2023, 2, 29, 1, 0, 0, 0), kBusHz);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid explicit RTC day for month");
    }
    MarloIo io(test::date(2000, 1, 1, 7, 0, 0, 0), kBusHz);
    // A new device holds 0xff in plain CMOS and clear flags. The date is split into BCD bytes:
    // 2000 becomes century 0x20 and year 0x00, and 0x7ffc holds the day of week, 7.
    EXPECT_EQ(io.nvram()[0x100], 0xff);
    EXPECT_EQ(io.nvram()[MarloIo::kRtcFlags], 0x00);
    EXPECT_EQ(io.nvram()[MarloIo::kRtcYear], 0x00);
    EXPECT_EQ(io.nvram()[MarloIo::kRtcCentury], 0x20);
    EXPECT_EQ(io.nvram()[0x7ffc], 0x07);
}

TEST_F(MarloIoTest, AccessChecks) {
    struct Case {
        uint32_t cs, offset, width;
        const char* read_error;
        const char* write_error;
    };
    // Rows pair an access with its refusal text, or null where it is served. Width, alignment and
    // range have separate texts, and their order shows: chip select 5 at offset 4, width 8 is both
    // unaligned and past the four bytes, yet reports the alignment. The last rows are the highest
    // accesses that still fit, such as 0x7ff8 with width 8 ending at 0x7fff.
    const Case cases[] = {
        {3, 0, 4, "unimplemented Marlo chip-select read", "unimplemented Marlo chip-select write"},
        {8, 0, 4, "unimplemented Marlo chip-select read", "unimplemented Marlo chip-select write"},
        {7, 0, 4, "unimplemented Ethernet/QSN register read", "unimplemented Ethernet/QSN register write"},
        {6, 0x7000, 4, MarloIo::kIoasicUnservedRead, MarloIo::kIoasicUnservedWrite},
        {2, 0, 3, "unsupported Marlo I/O access width", "unsupported Marlo I/O access width"},
        {4, 0, 16, "unsupported Marlo I/O access width", "unsupported Marlo I/O access width"},
        {5, 4, 8, "unaligned Marlo I/O access", "unaligned Marlo I/O access"},
        {4, 2, 4, "unaligned Marlo I/O access", "unaligned Marlo I/O access"},
        {5, 0, 8, "Marlo I/O access outside mapped range", "Marlo I/O access outside mapped range"},
        {2, 0x7004, 4, "Marlo I/O access outside mapped range", "Marlo I/O access outside mapped range"},
        {4, 0x8000, 1, "Marlo I/O access outside mapped range", "Marlo I/O access outside mapped range"},
        {5, 0, 4, nullptr, nullptr},
        {2, 0x7000, 4, nullptr, nullptr},
        {4, 0x7ff8, 8, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cs " << c.cs << " offset " << c.offset << " width " << c.width);
        // A marker value: finding 0x77 afterwards proves that a refused read did not touch the
        // output.
        uint64_t v = 0x77;
        EXPECT_EQ(io.read_cs(c.cs, c.offset, c.width, v), c.read_error == nullptr);
        if (c.read_error) {
            EXPECT_EQ(io.last_error(), c.read_error);
            EXPECT_EQ(v, 0x77u);
        } else {
            // The row before may have left a text behind, so a served access has to clear it.
            EXPECT_TRUE(io.last_error().empty());
        }
        EXPECT_EQ(io.write_cs(c.cs, c.offset, c.width, 0), c.write_error == nullptr);
        if (c.write_error) {
            EXPECT_EQ(io.last_error(), c.write_error);
        }
    }
}

TEST_F(MarloIoTest, Cs2WritesNeedTheEnableFromAControlRead) {
    // Reports success although the value is dropped; a lost write is not an error to the caller.
    write(2, 0x1000, 2, 0x2121);
    EXPECT_EQ(io.irq_enable(), 0);
    enable_cs2();
    // Bit 0 of byte 3 in the chip-select 5 word shows whether chip-select 2 writes are enabled.
    EXPECT_EQ(io.cs5_word()[3] & 1, 1);
    // Both bytes carry 0x21, so the register ends up the same whichever of them is applied last.
    write(2, 0x1000, 2, 0x2121);
    EXPECT_EQ(io.irq_enable(), 0x21);
    EXPECT_EQ(read(2, 0x1000, 1), 0x21u);
}

// Fills every register that the clear must zero and raises a real interrupt first, so that the
// zeroes checked afterwards are the effect of the clear and not the starting state.
TEST_F(MarloIoTest, Cs5Byte1ClearDisablesCs2AndZeroesRegisters) {
    enable_cs2();
    write(2, 0x1000, 1, 0x20);
    write(2, 0x4000, 1, 0x5a);
    // 0x09 sets bit 3, which lets vblank latch, and leaves bit 4 clear, which selects the start of
    // blanking. With 0x20 enabled, vblank(true) below raises the output.
    write(2, 0x0000, 1, 0x09);
    write(5, 1, 1, 0x01);
    EXPECT_EQ(io.cs5_word()[2], 0x03);
    EXPECT_EQ(io.cs5_word()[3] & 1, 1);
    io.vblank(true);
    EXPECT_TRUE(io.irq_output());
    // Clearing byte 1 removes the write enable, zeroes control, interrupt enable, status and block
    // 4, and drops the interrupt output in the same step.
    write(5, 1, 1, 0x00);
    EXPECT_EQ(io.cs5_word()[2], 0x01);  // bit 1 follows, bit 0 stays
    EXPECT_EQ(io.cs5_word()[3] & 1, 0);
    EXPECT_EQ(io.control(), 0);
    EXPECT_EQ(io.irq_enable(), 0);
    EXPECT_EQ(io.irq_status(), 0);
    EXPECT_EQ(io.block4(), 0);
    EXPECT_FALSE(io.irq_output());
    write(2, 0x1000, 1, 0x20);  // ignored again
    EXPECT_EQ(io.irq_enable(), 0);
    // Bytes 2 and 3 of the same access are stored after byte 1's effect.
    write(5, 0, 4, 0x0100'0000);
    // The bytes of 0x0100'0000 are 0, 0, 0, 1 from the lowest offset up. Byte 1 triggers the
    // clear, then byte 2 becomes 0 and byte 3 becomes 1, so the stored 1 survives the clear.
    EXPECT_EQ(io.cs5_word()[2], 0x00);
    EXPECT_EQ(io.cs5_word()[3], 0x01);
    EXPECT_EQ(read(5, 0, 4), 0x0100'0000u);
}

// Calls are pairs of line number and asserted state, with 0 for ioasic, 1 for sound, 2 for the
// control pulse and 3 for the watchdog.
TEST_F(MarloIoTest, BoardControlResetLineSequences) {
    enable_cs2();
    struct Step {
        uint8_t value;
        Calls calls;
    };
    const Step steps[] = {
        {0x00, {{0, true}, {1, true}}},
        {0x00, {{0, true}, {1, true}}},
        {0x01, {{0, false}, {1, false}}},
        {0x01, {{1, false}}},
        {0x05, {{1, false}, {2, true}, {2, false}}},
        {0x05, {{1, false}}},
        {0x01, {{1, false}}},
        {0x04, {{0, true}, {1, true}, {2, true}, {2, false}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "control " << int{s.value});
        resets.calls.clear();
        write(2, 0, 1, s.value);
        EXPECT_EQ(resets.calls, s.calls);
        EXPECT_EQ(io.reset_level(MarloResetLine::ioasic), !(s.value & 1));
        EXPECT_EQ(io.reset_level(MarloResetLine::sound), !(s.value & 1));
        // The pulse is over before the write returns, so its level is low after every step.
        EXPECT_FALSE(io.reset_level(MarloResetLine::control_pulse));
    }
}

TEST_F(MarloIoTest, WideControlWriteAppliesEachByteLowestFirst) {
    enable_cs2();
    write(2, 0, 4, 0x0000'0001);
    EXPECT_EQ(io.control(), 0);
    EXPECT_EQ(resets.calls, (Calls{{1, false}, {0, true}, {1, true}, {0, true}, {1, true}, {0, true}, {1, true}}));
    write(2, 0, 1, 0x3c);
    // A wide read repeats the single register byte in every lane.
    EXPECT_EQ(read(2, 0, 4), 0x3c3c'3c3cu);
}

// Vblank is bit 0x20 of enable and status. Once raised it is latched: the opposite edge does not
// drop it, only a control write with bit 3 clear does.
TEST_F(MarloIoTest, VblankRaisesUntilControlBit3Clears) {
    enable_cs2();
    write(2, 0, 1, 0x09);  // bit 3 set, bit 4 clear: the start of blanking counts
    write(2, 0x1000, 1, 0x20);
    io.vblank(false);
    EXPECT_FALSE(io.irq_output());
    io.vblank(true);
    EXPECT_TRUE(io.irq_output());
    EXPECT_EQ(read(2, 0x2000, 1), 0x20u);
    EXPECT_EQ(read(2, 0x3000, 1), 0x20u);
    io.vblank(false);
    EXPECT_TRUE(io.irq_output());
    write(2, 0, 1, 0x01);
    EXPECT_FALSE(io.irq_output());
    // The callback fires on changes of the output, so the second vblank call, which leaves it
    // high, adds no entry.
    EXPECT_EQ(irq.levels, (std::vector<bool>{true, false}));
    // Bit 4 set: the end of blanking counts.
    write(2, 0, 1, 0x19);
    io.vblank(true);
    EXPECT_FALSE(io.irq_output());
    io.vblank(false);
    EXPECT_TRUE(io.irq_output());
    // Without the enable the line is ignored.
    write(2, 0, 1, 0x11);
    write(2, 0x1000, 1, 0x00);
    write(2, 0, 1, 0x19);
    io.vblank(false);
    EXPECT_EQ(io.irq_status() & 0x20, 0);
}

// Unlike vblank, this source follows its input line and shows in the status even while disabled.
TEST_F(MarloIoTest, IoasicInterruptNeedsItsEnableBit) {
    enable_cs2();
    io.set_ioasic_irq(true);
    EXPECT_FALSE(io.irq_output());
    // Offset 0x3000 returns the raw status and 0x2000 the status masked by the enable, so the same
    // request reads as 0x04 and 0x00 until the enable bit is written.
    EXPECT_EQ(read(2, 0x3000, 1), 0x04u);
    EXPECT_EQ(read(2, 0x2000, 1), 0x00u);
    write(2, 0x1000, 1, 0x04);
    EXPECT_TRUE(io.irq_output());
    io.set_ioasic_irq(false);
    EXPECT_FALSE(io.irq_output());
    // The hold forces the output high with no source active, and a device reset removes it.
    io.set_irq_hold(true);
    EXPECT_TRUE(io.irq_output());
    EXPECT_EQ(irq.levels, (std::vector<bool>{true, false, true}));
    io.reset();
    EXPECT_FALSE(io.irq_hold());
    EXPECT_FALSE(io.irq_output());
}

TEST_F(MarloIoTest, CallbackInstallersReportCurrentLevels) {
    enable_cs2();
    write(2, 0, 1, 0x00);
    ResetProbe second;
    io.set_reset_callback(second.sink());
    // A new reset callback is told the state of all four lines in order, asserted or not, so its
    // owner starts in step with the device.
    EXPECT_EQ(second.calls, (Calls{{0, true}, {1, true}, {2, false}, {3, false}}));
    io.set_ioasic_irq(true);
    write(2, 0x1000, 1, 0x04);
    LevelProbe level;
    io.set_irq_callback(level.sink());
    EXPECT_EQ(level.levels, std::vector<bool>{true});
}

TEST_F(MarloIoTest, ResetPulsesSoundLineKeepsIoasicLineAndCmos) {
    enable_cs2();
    write(2, 0, 1, 0x00);
    write(2, 0x4000, 1, 0x11);
    // Arms the one CMOS write that follows; without it the 0xab would not be stored.
    write(2, 0x6000, 1, 0);
    write(4, 0x10, 1, 0xab);
    resets.calls.clear();
    io.reset();
    EXPECT_EQ(resets.calls, (Calls{{1, true}, {1, false}}));
    EXPECT_TRUE(io.reset_level(MarloResetLine::ioasic));
    EXPECT_EQ(io.control(), 0);
    EXPECT_EQ(io.block4(), 0);
    EXPECT_EQ(io.cs5_word(), (std::array<uint8_t, 4>{}));
    EXPECT_EQ(io.nvram()[0x10], 0xab);
    // With the watchdog's reset line asserted, reset releases it too.
    write(4, 0, 1, 0);  // no enable: ignored
    // Calling the timekeeper directly needs no CMOS write enable. A sixteenth of a second at 100
    // MHz is 6'250'000 ticks, so the advance below lands exactly on the expiry.
    io.timekeeper_write(MarloIo::kRtcWatchdog, 0x80 | 0x04);  // reset steering, 1/16 s
    io.advance(6'250'000);
    ASSERT_TRUE(io.reset_level(MarloResetLine::watchdog));
    resets.calls.clear();
    io.reset();
    EXPECT_EQ(resets.calls, (Calls{{1, true}, {1, false}, {3, false}}));
}

// A chip-select 2 write to offset 0x6000 arms one CMOS write, and that write reaches no further
// than the end of its four-byte word.
TEST_F(MarloIoTest, CmosWriteTakesOneWordPerEnable) {
    enable_cs2();
    write(4, 0x100, 8, 0x8877'6655'4433'2211);
    EXPECT_EQ(io.nvram()[0x100], 0xff);
    write(2, 0x6000, 1, 0);
    write(4, 0x100, 8, 0x8877'6655'4433'2211);
    // The low four bytes are stored and 0x104 to 0x107 keep 0xff, although the write was eight
    // bytes wide.
    EXPECT_EQ(read(4, 0x100, 8), 0xffff'ffff'4433'2211u);
    // The write before used up the enable, so this one is dropped.
    write(4, 0x104, 4, 0);
    EXPECT_EQ(io.nvram()[0x104], 0xff);
    // A piece starting inside a word stops at its boundary.
    write(2, 0x6000, 1, 0);
    write(4, 0x106, 2, 0xbbaa);
    write(2, 0x6000, 1, 0);
    write(4, 0x105, 1, 0xcc);
    // From 0x104 up the bytes are ff (never written), cc, aa and bb, which read little endian as
    // 0xbbaa'ccff.
    EXPECT_EQ(read(4, 0x104, 4), 0xbbaa'ccffu);
}

// A read costs 30 for each four-byte word it touches from 0x7ff0 up, so one byte costs as much as
// a full word. An eight-byte read reports its 60 in one call, and reads below 0x7ff0 report
// nothing.
TEST_F(MarloIoTest, TimekeeperReadsChargeCpuWait) {
    struct Case {
        uint32_t offset, width;
        std::vector<uint32_t> charges;
    };
    const Case cases[] = {
        {0x7ffc, 4, {30}},
        {0x7ff8, 8, {60}},
        {0x7fe8, 8, {}},
        {0x7ff0, 8, {60}},
        {0x7ff0, 1, {30}},
        {0x7ffe, 2, {30}},
        {0x7fe0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.width);
        waits.charges.clear();
        read(4, c.offset, c.width);
        EXPECT_EQ(waits.charges, c.charges);
    }
    enable_cs2();
    write(2, 0x6000, 1, 0);
    waits.charges.clear();
    write(4, 0x7ff0, 4, 0);
    EXPECT_TRUE(waits.charges.empty());  // writes are not charged
    // With no callback installed, a read that would be charged must still work.
    io.set_cpu_wait_callback({});
    read(4, 0x7ff8, 8);
}

// The plain CMOS bytes below the timekeeper registers are read whole, little
// endian, up to the registers' first byte; a read it does not serve leaves the
// value and the error text as they were, for the general read to decide.
TEST_F(MarloIoTest, PlainCmosReadsStopBelowTheTimekeeperRegisters) {
    std::vector<uint8_t> image(MarloIo::kCmosBytes);
    // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so a read from a
    // slightly wrong offset shows up: offsets 0 and 1 hold 0x03 and 0x0a.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_TRUE(io.load_nvram(image.data(), image.size()));
    // Builds the expected value byte by byte from the device's own image, independent of how the
    // fast read fetches it.
    auto expected = [&](uint32_t offset, uint32_t width) {
        uint64_t v = 0;
        for (uint32_t i = 0; i < width; ++i) v |= uint64_t{io.nvram()[offset + i]} << (8 * i);
        return v;
    };
    struct Case {
        uint32_t offset, width;
        bool plain;
    };
    // The limit depends on where the access ends: 0x7fe8 with width 8 ends at 0x7fef and is
    // served, while 0x7ff0 with width 1 is not. Unaligned offsets and widths other than 1, 2, 4
    // and 8 are declined too.
    const Case cases[] = {
        {0x0, 1, true},     {0x6, 2, true},     {0x104, 4, true},   {0x7fe8, 8, true},   {0x7fef, 1, true},
        {0x7fee, 2, true},  {0x7fec, 4, true},  {0x7ff0, 1, false}, {0x7fec, 8, false},  {0x7ff0, 4, false},
        {0x7ff8, 8, false}, {0x101, 2, false},  {0x102, 4, false},  {0x0, 3, false},     {0x0, 16, false},
        {0x0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.width);
        uint64_t scratch = 0;
        ASSERT_FALSE(io.read_cs(3, 0, 4, scratch));   // leaves an error text
        uint64_t v = 0x77;
        EXPECT_EQ(io.read_plain_cmos(c.offset, c.width, v), c.plain);
        if (c.plain) {
            EXPECT_EQ(v, expected(c.offset, c.width));
            EXPECT_TRUE(io.last_error().empty());
        } else {
            EXPECT_EQ(v, 0x77u);
            EXPECT_FALSE(io.last_error().empty());
        }
        // For a served read, the general path and the normal entry point must return the same
        // value, so callers cannot tell which route was taken.
        if (!c.plain) continue;
        uint64_t general = 0, through = 0;
        ASSERT_TRUE(io.read_cs_general(4, c.offset, c.width, general));
        EXPECT_EQ(general, v) << "the general read agrees";
        ASSERT_TRUE(io.read_cs(4, c.offset, c.width, through));
        EXPECT_EQ(through, v);
    }
}

TEST_F(MarloIoTest, EightWayInputsThroughBlock5) {
    // Players 1 and 3 sit in the low byte of their word, players 2 and 4 in the high byte.
    io.set_sio_8way_inputs({0x0045, 0x5500, 0x0062, 0x1a00});  // p1 0x45, p2 0x55, p3 0x62, p4 0x1a
    struct Case {
        uint32_t offset;
        uint8_t value;
    };
    // Only odd offsets carry inputs, and 0x5009 repeats 0x5001, so the four players recur every
    // eight bytes. Players 1 and 3 show bits 4 and 5 inverted: 0x45 gives 0x30 and 0x62 gives
    // 0x10. Player 2's 0x55 gives 0x58, the high nibble with 0x08 set.
    const Case cases[] = {
        {0x5000, 0x00}, {0x5001, static_cast<uint8_t>(~0x45 & 0x30)}, {0x5003, 0x50 | 0x08},
        {0x5005, static_cast<uint8_t>(~0x62 & 0x30)}, {0x5007, 0x10 | 0x08}, {0x5009, static_cast<uint8_t>(~0x45 & 0x30)},
        {0x5ffe, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(read(2, c.offset, 1), c.value);
    }
    // These two offsets act on writes, arming CMOS and restarting the watchdog; reading them gives
    // 0.
    EXPECT_EQ(read(2, 0x6000, 4), 0u);
    EXPECT_EQ(read(2, 0x7000, 4), 0u);
}

}  // namespace
}  // namespace qel
