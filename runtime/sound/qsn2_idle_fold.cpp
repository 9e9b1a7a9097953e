// QSN2 board: the quiet-prefix cache, the runs of instructions from a
// program address that touch only registers and plain memory, which the
// quiet-time query counts as time the board needs no service.
#include <algorithm>

#include "runtime/sound/qsn2.h"

namespace qel {

namespace {
constexpr uint32_t kPollWord = 0x0B5D;
}  // namespace

uint32_t Qsn2::quiet_prefix_at(uint32_t pc) {
    const uint32_t a = pc & 0x3FFF;
    if (prefix_stamp_[a] == prefix_generation_) return prefix_length_[a];
    // A word qualifies when it is quiet, reads program memory, or moves a
    // group-0 to group-2 register to or from memory-backed data at a fixed
    // address other than the polling word.
    auto acceptable = [&](uint32_t word) {
        if (word > 0xFFFFFF) return false;
        if (Adsp2104::is_quiet_register_opcode(word)) return true;
        const unsigned g = (word >> 16) & 0xFF;
        if (g >= 0x50 && g <= 0x57) return true;
        if (g == 0x11) return (word & 0x8000) == 0;
        const bool read = g >= 0x80 && g <= 0x8B, write = g >= 0x90 && g <= 0x9B;
        if (!read && !write) return false;
        const unsigned group = (word >> 18) & 3, code = word & 15;
        if (group != 0 && code >= 12) return false;
        const uint32_t address = (word >> 4) & 0x3FFF;
        if (address == kPollWord) return false;
        if (address >= 0x3800 && address < 0x3A00) return true;
        return (read ? read_map_[address] : write_map_[address]).kind != 0;
    };
    const uint32_t span = std::min<uint32_t>(32, 0x4000 - a);
    uint32_t n = 0;
    for (; n < span; ++n) {
        const uint32_t at = a + n;
        // Addresses without program memory end the run.
        if (at > 0x1FF && (at < 0x800 || !sdrc_enabled_)) break;
        if (!acceptable(read_program_word(at))) break;
    }
    prefix_stamp_[a] = prefix_generation_;
    prefix_length_[a] = (uint8_t)n;
    return n;
}

}  // namespace qel
