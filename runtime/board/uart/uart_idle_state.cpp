// Loader of the UART idle-state text QEL_UART_IDLE_STATE_V1: a captured state
// of an idle serial port installed into a freshly reset UART.
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/board/uart/uart16550.h"
#include "runtime/platform/files/bounded_file.h"

namespace qel {
namespace {

constexpr std::string_view kFormat = "QEL_UART_IDLE_STATE_V1";
constexpr uint64_t kMaxTextBytes = 16384;
// A width of 64 makes the range check in load_idle_state skip the field, since shifting a uint64_t
// by 64 is undefined.
constexpr unsigned kUnlimited = 64;

// Every captured key and the width of its value in bits.
std::map<std::string, unsigned> captured_fields() {
    std::map<std::string, unsigned> fields;
    for (const char* name : {"m_regs.thr", "m_regs.rbr", "m_regs.ier", "m_regs.iir", "m_regs.fcr", "m_regs.lcr",
                             "m_regs.mcr", "m_regs.lsr", "m_regs.msr", "m_regs.scr", "m_int_pending", "m_txd",
                             "m_rxd", "m_dcd", "m_dsr", "m_ri", "m_cts", "m_rintlvl", "m_rhead", "m_rtail", "m_rnum",
                             "m_thead", "m_ttail", "m_df_start_bit_count", "m_df_word_length", "m_df_parity",
                             "m_df_stop_bit_count", "m_df_min_rx_stop_bit_count", "m_rcv_flags",
                             "m_rcv_bit_count_received", "m_rcv_bit_count", "m_rcv_byte_received",
                             "m_rcv_framing_error", "m_rcv_parity_error", "m_tra_flags",
                             "m_tra_bit_count_transmitted", "m_tra_bit_count", "m_rcv_line", "m_tra_clock_state",
                             "m_rcv_clock_state"}) {
        // Some of these live in 32-bit members, such as m_rhead and m_rintlvl, yet their text
        // value must still fit 8 bits.
        fields[name] = 8;
    }
    for (const char* name : {"m_regs.dl", "m_rcv_register_data", "m_tra_register_data"}) fields[name] = 16;
    for (const char* ring : {"m_rfifo[", "m_efifo[", "m_tfifo["}) {
        // Makes the keys "m_rfifo[0]" to "m_rfifo[15]" and their siblings; the install loop in
        // load_idle_state rebuilds the same spelling, so the two must change together.
        for (int i = 0; i < 16; ++i) fields[std::string(ring) + std::to_string(i) + "]"] = 8;
    }
    for (const char* name : {"clock_hz", "m_rcv_rate.seconds", "m_rcv_rate.attoseconds", "m_tra_rate.seconds",
                             "m_tra_rate.attoseconds"}) {
        fields[name] = kUnlimited;
    }
    return fields;
}

[[noreturn]] void refuse(const std::string& text) { throw std::invalid_argument(text); }

// Accepts unsigned decimal, or hexadecimal after 0x. Signs, blanks and trailing characters fail,
// and a leading zero stays decimal. On failure out is left untouched.
bool parse_u64(std::string_view text, uint64_t& out) {
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Checked after the prefix is removed, so a bare "0x" fails like an empty value.
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        // Tests before multiplying, so value never wraps. With 1844674407370955161 read so far, a
        // next digit 5 gives the 64-bit maximum and passes, while 6 lowers the limit to
        // 1844674407370955160 and fails.
        if (value > (~uint64_t{0} - digit) / base) return false;
        value = value * base + digit;
    }
    out = value;
    return true;
}

// Picks the one source to report, by priority: 0x04, then 0x01, then 0x02, and 0 when 0x08 stands
// alone; 1 means nothing enabled is pending. Bit 0x10 is read from the unmasked pending value, so
// pending 0x11 with ier 0x01 yields 12 rather than 4.
uint8_t identification(uint8_t pending, uint8_t ier) {
    const uint8_t p = pending & ier;
    if (!(p & 0x0f)) return 1;
    if (p & 0x04) return 6;
    if (p & 0x01) return (pending & 0x01) && (pending & 0x10) ? 12 : 4;
    if (p & 0x02) return 2;
    return 0;
}

}  // namespace

void Uart16550::load_idle_state(const char* text, uint64_t length) {
    if (!text || length < 1 || length > kMaxTextBytes) refuse("UART idle state size is invalid");

    static const std::map<std::string, unsigned> fields = captured_fields();
    std::map<std::string, uint64_t> values;
    bool format_seen = false;
    std::string_view rest(text, length);
    while (!rest.empty()) {
        // On a last line without a newline, find returns npos and substr takes all that remains,
        // so a closing newline is optional.
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // Splits at the first '=' without trimming: "clock_hz = 1" gives the key "clock_hz " with
        // a blank, which is refused as unknown.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) refuse("UART idle state line lacks '='");
        const std::string key(line.substr(0, eq));
        const std::string_view value = line.substr(eq + 1);
        if (key == "format") {
            // The format line may stand anywhere in the text but just once; it is kept out of
            // values so that the count below covers captured fields alone.
            if (value != kFormat || format_seen) refuse("unsupported/duplicate UART idle state format");
            format_seen = true;
            continue;
        }
        if (!fields.count(key) || values.count(key)) refuse("unknown/duplicate UART state field: " + escaped_bytes(key, 48));
        uint64_t number = 0;
        if (!parse_u64(value, number)) refuse("invalid UART state integer: " + escaped_bytes(key, 48));
        values[key] = number;
    }
    // Keys were checked as known and unique on entry, so equal sizes prove that no field is
    // missing. The at() lookups below rely on this.
    if (!format_seen || values.size() != fields.size()) refuse("UART idle state must contain every captured field");

    for (const auto& [key, value] : values) {  // lexical order
        const unsigned width = fields.at(key);
        // An 8-bit field passes with 255 but not with 256, as 256 >> 8 is 1. The narrowing casts
        // at the end lose nothing because of this check.
        if (width < 64 && value >> width) refuse("UART field exceeds original width: " + escaped_bytes(key, 48));
    }
    auto v = [&values](const char* key) { return values.at(key); };

    if (v("clock_hz") != m_clock) refuse("UART capture clock differs from configured clock");
    for (const char* key : {"m_txd", "m_rxd", "m_dcd", "m_dsr", "m_ri", "m_cts", "m_rcv_clock_state",
                            "m_tra_clock_state", "m_rcv_framing_error", "m_rcv_parity_error", "m_rcv_line"}) {
        if (v(key) > 1) refuse("UART capture has invalid logic level");
    }
    for (const char* key : {"m_rhead", "m_rtail", "m_thead", "m_ttail"}) {
        if (v(key) > 15) refuse("UART FIFO index exceeds ring");
    }
    // Idle means no bit in flight and nothing queued. The value 0x60 has both transmitter-empty
    // bits set and the data-ready and error bits clear. Ring indices need not be zero, just equal
    // in pairs, so a ring may rest at any position.
    const bool idle = v("m_regs.lsr") == 0x60 && v("m_tra_flags") == 1 &&
                      v("m_tra_bit_count_transmitted") == v("m_tra_bit_count") && v("m_tra_bit_count") <= 12 &&
                      v("m_thead") == v("m_ttail") && v("m_rhead") == v("m_rtail") && v("m_rnum") == 0 &&
                      v("m_rcv_flags") == 1 && v("m_rcv_bit_count_received") == 0 && v("m_rxd") == 1 &&
                      v("m_rcv_line") == 1 && v("m_txd") == 1 && !(v("m_regs.lcr") & 0x40);
    if (!idle) refuse("UART import requires an idle transmitter and receiver, empty FIFOs and no break");
    const uint64_t fcr = v("m_regs.fcr");
    // The mask 0xc9 admits the FIFO enable, DMA mode and two trigger bits; the FIFO reset bits 1
    // and 2 are refused.
    if (v("m_regs.dl") == 0 || (fcr & ~uint64_t{0xc9}) != 0 || v("m_regs.mcr") >= 32) {
        refuse("UART capture has invalid divisor/control state");
    }
    // One bit lasts 16 * dl input clocks, so half a bit is 8 * dl. The clock period is truncated
    // before multiplying, and the capture must match that rounding: at 1843200 Hz with dl 1 it is
    // 542534722222 * 8 = 4340277777776. The 128-bit product cannot wrap, and equality with a
    // 64-bit captured value proves that it fits the later casts.
    const unsigned __int128 half_bit =
        static_cast<unsigned __int128>(8 * v("m_regs.dl")) * (kAttosecondsPerSecond / m_clock);
    if (v("m_rcv_rate.seconds") != 0 || v("m_tra_rate.seconds") != 0 || v("m_rcv_rate.attoseconds") != half_bit ||
        v("m_tra_rate.attoseconds") != half_bit) {
        refuse("UART captured half-bit rate differs from the pinned divisor clock");
    }
    const uint64_t l = v("m_regs.lcr");
    const bool parity = l & 0x08;
    // The frame must follow from line control. For lcr 0x1b: 3 + 5 = 8 data bits, parity 1 + 1 = 2
    // (PARITY_EVEN), one stop bit, and 3 + 6 + 1 = 10 received bits, being data, parity and one
    // stop bit without the start bit.
    if (v("m_df_start_bit_count") != 1 || v("m_df_word_length") != (l & 3) + 5 ||
        v("m_df_parity") != (parity ? ((l >> 4) & 3) + 1 : 0) || v("m_df_stop_bit_count") != ((l & 4) ? 2u : 1u) ||
        v("m_df_min_rx_stop_bit_count") != 1 || v("m_rcv_bit_count") != (l & 3) + 6 + (parity ? 1 : 0)) {
        refuse("UART captured frame description contradicts line control");
    }
    static constexpr uint64_t trigger[4] = {1, 4, 8, 14};
    // The top two fcr bits index the table, so 0x81 requires 8. With the FIFO off the threshold is
    // not compared.
    if ((fcr & 1) && v("m_rintlvl") != trigger[(fcr >> 6) & 3]) {
        refuse("UART receive threshold contradicts FIFO control");
    }
    const uint8_t pending = static_cast<uint8_t>(v("m_int_pending"));
    const uint8_t ier = static_cast<uint8_t>(v("m_regs.ier"));
    // An enabled FIFO sets the two top bits: with nothing pending, iir must be 0xc1, or 1 when the
    // FIFO is off.
    if (v("m_regs.iir") != (((fcr & 1) ? 0xc0u : 0u) | identification(pending, ier))) {
        refuse("UART interrupt identification contradicts pending sources");
    }

    // Every check passed: install.
    auto u8 = [&v](const char* key) { return static_cast<uint8_t>(v(key)); };
    auto u32 = [&v](const char* key) { return static_cast<uint32_t>(v(key)); };
    // Members are first written here, after the last refusal, which is what keeps a rejected text
    // from changing the UART. New checks belong above this point.
    m_regs.thr = u8("m_regs.thr");
    m_regs.rbr = u8("m_regs.rbr");
    m_regs.ier = ier;
    m_regs.dl = static_cast<uint16_t>(v("m_regs.dl"));
    m_regs.iir = u8("m_regs.iir");
    m_regs.fcr = static_cast<uint8_t>(fcr);
    m_regs.lcr = static_cast<uint8_t>(l);
    m_regs.mcr = u8("m_regs.mcr");
    m_regs.lsr = u8("m_regs.lsr");
    m_regs.msr = u8("m_regs.msr");
    m_regs.scr = u8("m_regs.scr");
    m_int_pending = pending;
    m_txd = u32("m_txd");
    m_rxd = u32("m_rxd");
    m_dcd = u32("m_dcd");
    m_dsr = u32("m_dsr");
    m_ri = u32("m_ri");
    m_cts = u32("m_cts");
    m_rintlvl = u32("m_rintlvl");
    m_rhead = u32("m_rhead");
    m_rtail = u32("m_rtail");
    m_rnum = u32("m_rnum");
    m_thead = u32("m_thead");
    m_ttail = u32("m_ttail");
    // The FIFOs are empty, but their old bytes are still restored as captured.
    for (int i = 0; i < 16; ++i) {
        const std::string index = std::to_string(i) + "]";
        m_rfifo[i] = static_cast<uint8_t>(values.at("m_rfifo[" + index));
        m_efifo[i] = static_cast<uint8_t>(values.at("m_efifo[" + index));
        m_tfifo[i] = static_cast<uint8_t>(values.at("m_tfifo[" + index));
    }
    m_df_start_bit_count = u32("m_df_start_bit_count");
    m_df_word_length = u8("m_df_word_length");
    m_df_parity = u8("m_df_parity");
    m_df_stop_bit_count = u8("m_df_stop_bit_count");
    m_df_min_rx_stop_bit_count = u8("m_df_min_rx_stop_bit_count");
    m_rcv_register_data = static_cast<uint16_t>(v("m_rcv_register_data"));
    m_rcv_flags = u8("m_rcv_flags");
    m_rcv_bit_count_received = u8("m_rcv_bit_count_received");
    m_rcv_bit_count = u8("m_rcv_bit_count");
    m_rcv_byte_received = u8("m_rcv_byte_received");
    m_rcv_framing_error = v("m_rcv_framing_error") != 0;
    m_rcv_parity_error = v("m_rcv_parity_error") != 0;
    m_tra_register_data = static_cast<uint16_t>(v("m_tra_register_data"));
    m_tra_flags = u8("m_tra_flags");
    m_tra_bit_count_transmitted = u8("m_tra_bit_count_transmitted");
    m_tra_bit_count = u8("m_tra_bit_count");
    m_rcv_line = u8("m_rcv_line");
    m_tra_clock_state = u32("m_tra_clock_state");
    m_rcv_clock_state = u32("m_rcv_clock_state");
    m_rcv_rate = Duration{static_cast<uint64_t>(half_bit)};
    m_tra_rate = Duration{static_cast<uint64_t>(half_bit)};
    // The text has no timer fields; an idle port has no bit to time, so all three countdowns are
    // stopped, dropping whatever ran before.
    m_rcv_timer = Timer{};
    m_tra_timer = Timer{};
    m_timeout_timer = Timer{};
    // Must come last, so that it works from the installed pending, enable and identification
    // values.
    update_interrupt();
}

}  // namespace qel
