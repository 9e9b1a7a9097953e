// UART idle-state text: a full capture loads; each check refuses with its
// text and leaves the UART unchanged.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "runtime/board/uart/uart16550.h"
#include "tests/board/uart/uart_capture_fixture.h"

namespace qel {
namespace {

using test::idle_capture;
using test::render;

// Loads capture text into UARTs and checks both what is installed and what is refused. A test
// takes the valid field map from idle_capture, changes some fields, turns it into text with render
// and passes that to load. Accepted captures are checked through registers, rates, the interrupt
// line and a looped-back byte. Refused ones must throw std::invalid_argument with an exact text,
// and the registers must stay as they were. This clock has to equal the capture's clock_hz, or
// each load would be refused.
constexpr uint32_t kUartHz = 8'333'333;
// One bus tick is 10^18 / 10^8 = 10^10 attoseconds, a whole number, which the UART's constructor
// demands.
constexpr uint64_t kBusHz = 100'000'000;

void load(Uart16550& uart, const std::string& text) { uart.load_idle_state(text.data(), text.size()); }

TEST(UartIdleState, FullCaptureLoads) {
    for (const char* eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
        Uart16550 uart(kUartHz, kBusHz);
        std::vector<bool> irq;
        // Set before the load, so that the level the load itself puts on the interrupt line is
        // recorded.
        uart.on_interrupt = [&](bool level) { irq.push_back(level); };
        ASSERT_NO_THROW(load(uart, render(idle_capture(), eol)));
        // The capture writes this value as 90 without a prefix, so it is read as decimal.
        EXPECT_EQ(uart.regs().scr, 90);
        EXPECT_EQ(uart.regs().mcr, 0x0b);
        EXPECT_EQ(uart.regs().dl, 1);
        EXPECT_EQ(uart.regs().iir, 0xc2);
        EXPECT_EQ(uart.receive_trigger(), 14u);
        EXPECT_EQ(uart.receive_rate().attoseconds, 960'000'038'400u);
        EXPECT_EQ(uart.transmit_rate().attoseconds, 960'000'038'400u);
        EXPECT_TRUE(uart.transmit_timer().idle());
        // kIdle means that no event is due, as fits a port with nothing to send or receive.
        EXPECT_EQ(uart.quiet_bus_ticks(), Uart16550::kIdle);
        // The capture has the transmitter-empty interrupt both enabled (ier 0x02) and pending (2),
        // so the line must be high right after the load.
        EXPECT_TRUE(uart.irq_output());
        EXPECT_EQ(irq.back(), true);
        // The installed port works: a looped-back byte arrives through the FIFO.
        std::vector<uint8_t> sent;
        uart.transmit_byte = [&](uint8_t b) { sent.push_back(b); };
        // Bit 0x10 of modem control turns on loopback, so the byte written next comes back to the
        // receiver.
        uart.write(4, 0x10);
        uart.write(0, 0x5c);
        // Each step goes one tick past the quiet span, which is where the next event happens. The
        // bound of 100 steps ends the loop if the byte never arrives.
        for (int i = 0; i < 100 && uart.receive_count() == 0; ++i) uart.advance(uart.quiet_bus_ticks() + 1);
        EXPECT_EQ(sent, std::vector<uint8_t>{0x5c});
        EXPECT_EQ(uart.read(0, true), 0x5c);
    }
}

TEST(UartIdleState, ValueForms) {
    auto f = idle_capture();
    // Hexadecimal is accepted with a capital X in the prefix and, further down, with digits of
    // mixed case.
    f["m_regs.scr"] = "0X1f";
    Uart16550 uart(kUartHz, kBusHz);
    load(uart, render(f));
    EXPECT_EQ(uart.regs().scr, 31);
    f["m_rcv_register_data"] = "0xffff";  // 16 bits wide
    f["m_regs.scr"] = "0xFf";
    // A new UART for the second text, so that nothing from the first load can affect the result.
    Uart16550 second(kUartHz, kBusHz);
    load(second, render(f));
    EXPECT_EQ(second.regs().scr, 255);
}

TEST(UartIdleState, FifoOffAcceptsAnyTriggerButNoFifoBits) {
    auto f = idle_capture();
    f["m_regs.fcr"] = "0";
    // No FIFO trigger level has this value; it passes because the threshold is compared with FIFO
    // control only while the FIFOs are on.
    f["m_rintlvl"] = "255";
    f["m_regs.iir"] = "0x02";
    Uart16550 uart(kUartHz, kBusHz);
    EXPECT_NO_THROW(load(uart, render(f)));
    // The two top bits of 0xc2 report FIFOs that are on, which contradicts the FIFO control of 0
    // above. The low bits still name the pending source correctly.
    f["m_regs.iir"] = "0xc2";
    Uart16550 second(kUartHz, kBusHz);
    try {
        load(second, render(f));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "UART interrupt identification contradicts pending sources");
    }
}

// One way to spoil the valid capture, with the exact error it must give. The changes are made to
// the field map first; the extra text follows the rendered capture.
struct Refusal {
    const char* name;
    // Fields to overwrite with new values, before any are erased.
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> erase;
    std::string extra;  // raw text appended
    const char* error;
};

TEST(UartIdleState, RefusalsLeaveTheUartUnchanged) {
    // Where one change would break two rules, the case is built to reach the wanted check. Head
    // and tail are both 16, so the ring still looks empty and only the index is wrong. The long
    // frame has both counts at 13, so it looks finished and is still refused. With thr and
    // m_efifo[3] both too wide, m_efifo[3] is named, as it sorts first. The clock of
    // 18446744073709551616 is 2^64, one more than 64 bits hold.
    const Refusal cases[] = {
        {"no '='", {}, {}, "m_regs.scr 5\n", "UART idle state line lacks '='"},
        {"second format", {}, {}, "format=QEL_UART_IDLE_STATE_V1\n", "unsupported/duplicate UART idle state format"},
        {"other format", {}, {}, "format=QEL_UART_IDLE_STATE_V2\n", "unsupported/duplicate UART idle state format"},
        {"leading blank", {}, {}, " m_regs.scr=1\n", "unknown/duplicate UART state field:  m_regs.scr"},
        {"unknown key", {}, {}, "m_regs.xyz=1\n", "unknown/duplicate UART state field: m_regs.xyz"},
        {"ring index 16", {}, {}, "m_rfifo[16]=1\n", "unknown/duplicate UART state field: m_rfifo[16]"},
        {"duplicate", {}, {}, "m_regs.scr=1\n", "unknown/duplicate UART state field: m_regs.scr"},
        {"bare 0x", {{"m_regs.scr", "0x"}}, {}, "", "invalid UART state integer: m_regs.scr"},
        {"empty value", {{"m_regs.scr", ""}}, {}, "", "invalid UART state integer: m_regs.scr"},
        {"trailing junk", {{"m_regs.scr", "12a"}}, {}, "", "invalid UART state integer: m_regs.scr"},
        {"signed", {{"m_regs.scr", "-1"}}, {}, "", "invalid UART state integer: m_regs.scr"},
        {"trailing blank", {{"m_regs.scr", "1 "}}, {}, "", "invalid UART state integer: m_regs.scr"},
        {"above 64 bits", {{"clock_hz", "18446744073709551616"}}, {}, "", "invalid UART state integer: clock_hz"},
        {"missing key", {}, {"m_tfifo[15]"}, "", "UART idle state must contain every captured field"},
        {"divisor width", {{"m_regs.dl", "0x10000"}}, {}, "", "UART field exceeds original width: m_regs.dl"},
        {"widths in lexical order", {{"m_regs.thr", "0x100"}, {"m_efifo[3]", "256"}}, {}, "",
         "UART field exceeds original width: m_efifo[3]"},
        {"clock", {{"clock_hz", "8333334"}}, {}, "", "UART capture clock differs from configured clock"},
        {"logic level", {{"m_dcd", "2"}}, {}, "", "UART capture has invalid logic level"},
        {"clock phase level", {{"m_rcv_clock_state", "3"}}, {}, "", "UART capture has invalid logic level"},
        {"ring index", {{"m_rhead", "16"}, {"m_rtail", "16"}}, {}, "", "UART FIFO index exceeds ring"},
        {"data ready", {{"m_regs.lsr", "0x61"}}, {}, "", "UART import requires an idle transmitter and receiver, empty FIFOs and no break"},
        {"transmitting", {{"m_tra_bit_count_transmitted", "3"}}, {}, "", "UART import requires an idle transmitter and receiver, empty FIFOs and no break"},
        {"long frame", {{"m_tra_bit_count_transmitted", "13"}, {"m_tra_bit_count", "13"}}, {}, "", "UART import requires an idle transmitter and receiver, empty FIFOs and no break"},
        {"bytes waiting", {{"m_rnum", "1"}}, {}, "", "UART import requires an idle transmitter and receiver, empty FIFOs and no break"},
        {"transmit ring", {{"m_thead", "10"}}, {}, "", "UART import requires an idle transmitter and receiver, empty FIFOs and no break"},
        {"receiving", {{"m_rcv_flags", "2"}}, {}, "", "UART import requires an idle transmitter and receiver, empty FIFOs and no break"},
        {"line low", {{"m_rcv_line", "0"}}, {}, "", "UART import requires an idle transmitter and receiver, empty FIFOs and no break"},
        {"break", {{"m_regs.lcr", "0x43"}}, {}, "", "UART import requires an idle transmitter and receiver, empty FIFOs and no break"},
        {"divisor 0", {{"m_regs.dl", "0"}}, {}, "", "UART capture has invalid divisor/control state"},
        {"fifo control bits", {{"m_regs.fcr", "0xc7"}}, {}, "", "UART capture has invalid divisor/control state"},
        {"modem control", {{"m_regs.mcr", "32"}}, {}, "", "UART capture has invalid divisor/control state"},
        {"rate seconds", {{"m_tra_rate.seconds", "1"}}, {}, "", "UART captured half-bit rate differs from the pinned divisor clock"},
        {"rate", {{"m_rcv_rate.attoseconds", "960000038401"}}, {}, "", "UART captured half-bit rate differs from the pinned divisor clock"},
        {"word length", {{"m_df_word_length", "7"}}, {}, "", "UART captured frame description contradicts line control"},
        {"parity", {{"m_df_parity", "2"}}, {}, "", "UART captured frame description contradicts line control"},
        {"frame bits", {{"m_rcv_bit_count", "10"}}, {}, "", "UART captured frame description contradicts line control"},
        {"trigger", {{"m_rintlvl", "8"}}, {}, "", "UART receive threshold contradicts FIFO control"},
        {"identification", {{"m_regs.iir", "0xc1"}}, {}, "", "UART interrupt identification contradicts pending sources"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = idle_capture();
        for (const auto& [key, value] : c.set) f[key] = value;
        for (const auto& key : c.erase) f.erase(key);
        Uart16550 uart(kUartHz, kBusHz);
        // A mark that differs from the capture's 90, so a load that wrote registers before it
        // failed would show.
        uart.write(7, 0x77);
        // A copy of the registers, not a reference, so it keeps the values from before the load.
        const auto before = uart.regs();
        // Only std::invalid_argument counts as a refusal; another exception type leaves the test
        // body and fails it.
        try {
            load(uart, render(f) + c.extra);
            ADD_FAILURE() << "loaded";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        const auto after = uart.regs();
        EXPECT_EQ(after.scr, before.scr);
        EXPECT_EQ(after.dl, before.dl);
        EXPECT_EQ(after.lcr, before.lcr);
        EXPECT_EQ(after.iir, before.iir);
        // No divisor was programmed, so the rate is still idle. A partial load would have left
        // 960000038400 here.
        EXPECT_EQ(uart.receive_rate().attoseconds, Uart16550::kIdle);
    }
}

TEST(UartIdleState, SizeAndFormatLine) {
    Uart16550 uart(kUartHz, kBusHz);
    // Takes pointer and size separately, so that a null pointer and a size of 0 can be tried as
    // well.
    auto expect_refusal = [&](const char* text, uint64_t size, const char* error) {
        try {
            uart.load_idle_state(text, size);
            ADD_FAILURE();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), error);
        }
    };
    expect_refusal(nullptr, 10, "UART idle state size is invalid");
    expect_refusal("x", 0, "UART idle state size is invalid");
    // One byte above the largest accepted size, 16384.
    const std::string big(16385, '#');
    expect_refusal(big.data(), big.size(), "UART idle state size is invalid");
    // The largest accepted size. It is a single comment line without a line end, so it passes the
    // size check and is refused for its absent fields instead.
    const std::string comments(16384, '#');
    expect_refusal(comments.data(), comments.size(), "UART idle state must contain every captured field");
    auto f = idle_capture();
    std::string text;
    // Every field but no format line, which gives the same error as an absent field.
    for (const auto& [key, value] : f) text += key + "=" + value + "\n";
    expect_refusal(text.data(), text.size(), "UART idle state must contain every captured field");
}

}  // namespace
}  // namespace qel
