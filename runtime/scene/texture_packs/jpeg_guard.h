// A check of a JPEG's Huffman tables before stb_image decodes it. The
// stb_image of Debian 12 (2.27) builds each table without checking that the
// table's 16 code counts add up to at most 256 symbols, so a hostile table
// writes past the decoder's arrays. The check reads every byte pair FF C4 of
// the file as the start of a table segment, exactly as the decoder would
// read it (bytes past the end as zero), and refuses the file when any table
// there lists more than 256 symbols. Scanning every pair, not only those the
// marker structure leads to, covers whatever position the decoder reaches;
// a valid file cannot hold FF C4 inside its coded data (FF is stuffed there).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::textures {

bool jpeg_huffman_tables_safe(const std::uint8_t* bytes, std::size_t size);

// Whether the file may be a progressive JPEG: it holds the pair FF C2 (the
// progressive frame marker) anywhere. The progressive decoding of the same
// stb_image version has known memory faults, so the packs take baseline
// JPEGs only; the same reasoning as above makes any FF C2 pair count.
bool jpeg_may_be_progressive(const std::uint8_t* bytes, std::size_t size);

}  // namespace qel::textures
