// CHD bit reader and canonical Huffman codes.
#include "runtime/import/chd/chd_huffman.h"

#include <cstring>
#include <string>

namespace qel::import::chd {

// Loads the eight bytes from the current byte on as one big-endian word. Near the end of the data
// it goes byte by byte, so nothing beyond the buffer is read and zeros fill the gap.
std::uint64_t BitReader::peek(unsigned count) const {
    if (count == 0) return 0;
    const std::uint64_t byte = pos_ >> 3;
    std::uint64_t word = 0;
    if (byte + 8 <= size_) {
        std::memcpy(&word, data_ + byte, 8);
        word = __builtin_bswap64(word);
    } else {
        for (std::uint64_t i = 0; i < 8; ++i) {
            word <<= 8;
            if (byte + i < size_) word |= data_[byte + i];
        }
    }
    // The left shift drops up to 7 bits already consumed in the first byte, which leaves at least
    // 57 valid bits. A count of 0 must return earlier, since a shift by 64 is undefined.
    return (word << (pos_ & 7)) >> (64 - count);
}

void HuffmanCode::build(const std::uint8_t* lengths, unsigned count, unsigned max_length) {
    max_length_ = max_length;
    table_bits_ = max_length < kTableBitsMax ? max_length : kTableBitsMax;
    std::memset(count_, 0, sizeof count_);
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] > max_length)
            throw std::runtime_error("a code length of " + std::to_string(lengths[s]) + " is longer than the " +
                                     std::to_string(max_length) + " bits allowed");
        ++count_[lengths[s]];
    }
    // Longest codes first: each level's codes follow the prefixes of the
    // longer ones, and every level but the first must pair up exactly.
    std::uint32_t next = 0;
    // Lengths 1, 2, 2 with a maximum of 2: level 2 starts at 0 and totals 2, so level 1 starts at
    // 1. The codes are 1, 00 and 01.
    for (unsigned len = max_length; len >= 1; --len) {
        first_[len] = next;
        const std::uint32_t total = next + count_[len];
        // An odd total would leave a code without a sibling. Level 1 may total less than 2, so a
        // lone one-bit code is accepted.
        if ((len > 1 && (total & 1)) || (len == 1 && total > 2))
            throw std::runtime_error("the code lengths do not form a prefix code");
        next = total / 2;
    }
    std::uint32_t at = 0;
    for (unsigned len = 1; len <= max_length; ++len) {
        index_[len] = at;
        at += count_[len];
    }
    std::uint32_t fill[17];
    std::memcpy(fill, index_, sizeof fill);
    std::uint32_t assign[17];
    std::memcpy(assign, first_, sizeof assign);
    std::memset(table_, 0, sizeof(table_[0]) << table_bits_);
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        if (len == 0) {
            codes_[s] = 0;
            continue;
        }
        const std::uint32_t code = assign[len]++;
        codes_[s] = code;
        sorted_[fill[len]++] = std::uint16_t(s);
        if (len <= table_bits_) {
            const unsigned spread = table_bits_ - len;
            // The length is at least 1, so a filled entry is never 0.
            const std::uint16_t entry = std::uint16_t(s << 5 | len);
            // A code shorter than the index fills every slot that begins with it: length 8 in a
            // 10-bit table takes 4 slots.
            for (std::uint32_t i = code << spread, end = (code + 1) << spread; i < end; ++i) table_[i] = entry;
        }
    }
}

unsigned HuffmanCode::decode(BitReader& bits) const {
    if (table_bits_ != 0) {
        const std::uint16_t entry = table_[bits.peek(table_bits_)];
        if (entry != 0) {
            bits.skip(entry & 31);
            return entry >> 5;
        }
    }
    const std::uint64_t window = bits.peek(max_length_);
    for (unsigned len = table_bits_ + 1; len <= max_length_; ++len) {
        const std::uint32_t v = std::uint32_t(window >> (max_length_ - len));
        // Prefixes of longer codes lie below first_[len], so the unsigned difference wraps to a
        // huge value and one comparison tests both bounds.
        if (v - first_[len] < count_[len]) {
            bits.skip(len);
            return sorted_[index_[len] + (v - first_[len])];
        }
    }
    throw std::runtime_error("holds a bit pattern that is no code");
}

}  // namespace qel::import::chd
