// Reader of the guest program as a 32-bit little-endian MIPS ELF executable:
// its loadable segments (the words the translator reads), its sections and the
// function symbols of its symbol table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::translate {

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t addr = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t type = 0;   // STT_*
    uint8_t bind = 0;   // STB_*
    uint16_t shndx = 0;
};

struct ElfSegment {
    uint32_t offset = 0;
    uint32_t vaddr = 0;
    uint32_t filesz = 0;
    uint32_t memsz = 0;
};

constexpr uint32_t kShfExecInstr = 0x4;
constexpr uint8_t kSttFunc = 2;

class ElfImage {
public:
    // Parses an image; throws std::runtime_error with a plain message on any
    // malformed or truncated structure.
    static ElfImage parse(std::vector<uint8_t> bytes);
    static ElfImage load(const std::string& path);

    uint32_t entry() const { return entry_; }
    const std::vector<ElfSection>& sections() const { return sections_; }
    const std::vector<ElfSymbol>& symbols() const { return symbols_; }
    const std::vector<ElfSegment>& segments() const { return segments_; }
    // The word at a virtual address from the file part of a loadable segment.
    bool word_at(uint32_t vaddr, uint32_t& word) const;
    // The value of a named symbol; throws when it is absent.
    uint32_t symbol(const std::string& name) const;

private:
    std::vector<uint8_t> bytes_;
    uint32_t entry_ = 0;
    std::vector<ElfSection> sections_;
    std::vector<ElfSymbol> symbols_;
    std::vector<ElfSegment> segments_;
};

}  // namespace qel::translate
