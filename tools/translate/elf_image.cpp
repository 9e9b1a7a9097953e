// 32-bit little-endian MIPS ELF reader for the translator.
#include "tools/translate/elf_image.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qel::translate {
namespace {

// Turns the bytes of an ELF file into lists of segments, sections and symbols, then answers
// lookups by address and by name. Loading reads the whole file and hands it to parsing, which
// takes the bytes over and walks the file header, program headers, section headers and symbol
// tables in that order. Ranges are checked against the file size before they are read, and a bad
// one throws. Segments and sections keep file offsets into the stored bytes, so later lookups
// depend on the ranges checked here.
struct Reader {
    const std::vector<uint8_t>& b;
    uint32_t u32(uint64_t off, const char* what) const {
        need(off, 4, what);
        uint32_t v;
        // Copying, unlike reading through a cast pointer, works at an unaligned offset.
        std::memcpy(&v, b.data() + off, 4);
        return v;
    }
    uint16_t u16(uint64_t off, const char* what) const {
        need(off, 2, what);
        uint16_t v;
        std::memcpy(&v, b.data() + off, 2);
        return v;
    }
    uint8_t u8(uint64_t off, const char* what) const {
        need(off, 1, what);
        return b[off];
    }
    void need(uint64_t off, uint64_t len, const char* what) const {
        // The sum is 64-bit so that 32-bit file fields cannot wrap: offset 0xFFFFFFFF plus 4 stays
        // above the file size.
        if (off + len > b.size()) throw std::runtime_error(std::string("truncated ELF: ") + what);
    }
    // The index counts from the table's start, and the terminating zero must lie inside both table
    // and file. In a table of 10 bytes, index 9 on a zero byte gives an empty name, while index 10
    // throws.
    std::string str(uint64_t table_off, uint64_t table_size, uint32_t index) const {
        if (index >= table_size) throw std::runtime_error("ELF string index outside its table");
        uint64_t start = table_off + index;
        uint64_t end = start;
        while (end < table_off + table_size && end < b.size() && b[end] != 0) ++end;
        if (end >= table_off + table_size || end >= b.size()) throw std::runtime_error("unterminated ELF string");
        return std::string(reinterpret_cast<const char*>(b.data() + start), end - start);
    }
};

}  // namespace

ElfImage ElfImage::parse(std::vector<uint8_t> bytes) {
    ElfImage img;
    img.bytes_ = std::move(bytes);
    const std::vector<uint8_t>& b = img.bytes_;
    // The reader holds a reference, so it is made only after the bytes have moved to their final
    // place in the image.
    Reader r{b};
    // The ELF header takes 52 bytes, so this size check also covers the fixed header fields read
    // below.
    if (b.size() < 52 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F' || b[4] != 1 || b[5] != 1 ||
        b[6] != 1)
        throw std::runtime_error("expected a 32-bit little-endian ELF version 1");
    if (r.u16(18, "machine") != 8) throw std::runtime_error("ELF machine is not MIPS");
    img.entry_ = r.u32(24, "entry");
    uint32_t phoff = r.u32(28, "program headers");
    uint32_t shoff = r.u32(32, "section headers");
    uint16_t phentsize = r.u16(42, "program headers");
    uint16_t phnum = r.u16(44, "program headers");
    uint16_t shentsize = r.u16(46, "section headers");
    uint16_t shnum = r.u16(48, "section headers");
    uint16_t shstrndx = r.u16(50, "section headers");

    if (phnum != 0) {
        if (phentsize < 32) throw std::runtime_error("invalid ELF program-header entry size");
        // Two uint16_t operands would multiply as int, which 65535 * 65535 overflows; hence the
        // widening.
        r.need(phoff, uint64_t{phnum} * phentsize, "program-header table");
        for (unsigned i = 0; i < phnum; ++i) {
            uint64_t h = phoff + uint64_t{i} * phentsize;
            // Type 1 is PT_LOAD; other segments are not kept.
            if (r.u32(h, "program header") != 1) continue;
            ElfSegment s{r.u32(h + 4, "program header"), r.u32(h + 8, "program header"),
                         r.u32(h + 16, "program header"), r.u32(h + 20, "program header")};
            // word_at copies from the segment without a further check against the file, so the
            // range must hold here.
            r.need(s.offset, s.filesz, "load segment data");
            img.segments_.push_back(s);
        }
    }

    if (shnum != 0) {
        if (shentsize < 40) throw std::runtime_error("invalid ELF section-header entry size");
        r.need(shoff, uint64_t{shnum} * shentsize, "section-header table");
        struct Raw {
            uint32_t name, type, flags, addr, offset, size, link, entsize;
        };
        // All headers are read first because names and symbol tables refer to other sections by
        // index, possibly to later ones.
        std::vector<Raw> raw(shnum);
        for (unsigned i = 0; i < shnum; ++i) {
            uint64_t h = shoff + uint64_t{i} * shentsize;
            raw[i] = {r.u32(h, "section"),      r.u32(h + 4, "section"),  r.u32(h + 8, "section"),
                      r.u32(h + 12, "section"), r.u32(h + 16, "section"), r.u32(h + 20, "section"),
                      r.u32(h + 24, "section"), r.u32(h + 36, "section")};
        }
        // Without a usable string table (type 3) the sections get empty names instead of failing
        // the parse.
        bool have_names = shstrndx < shnum && raw[shstrndx].type == 3;
        if (have_names) r.need(raw[shstrndx].offset, raw[shstrndx].size, "section names");
        for (unsigned i = 0; i < shnum; ++i) {
            ElfSection s;
            s.name = have_names ? r.str(raw[shstrndx].offset, raw[shstrndx].size, raw[i].name) : std::string();
            s.type = raw[i].type;
            s.flags = raw[i].flags;
            s.addr = raw[i].addr;
            s.offset = raw[i].offset;
            s.size = raw[i].size;
            if (s.type == 1) r.need(s.offset, s.size, "section data");   // SHT_PROGBITS holds file bytes
            img.sections_.push_back(s);
        }
        for (unsigned i = 0; i < shnum; ++i) {
            if (raw[i].type != 2) continue;  // SHT_SYMTAB
            if (raw[i].link >= shnum) throw std::runtime_error("ELF symbol table without a string table");
            const Raw& strtab = raw[raw[i].link];
            r.need(strtab.offset, strtab.size, "symbol names");
            r.need(raw[i].offset, raw[i].size, "symbol table");
            // A zero entry size means the standard 16 bytes; a larger one only widens the step.
            uint32_t entsize = raw[i].entsize ? raw[i].entsize : 16;
            if (entsize < 16) throw std::runtime_error("invalid ELF symbol entry size");
            // A partial entry at the end is ignored: size 40 with 16-byte entries yields those at
            // 0 and 16.
            for (uint64_t off = 0; off + entsize <= raw[i].size; off += entsize) {
                uint64_t e = raw[i].offset + off;
                ElfSymbol sym;
                sym.name = r.str(strtab.offset, strtab.size, r.u32(e, "symbol"));
                sym.value = r.u32(e + 4, "symbol");
                sym.size = r.u32(e + 8, "symbol");
                uint8_t info = r.u8(e + 12, "symbol");
                // One byte holds both: 0x12 is type 2 (function) with binding 1 (global).
                sym.type = info & 0xF;
                sym.bind = info >> 4;
                sym.shndx = r.u16(e + 14, "symbol");
                img.symbols_.push_back(sym);
            }
        }
    }
    return img;
}

ElfImage ElfImage::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open ELF: " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read ELF: " + path);
    return parse(std::move(bytes));
}

bool ElfImage::word_at(uint32_t vaddr, uint32_t& word) const {
    for (const ElfSegment& s : segments_) {
        // All four bytes must come from the file, so the zero-filled part beyond filesz gives
        // false and leaves word untouched. With vaddr 0x1000 and filesz 0x10, 0x100C is the last
        // address that succeeds.
        if (vaddr >= s.vaddr && uint64_t{vaddr} + 4 <= uint64_t{s.vaddr} + s.filesz) {
            std::memcpy(&word, bytes_.data() + s.offset + (vaddr - s.vaddr), 4);
            return true;
        }
    }
    return false;
}

// When several symbols share the name, the first in table order wins.
uint32_t ElfImage::symbol(const std::string& name) const {
    for (const ElfSymbol& s : symbols_)
        if (s.name == name) return s.value;
    throw std::runtime_error("ELF has no symbol " + name);
}

}  // namespace qel::translate
