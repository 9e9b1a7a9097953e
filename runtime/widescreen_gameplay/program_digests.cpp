/*
 * Finds the patched routines in an ELF program's bytes, hashes them, and handles the hashes as
 * text, as process-wide recorded values and merged with pinned ones. digests_from_program locates
 * a kTargets routine through loaded_bytes and runs the same FNV-1a call over it that
 * routine_digest runs over guest RAM, so the two results can be compared. Zero means unknown
 * throughout: expected_digests fills such an entry from the recorded set, and build_image refuses
 * a target whose digest is still zero.
 */
#include "runtime/widescreen_gameplay/program_digests.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/platform/fnv1a.h"

namespace qel::widescreen {
namespace {

std::uint32_t u32(std::span<const std::uint8_t> b, std::uint64_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::uint16_t u16(std::span<const std::uint8_t> b, std::uint64_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// The file bytes of `bytes` bytes of guest memory from `address` on, when one
// load segment holds all of them in its file part; null otherwise.
const std::uint8_t* loaded_bytes(std::span<const std::uint8_t> elf, std::uint32_t address, std::uint64_t bytes) {
    const std::uint64_t size = elf.size();
    if (size < 52 || elf[0] != 0x7F || elf[1] != 'E' || elf[2] != 'L' || elf[3] != 'F' || elf[4] != 1 || elf[5] != 1)
        return nullptr;
    const std::uint64_t ph_offset = u32(elf, 28), ph_size = u16(elf, 42), ph_count = u16(elf, 44);
    // The fields are 32 and 16 bits wide in the file but 64 bits here, so a huge offset or count
    // cannot wrap the sum past this check.
    if (ph_size < 32 || ph_offset + ph_count * ph_size > size) return nullptr;
    for (std::uint64_t i = 0; i < ph_count; ++i) {
        const std::uint64_t h = ph_offset + i * ph_size;
        if (u32(elf, h) != 1) continue;  // PT_LOAD
        const std::uint64_t offset = u32(elf, h + 4), vaddr = u32(elf, h + 8), file_size = u32(elf, h + 16);
        if (offset + file_size > size) continue;
        // Testing against the file size, not the memory size, keeps out zero-filled memory that
        // has no bytes in the file. The widened sum stops an address near 4 GiB from wrapping.
        if (address >= vaddr && std::uint64_t(address) + bytes <= vaddr + file_size)
            return elf.data() + offset + (address - vaddr);
    }
    return nullptr;
}

// process-wide: the digests recorded for the process's one program
std::atomic<std::uint64_t> g_recorded[kTargetCount];

}  // namespace

Digests digests_from_program(std::span<const std::uint8_t> elf) {
    Digests d;
    for (unsigned t = 0; t < kTargetCount; ++t) {
        const Target& target = kTargets[t];
        const std::uint64_t bytes = 4ull * target.digest_words;
        const std::uint8_t* code = loaded_bytes(elf, target.address, bytes);
        if (code == nullptr) continue;
        std::uint32_t first, second;
        std::memcpy(&first, code, 4);
        std::memcpy(&second, code + 4, 4);
        if (first != target.first || second != target.second) continue;
        d.of[t] = fnv1a64(kFnvOffsetBasis, code, bytes);
    }
    return d;
}

std::string digests_text(const Digests& digests) {
    std::string text;
    for (unsigned t = 0; t < kTargetCount; ++t) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%s%016llx", t ? "," : "", static_cast<unsigned long long>(digests.of[t]));
        text += hex;
    }
    return text;
}

bool parse_digests_text(const std::string& text, Digests& out) {
    // Three entries of 16 digits and two commas make 50 characters; entries start at 0, 17 and 34,
    // so the commas must stand at 16 and 33.
    if (text.size() != kTargetCount * 17 - 1) return false;
    Digests d;
    for (unsigned t = 0; t < kTargetCount; ++t) {
        const std::size_t at = t * 17;
        if (t > 0 && text[at - 1] != ',') return false;
        std::uint64_t v = 0;
        for (std::size_t i = at; i < at + 16; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            v = v << 4 | std::uint64_t(digit);
        }
        d.of[t] = v;
    }
    // Assigned after the last digit has passed, which is what leaves the caller's value untouched
    // on a failure.
    out = d;
    return true;
}

void set_recorded_digests(const Digests& digests) {
    for (unsigned t = 0; t < kTargetCount; ++t) g_recorded[t].store(digests.of[t]);
}

Digests recorded_digests() {
    Digests d;
    for (unsigned t = 0; t < kTargetCount; ++t) d.of[t] = g_recorded[t].load();
    return d;
}

Digests expected_digests(const Digests& pinned, const Digests& recorded) {
    Digests d = pinned;
    for (unsigned t = 0; t < kTargetCount; ++t)
        if (d.of[t] == 0) d.of[t] = recorded.of[t];
    return d;
}

}  // namespace qel::widescreen
