// PCI configuration: power-on contents, register read rules (BAR sizing,
// fixed registers, the IDE bus-master mirror) and write rules.
#include "runtime/board/pci_config.h"

#include <algorithm>

#include "runtime/board/board_error.h"

namespace qel {
namespace {

// Window size in bytes behind each IDE base register from 0x10 to 0x20, indexed by (r - 0x10) / 4.
// The sizes must stay powers of two, because read_dword negates them into address masks.
constexpr uint32_t kIdeSizes[5] = {8, 4, 8, 4, 16};

// Device number (IDSEL bit - 21) to space, -1 for an empty slot.
int space_of_device(unsigned device) {
    switch (device) {
        case 0: return PciConfig::kNile;
        case 3: return PciConfig::kVoodoo;
        case 5: return PciConfig::kIde;
        // An empty slot is not an error: reads through -1 return all ones and writes are dropped,
        // so a guest can probe for devices.
        default: return -1;
    }
}

// Mask of the register bits an access covers: one byte at offset 2 gives 0x00FF0000. The early
// return for four bytes and more also avoids a shift by 32, which is undefined.
uint32_t lanes_of(uint32_t offset, uint32_t size) {
    if (size >= 4) return 0xFFFFFFFFu;
    return ((1u << (8 * size)) - 1) << (8 * (offset & 3));
}

}  // namespace

// Loads the contents through set_dword, past the write rules, since identity and status bits could
// not be set with write_dword. The wiring pointers are kept.
void PciConfig::reset() {
    for (auto& s : spaces) std::fill(std::begin(s), std::end(s), 0u);
    sdram_target[0] = sdram_target[1] = 0;
    set_dword(kNile, 0x00, 0x005A1033);
    set_dword(kNile, 0x04, 0x02800000);
    set_dword(kNile, 0x08, 0x06000004);
    set_dword(kNile, 0x0C, 0x00010000);
    set_dword(kNile, 0x3C, 0x000000FF);
    set_dword(kVoodoo, 0x00, 0x0002121A);
    set_dword(kVoodoo, 0x08, 0x03800002);
    set_dword(kVoodoo, 0x10, 0xFF000008);
    set_dword(kVoodoo, 0x3C, 0x00000100);
    set_dword(kIde, 0x00, 0x06461095);
    set_dword(kIde, 0x04, 0x00000003);
    set_dword(kIde, 0x08, 0x01018A05);
    set_dword(kIde, 0x10, 0x000001F1);
    set_dword(kIde, 0x14, 0x000003F5);
    set_dword(kIde, 0x18, 0x00000171);
    set_dword(kIde, 0x1C, 0x00000375);
    set_dword(kIde, 0x20, 0x00000F01);
    set_dword(kIde, 0x3C, 0x0000010E);
    set_dword(kIde, 0x50, 0x00000C40);
}

// r must be a multiple of 4 below 0x100, as it indexes the 64 stored dwords; the callers mask it
// with 0xFC.
bool PciConfig::read_dword(int space, uint32_t r, uint32_t& v) {
    if (space < 0) {
        v = 0xFFFFFFFFu;
        return true;
    }
    uint32_t stored = spaces[space][r / 4];
    switch (space) {
        case kNile:
            // These registers read as zero even after a write, because write_dword diverts 0x18
            // and 0x20 into sdram_target.
            v = (r >= 0x18 && r <= 0x24) ? 0 : stored;
            return true;
        case kVoodoo:
            // Only the top eight address bits read back, so writing all ones returns 0xFF000008,
            // which tells the guest that the window spans 16 MiB.
            if (r == 0x10) v = (stored & 0xFF000000u) | 0x8;
            else if (r == 0x40) v = (stored & 0xFFF00FFFu) | 0x44000;
            else if (r == 0x54) v = 0x00006002;
            else v = stored;
            return true;
        default:
            if (r >= 0x10 && r <= 0x20) {
                // Sizing works by masking on read: all ones stored at 0x20 with size 16 read as
                // 0xFFFFFFF0 | 1 = 0xFFFFFFF1. Bit 0 marks an I/O window.
                v = (stored & (0u - kIdeSizes[(r - 0x10) / 4])) | 1;
            } else if (r == 0x70 || r == 0x74) {
                if (!ide) {
                    board::set_error("IDE configuration DMA access without disk attachment");
                    return false;
                }
                // Taken live from the controller, not from the stored space. All four bytes are
                // fetched even for a narrower read, which read() then cuts down.
                v = ide->busmaster_read(r - 0x70, 4);
            } else if (r == 0x78 || r == 0x7C) {
                board::set_error("secondary IDE DMA channel not implemented");
                return false;
            } else {
                v = stored;
            }
            return true;
    }
}

bool PciConfig::read(int space, uint32_t offset, uint32_t size, uint64_t& value) {
    if (size == 8) {
        // The second dword must also lie inside the space, so 0xF8 is the last valid offset.
        // Alignment to 4 is enough.
        if ((offset & 3) || offset + 4 >= 0x100) {
            board::set_error("invalid PCI configuration offset");
            return false;
        }
        uint32_t lo, hi;
        if (!read_dword(space, offset & 0xFC, lo) || !read_dword(space, (offset & 0xFC) + 4, hi)) return false;
        value = lo | uint64_t{hi} << 32;
        return true;
    }
    uint32_t d;
    if (!read_dword(space, offset & 0xFC, d)) return false;
    uint32_t lanes = lanes_of(offset, size);
    // Moves the addressed bytes down to bit 0: with 0x00010000 stored at 0x0C, a one-byte read at
    // 0x0E yields 0x01.
    value = (d & lanes) >> (size >= 4 ? 0 : 8 * (offset & 3));
    return true;
}

// Expects data already shifted onto its byte lanes. The first matching rule decides, so the order
// of the tests matters; returning true without a merge means the write is silently ignored.
bool PciConfig::write_dword(int space, uint32_t r, uint32_t data, uint32_t lanes) {
    if (space < 0) return true;
    uint32_t& stored = spaces[space][r / 4];
    auto merge = [&](uint32_t mask) { stored = (stored & ~mask) | (data & mask); };
    if (space == kNile && (r == 0x18 || r == 0x20)) {
        uint32_t& t = sdram_target[r == 0x18 ? 0 : 1];
        t = (t & ~lanes) | (data & lanes);
        return true;
    }
    if (space == kNile && (r == 0x1C || r == 0x24)) return true;
    if (r == 0x08) {
        if (space == kIde) merge(lanes & 0x0000FF00u);
        return true;
    }
    if (r == 0x04) {
        // The masks lie in the low half, so the status bits above never change. Bits outside a
        // mask keep their reset value: 0xFFFF written to the IDE command register leaves 0x01BF,
        // since bits 0 and 1 were already set.
        uint32_t writable = space == kVoodoo ? 0x0002u : space == kIde ? 0x01BCu : 0x01BFu;
        merge(lanes & writable);
        // The memory enable bit can open or close the graphics window, so decodes made under the
        // old generation must not be reused.
        if (space == kVoodoo) bump_decode();
        return true;
    }
    if (space == kVoodoo && r == 0x10) {
        merge(lanes);
        bump_decode();
        return true;
    }
    if (space == kIde && r >= 0x10 && r <= 0x20) {
        merge(lanes);
        return true;
    }
    // Catches the base registers no rule above claimed. It has to follow those rules, or it would
    // swallow their writes.
    if (r >= 0x10 && r <= 0x24) return true;
    if (space == kIde && r >= 0x70 && r <= 0x77) {
        if (!ide) {
            board::set_error("IDE configuration DMA access without disk attachment");
            return false;
        }
        // Only covered bytes are passed on, one at a time from the lowest, so a two-byte write at
        // 0x72 reaches registers 2 and 3 and leaves 0 and 1 untouched.
        for (unsigned k = 0; k < 4; ++k)
            if (lanes & (0xFFu << (8 * k))) ide->busmaster_write(r - 0x70 + k, 1, (data >> (8 * k)) & 0xFF);
        return true;
    }
    if (space == kIde && r >= 0x78 && r <= 0x7F) {
        board::set_error("secondary IDE DMA channel not implemented");
        return false;
    }
    if (space == kNile && (r == 0x28 || r == 0x2C || r == 0x30)) {
        merge(lanes);
        return true;
    }
    if (r == 0x3C) {
        merge(lanes & 0xFFFF);
        return true;
    }
    if (space != kNile && r >= 0x40 && r <= 0x5C) {
        merge(lanes);
        if (space == kVoodoo && r == 0x40) {
            if (!voodoo) {
                board::set_error("Voodoo2 initEnable write before board initialization");
                return false;
            }
            voodoo->set_init_enable(data & lanes, 0xFFFFFFFFu);
            board::clear_error();
        }
        // A 1 written to bit 2 is taken out again after the merge: writing 0x0C44 leaves 0x0C40.
        if (space == kIde && r == 0x50 && (data & lanes & 4)) stored &= ~4u;
        return true;
    }
    if (space == kIde && r == 0x2C) {
        // Writable only while bit 24 of register 0x4C is set. That bit is clear after reset, so
        // the guest must set it first.
        if (spaces[kIde][0x4C / 4] & (1u << 24)) merge(lanes);
        return true;
    }
    // Must precede the 0x60 test, which would turn these ignored writes into errors.
    if (space == kNile && r >= 0x40) return true;
    if (r >= 0x60) {
        board::set_error("unsupported PCI device-specific configuration write");
        return false;
    }
    return true;
}

bool PciConfig::write(int space, uint32_t offset, uint32_t size, uint64_t value) {
    if (size == 8) {
        if ((offset & 3) || offset + 4 >= 0x100) {
            board::set_error("invalid PCI configuration offset");
            return false;
        }
        // The low dword goes first; if it fails, the high one is not attempted, and if the high
        // one fails, the low one stays written.
        return write_dword(space, offset, static_cast<uint32_t>(value), 0xFFFFFFFFu) &&
               write_dword(space, offset + 4, static_cast<uint32_t>(value >> 32), 0xFFFFFFFFu);
    }
    // Places narrow data on its lanes: byte 0x12 at offset 0x0D becomes 0x1200 with lanes 0xFF00.
    uint32_t shift = size >= 4 ? 0 : 8 * (offset & 3);
    return write_dword(space, offset & 0xFC, static_cast<uint32_t>(value << shift), lanes_of(offset, size));
}

bool PciConfig::cycle_read(uint32_t address, uint32_t size, uint64_t& value) {
    uint32_t idsel = (address >> 21) & 0x3FF;
    if (idsel == 0) {
        board::set_error("PCI configuration transfer without IDSEL");
        return false;
    }
    // The lowest set select bit wins: address bit 24 gives device 24 - 21 = 3, the Voodoo2. The
    // zero test above is needed because __builtin_ctz(0) is undefined.
    int space = space_of_device(static_cast<unsigned>(__builtin_ctz(idsel)));
    return read(space, address & 0xFF, size, value);
}

bool PciConfig::cycle_write(uint32_t address, uint32_t size, uint64_t value) {
    uint32_t idsel = (address >> 21) & 0x3FF;
    if (idsel == 0) {
        board::set_error("PCI configuration transfer without IDSEL");
        return false;
    }
    int space = space_of_device(static_cast<unsigned>(__builtin_ctz(idsel)));
    if (space < 0) return true;
    return write(space, address & 0xFF, size, value);
}

}  // namespace qel
