// NS16550A serial port of the board: eleven registers, 16-byte receive and
// transmit FIFOs with per-byte error flags, interrupt identification, and the
// serial line itself bit by bit, timed in attoseconds from the input clock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include "runtime/state/board_io_archive.h"

namespace qel {

class Uart16550 {
public:
    // Attoseconds; multiplying refuses products that do not fit 64 bits.
    struct Duration {
        uint64_t attoseconds = ~uint64_t{0};
        Duration operator*(uint64_t n) const;
        bool operator==(const Duration&) const = default;
    };
    static constexpr uint64_t kIdle = ~uint64_t{0};
    static constexpr uint64_t kAttosecondsPerSecond = 1'000'000'000'000'000'000ull;

    enum parity_t : uint8_t { PARITY_NONE, PARITY_ODD, PARITY_EVEN, PARITY_MARK, PARITY_SPACE };
    enum stop_bits_t : uint8_t { STOP_BITS_1 = 1, STOP_BITS_1_5 = 2, STOP_BITS_2 = 3 };

    struct Registers {
        uint8_t thr = 0;
        uint8_t rbr = 0;
        uint8_t ier = 0;
        uint16_t dl = 0;
        uint8_t iir = 0;
        uint8_t fcr = 0;
        uint8_t lcr = 0;
        uint8_t mcr = 0;
        uint8_t lsr = 0;
        uint8_t msr = 0;
        uint8_t scr = 0;
    };

    // A countdown in attoseconds with its reload period; kIdle when stopped.
    struct Timer {
        uint64_t remaining = kIdle;
        uint64_t period = kIdle;
        bool idle() const { return remaining == kIdle; }
    };

    // Throws std::invalid_argument unless both clocks are non-zero and a bus
    // tick is a whole number of attoseconds.
    Uart16550(uint32_t clock_hz, uint64_t bus_clock_hz);

    uint8_t read(unsigned reg, bool side_effects);
    void write(unsigned reg, uint8_t value);

    void advance(uint64_t ticks);
    uint64_t quiet_bus_ticks() const;
    void advance_attoseconds(uint64_t attoseconds);

    // Installs a QEL_UART_IDLE_STATE_V1 text; throws std::invalid_argument and
    // leaves the UART unchanged on any refusal.
    void load_idle_state(const char* text, uint64_t length);

    // Checkpoint body for a symmetric state archive. The clocks are compared,
    // not restored; a refused load leaves the UART unchanged.
    template <class Archive>
    void state(Archive& ar);

    // The receive line input (nothing on the board drives it).
    void serial_rx_w(int level);

    // Called with every byte the guest transmits.
    std::function<void(uint8_t)> transmit_byte;
    // Optional observer of the interrupt output, told at every identification update.
    std::function<void(bool)> on_interrupt;
    // Output lines; they do nothing until the board connects them.
    std::function<void(int)> tx_line, dtr_line, rts_line, out1_line, out2_line;

    bool irq_output() const { return m_irq_output; }
    const Registers& regs() const { return m_regs; }
    uint8_t int_pending() const { return m_int_pending; }
    uint32_t clock_hz() const { return m_clock; }
    uint64_t attoseconds_per_tick() const { return m_attoseconds_per_tick; }
    Duration receive_rate() const { return m_rcv_rate; }
    Duration transmit_rate() const { return m_tra_rate; }
    uint32_t receive_count() const { return m_rnum; }
    uint32_t receive_trigger() const { return m_rintlvl; }
    const Timer& transmit_timer() const { return m_tra_timer; }
    const Timer& receive_timer() const { return m_rcv_timer; }
    const Timer& timeout_timer() const { return m_timeout_timer; }

private:
    template <class Archive>
    void describe(Archive& ar);
    // Throws "invalid UART checkpoint" unless the described state is usable
    // by a UART built like `live`; rebuilds the timers' reload periods.
    void settle_checkpoint(const Uart16550& live);
    void base_reset();
    void update_interrupt();
    void set_irq(bool level);
    void set_fcr(uint8_t v);
    void update_msr();
    void update_baud_rate();
    void set_rate(uint32_t clock, uint64_t n);
    void set_data_frame(uint8_t word_length, parity_t parity, stop_bits_t stop_bits);
    void receive_restart();
    void receive_register_update_bit(int bit);
    void rcv_edge();
    void rcv_complete();
    void tra_edge();
    void tra_complete();
    void transmit_register_setup(uint8_t byte);
    void drive_line(int level);
    uint8_t pop_rx();
    void restart_timeout();
    bool fifo_on() const { return m_regs.fcr & 1; }
    bool loopback() const { return m_regs.mcr & 0x10; }
    bool breaking() const { return m_regs.lcr & 0x40; }

    Registers m_regs;
    uint8_t m_int_pending = 0;
    bool m_irq_output = false;
    uint32_t m_clock = 0;
    uint64_t m_bus_clock = 0;
    uint64_t m_attoseconds_per_tick = 0;

    uint32_t m_txd = 1, m_rxd = 1, m_dcd = 1, m_dsr = 1, m_ri = 1, m_cts = 1;
    uint32_t m_rintlvl = 1;
    uint32_t m_rhead = 0, m_rtail = 0, m_rnum = 0;
    uint32_t m_thead = 0, m_ttail = 0;
    std::array<uint8_t, 16> m_rfifo{}, m_efifo{}, m_tfifo{};

    Timer m_rcv_timer, m_tra_timer, m_timeout_timer;
    Duration m_rcv_rate, m_tra_rate;

    uint32_t m_df_start_bit_count = 0;
    uint8_t m_df_word_length = 0;
    uint8_t m_df_parity = PARITY_NONE;
    uint8_t m_df_stop_bit_count = 0;
    uint8_t m_df_min_rx_stop_bit_count = 0;

    uint16_t m_rcv_register_data = 0x8000;
    uint8_t m_rcv_flags = 0;  // bit 0 waiting for start bit, 1 synchronised, 2 register full
    uint8_t m_rcv_bit_count_received = 0;
    uint8_t m_rcv_bit_count = 0;
    uint8_t m_rcv_byte_received = 0;
    bool m_rcv_framing_error = false;
    bool m_rcv_parity_error = false;

    uint16_t m_tra_register_data = 0;
    uint8_t m_tra_flags = 1;  // bit 0 transmit register empty
    uint8_t m_tra_bit_count_transmitted = 0;
    uint8_t m_tra_bit_count = 0;

    uint8_t m_rcv_line = 1;
    uint32_t m_tra_clock_state = 0;
    uint32_t m_rcv_clock_state = 0;
    uint8_t m_transmitted_byte = 0;
};

template <class Archive>
void Uart16550::describe(Archive& ar) {
    using namespace board_io_archive;
    value(ar, m_regs.thr);
    value(ar, m_regs.rbr);
    value(ar, m_regs.ier);
    value(ar, m_regs.iir);
    value(ar, m_regs.fcr);
    value(ar, m_regs.lcr);
    value(ar, m_regs.mcr);
    value(ar, m_regs.lsr);
    value(ar, m_regs.msr);
    value(ar, m_regs.scr);
    value(ar, m_regs.dl);
    value(ar, m_int_pending);
    flag(ar, m_irq_output);
    value(ar, m_clock);
    value(ar, m_bus_clock);
    value(ar, m_attoseconds_per_tick);
    for (uint32_t* word : {&m_txd, &m_rxd, &m_dcd, &m_dsr, &m_ri, &m_cts, &m_rintlvl, &m_rhead, &m_rtail, &m_rnum,
                           &m_thead, &m_ttail}) {
        value(ar, *word);
    }
    ar.bytes(m_rfifo.data(), m_rfifo.size());
    ar.bytes(m_efifo.data(), m_efifo.size());
    ar.bytes(m_tfifo.data(), m_tfifo.size());
    // Timers as whole seconds and attoseconds; all ones for a stopped timer.
    for (Timer* timer : {&m_rcv_timer, &m_tra_timer, &m_timeout_timer}) {
        uint64_t seconds = timer->idle() ? kIdle : timer->remaining / kAttosecondsPerSecond;
        uint64_t attoseconds = timer->idle() ? kIdle : timer->remaining % kAttosecondsPerSecond;
        value(ar, seconds);
        value(ar, attoseconds);
        if (loading(ar)) {
            if (seconds == kIdle && attoseconds == kIdle) {
                *timer = Timer{};
            } else if (attoseconds >= kAttosecondsPerSecond ||
                       seconds > (kIdle - 1 - attoseconds) / kAttosecondsPerSecond) {
                throw std::runtime_error("invalid UART checkpoint");
            } else {
                timer->remaining = seconds * kAttosecondsPerSecond + attoseconds;
            }
        }
    }
    value(ar, m_rcv_rate.attoseconds);
    value(ar, m_tra_rate.attoseconds);
    value(ar, m_df_start_bit_count);
    value(ar, m_df_word_length);
    value(ar, m_df_parity);
    value(ar, m_df_stop_bit_count);
    value(ar, m_df_min_rx_stop_bit_count);
    value(ar, m_rcv_register_data);
    value(ar, m_rcv_flags);
    value(ar, m_rcv_bit_count_received);
    value(ar, m_rcv_bit_count);
    value(ar, m_rcv_byte_received);
    flag(ar, m_rcv_framing_error);
    flag(ar, m_rcv_parity_error);
    value(ar, m_tra_register_data);
    value(ar, m_tra_flags);
    value(ar, m_tra_bit_count_transmitted);
    value(ar, m_tra_bit_count);
    value(ar, m_rcv_line);
    value(ar, m_tra_clock_state);
    value(ar, m_rcv_clock_state);
    value(ar, m_transmitted_byte);
}

template <class Archive>
void Uart16550::state(Archive& ar) {
    Uart16550 work = *this;
    work.describe(ar);
    work.settle_checkpoint(*this);
    if (board_io_archive::loading(ar)) *this = std::move(work);
}

}  // namespace qel
