// Little-endian byte writing and bounded reading for the network formats:
// the writer appends to a growing vector; the reader walks a buffer with a
// cursor and fails (and stays failed) instead of reading past its end, so a
// decoder checks once, at the end, that every field fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qel::net {

using Bytes = std::vector<std::uint8_t>;

inline void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }

inline void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_le32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put_u64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put_raw(Bytes& out, const void* data, std::size_t size) {
    if (size == 0) return;
    // Grown first and then copied: GCC 12 takes the range insert into an
    // empty vector for a write past its end.
    const std::size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit ByteReader(const Bytes& bytes) : ByteReader(bytes.data(), bytes.size()) {}

    bool ok() const { return ok_; }
    std::size_t remaining() const { return ok_ ? size_ - at_ : 0; }
    bool at_end() const { return ok_ && at_ == size_; }
    std::size_t position() const { return at_; }

    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }

    // `n` bytes from the cursor; none (and failed) when fewer remain.
    const std::uint8_t* raw(std::size_t n) {
        if (!ok_ || size_ - at_ < n) {
            ok_ = false;
            return nullptr;
        }
        const std::uint8_t* p = data_ + at_;
        at_ += n;
        return p;
    }

    // A 16-bit length and that many bytes of text.
    std::string string() {
        const std::size_t n = u16();
        const std::uint8_t* p = raw(n);
        return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
    }

    // The rest of the buffer.
    Bytes rest() {
        const std::size_t n = remaining();
        const std::uint8_t* p = raw(n);
        return p ? Bytes(p, p + n) : Bytes();
    }

private:
    std::uint64_t take(unsigned n) {
        const std::uint8_t* p = raw(n);
        if (!p) return 0;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) v |= std::uint64_t(p[i]) << (8 * i);
        return v;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// 32-bit FNV-1a: the checksum of a LAN datagram's payload.
inline std::uint32_t fnv1a32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 0x811C9DC5u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x01000193u;
    return h;
}

}  // namespace qel::net
