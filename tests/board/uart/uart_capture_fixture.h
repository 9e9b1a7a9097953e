// A whole UART idle-state capture as fields and as the text a capture file
// holds, for the idle-state tests.
#pragma once

#include <map>
#include <string>

namespace qel::test {

// An idle 8N1 port at divisor 1 with FIFOs on (trigger 14) and a pending
// transmitter-empty interrupt.
inline std::map<std::string, std::string> idle_capture() {
    // The fields must agree with each other, since a test changes one or two and expects just that
    // contradiction to be refused. The receiver's bit count of 9 is 8 data bits and 1 stop bit;
    // the transmitter's 10 adds the start bit. Head equal to tail with a count of 0 is an empty
    // ring.
    std::map<std::string, std::string> f = {
        {"m_regs.thr", "0x41"}, {"m_regs.rbr", "0x0a"}, {"m_regs.ier", "0x02"}, {"m_regs.iir", "0xc2"},
        {"m_regs.fcr", "0xc1"}, {"m_regs.lcr", "0x03"}, {"m_regs.mcr", "0x0b"}, {"m_regs.lsr", "0x60"},
        {"m_regs.msr", "0xb0"}, {"m_regs.scr", "90"}, {"m_regs.dl", "1"}, {"m_int_pending", "2"},
        {"m_txd", "1"}, {"m_rxd", "1"}, {"m_dcd", "0"}, {"m_dsr", "1"}, {"m_ri", "1"}, {"m_cts", "0"},
        {"m_rintlvl", "14"}, {"m_rhead", "5"}, {"m_rtail", "5"}, {"m_rnum", "0"}, {"m_thead", "9"},
        {"m_ttail", "9"}, {"m_df_start_bit_count", "1"}, {"m_df_word_length", "8"}, {"m_df_parity", "0"},
        {"m_df_stop_bit_count", "1"}, {"m_df_min_rx_stop_bit_count", "1"}, {"m_rcv_register_data", "0xff80"},
        {"m_rcv_flags", "1"}, {"m_rcv_bit_count_received", "0"}, {"m_rcv_bit_count", "9"},
        {"m_rcv_byte_received", "0x0a"}, {"m_rcv_framing_error", "0"}, {"m_rcv_parity_error", "0"},
        {"m_tra_register_data", "0x0283"}, {"m_tra_flags", "1"}, {"m_tra_bit_count_transmitted", "10"},
        {"m_tra_bit_count", "10"}, {"m_rcv_line", "1"}, {"m_tra_clock_state", "1"}, {"m_rcv_clock_state", "0"},
        {"clock_hz", "8333333"}, {"m_rcv_rate.seconds", "0"}, {"m_rcv_rate.attoseconds", "960000038400"},
        {"m_tra_rate.seconds", "0"}, {"m_tra_rate.attoseconds", "960000038400"},
    };
    // Adds all 16 slots of the three rings, with keys such as m_rfifo[0] to m_rfifo[15]. Leaving
    // one out would make the capture incomplete and the loader would refuse it.
    for (int i = 0; i < 16; ++i) {
        const std::string index = std::to_string(i) + "]";
        f["m_rfifo[" + index] = std::to_string(i);
        f["m_efifo[" + index] = "0";
        f["m_tfifo[" + index] = std::to_string(0x30 + i);
    }
    return f;
}

inline std::string render(const std::map<std::string, std::string>& fields, const char* eol = "\n") {
    // The first operand must be a std::string, because two character pointers cannot be added. The
    // map then yields its keys in lexical order, so m_efifo[10] comes before m_efifo[2].
    std::string text = std::string("# captured after serial initialisation") + eol + "format=QEL_UART_IDLE_STATE_V1" + eol + eol;
    for (const auto& [key, value] : fields) text += key + "=" + value + eol;
    return text;
}

}  // namespace qel::test
