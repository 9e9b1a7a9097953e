// Guest ELF loader: places a 32-bit little-endian MIPS executable into guest
// RAM through kseg0/kseg1 and points the CPU at its entry.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/machine/machine.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/memory/guest_ram.h"

namespace qel {
namespace {

// One loadable program header, kept only after its ranges passed the checks, so the copy pass
// below uses it without testing again.
struct Segment {
    uint32_t offset;
    uint32_t vaddr;
    uint32_t file_size;
    uint32_t mem_size;
};

// Checks no bounds: the caller must know that at + 4 lies within the buffer. The memcpy allows
// offsets that are not aligned.
uint32_t u32(const std::vector<uint8_t>& b, uint64_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint16_t u16(const std::vector<uint8_t>& b, uint64_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

[[noreturn]] void refuse(const char* text) { throw std::runtime_error(text); }

constexpr uint64_t kElfExtraBytes = 256ull << 20;

}  // namespace

// Works in two passes: every header is checked first and RAM is written only afterwards, so a
// refused image leaves the machine's memory, program fields and pc as they were.
uint32_t load_elf_image(Machine& machine, const std::vector<uint8_t>& image, const std::string& path) {
    const uint64_t size = image.size();
    // The 52 bytes are a whole ELF32 header, so the fixed-offset reads below need no check of
    // their own.
    if (size < 52 || image[0] != 0x7F || image[1] != 'E' || image[2] != 'L' || image[3] != 'F' || image[4] != 1 ||
        image[5] != 1 || image[6] != 1)
        refuse("expected a 32-bit little-endian ELF version 1");
    if (u16(image, 18) != 8) refuse("ELF machine is not MIPS");
    const uint32_t entry = u32(image, 24);
    const uint64_t ph_offset = u32(image, 28);
    const uint64_t ph_size = u16(image, 42);
    const uint64_t ph_count = u16(image, 44);
    // Entries larger than 32 bytes are accepted, since the loop steps by ph_size. The sum is
    // 64-bit and cannot wrap.
    if (ph_size < 32 || ph_count == 0 || ph_offset + ph_count * ph_size > size)
        refuse("invalid/truncated ELF program-header table");

    std::vector<Segment> segments;
    bool entry_found = false;
    for (uint64_t i = 0; i < ph_count; ++i) {
        const uint64_t h = ph_offset + i * ph_size;
        if (h + 4 > size) refuse("truncated ELF field");
        if (u32(image, h) != 1) continue;
        if (h + 24 > size) refuse("truncated ELF field");
        Segment s{u32(image, h + 4), u32(image, h + 8), u32(image, h + 16), u32(image, h + 20)};
        if (s.vaddr < 0x80000000u || s.vaddr > 0xBFFFFFFFu) refuse("load segment requires unsupported initial TLB mapping");
        // Drops the segment bits: 0x80010000 and 0xA0010000 both give physical 0x10000.
        const uint64_t physical = s.vaddr & 0x1FFFFFFFu;
        if (s.file_size > s.mem_size || uint64_t{s.offset} + s.file_size > size ||
            physical + s.mem_size > machine.ram.size())
            refuse("ELF load segment exceeds input or guest RAM bounds");
        // Compares virtual addresses and file bytes only: with 0x2000 file bytes at 0x80010000,
        // entry 0x80011FFC counts, but 0x80012000 (zero-filled tail) and the alias 0xA0010000 do
        // not.
        if (entry >= s.vaddr && uint64_t{entry} < uint64_t{s.vaddr} + s.file_size) entry_found = true;
        segments.push_back(s);
    }
    if ((entry & 3) != 0 || segments.empty() || !entry_found) refuse("ELF entry is not in a loaded instruction segment");

    qel_guest_ram_zero(machine.ram.data(), machine.ram.size());
    for (const Segment& s : segments) {
        uint8_t* dst = machine.ram.data() + (s.vaddr & 0x1FFFFFFFu);
        std::memcpy(dst, image.data() + s.offset, s.file_size);
        // RAM is already zero here, but an earlier segment that overlaps this tail may have
        // written to it. The subtraction cannot wrap, as file_size was checked against mem_size.
        std::memset(dst + s.file_size, 0, s.mem_size - s.file_size);
    }
    machine.program_path = path;
    machine.program_entry = entry;
    machine.ctx.pc = entry;
    machine.program_loaded = true;
    return entry;
}

uint32_t Machine::load_elf(const std::string& path) {
    output_guard.add_input(path, "original ELF", false);
    // Loaded segments must fit in guest RAM; the rest of a program file
    // (symbols, debugging sections) is allowed a generous bound beyond it.
    const uint64_t limit = ram.size() + kElfExtraBytes;
    FileRead read = read_bounded_file(path, limit);
    if (read.fault == FileReadFault::cannot_open) throw std::runtime_error("cannot open ELF: " + path);
    if (read.fault != FileReadFault::none) throw std::runtime_error(file_read_fault_text(read, path, limit, "ELF"));
    try {
        return load_elf_image(*this, read.bytes, path);
    } catch (const std::runtime_error& e) {
        // The loader's own refusals don't name the file, so the path is added here.
        throw std::runtime_error("ELF " + path + ": " + e.what());
    }
}

}  // namespace qel
