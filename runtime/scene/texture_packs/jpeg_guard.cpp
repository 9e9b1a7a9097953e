/*
 * Scans a file's bytes for marker pairs without parsing the JPEG structure: each FF C4 pair starts
 * a walk over the tables that follow it, and one table with more than 256 codes fails the whole
 * file.
 */
#include "runtime/scene/texture_packs/jpeg_guard.h"

namespace qel::textures {
namespace {

// The segment after one FF C4 pair, read the way the decoder reads it.
bool segment_safe(const std::uint8_t* bytes, std::size_t size, std::size_t pos) {
    // The position moves on past the end too, so a cut-off segment reads as zeros, and the loop
    // still ends because each table takes at least 17 from remaining.
    auto get8 = [&]() -> int { return pos < size ? bytes[pos++] : (pos++, 0); };
    int length = get8() << 8;
    length |= get8();
    long remaining = long(length) - 2;
    while (remaining > 0) {
        const int q = get8();
        if ((q >> 4) > 1 || (q & 15) > 3) return true;  // the decoder stops here itself
        int n = 0;
        for (int i = 0; i < 16; ++i) n += get8();
        if (n > 256) return false;
        pos += std::size_t(n);
        remaining -= 17 + n;
    }
    return true;
}

}  // namespace

bool jpeg_huffman_tables_safe(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC4 && !segment_safe(bytes, size, i + 2)) return false;
    return true;
}

bool jpeg_may_be_progressive(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2) return true;
    return false;
}

}  // namespace qel::textures
