// ADSP-2104 decode cache: instruction classes, straight instructions and the
// handler table lookup.
#include <algorithm>

#include "runtime/sound/dsp/adsp2104.h"

namespace qel {

// Binary search, so the table must be sorted by ascending word. An empty table or a word it lacks
// gives null, and the callers then run the general routine instead.
Adsp2104::Handler Adsp2104::fixed_lookup(unsigned word, std::span<const FixedEntry> table) {
    auto it = std::lower_bound(table.begin(), table.end(), word,
                               [](const FixedEntry& e, unsigned w) { return e.word < w; });
    if (it == table.end() || it->word != word) return nullptr;
    return it->handler;
}

// The class comes from the top byte, refined by register or address fields where these matter. It
// lets plan_entry answer without decoding the word again, so both must agree with plan_word.
void Adsp2104::decode_entry(Decoded& entry, unsigned address, unsigned word, std::span<const FixedEntry> table) {
    entry.word = word;
    entry.handler = fixed_lookup(word, table);
    entry.address = 0;
    // An instruction has 24 bits. Anything wider, such as the all-ones fetch, loses even a handler
    // found above.
    if (word > 0xFFFFFF) {
        entry.handler = nullptr;
        entry.op_class = OpClass::opaque;
        return;
    }
    const unsigned g = (word >> 16) & 0xFF;
    const unsigned r = word & 15;
    // Top bytes that match no branch below, such as 0x03 or 0x14, stay quiet.
    OpClass c = OpClass::quiet;
    if (g == 0x01) {
        c = OpClass::opaque;
    } else if (g == 0x02) {
        c = (word & 0x8000) ? OpClass::opaque : OpClass::quiet;
    } else if (g == 0x04 || g == 0x0A || g == 0x0C) {
        c = OpClass::control;
    } else if (g == 0x0D) {
        unsigned sg = (word >> 8) & 3, dg = (word >> 10) & 3, dr = (word >> 4) & 15;
        // Group 3 on either side depends on the core's state, so plan_word decides at run time.
        // Otherwise 0x0D04C0 has dg 1 and dr 12, and is opaque.
        if (sg == 3 || dg == 3) c = OpClass::control;
        else if ((dg == 1 || dg == 2) && dr >= 12) c = OpClass::opaque;
    } else if (g == 0x11) {
        c = (word & 0x8000) ? OpClass::program_write : OpClass::quiet;
    } else if (g == 0x12) {
        c = (word & 0x8000) ? OpClass::dag1_write : OpClass::dag1_read;
    } else if (g == 0x13) {
        c = (word & 0x8000) ? OpClass::dag2_write : OpClass::dag2_read;
    } else if (g >= 0x18 && g <= 0x1B) {
        // A jump to its own address is opaque: 0x18123F is opaque at 0x0123 but quiet elsewhere,
        // so an entry holds only for the address it was decoded at.
        c = ((word >> 4) & 0x3FFF) == address ? OpClass::opaque : OpClass::quiet;
    } else if (g >= 0x34 && g <= 0x3B) {
        c = r >= 12 ? OpClass::opaque : OpClass::quiet;
    } else if (g >= 0x3C && g <= 0x3F) {
        c = OpClass::control;
    } else if (g >= 0x58 && g <= 0x5F) {
        c = OpClass::program_write;
    } else if (g >= 0x60 && g <= 0x67) {
        c = OpClass::dag1_read;
    } else if (g >= 0x68 && g <= 0x6F) {
        c = OpClass::dag1_write;
    } else if (g >= 0x70 && g <= 0x77) {
        c = OpClass::dag2_read;
    } else if (g >= 0x78 && g <= 0x7F) {
        c = OpClass::dag2_write;
    } else if (g >= 0x80 && g <= 0x9F) {
        unsigned group = (word >> 18) & 3;
        if (group == 3) {
            c = OpClass::control;
        } else {
            // For example, 0x812345 is group 0 and reads address 0x1234.
            entry.address = (uint16_t)((word >> 4) & 0x3FFF);
            if (g < 0x90) c = ((group == 1 || group == 2) && r >= 12) ? OpClass::opaque : OpClass::direct_read;
            else c = OpClass::direct_write;
        }
    } else if (g >= 0xA0 && g <= 0xAF) {
        c = OpClass::dag1_write;
    } else if (g >= 0xB0 && g <= 0xBF) {
        c = OpClass::dag2_write;
    } else if (g >= 0xC0) {
        c = OpClass::dag1_read;
    }
    entry.op_class = c;
}

bool Adsp2104::straight(const Decoded& e) {
    switch (e.op_class) {
    case OpClass::quiet: case OpClass::dag1_read: case OpClass::dag1_write: case OpClass::dag2_read:
    case OpClass::dag2_write: case OpClass::direct_read: case OpClass::direct_write:
        break;
    default:
        return false;
    }
    const unsigned g = (e.word >> 16) & 0xFF;
    // These top bytes can be classed quiet, jumps (0x18 to 0x1B) among them, so the class alone
    // does not prove an instruction straight.
    return e.word <= 0xFFFFFF && g != 0x03 && g != 0x0B && !(g >= 0x14 && g <= 0x1F);
}

}  // namespace qel
