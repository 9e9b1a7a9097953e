// The game's texel formats (the Voodoo2 texture formats) decoded to RGBA8 for
// the native scene renderer: formats 0-4 and 8-13, the YIQ formats through
// the record's NCC table. n-bit colour fields widen to v * 255 / (2^n - 1)
// rounded down.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::scene {

// Appends 4 bytes (R, G, B, A) per texel to the emptied `out`; false for a
// format it does not decode, or a YIQ format without its 12-word table.
bool decode_texels(const uint8_t* src, uint64_t count, uint32_t format, const uint32_t* ncc,
                   std::vector<uint8_t>& out);
// Bytes per stored texel: 1 for formats 0-7, 2 above.
inline uint32_t texel_bytes(uint32_t format) { return format > 7 ? 2 : 1; }

}  // namespace qel::scene
