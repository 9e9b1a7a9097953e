// Builds small 32-bit little-endian MIPS ELF executables in memory for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace qel::test {

// One program header and its bytes. A mem_size above data.size() describes memory past the file's
// bytes, which an ELF loader fills with zeros.
struct ElfSegment {
    uint32_t type = 1;
    uint32_t vaddr = 0x80001000;
    std::vector<uint8_t> data;
    uint32_t mem_size = 0;   // 0: same as data.size()
};

// The defaults describe a valid header. Values are written unchecked, so a test can also build a
// header that a loader must refuse.
struct ElfSpec {
    uint32_t entry = 0x80001000;
    uint16_t machine = 8;
    uint8_t elf_class = 1, encoding = 1, version = 1;
    uint16_t ph_entry_size = 32;
    std::vector<ElfSegment> segments;
};

// Both helpers overwrite in place without a bounds check: the buffer must already reach past the
// last byte written.
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

inline std::vector<uint8_t> build_elf(const ElfSpec& spec) {
    const size_t ph_offset = 52;
    const size_t ph_size = spec.ph_entry_size;
    size_t data_offset = ph_offset + ph_size * spec.segments.size();
    std::vector<uint8_t> b(data_offset, 0);
    b[0] = 0x7F; b[1] = 'E'; b[2] = 'L'; b[3] = 'F';
    b[4] = spec.elf_class; b[5] = spec.encoding; b[6] = spec.version;
    put16(b, 16, 2);
    put16(b, 18, spec.machine);
    put32(b, 20, 1);
    put32(b, 24, spec.entry);
    put32(b, 28, ph_offset);
    put16(b, 40, 52);
    put16(b, 42, spec.ph_entry_size);
    put16(b, 44, static_cast<uint16_t>(spec.segments.size()));
    for (size_t i = 0; i < spec.segments.size(); ++i) {
        const ElfSegment& s = spec.segments[i];
        size_t h = ph_offset + i * ph_size;
        // Taken before the insert, so it is where this segment's data starts. With two segments of
        // 8 bytes the offsets are 52 + 2 * 32 = 116 and 124.
        size_t off = b.size();
        b.insert(b.end(), s.data.begin(), s.data.end());
        // The six words below take 24 bytes. With an entry size under 32 they may pass the
        // buffer's end, and the header is then left out.
        if (h + 24 <= b.size()) {
            put32(b, h + 0, s.type);
            put32(b, h + 4, static_cast<uint32_t>(off));
            put32(b, h + 8, s.vaddr);
            // Drops the top three address bits: 0x80001000 becomes 0x00001000.
            put32(b, h + 12, s.vaddr & 0x1FFFFFFF);
            put32(b, h + 16, static_cast<uint32_t>(s.data.size()));
            put32(b, h + 20, s.mem_size ? s.mem_size : static_cast<uint32_t>(s.data.size()));
        }
    }
    return b;
}

// Little-endian instruction words as bytes.
inline std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
    std::vector<uint8_t> out;
    for (uint32_t w : ws)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

}  // namespace qel::test
