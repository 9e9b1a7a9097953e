// The loop measures an assembled unit holds: its measure section, read from
// the ELF64 relocatable object the assembler wrote.
#include <cstdint>
#include <cstring>

#include "tools/translate/loop_heads.h"

namespace qel::translate {
namespace {

template <typename T>
bool read_at(const std::string& bytes, std::uint64_t at, T& value) {
    // The room left is found by subtraction because `at` comes from the file and `at + sizeof(T)`
    // could wrap. With 64 bytes and `at` 60, 4 are left, so an 8-byte read is refused.
    if (at > bytes.size() || bytes.size() - at < sizeof(T)) return false;
    // The copy allows an unaligned offset and takes the bytes in host order.
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return true;
}

// In a relocation section, `info` is the index of the section it applies to.
struct SectionHeader {
    std::uint32_t name = 0, type = 0, info = 0;
    std::uint64_t offset = 0, size = 0;
};

constexpr std::uint32_t kShtRel = 9, kShtRela = 4;

}  // namespace

std::vector<LoopMeasure> loop_measures(const std::string& object) {
    // A little-endian ELF64 file (the host's own objects).
    if (object.size() < 64 || object.compare(0, 4, "\x7f" "ELF") != 0 || object[4] != 2 || object[5] != 1) return {};
    std::uint64_t shoff = 0;
    std::uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
    // Requiring shstrndx below shnum also refuses a file with no sections, so the lookup of the
    // name section stays in range.
    if (!read_at(object, 0x28, shoff) || !read_at(object, 0x3A, shentsize) || !read_at(object, 0x3C, shnum) ||
        !read_at(object, 0x3E, shstrndx) || shentsize < 64 || shstrndx >= shnum)
        return {};
    std::vector<SectionHeader> sections(shnum);
    for (std::uint16_t k = 0; k < shnum; ++k) {
        // The stride is the file's own entry size, so entries longer than 64 bytes still work.
        const std::uint64_t at = shoff + std::uint64_t{k} * shentsize;
        SectionHeader& s = sections[k];
        if (!read_at(object, at, s.name) || !read_at(object, at + 4, s.type) || !read_at(object, at + 24, s.offset) ||
            !read_at(object, at + 32, s.size) || !read_at(object, at + 44, s.info))
            return {};
    }
    const SectionHeader& names = sections[shstrndx];
    if (names.offset > object.size() || object.size() - names.offset < names.size) return {};
    const std::string_view name_table(object.data() + names.offset, names.size);
    int found = -1;
    for (std::size_t k = 0; k < sections.size(); ++k) {
        if (sections[k].name >= name_table.size()) continue;
        const std::string_view name = name_table.substr(sections[k].name);
        // The name ends at its NUL. If several sections match, the last one is kept.
        if (name.substr(0, name.find('\0')) == kLoopMeasureSection) found = static_cast<int>(k);
    }
    if (found < 0) return {};
    // Measures the assembler could not settle itself would be relocated at
    // the link: not measures at all.
    for (const SectionHeader& s : sections)
        if ((s.type == kShtRel || s.type == kShtRela) && s.info == static_cast<std::uint32_t>(found)) return {};
    const SectionHeader& m = sections[static_cast<std::size_t>(found)];
    // A measure is two 32-bit values, so 24 bytes hold three.
    if (m.size % 8 != 0) return {};
    std::vector<LoopMeasure> out;
    for (std::uint64_t at = m.offset; at < m.offset + m.size; at += 8) {
        std::int32_t bytes = 0, from_function = 0;
        // A failed read drops the measures already collected: the caller gets the whole section or
        // nothing.
        if (!read_at(object, at, bytes) || !read_at(object, at + 4, from_function)) return {};
        out.push_back(LoopMeasure{bytes, from_function});
    }
    return out;
}

}  // namespace qel::translate
