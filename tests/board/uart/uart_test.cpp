// NS16550A UART: registers, bit-timed loopback frames, FIFOs, interrupts and time.
#include "runtime/board/uart/uart16550.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace qel {
namespace {

// Drives the UART as a guest would, by register reads and writes, and moves its time forward by
// hand. Nothing is sent or received until a test advances the clock, so each test programs a
// divisor and a frame, writes or feeds data and then steps to the next events. Loopback lets one
// UART check its own transmitter and receiver together. The second argument of read tells whether
// the read has its side effects, such as clearing a status; checks that must not disturb the state
// pass false.
constexpr uint32_t kUartHz = 8'333'333;
constexpr uint64_t kBusHz = 100'000'000;
// Half a bit at divisor 1: (10^18 / 8333333) x 16 / 2 attoseconds.
constexpr uint64_t kHalfBit = 960'000'038'400;

// The test framework makes a new object for each test, so the UART and the list of sent bytes
// start fresh.
class UartTest : public ::testing::Test {
protected:
    void SetUp() override {
        uart.transmit_byte = [this](uint8_t b) { sent.push_back(b); };
    }
    // Bit 0x80 of line control turns registers 0 and 1 into the low and high divisor bytes. The
    // last write sets the frame and must have that bit clear if the test goes on to send, or a
    // data byte would land in the divisor.
    void program(uint16_t divisor, uint8_t lcr) {
        uart.write(3, 0x80);
        uart.write(0, static_cast<uint8_t>(divisor));
        uart.write(1, static_cast<uint8_t>(divisor >> 8));
        uart.write(3, lcr);
    }
    // Advances event by event until `done` holds; returns the ticks spent.
    template <class Pred>
    uint64_t run_until(Pred done, uint64_t limit = 1'000'000) {
        uint64_t spent = 0;
        // The limit is checked before a step, so the result can exceed it by part of that step.
        while (!done() && spent < limit) {
            const uint64_t q = uart.quiet_bus_ticks();
            // With no event due, waiting longer cannot make the condition true. The caller gets no
            // sign of this and has to check the state itself.
            if (q == Uart16550::kIdle) break;
            // The first q ticks are quiet; the one after them carries out the event.
            uart.advance(q + 1);
            spent += q + 1;
        }
        return spent;
    }
    // Leaves out the FIFO bits at the top and clears nothing, so it can be called repeatedly.
    uint8_t iir_id() { return uart.read(2, false) & 0x0f; }

    Uart16550 uart{kUartHz, kBusHz};
    std::vector<uint8_t> sent;
};

TEST(UartConstruction, ClocksMustGiveWholeAttosecondTicks) {
    // 10^18 is not divisible by 3, so a bus tick would not be a whole number of attoseconds.
    EXPECT_THROW(Uart16550(kUartHz, 3), std::invalid_argument);
    EXPECT_THROW(Uart16550(0, kBusHz), std::invalid_argument);
    EXPECT_THROW(Uart16550(kUartHz, 0), std::invalid_argument);
    try {
        Uart16550 u(kUartHz, 7);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "UART requires nonzero clocks and an integral attosecond bus tick");
    }
    Uart16550 u(kUartHz, kBusHz);
    EXPECT_EQ(u.attoseconds_per_tick(), 10'000'000'000u);
    // Both transmitter bits are set from the start, since there is nothing to send.
    EXPECT_EQ(u.read(5, true), 0x60);
    EXPECT_EQ(u.read(2, true), 0x01);
    EXPECT_FALSE(u.irq_output());
}

TEST(UartDuration, ProductMustStayBelowTheLimit) {
    const uint64_t n = 16;
    // For n = 16 this is 2^60 - 1. Its product, 2^64 - 16, would still fit in 64 bits, but the
    // limit itself is refused; the largest accepted value is one less.
    const uint64_t limit = ~uint64_t{0} / n;
    EXPECT_EQ((Uart16550::Duration{limit - 1} * n).attoseconds, (limit - 1) * n);
    EXPECT_THROW(Uart16550::Duration{limit} * n, std::overflow_error);
    EXPECT_EQ((Uart16550::Duration{5} * 0).attoseconds, 0u);
}

TEST_F(UartTest, DivisorSetsHalfBitRates) {
    program(1, 0x03);
    EXPECT_EQ(uart.receive_rate().attoseconds, kHalfBit);
    EXPECT_EQ(uart.transmit_rate().attoseconds, kHalfBit);
    program(12, 0x03);
    EXPECT_EQ(uart.receive_rate().attoseconds, 12 * kHalfBit);
    // Keeps the frame bits and opens the divisor bytes again, so that registers 0 and 1 read back
    // 12 and 0.
    uart.write(3, 0x83);
    EXPECT_EQ(uart.read(0, true), 12);
    EXPECT_EQ(uart.read(1, true), 0);
    // A divisor of 0 stops the clock; the rate becomes idle and no division by zero takes place.
    program(0, 0x03);
    EXPECT_EQ(uart.transmit_rate().attoseconds, Uart16550::kIdle);
}

TEST_F(UartTest, IdleUartKeepsItsClockStill) {
    EXPECT_EQ(uart.quiet_bus_ticks(), Uart16550::kIdle);
    // These ticks come to 10^22 attoseconds, more than 64 bits hold, so an idle UART must not add
    // them to its clock.
    uart.advance(1'000'000'000'000);
    EXPECT_EQ(uart.quiet_bus_ticks(), Uart16550::kIdle);
    EXPECT_TRUE(sent.empty());
    // Without a divisor a written byte never leaves.
    uart.write(3, 0x03);
    uart.write(0, 0x41);
    EXPECT_EQ(uart.quiet_bus_ticks(), Uart16550::kIdle);
    uart.advance(1'000'000);
    EXPECT_TRUE(sent.empty());
}

TEST_F(UartTest, LoopbackFrameAtDivisorOne8N1) {
    program(1, 0x03);
    uart.write(4, 0x10);
    uart.write(1, 0x01);
    uart.write(0, 0x5a);
    EXPECT_EQ(uart.read(5, false) & 0x60, 0x20);  // holding register free, transmitter busy
    // Here (960000038400 - 1) / 10^10 gives 96 quiet ticks; the 97th reaches the event. Taking 1
    // off first means an event that falls exactly on a tick is not counted as quiet.
    EXPECT_EQ(uart.quiet_bus_ticks(), (kHalfBit - 1) / 10'000'000'000);
    const uint64_t ticks = run_until([&] { return uart.read(5, false) & 1; });
    // A bit is 192 whole ticks. The frame has 10 bits, about 1920 ticks, and the bounds allow one
    // bit either way: 1728 to 2112.
    const uint64_t bit_ticks = 2 * kHalfBit / 10'000'000'000;
    EXPECT_GE(ticks, 9 * bit_ticks);
    EXPECT_LE(ticks, 11 * bit_ticks);
    EXPECT_EQ(sent, std::vector<uint8_t>{0x5a});
    EXPECT_EQ(iir_id(), 4);
    EXPECT_TRUE(uart.irq_output());
    // Taking the byte clears data ready, and that in turn drops the interrupt line.
    EXPECT_EQ(uart.read(0, true), 0x5a);
    EXPECT_EQ(uart.read(5, false), 0x60);
    EXPECT_FALSE(uart.irq_output());
    EXPECT_EQ(uart.quiet_bus_ticks(), Uart16550::kIdle);
}

TEST_F(UartTest, LineFramesByLineControl) {
    struct Case {
        const char* name;
        uint8_t lcr, byte;
        std::vector<int> bits;  // start, data least significant first, parity, stop
        uint8_t received;
    };
    // Parity is worked out on the bits really sent: 0xff as 7E1 has seven ones, so the parity bit
    // is 1 to make eight. Mark and space parity are fixed at 1 and 0 whatever the data. For 5N1.5
    // the stop bit shows up as two line levels, the same as two stop bits. Words shorter than 8
    // bits lose their upper bits, so 0xff arrives as 0x3f with 6.
    const Case cases[] = {
        {"8N1", 0x03, 0xa5, {0, 1, 0, 1, 0, 0, 1, 0, 1, 1}, 0xa5},
        {"7E1 0xff", 0x1a, 0xff, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x7f},
        {"7E1 0x03", 0x1a, 0x03, {0, 1, 1, 0, 0, 0, 0, 0, 0, 1}, 0x03},
        {"7O1 0x03", 0x0a, 0x03, {0, 1, 1, 0, 0, 0, 0, 0, 1, 1}, 0x03},
        {"8 mark", 0x2b, 0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, 0x00},
        {"8 space", 0x3b, 0xff, {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}, 0xff},
        {"8N2", 0x07, 0x01, {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1}, 0x01},
        {"5N1.5", 0x04, 0x1f, {0, 1, 1, 1, 1, 1, 1, 1}, 0x1f},
        {"6N1 masks", 0x01, 0xff, {0, 1, 1, 1, 1, 1, 1, 1}, 0x3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On the line.
        Uart16550 line_uart(kUartHz, kBusHz);
        std::vector<int> bits;
        std::vector<uint8_t> bytes;
        line_uart.write(3, 0x80);
        line_uart.write(0, 1);
        line_uart.write(3, c.lcr);
        // Set after the divisor and the frame are programmed, so only levels from the transmission
        // are collected.
        line_uart.tx_line = [&](int level) { bits.push_back(level); };
        line_uart.transmit_byte = [&](uint8_t b) { bytes.push_back(b); };
        line_uart.write(0, c.byte);
        // Far more than the longest frame here, which needs about 11 bits of 192 ticks.
        line_uart.advance(100'000);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(bytes, std::vector<uint8_t>{c.received});
        // Looped back.
        Uart16550 loop(kUartHz, kBusHz);
        loop.write(3, 0x80);
        loop.write(0, 1);
        loop.write(3, c.lcr);
        loop.write(4, 0x10);
        loop.write(0, c.byte);
        loop.advance(100'000);
        EXPECT_EQ(loop.read(5, false), 0x61) << "no parity or framing error";
        EXPECT_EQ(loop.read(0, true), c.received);
    }
}

TEST_F(UartTest, ReceiverFlagsParityAndFramingErrors) {
    program(1, 0x1b);  // 8E1
    // Enables both the received-data and the line-status interrupt, so that their priority can be
    // seen below.
    uart.write(1, 0x05);
    const uint64_t bit = 2 * kHalfBit;
    // 0x01 with a wrong even parity bit (0) and a stop bit of 0.
    const int frame[] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int level : frame) {
        uart.serial_rx_w(level);
        uart.advance_attoseconds(bit);
    }
    // The line goes back to its idle level, and one more bit time lets the receiver finish the
    // frame.
    uart.serial_rx_w(1);
    uart.advance_attoseconds(bit);
    EXPECT_EQ(uart.read(5, false) & 0x0d, 0x0d);  // framing, parity, data ready
    // Data is waiting too, but line status has the higher priority and is the one reported.
    EXPECT_EQ(iir_id(), 6);
    EXPECT_EQ(uart.read(0, true), 0x01);
    // Reading the byte did not clear the error bits. This read of line status does, so the next
    // one finds them gone.
    EXPECT_EQ(uart.read(5, true) & 0x0c, 0x0c);
    EXPECT_EQ(uart.read(5, true) & 0x0c, 0x00);
    EXPECT_EQ(iir_id(), 1);
}

TEST_F(UartTest, OverrunWithoutFifo) {
    program(1, 0x03);
    uart.write(4, 0x10);
    uart.write(0, 0x11);
    // The first byte has to be fully received and left unread, or the second would not overrun it.
    run_until([&] { return sent.size() == 1 && (uart.read(5, false) & 1); });
    uart.write(0, 0x22);
    run_until([&] { return uart.quiet_bus_ticks() == Uart16550::kIdle; });
    EXPECT_EQ(uart.read(5, false) & 0x03, 0x03);
    // Without a FIFO there is one receive register, and the newer byte replaces the unread one.
    EXPECT_EQ(uart.read(0, true), 0x22);
}

TEST_F(UartTest, LineStatusWriteRaisesLineStatusInterrupt) {
    uart.write(1, 0x04);
    // Sets the framing error bit by hand, which acts like a real receive error.
    uart.write(5, 0x08);
    EXPECT_EQ(iir_id(), 6);
    EXPECT_TRUE(uart.irq_output());
    EXPECT_EQ(uart.read(5, true), 0x68);
    EXPECT_EQ(iir_id(), 1);
    EXPECT_FALSE(uart.irq_output());
    // Transmitter bits cannot be written.
    uart.write(5, 0x00);
    EXPECT_EQ(uart.read(5, true), 0x60);
}

TEST_F(UartTest, IdentificationReadClearsOnlyTransmitterEmpty) {
    uart.write(1, 0x02);  // holding register empty: interrupt at once
    // Returns the source and clears it in the same read, so the next identification is 1, nothing
    // pending.
    EXPECT_EQ(uart.read(2, true), 0x02);
    EXPECT_EQ(iir_id(), 1);
    EXPECT_FALSE(uart.irq_output());
    uart.write(1, 0x01);
    uart.write(5, 0x01);  // data ready written: received-data interrupt
    // Received data stays pending after this read; it ends only when the data is taken.
    EXPECT_EQ(uart.read(2, true), 0x04);
    EXPECT_EQ(iir_id(), 4);
    // Without side effects nothing is cleared either.
    uart.write(1, 0x03);
    // Bit 0x02 was off and is now enabled again while the holding register is empty, which raises
    // its interrupt anew. Dropping bit 0x01 hides the received-data source, which would otherwise
    // be reported first.
    uart.write(1, 0x02);
    EXPECT_EQ(uart.read(2, false), 0x02);
    EXPECT_EQ(iir_id(), 2);
}

TEST_F(UartTest, FifoEnableClearsRingsAndSetsTrigger) {
    program(1, 0x03);
    uart.write(4, 0x10);
    uart.write(0, 0x33);
    run_until([&] { return uart.read(5, false) & 1; });
    // Turning the FIFOs on with trigger 14 empties the rings, and identification shows two top
    // bits from then on.
    uart.write(2, 0xc1);
    EXPECT_EQ(uart.receive_trigger(), 14u);
    EXPECT_EQ(uart.read(2, false) & 0xc0, 0xc0);
    EXPECT_EQ(uart.receive_count(), 0u);
    uart.write(2, 0x41);  // already on: rings kept, trigger 4
    EXPECT_EQ(uart.receive_trigger(), 4u);
    uart.write(2, 0x00);
    EXPECT_EQ(uart.read(2, false) & 0xc0, 0x00);
}

TEST_F(UartTest, FifoTriggerAndCharacterTimeout) {
    struct Case {
        uint8_t fcr;
        uint8_t id_at_first_byte;
    };
    // With trigger 1 the first byte interrupts at once (4). With trigger 14 one byte is too few,
    // so nothing is pending (1) until the timeout.
    for (const Case& c : {Case{0x01, 4}, Case{0xc1, 1}}) {
        SCOPED_TRACE(int{c.fcr});
        Uart16550 u(kUartHz, kBusHz);
        u.write(3, 0x80);
        u.write(0, 1);
        u.write(3, 0x03);
        u.write(2, c.fcr);
        u.write(4, 0x10);
        u.write(1, 0x01);
        u.write(0, 0x77);
        while (u.receive_count() == 0) u.advance(u.quiet_bus_ticks() + 1);
        EXPECT_EQ(u.read(2, false) & 0x0f, c.id_at_first_byte);
        // The timer must be running here, or the wait below would end at once and prove nothing.
        ASSERT_FALSE(u.timeout_timer().idle());
        while (!u.timeout_timer().idle()) u.advance(u.quiet_bus_ticks() + 1);
        // The character timeout is reported in both cases, also where the trigger level had
        // already been reached.
        EXPECT_EQ(u.read(2, false) & 0x0f, 12);
        EXPECT_EQ(u.read(0, true), 0x77);
        // Reading the only byte ends the timeout interrupt and leaves the ring empty.
        EXPECT_EQ(u.read(2, false) & 0x0f, 1);
        EXPECT_EQ(u.read(5, false) & 1, 0);
    }
}

TEST_F(UartTest, SeventeenthByteWithoutReadOverruns) {
    program(1, 0x03);
    uart.write(2, 0xc1);
    uart.write(4, 0x10);
    uart.write(1, 0x04);
    for (int i = 0; i < 17; ++i) {
        uart.write(0, static_cast<uint8_t>(0x40 + i));
        run_until([&] { return sent.size() == static_cast<size_t>(i + 1) && (uart.read(5, false) & 0x40); });
        // The transmitter can be done before the receiver has stored the byte, so both are waited
        // for before the overrun bit is checked.
        run_until([&] { return uart.receive_timer().idle(); });
        SCOPED_TRACE(i);
        // Bytes 0 to 15 fill the ring; only the one at i = 16 finds it full.
        EXPECT_EQ(uart.read(5, false) & 0x02, i < 16 ? 0 : 0x02);
    }
    EXPECT_EQ(uart.receive_count(), 16u);
    EXPECT_EQ(iir_id(), 6);
    // The ring keeps the first 16 bytes, 0x40 to 0x4f. The late byte 0x50 is lost, unlike without
    // a FIFO, where the newer byte wins.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(uart.read(0, true), 0x40 + i);
    EXPECT_EQ(uart.read(0, true), 0);  // empty ring reads 0
}

TEST_F(UartTest, TransmitFifoSendsInOrderAndSignalsEmpty) {
    program(1, 0x03);
    uart.write(2, 0x07);
    uart.write(1, 0x02);
    // This read clears the interrupt raised by enabling it on an empty transmitter. The 2 seen at
    // the end must therefore come from the ring running empty.
    EXPECT_EQ(uart.read(2, true) & 0x0f, 2);
    for (uint8_t b : {1, 2, 3}) uart.write(0, b);
    // Three bytes are queued, so neither transmitter bit may be set.
    EXPECT_EQ(uart.read(5, false) & 0x60, 0x00);
    run_until([&] { return sent.size() == 3 && uart.transmit_timer().idle(); });
    EXPECT_EQ(sent, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(uart.read(5, false) & 0x60, 0x60);
    EXPECT_EQ(iir_id(), 2);
}

TEST_F(UartTest, ModemStatusInLoopback) {
    uart.write(1, 0x08);
    // In loopback the four modem outputs feed the four modem inputs, so all of them rise together.
    uart.write(4, 0x10 | 0x0f);
    EXPECT_EQ(uart.read(6, false), 0xf0 | 0x0b);  // RI rising is not a delta in loopback
    EXPECT_EQ(iir_id(), 0);
    // The read returns the change bits and clears them; the second read shows just the levels,
    // 0xf0.
    EXPECT_EQ(uart.read(6, true), 0xfb);
    EXPECT_EQ(uart.read(6, true), 0xf0);
    EXPECT_EQ(iir_id(), 1);
    uart.write(4, 0x10 | 0x0b);  // OUT1 falls: RI trailing edge
    // RI's level bit 0x40 is gone and its change bit 0x04 is set: 0xf0 - 0x40 + 0x04 = 0xb4.
    EXPECT_EQ(uart.read(6, true), 0xb4);
    // Out of loopback the inputs (all high) read as inactive.
    uart.write(4, 0x00);
    EXPECT_EQ(uart.read(6, true) & 0xf0, 0x00);
    // Change bits written by hand raise the modem interrupt, which is still enabled from the start
    // of the test.
    uart.write(6, 0x03);
    EXPECT_EQ(iir_id(), 0);
}

TEST_F(UartTest, PlainRegisters) {
    uart.write(7, 0xa5);
    EXPECT_EQ(uart.read(7, true), 0xa5);
    uart.write(1, 0xff);
    // Only the four interrupt enable bits are kept.
    EXPECT_EQ(uart.read(1, true), 0x0f);
    // The registers are numbered 0 to 7; a read beyond them gives 0xff.
    EXPECT_EQ(uart.read(8, true), 0xff);
    uart.write(3, 0x5b);
    EXPECT_EQ(uart.read(3, true), 0x5b);
    uart.write(4, 0xff);
    EXPECT_EQ(uart.read(4, true), 0x1f);
}

TEST_F(UartTest, TransmissionWithoutProgrammedFrameFails) {
    uart.write(3, 0x80);  // line control bits 0..5 never change: no frame
    uart.write(0, 1);
    uart.write(3, 0x00);
    uart.write(0, 0x41);
    try {
        // The write before this is accepted; the missing frame is noticed only when time moves and
        // the byte should start. A half bit is about 96 ticks, so 1000 are enough.
        uart.advance(1000);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "UART transmission has no programmed data frame");
    }
}

TEST_F(UartTest, BreakHoldsTheLineLow) {
    program(1, 0x03);
    std::vector<int> levels;
    uart.tx_line = [&](int level) { levels.push_back(level); };
    uart.write(3, 0x43);
    uart.write(0, 0x55);
    uart.advance(100'000);
    // 0x55 would switch the line at each bit. During the break the line goes low once and stays
    // there, and the byte does not count as sent.
    EXPECT_EQ(levels, std::vector<int>{0});
    EXPECT_TRUE(sent.empty());
    uart.write(3, 0x03);
    // Clearing the break bit returns the line to its idle level at once, without time passing.
    EXPECT_EQ(levels, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace qel
