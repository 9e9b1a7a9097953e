// Checkpoint bodies of the UART, board I/O and I/O ASIC: round trips that
// resume exactly, and refusals that leave the device as it was.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/board/ioasic/ioasic.h"
#include "runtime/board/board_io/marlo_io.h"
#include "runtime/board/uart/uart16550.h"
#include "tests/board/support/board_io_fake_archive.h"
#include "tests/board/support/ioasic_fakes.h"

namespace qel {
namespace {

using test::load_state;
using test::save_state;

// The load must fail with a std::runtime_error of exactly this text. Any other exception type
// passes through and fails the test on its own.
void expect_refused(const std::function<void()>& load, const char* error) {
    try {
        load();
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), error);
    }
}

// A UART in the middle of a looped-back frame, with bytes in its receive FIFO.
Uart16550 busy_uart() {
    Uart16550 u(8'333'333, 100'000'000);
    // The top bit of register 3 switches register 0 to the divisor, which becomes 1. Writing 0x1b
    // switches it back and selects 8 data bits, even parity and one stop bit, so a frame has 11
    // bits.
    u.write(3, 0x80);
    u.write(0, 1);
    u.write(3, 0x1b);
    u.write(2, 0x41);
    u.write(4, 0x10);
    u.write(1, 0x05);
    u.write(0, 0x31);
    // Each step goes just past the UART's next event until the first byte has looped back into the
    // FIFO; the limit of 50 keeps a broken UART from hanging the test.
    for (int i = 0; i < 50 && u.receive_count() == 0; ++i) u.advance(u.quiet_bus_ticks() + 1);
    u.write(0, 0x32);
    // A bit lasts 16 input clocks, or 192 bus ticks, and a frame about 2112. After 700 ticks the
    // UART is in the fourth bit of the second frame.
    u.advance(700);  // part of the second frame
    return u;
}

TEST(UartCheckpoint, RoundTripResumesMidFrame) {
    Uart16550 original = busy_uart();
    const auto bytes = save_state(original);
    Uart16550 restored(8'333'333, 100'000'000);
    std::vector<uint8_t> got_a, got_b;
    // The callbacks are set after the first byte has gone out, so each side can only hear 0x32.
    // They are no part of the saved state, and each UART keeps its own.
    original.transmit_byte = [&](uint8_t b) { got_a.push_back(b); };
    restored.transmit_byte = [&](uint8_t b) { got_b.push_back(b); };
    load_state(restored, bytes);
    EXPECT_EQ(save_state(restored), bytes);
    EXPECT_EQ(restored.quiet_bus_ticks(), original.quiet_bus_ticks());
    // About 1400 ticks of the second frame remain, so 5000 finish it on both sides. A restored
    // UART that began the frame again or dropped it would differ in the state compared below.
    original.advance(5000);
    restored.advance(5000);
    EXPECT_EQ(got_a, std::vector<uint8_t>{0x32});
    EXPECT_EQ(got_b, got_a);
    // Two bytes have looped back by now, 0x31 and 0x32; the third read asks for more than was
    // received and must still give the same answer on both.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(restored.read(0, true), original.read(0, true));
    EXPECT_EQ(save_state(restored), save_state(original));
}

TEST(UartCheckpoint, RefusalsLeaveTheUartUnchanged) {
    Uart16550 source = busy_uart();
    const auto good = save_state(source);
    // Offsets: 12 register bytes, pending sources, irq, clock (4), bus clock (8), tick (8), twelve words.
    const size_t words = 12 + 1 + 1 + 4 + 8 + 8;
    struct Case {
        const char* name;
        size_t offset;
        uint8_t byte;
        const char* error;
    };
    // Each row changes one byte of a good body. The clocks move by a single hertz, 8333333 to
    // 8333334 and 100000000 to 100000001, and the indexes just past a 16-byte FIFO: 16 is a valid
    // count but not a valid head.
    const Case cases[] = {
        {"interrupt flag", 13, 2, "invalid checkpoint boolean"},
        {"input clock", 14, 0x16, "invalid UART checkpoint"},
        {"bus clock", 18, 0x01, "invalid UART checkpoint"},
        {"receive head", words + 7 * 4, 16, "invalid UART checkpoint"},
        {"receive count", words + 9 * 4, 17, "invalid UART checkpoint"},
        {"transmit tail", words + 11 * 4, 200, "invalid UART checkpoint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        bytes[c.offset] = c.byte;
        Uart16550 target(8'333'333, 100'000'000);
        // Gives the target a state of its own, so that a refused load which cleared the device or
        // filled it in part would show.
        target.write(7, 0x99);
        const auto before = save_state(target);
        expect_refused([&] { load_state(target, bytes); }, c.error);
        EXPECT_EQ(save_state(target), before);
    }
    auto truncated = good;
    truncated.pop_back();
    Uart16550 target(8'333'333, 100'000'000);
    expect_refused([&] { load_state(target, truncated); }, "truncated checkpoint");
    // A UART with another input clock refuses the body.
    Uart16550 other(1'843'200, 100'000'000);
    expect_refused([&] { load_state(other, good); }, "invalid UART checkpoint");
}

TEST(MarloCheckpoint, RoundTripKeepsClockWatchdogAndRegisters) {
    // The clock stands two seconds before the year 2000. The save comes after 1.23 seconds and the
    // next 0.8 bring the total to 2.03, so the change of year happens after the load, on both
    // devices.
    MarloIo a({1999, 12, 31, 5, 23, 59, 58}, 100'000'000);
    uint64_t v = 0;
    ASSERT_TRUE(a.read_cs(2, 0, 1, v));
    ASSERT_TRUE(a.write_cs(2, 0x1000, 1, 0x21));
    a.set_sio_8way_inputs({1, 0x200, 3, 0x400});
    a.timekeeper_write(MarloIo::kRtcWatchdog, 0x06);
    a.advance(123'456'789);
    const auto bytes = save_state(a);
    // Starts from another date, so that the clock can only agree if it came from the checkpoint.
    MarloIo b({2000, 1, 1, 7, 0, 0, 0}, 100'000'000);
    load_state(b, bytes);
    EXPECT_EQ(save_state(b), bytes);
    EXPECT_EQ(b.nvram(), a.nvram());
    EXPECT_EQ(b.irq_enable(), 0x21);
    EXPECT_EQ(b.sio_8way_inputs(), a.sio_8way_inputs());
    EXPECT_EQ(b.quiet_bus_ticks(), a.quiet_bus_ticks());
    a.advance(80'000'000);
    b.advance(80'000'000);
    EXPECT_EQ(b.running_clock(), a.running_clock());
    EXPECT_EQ(b.irq_output(), a.irq_output());
    EXPECT_TRUE(b.irq_output());  // the watchdog fired after the load too
}

TEST(MarloCheckpoint, RefusalsLeaveTheDeviceUnchanged) {
    MarloIo source({2000, 1, 1, 7, 0, 0, 0}, 100'000'000);
    const auto good = save_state(source);
    // Offsets of the saved fields, counted from the start of the body: the 32768 bytes of NVRAM
    // come first, the reset lines are at 32780 and the clocks at 32791.
    const size_t flags = 32768 + 4 + 8;             // reset lines
    const size_t clocks = flags + 4 + 4 + 3;        // bus clock
    struct Case {
        const char* name;
        size_t offset;
        uint8_t byte;
        const char* error;
    };
    // The phase row sets the value's top byte to 0x10, which makes it at least 268435456 and so
    // longer than a whole second of 100000000 ticks.
    const Case cases[] = {
        {"reset line", flags + 1, 7, "invalid checkpoint boolean"},
        {"irq hold", flags + 4 + 4 + 1, 2, "invalid checkpoint boolean"},
        {"bus clock", clocks, 0x01, "invalid Marlo I/O checkpoint"},
        {"next second zero", clocks + 8, 0x00, "invalid Marlo I/O checkpoint"},
        {"phase", clocks + 32 + 3, 0x10, "invalid Marlo I/O checkpoint"},
        {"watchdog armed", clocks + 56, 3, "invalid checkpoint boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        // All eight bytes have to be cleared here. One would not do: a count of 100000000 is
        // 0x05F5E100, whose lowest byte is already 0.
        if (std::string(c.name) == "next second zero") {
            for (int i = 0; i < 8; ++i) bytes[c.offset + i] = 0;
        } else {
            bytes[c.offset] = c.byte;
        }
        MarloIo target({2010, 5, 5, 3, 1, 2, 3}, 100'000'000);
        const auto before = save_state(target);
        expect_refused([&] { load_state(target, bytes); }, c.error);
        EXPECT_EQ(save_state(target), before);
    }
    // The saved times are counted in bus ticks, so a device with a 50 MHz bus cannot take over a
    // body from one with 100 MHz.
    MarloIo slower({2000, 1, 1, 7, 0, 0, 0}, 50'000'000);
    expect_refused([&] { load_state(slower, good); }, "invalid Marlo I/O checkpoint");
}

TEST(IoasicCheckpoint, RoundTripAndFifoBounds) {
    test::FakeSoundBoard board;
    Ioasic a;
    a.attach_sound_board(&board);
    ASSERT_TRUE(a.write_packed(0, 2, 0x00e2));
    // Five words go in and one is read, so the save happens with the read index away from the
    // start and four words waiting.
    for (uint16_t w = 1; w <= 5; ++w) ASSERT_TRUE(a.fifo_write(w));
    a.fifo_read(40);
    ASSERT_TRUE(a.write_packed(6, 2, 0x0009));  // slot 3: interrupt control
    const auto bytes = save_state(a);
    Ioasic b;
    b.attach_sound_board(&board);
    load_state(b, bytes);
    EXPECT_EQ(save_state(b), bytes);
    EXPECT_TRUE(b.shuffled());
    EXPECT_EQ(b.fifo_count(), 4u);
    // Word 1 was read before the save, so the restored FIFO must go on with 2. This read changes
    // only the device; the cases below work on the bytes saved earlier.
    EXPECT_EQ(b.fifo_read(50), 2);
    const size_t tail = 16 * 4 + 512 * 2 + 3 + 2;  // read index
    struct Case {
        const char* name;
        size_t offset;
        uint8_t byte;
        const char* error;
    };
    // A 2 in the second byte of an index or the count stands for 512. That puts the index past the
    // last of the 512 words, and the four waiting words become a count of 516.
    const Case cases[] = {
        {"read index", tail + 1, 0x02, "invalid IOASIC checkpoint"},
        {"write index", tail + 4 + 1, 0x02, "invalid IOASIC checkpoint"},
        {"count", tail + 8 + 1, 0x02, "invalid IOASIC checkpoint"},
        {"shuffled flag", 16 * 4 + 512 * 2, 2, "invalid checkpoint boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto corrupt = bytes;
        corrupt[c.offset] = c.byte;
        Ioasic target;
        const auto before = save_state(target);
        expect_refused([&] { load_state(target, corrupt); }, c.error);
        EXPECT_EQ(save_state(target), before);
    }
}

}  // namespace
}  // namespace qel
