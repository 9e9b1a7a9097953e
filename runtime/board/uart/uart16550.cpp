// NS16550A serial port: registers, FIFOs, interrupt identification and the
// bit-timed serial line.
#include "runtime/board/uart/uart16550.h"

#include <algorithm>
#include <stdexcept>

namespace qel {
namespace {

// Pending interrupt sources.
constexpr uint8_t kIntReceived = 0x01;
constexpr uint8_t kIntTransmitEmpty = 0x02;
constexpr uint8_t kIntLineStatus = 0x04;
constexpr uint8_t kIntModemStatus = 0x08;
// Lies outside the 0x0f mask in update_interrupt(), so it cannot raise the output alone; it only
// changes the received-data id from 4 to 12.
constexpr uint8_t kIntTimeout = 0x10;

// Line status bits.
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrParity = 0x04;
constexpr uint8_t kLsrFraming = 0x08;
constexpr uint8_t kLsrErrors = 0x1e;
constexpr uint8_t kLsrHoldingEmpty = 0x20;
constexpr uint8_t kLsrTransmitterEmpty = 0x40;

// Receiver flags.
constexpr uint8_t kRcvWaitStart = 0x01;
constexpr uint8_t kRcvSynchronised = 0x02;
constexpr uint8_t kRcvFull = 0x04;

// Per-byte error flags of the receive FIFO.
constexpr uint8_t kErrFraming = 0x08;
constexpr uint8_t kErrParity = 0x04;

int ones(unsigned v) { return __builtin_popcount(v); }

}  // namespace

Uart16550::Duration Uart16550::Duration::operator*(uint64_t n) const {
    // Tested by division before multiplying, so the product cannot wrap and stays below kIdle, the
    // value that marks a stopped timer.
    if (n != 0 && attoseconds >= kIdle / n) throw std::overflow_error("UART duration overflow");
    return Duration{attoseconds * n};
}

Uart16550::Uart16550(uint32_t clock_hz, uint64_t bus_clock_hz) {
    // Time is kept in whole attoseconds per bus tick: 100 MHz gives 10^10, while 33333333 Hz
    // leaves a remainder and is refused.
    if (clock_hz == 0 || bus_clock_hz == 0 || kAttosecondsPerSecond % bus_clock_hz != 0) {
        throw std::invalid_argument("UART requires nonzero clocks and an integral attosecond bus tick");
    }
    m_clock = clock_hz;
    m_bus_clock = bus_clock_hz;
    m_attoseconds_per_tick = kAttosecondsPerSecond / bus_clock_hz;
    auto nothing = [](int) {};
    tx_line = dtr_line = rts_line = out1_line = out2_line = nothing;
    base_reset();
    m_rxd = 1;
    if (!loopback()) serial_rx_w(1);
}

void Uart16550::base_reset() {
    m_regs.ier = 0;
    m_regs.iir = 1;
    m_regs.lcr = 0;
    m_regs.mcr = 0;
    m_regs.lsr = kLsrHoldingEmpty | kLsrTransmitterEmpty;
    update_msr();
    // update_msr() may have recorded input changes and a pending modem source; both are dropped
    // here and on the next line, before update_interrupt() publishes the state.
    m_regs.msr &= 0xf0;
    m_int_pending = 0;
    update_interrupt();
    receive_restart();
    m_tra_flags |= 1;
    m_txd = 1;
    tx_line(1);
    rts_line(1);
    dtr_line(1);
    out1_line(1);
    out2_line(1);
}

void Uart16550::set_irq(bool level) {
    m_irq_output = level;
    // Called at each refresh, even when the level has not changed, so the callback has to accept
    // repeats.
    if (on_interrupt) on_interrupt(level);
}

// Recomputes iir and the output from the pending sources masked by ier; callers change
// m_int_pending or ier first and then call this. The first match wins: line status, received data,
// transmit empty, modem status. Id 1 means none, and the upper nibble of iir is kept.
void Uart16550::update_interrupt() {
    const uint8_t p = m_int_pending & m_regs.ier;
    uint8_t id = 1;
    if (p & 0x0f) {
        if (p & kIntLineStatus) {
            id = 6;
        } else if (p & kIntReceived) {
            // The timeout is looked up in m_int_pending because ier has no low-nibble enable for
            // it. With pending 0x13, ier 0x01 and FIFOs on, iir becomes 0xcc.
            id = (m_int_pending & kIntReceived) && (m_int_pending & kIntTimeout) ? 12 : 4;
        } else if (p & kIntTransmitEmpty) {
            id = 2;
        } else {
            id = 0;
        }
    }
    m_regs.iir = static_cast<uint8_t>((m_regs.iir & 0xf0) | id);
    set_irq((p & 0x0f) != 0);
}

// With side_effects false nothing changes; otherwise a read can pop a byte or acknowledge an
// interrupt. Status values are copied before the clearing, so the caller sees the bits that the
// read removes.
uint8_t Uart16550::read(unsigned reg, bool side_effects) {
    const bool dlab = m_regs.lcr & 0x80;
    switch (reg) {
    case 0:
        if (dlab) return static_cast<uint8_t>(m_regs.dl);
        if (side_effects) {
            if (fifo_on()) {
                m_regs.rbr = pop_rx();
            } else {
                m_int_pending &= ~kIntReceived;
                update_interrupt();
                m_regs.lsr &= ~kLsrDataReady;
            }
        }
        return m_regs.rbr;
    case 1:
        if (dlab) return static_cast<uint8_t>(m_regs.dl >> 8);
        return m_regs.ier & 0x0f;
    case 2: {
        const uint8_t value = m_regs.iir;
        // Acknowledged only if it is the id being reported; under a higher-priority id such as 6
        // the transmit source stays pending and shows up later.
        if (side_effects && (value & 0x0f) == 2) {
            m_int_pending &= ~kIntTransmitEmpty;
            update_interrupt();
        }
        return value;
    }
    case 3: return m_regs.lcr;
    case 4: return m_regs.mcr;
    case 5: {
        const uint8_t value = m_regs.lsr;
        if (side_effects && (value & kLsrErrors)) {
            m_regs.lsr &= ~kLsrErrors;
            m_int_pending &= ~kIntLineStatus;
            update_interrupt();
        }
        return value;
    }
    case 6: {
        const uint8_t value = m_regs.msr;
        if (side_effects) {
            m_regs.msr &= 0xf0;
            m_int_pending &= ~kIntModemStatus;
            update_interrupt();
        }
        return value;
    }
    case 7: return m_regs.scr;
    default: return 0xff;
    }
}

void Uart16550::write(unsigned reg, uint8_t v) {
    const bool dlab = m_regs.lcr & 0x80;
    switch (reg) {
    case 0:
        if (dlab) {
            m_regs.dl = static_cast<uint16_t>((m_regs.dl & 0xff00) | v);
            update_baud_rate();
            return;
        }
        m_regs.thr = v;
        // Has to be cleared before tra_complete() runs: without FIFOs that method takes a set bit
        // to mean that there is nothing to send.
        m_regs.lsr &= ~kLsrHoldingEmpty;
        if (fifo_on()) {
            m_tfifo[m_thead] = v;  // a full ring is overwritten
            m_thead = (m_thead + 1) & 15;
        }
        m_int_pending &= ~kIntTransmitEmpty;
        update_interrupt();
        // An idle transmitter takes the byte at once, which sets holding-empty and its interrupt
        // source again; a busy one fetches it at the end of its frame.
        if (m_regs.lsr & kLsrTransmitterEmpty) tra_complete();
        return;
    case 1:
        if (dlab) {
            m_regs.dl = static_cast<uint16_t>((m_regs.dl & 0x00ff) | (v << 8));
            update_baud_rate();
            return;
        }
        // If the holding register is already empty, no later event would raise this source, so
        // enabling it has to raise it.
        if ((v & 0x02) && (m_regs.lsr & kLsrHoldingEmpty)) {
            m_int_pending |= kIntTransmitEmpty;
            update_interrupt();
        }
        m_regs.ier = v;
        update_interrupt();
        return;
    case 2:
        set_fcr(v);
        return;
    case 3: {
        const uint8_t old = m_regs.lcr;
        m_regs.lcr = v;
        // A break forces 0 onto the line; when it ends, the line returns to m_txd, which
        // tra_edge() keeps current throughout.
        if ((old ^ v) & 0x40) drive_line(breaking() ? 0 : static_cast<int>(m_txd));
        // 0x1b, for example, decodes to parity field 3 and length 3 + 5: even parity, 8 data bits,
        // one stop bit. Even field values mean no parity.
        if ((old ^ v) & 0x3f) {
            parity_t parity = PARITY_NONE;
            switch ((v >> 3) & 7) {
            case 1: parity = PARITY_ODD; break;
            case 3: parity = PARITY_EVEN; break;
            case 5: parity = PARITY_MARK; break;
            case 7: parity = PARITY_SPACE; break;
            default: break;
            }
            const uint8_t word_length = static_cast<uint8_t>((v & 3) + 5);
            stop_bits_t stop = STOP_BITS_1;
            if (v & 0x04) stop = word_length == 5 ? STOP_BITS_1_5 : STOP_BITS_2;
            set_data_frame(word_length, parity, stop);
        }
        return;
    }
    case 4:
        if (((v ^ m_regs.mcr) & 0x1f) == 0) return;
        m_regs.mcr = v & 0x1f;
        update_msr();
        // In loopback the outputs rest high and the receiver listens to the transmitter; on
        // leaving, it is handed the external level m_rxd again. The modem outputs are active low,
        // so a set mcr bit drives 0.
        if (loopback()) {
            tx_line(1);
            if (!breaking()) serial_rx_w(static_cast<int>(m_txd));
            dtr_line(1);
            rts_line(1);
            out1_line(1);
            out2_line(1);
        } else {
            if (!breaking()) tx_line(static_cast<int>(m_txd));
            serial_rx_w(static_cast<int>(m_rxd));
            dtr_line(!(m_regs.mcr & 0x01));
            rts_line(!(m_regs.mcr & 0x02));
            out1_line(!(m_regs.mcr & 0x04));
            out2_line(!(m_regs.mcr & 0x08));
        }
        return;
    case 5: {
        const uint8_t old = m_regs.lsr;
        m_regs.lsr = static_cast<uint8_t>((old & 0x60) | (v & 0x9f));
        if (v & kLsrErrors) m_int_pending |= kIntLineStatus;
        if (v & kLsrDataReady) m_int_pending |= kIntReceived;
        if (old & kLsrHoldingEmpty) m_int_pending |= kIntTransmitEmpty;
        update_interrupt();
        return;
    }
    case 6:
        m_regs.msr = static_cast<uint8_t>((m_regs.msr & 0xf0) | (v & 0x0f));
        if (v & 0x0f) {
            m_int_pending |= kIntModemStatus;
        } else {
            m_int_pending &= ~kIntModemStatus;
        }
        update_interrupt();
        return;
    case 7:
        m_regs.scr = v;
        return;
    default:
        return;
    }
}

void Uart16550::set_fcr(uint8_t v) {
    if (!(v & 1)) {
        m_regs.fcr = 0;
        // Clears the FIFO bits and bit 3, so a timeout id turns into plain received data: 0xcc
        // becomes 0x04.
        m_regs.iir &= 0x37;
        return;
    }
    if (!fifo_on()) v |= 0x06;  // switching the FIFOs on resets both
    if (v & 0x02) {
        m_rhead = m_rtail = m_rnum = 0;
        m_rfifo.fill(0);
        m_efifo.fill(0);
        m_int_pending &= ~(kIntReceived | kIntTimeout);
        update_interrupt();
        m_timeout_timer = Timer{};
    }
    if (v & 0x04) {
        m_thead = m_ttail = 0;
        m_tfifo.fill(0);
        m_regs.lsr |= kLsrHoldingEmpty;
        m_int_pending |= kIntTransmitEmpty;
        update_interrupt();
    }
    static constexpr uint32_t trigger[4] = {1, 4, 8, 14};
    m_rintlvl = trigger[(v >> 6) & 3];
    m_regs.iir |= 0xc0;
    m_regs.fcr = v & 0xc9;
}

void Uart16550::update_msr() {
    uint8_t upper = 0;
    if (loopback()) {
        if (m_regs.mcr & 0x02) upper |= 0x10;  // CTS = RTS
        if (m_regs.mcr & 0x01) upper |= 0x20;  // DSR = DTR
        if (m_regs.mcr & 0x04) upper |= 0x40;  // RI = OUT1
        if (m_regs.mcr & 0x08) upper |= 0x80;  // DCD = OUT2
    } else {
        if (!m_cts) upper |= 0x10;
        if (!m_dsr) upper |= 0x20;
        if (!m_ri) upper |= 0x40;
        if (!m_dcd) upper |= 0x80;
    }
    const uint8_t old = m_regs.msr & 0xf0;
    uint8_t delta = static_cast<uint8_t>(((old ^ upper) >> 4) & 0x0f);
    if (loopback() && !((old & 0x40) && !(upper & 0x40))) delta &= ~0x04;  // RI counts only when it falls
    m_regs.msr = static_cast<uint8_t>(upper | delta);
    if (delta) {
        m_int_pending |= kIntModemStatus;
        update_interrupt();
    }
}

void Uart16550::update_baud_rate() {
    set_rate(m_clock, 16ull * m_regs.dl);
    // set_rate() has dropped the frame in progress and stopped its timer. Without this call a busy
    // transmitter would never finish; it takes the next byte or reports itself empty.
    if (!(m_regs.lsr & kLsrTransmitterEmpty)) tra_complete();
}

void Uart16550::set_rate(uint32_t clock, uint64_t n) {
    Duration rate;
    // Half a bit, since the edge handlers act on every second expiry. A 1843200 Hz clock with
    // divisor 12 gives n = 192, so 9600 baud and about 52 microseconds. A zero divisor leaves the
    // default Duration.
    if (clock != 0 && n != 0) rate = Duration{(Duration{kAttosecondsPerSecond / clock} * n).attoseconds / 2};
    m_rcv_rate = rate;
    m_tra_rate = rate;
    receive_restart();
    m_tra_flags |= 1;
    m_rcv_timer = Timer{};
    m_tra_timer = Timer{};
}

void Uart16550::set_data_frame(uint8_t word_length, parity_t parity, stop_bits_t stop_bits) {
    const uint8_t stop_count = stop_bits == STOP_BITS_1 ? 1 : 2;
    // An unchanged frame must not reach receive_restart(), which would abandon a byte being
    // received.
    if (m_df_start_bit_count == 1 && m_df_word_length == word_length && m_df_parity == parity &&
        m_df_stop_bit_count == stop_count && m_df_min_rx_stop_bit_count == 1) {
        return;
    }
    m_df_word_length = word_length;
    m_df_parity = parity;
    m_df_stop_bit_count = stop_count;
    m_df_min_rx_stop_bit_count = 1;
    m_df_start_bit_count = 1;
    // Data, parity and one stop bit; the start bit is found by its edge and not counted. 8 data
    // bits give 9 without parity and 10 with it.
    m_rcv_bit_count = static_cast<uint8_t>(word_length + (parity != PARITY_NONE ? 1 : 0) + 1);
    receive_restart();
}

void Uart16550::receive_restart() {
    m_rcv_bit_count_received = 0;
    m_rcv_flags = m_df_start_bit_count == 0 ? kRcvSynchronised : kRcvWaitStart;
}

// ---- Transmitter ----

void Uart16550::drive_line(int level) {
    if (loopback()) {
        serial_rx_w(level);
    } else {
        tx_line(level);
    }
}

// Loads the next byte or marks the transmitter empty; used by write(), update_baud_rate() and the
// end of a frame. With FIFOs on, transmit empty is raised only as the last queued byte leaves:
// with three queued behind a running frame, the third fetch raises it.
void Uart16550::tra_complete() {
    if (fifo_on()) {
        if (m_thead == m_ttail) {
            m_regs.lsr |= kLsrTransmitterEmpty;
            return;
        }
        transmit_register_setup(m_tfifo[m_ttail]);
        m_ttail = (m_ttail + 1) & 15;
        m_regs.lsr &= ~kLsrTransmitterEmpty;
        if (m_thead == m_ttail) {
            m_regs.lsr |= kLsrHoldingEmpty;
            m_int_pending |= kIntTransmitEmpty;
            update_interrupt();
        }
        return;
    }
    if (m_regs.lsr & kLsrHoldingEmpty) {
        m_regs.lsr |= kLsrTransmitterEmpty;
        return;
    }
    transmit_register_setup(m_regs.thr);
    m_regs.lsr = static_cast<uint8_t>((m_regs.lsr | kLsrHoldingEmpty) & ~kLsrTransmitterEmpty);
    m_int_pending |= kIntTransmitEmpty;
    update_interrupt();
}

void Uart16550::transmit_register_setup(uint8_t byte) {
    const unsigned word_mask = (1u << m_df_word_length) - 1;
    m_transmitted_byte = static_cast<uint8_t>(byte & word_mask);
    if (m_tra_rate.attoseconds != kIdle) m_tra_timer = Timer{m_tra_rate.attoseconds, m_tra_rate.attoseconds};
    // Built from the top: the highest used bit goes out first.
    uint16_t data = 0;
    uint8_t count = 0;
    auto push = [&](unsigned bit) {
        data = static_cast<uint16_t>((data << 1) | (bit & 1));
        ++count;
    };
    for (uint32_t i = 0; i < m_df_start_bit_count; ++i) push(0);
    // Data goes least significant bit first: 0x41 with 8 data bits, no parity and one stop bit
    // becomes 0100000101, or 0x105 with count 10.
    for (unsigned i = 0; i < m_df_word_length; ++i) push(m_transmitted_byte >> i);
    const bool odd_ones = ones(m_transmitted_byte) & 1;
    switch (m_df_parity) {
    case PARITY_ODD: push(odd_ones ? 0 : 1); break;
    case PARITY_EVEN: push(odd_ones ? 1 : 0); break;
    case PARITY_MARK: push(1); break;
    case PARITY_SPACE: push(0); break;
    default: break;
    }
    for (unsigned i = 0; i < m_df_stop_bit_count; ++i) push(1);
    m_tra_register_data = data;
    m_tra_bit_count = count;
    m_tra_bit_count_transmitted = 0;
    m_tra_flags &= ~1;
}

void Uart16550::tra_edge() {
    // Two expiries make one bit. The state is kept across frames, so the last stop bit lasts a
    // full bit before the next start bit.
    m_tra_clock_state ^= 1;
    if (m_tra_clock_state != 1) return;
    if (m_tra_flags & 1) {
        m_tra_timer = Timer{};
        return;
    }
    if (m_tra_bit_count == 0) throw std::runtime_error("UART transmission has no programmed data frame");
    const int bit = (m_tra_register_data >> (m_tra_bit_count - 1 - m_tra_bit_count_transmitted)) & 1;
    ++m_tra_bit_count_transmitted;
    m_txd = static_cast<uint32_t>(bit);
    if (!breaking()) drive_line(bit);
    if (m_tra_bit_count_transmitted < m_tra_bit_count) return;
    m_tra_flags |= 1;
    if (!breaking() && transmit_byte) transmit_byte(m_transmitted_byte);
    tra_complete();
    if (m_tra_flags & 1) m_tra_timer = Timer{};
}

// ---- Receiver ----

void Uart16550::serial_rx_w(int level) {
    m_rcv_line = static_cast<uint8_t>(level & 1);
    if (m_rcv_flags & kRcvSynchronised) return;  // sampled by the receive clock
    // Between frames, line changes feed the shift register directly, so the start edge is seen
    // without a running clock.
    receive_register_update_bit(m_rcv_line);
    // Expiries then come at 1, 1.5, 2 and 2.5 bits after the edge. With the clock state at 0,
    // where each sample leaves it, rcv_edge() skips the first and samples at 1.5, 2.5 and so on.
    if (m_rcv_flags & kRcvSynchronised) {
        // The first sample falls in the middle of the first data bit.
        m_rcv_timer = Timer{(m_rcv_rate * 2).attoseconds, m_rcv_rate.attoseconds};
    }
}

void Uart16550::receive_register_update_bit(int bit) {
    const bool previous = m_rcv_register_data & 0x8000;
    // New bits enter at the top and move down, so bit 15 is the latest level and a 1 followed by a
    // 0 is a start edge.
    m_rcv_register_data = static_cast<uint16_t>((m_rcv_register_data >> 1) | (bit ? 0x8000 : 0));
    if (m_rcv_flags & kRcvWaitStart) {
        if (bit == 0 && previous) {
            m_rcv_flags = kRcvSynchronised;
            m_rcv_bit_count_received = 0;
            m_rcv_framing_error = false;
        }
        return;
    }
    if (!(m_rcv_flags & kRcvSynchronised)) return;
    ++m_rcv_bit_count_received;
    // Only the stop position is checked: with a count of 9, a 0 is an error just at the ninth
    // sample.
    if (bit == 0 && m_rcv_bit_count_received + m_df_min_rx_stop_bit_count > m_rcv_bit_count) {
        m_rcv_framing_error = true;
    }
    if (m_rcv_bit_count_received >= m_rcv_bit_count) m_rcv_flags = kRcvFull | kRcvWaitStart;
}

void Uart16550::rcv_edge() {
    m_rcv_clock_state ^= 1;
    if (m_rcv_clock_state != 0) return;
    receive_register_update_bit(m_rcv_line);
    if (m_rcv_flags & kRcvFull) rcv_complete();
}

void Uart16550::rcv_complete() {
    m_rcv_timer = Timer{};
    receive_restart();
    // The earliest bits of the frame sit lowest in the register.
    const unsigned shift = 16u - m_rcv_bit_count;
    const unsigned word_mask = (1u << m_df_word_length) - 1;
    // With 8 data bits and no parity, the nine samples occupy bits 7 to 15; shifting by 7 puts the
    // first at bit 0 and the mask removes the stop bit.
    const unsigned data = (m_rcv_register_data >> shift) & word_mask;
    m_rcv_byte_received = static_cast<uint8_t>(data);
    const unsigned parity_bit = (m_rcv_register_data >> (shift + m_df_word_length)) & 1;
    // The parity bit is included, so 0x41 with a 1 totals three: correct for odd parity, an error
    // for even. Without parity this bit is the stop bit and is ignored.
    const int total = ones(data) + static_cast<int>(parity_bit);
    switch (m_df_parity) {
    case PARITY_ODD: m_rcv_parity_error = (total & 1) == 0; break;
    case PARITY_EVEN: m_rcv_parity_error = (total & 1) != 0; break;
    case PARITY_MARK: m_rcv_parity_error = parity_bit != 1; break;
    case PARITY_SPACE: m_rcv_parity_error = parity_bit != 0; break;
    default: m_rcv_parity_error = false; break;
    }
    const uint8_t errors = static_cast<uint8_t>((m_rcv_framing_error ? kErrFraming : 0) | (m_rcv_parity_error ? kErrParity : 0));

    if (!fifo_on()) {
        if (m_regs.lsr & kLsrDataReady) m_regs.lsr |= kLsrOverrun;
        m_regs.lsr |= kLsrDataReady | errors;
        if (m_regs.lsr & kLsrErrors) {
            m_int_pending |= kIntLineStatus;
            update_interrupt();
        }
        m_regs.rbr = m_rcv_byte_received;
        m_int_pending |= kIntReceived;
        update_interrupt();
        return;
    }
    if (m_rnum == 16) {
        m_regs.lsr |= kLsrOverrun;
        m_int_pending |= kIntLineStatus;
        update_interrupt();
    } else {
        // Only errors of the front byte show in lsr; those of later bytes wait in m_efifo until
        // pop_rx() brings them forward.
        if (m_rnum == 0 && errors) {
            m_regs.lsr |= errors;
            m_int_pending |= kIntLineStatus;
        }
        m_regs.lsr |= kLsrDataReady;
        m_rfifo[m_rhead] = m_rcv_byte_received;
        m_efifo[m_rhead] = errors;
        m_rhead = (m_rhead + 1) & 15;
        ++m_rnum;
        if (m_rnum >= m_rintlvl) m_int_pending |= kIntReceived;
        update_interrupt();
    }
    restart_timeout();
}

void Uart16550::restart_timeout() {
    if (m_regs.dl == 0) throw std::runtime_error("UART received a timed frame with a disabled baud clock");
    const uint64_t divisor_clocks = 16ull * m_regs.dl;
    const uint64_t fast_clock = 32ull * m_clock;
    // Otherwise the quotient below would be 0 and the division by it would fail. Divisor 65535
    // gives 1048560, which is more than 32 times a clock of 32767 Hz.
    if (divisor_clocks > fast_clock) {
        m_timeout_timer = Timer{};
        return;
    }
    const uint64_t period = kAttosecondsPerSecond / (fast_clock / divisor_clocks);
    m_timeout_timer = Timer{period, period};
}

uint8_t Uart16550::pop_rx() {
    const uint8_t data = m_rnum ? m_rfifo[m_rtail] : 0;
    m_int_pending &= ~kIntTimeout;
    update_interrupt();
    if (m_rnum) {
        m_rtail = (m_rtail + 1) & 15;
        --m_rnum;
    }
    if (m_rnum) {
        const uint8_t errors = m_efifo[m_rtail];
        if (errors) {
            m_regs.lsr |= errors;
            m_int_pending |= kIntLineStatus;
        }
    }
    // With trigger level 4 and five bytes held, the first pop leaves four and keeps the source;
    // the second leaves three and clears it. This also clears the source set by a timeout.
    if (m_rnum < m_rintlvl) m_int_pending &= ~kIntReceived;
    if (m_rnum == 0) {
        m_timeout_timer = Timer{};
        m_regs.lsr &= ~kLsrDataReady;
    } else {
        restart_timeout();
    }
    update_interrupt();
    return data;
}

// ---- Time ----

uint64_t Uart16550::quiet_bus_ticks() const {
    const uint64_t m = std::min({m_tra_timer.remaining, m_rcv_timer.remaining, m_timeout_timer.remaining});
    if (m == kIdle) return kIdle;
    if (m == 0) return 0;
    // One less than the remaining time, so a timer due exactly on a tick is excluded: 30 left with
    // a tick of 10 gives 2.
    return (m - 1) / m_attoseconds_per_tick;
}

void Uart16550::advance(uint64_t ticks) {
    const uint64_t chunk = kIdle / m_attoseconds_per_tick;
    while (ticks != 0) {
        if (m_tra_timer.idle() && m_rcv_timer.idle() && m_timeout_timer.idle()) return;
        const uint64_t step = std::min(ticks, chunk);
        advance_attoseconds(step * m_attoseconds_per_tick);
        ticks -= step;
    }
}

// Moves from expiry to expiry, so events run in time order and a handler can start or stop timers
// before the rest of the time is spent. Timers due together run transmitter, receiver, timeout.
void Uart16550::advance_attoseconds(uint64_t a) {
    Timer* timers[3] = {&m_tra_timer, &m_rcv_timer, &m_timeout_timer};
    for (;;) {
        const uint64_t m = std::min({m_tra_timer.remaining, m_rcv_timer.remaining, m_timeout_timer.remaining});
        if (m == kIdle) return;
        const uint64_t step = std::min(m, a);
        for (Timer* t : timers) {
            if (!t->idle()) t->remaining -= step;
        }
        if (a < m) return;
        if (m_tra_timer.remaining == 0) {
            // Reloaded before the handler, which may stop the timer or give it a new start;
            // reloading afterwards would undo that.
            m_tra_timer.remaining = m_tra_timer.period;
            tra_edge();
        }
        if (m_rcv_timer.remaining == 0) {
            m_rcv_timer.remaining = m_rcv_timer.period;
            rcv_edge();
        }
        if (m_timeout_timer.remaining == 0) {
            // Fires once; the next received frame, or a pop_rx() that leaves bytes behind, starts
            // it again.
            m_timeout_timer = Timer{};
            m_int_pending |= kIntReceived | kIntTimeout;
            update_interrupt();
        }
        a -= step;
        if (a == 0) return;
    }
}

}  // namespace qel

namespace qel {

// Checks a restored state before use and rebuilds the timer periods. Ring indices must fit 16
// entries and bit counts a frame of at most 1 + 8 + 1 + 2 = 12 bits. The clocks have to equal
// those of live, since they fix the tick length and the bit rates. A throw for the timeout divisor
// comes after two periods have already been replaced.
void Uart16550::settle_checkpoint(const Uart16550& live) {
    const bool frame_ok = m_df_word_length <= 8 && m_df_parity <= PARITY_SPACE && m_df_stop_bit_count <= 2 &&
                          m_df_start_bit_count <= 1 && m_df_min_rx_stop_bit_count <= 1 && m_rcv_bit_count <= 12 &&
                          m_rcv_bit_count_received <= m_rcv_bit_count && m_tra_bit_count <= 12 &&
                          m_tra_bit_count_transmitted <= m_tra_bit_count;
    if (m_rhead > 15 || m_rtail > 15 || m_thead > 15 || m_ttail > 15 || m_rnum > 16 || m_clock != live.m_clock ||
        m_bus_clock != live.m_bus_clock || m_attoseconds_per_tick != live.m_attoseconds_per_tick || !frame_ok) {
        throw std::runtime_error("invalid UART checkpoint");
    }
    // Reload periods follow from the rates and the divisor.
    m_tra_timer.period = m_tra_rate.attoseconds;
    m_rcv_timer.period = m_rcv_rate.attoseconds;
    if (!m_timeout_timer.idle()) {
        const uint64_t divisor_clocks = 16ull * m_regs.dl;
        const uint64_t fast_clock = 32ull * m_clock;
        if (divisor_clocks == 0 || divisor_clocks > fast_clock) throw std::runtime_error("invalid UART checkpoint");
        m_timeout_timer.period = kAttosecondsPerSecond / (fast_clock / divisor_clocks);
    }
}

}  // namespace qel
