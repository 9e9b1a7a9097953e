// CHD bit streams: the most-significant-bit-first bit reader and the canonical
// Huffman codes (longest codes numerically smallest) that the compressed map
// and the huff codec share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qel::import::chd {

// Thrown when a field or code would take bits past the end of the stream.
class BitStreamEnd : public std::runtime_error {
public:
    BitStreamEnd() : std::runtime_error("the bit stream ends early") {}
};

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size), bits_(std::uint64_t(size) * 8) {}

    // The next `count` (at most 56) bits without consuming them; bits past
    // the end of the stream read as zero.
    std::uint64_t peek(unsigned count) const;
    // Consumes `count` bits; throws BitStreamEnd past the end.
    void skip(unsigned count) {
        if (count > bits_ - pos_) throw BitStreamEnd();
        pos_ += count;
    }
    // Reads a `count`-bit field (at most 56 bits; 0 bits read 0).
    std::uint64_t read(unsigned count) {
        if (count == 0) return 0;
        const std::uint64_t v = peek(count);
        skip(count);
        return v;
    }
    std::uint64_t position() const { return pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t bits_;
    std::uint64_t pos_ = 0;
};

// A canonical code rebuilt from one length per symbol (0 = symbol absent).
// Equal lengths take ascending codes in symbol order; longer lengths come
// first, so the longest codes hold the smallest values.
class HuffmanCode {
public:
    // Throws std::runtime_error when a length exceeds `max_length` or the
    // lengths do not form a prefix code. `max_length` is at most 16 and
    // `count` at most 256.
    void build(const std::uint8_t* lengths, unsigned count, unsigned max_length);
    // Decodes one symbol. Throws BitStreamEnd when the code runs past the
    // stream, std::runtime_error when the bits are no code.
    unsigned decode(BitReader& bits) const;
    // The code value of a present symbol (tests).
    std::uint32_t code(unsigned symbol) const { return codes_[symbol]; }

private:
    static constexpr unsigned kTableBitsMax = 10;
    unsigned max_length_ = 0;
    unsigned table_bits_ = 0;
    // Entry: symbol << 5 | length; 0 = longer code or no code.
    std::uint16_t table_[1u << kTableBitsMax] = {};
    std::uint32_t first_[17] = {};
    std::uint32_t count_[17] = {};
    std::uint32_t index_[17] = {};  // start of each length's symbols in sorted_
    std::uint16_t sorted_[256] = {};
    std::uint32_t codes_[256] = {};
};

}  // namespace qel::import::chd
