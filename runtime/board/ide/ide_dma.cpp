// IDE bus-master DMA: the primary channel's registers, PRD tables in guest
// RAM and the pump that moves sector data without the CPU.
#include <cstring>
#include <stdexcept>

#include "runtime/board/ide/ide_controller.h"

namespace qel {
namespace {

// Moves sector data between the controller and guest RAM, following a PRD table that the guest
// names through the bus-master registers. Setting the start bit rewinds the table walk and calls
// pump_dma, which fetches a descriptor through load_prd whenever the current one is used up.
// Progress lives in bm_ and position_, so a pump that stops because the device has no data ready
// can be continued by a later call.
constexpr std::uint8_t kBsy = 0x80, kDrq = 0x08;
constexpr std::uint8_t kActive = 0x01, kError = 0x02, kInterrupt = 0x04;

void check_access(unsigned offset, unsigned width) {
    if (width != 1 && width != 2 && width != 4)
        throw std::invalid_argument("IDE access width must be 1, 2, or 4 bytes");
    // Testing the offset alone first keeps the sum from wrapping; offset 6 with width 4 gives 10
    // and is refused.
    if (offset > 7 || offset + width > 8) throw std::out_of_range("IDE bus-master register range");
}

}  // namespace

std::uint8_t IdeController::busmaster_read_byte(unsigned offset) const {
    switch (offset) {
    case 0: return bm_.command;
    case 2: return bm_.status;
    case 4:
    case 5:
    case 6:
    case 7: return std::uint8_t(bm_.prd_table >> (8 * (offset - 4)));
    default: return 0;
    }
}

std::uint32_t IdeController::busmaster_read(unsigned offset, unsigned width) const {
    check_access(offset, width);
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= std::uint32_t(busmaster_read_byte(offset + i)) << (8 * i);
    return value;
}

void IdeController::busmaster_write(unsigned offset, unsigned width, std::uint32_t value) {
    check_access(offset, width);
    // Bytes go out in ascending order, so a 4-byte write at offset 0 handles the command, and any
    // pump it starts, before the status byte.
    for (unsigned i = 0; i < width; ++i) busmaster_write_byte(offset + i, std::uint8_t(value >> (8 * i)));
}

void IdeController::busmaster_write_byte(unsigned offset, std::uint8_t value) {
    switch (offset) {
    case 0: {
        const bool was = bm_.command & 0x01;
        bm_.command = value & 0x09;
        const bool now = bm_.command & 0x01;
        // Only the 0-to-1 edge rewinds to the table base; writing 1 again leaves a running walk
        // alone. Zero remaining makes the pump load a descriptor first.
        if (!was && now) {
            bm_.status |= kActive;
            bm_.prd_pointer = bm_.prd_table;
            bm_.remaining = 0;
            bm_.last = false;
            pump_dma();
        } else if (was && !now) {
            bm_.status &= ~kActive;
        }
        break;
    }
    case 2:
        // Bits 5-6 are stored as written, while error and interrupt are cleared by writing 1.
        // Status 0x05 written with 0x64 becomes 0x65, then 0x61; the active bit is never changed
        // here.
        bm_.status = std::uint8_t((bm_.status & ~0x60) | (value & 0x60));
        bm_.status &= ~(value & (kError | kInterrupt));
        break;
    case 4:
    case 5:
    case 6:
    case 7: {
        const unsigned shift = 8 * (offset - 4);
        // Replaces one byte and keeps the table 4-byte aligned: 0x00100000 with 0x12 written at
        // offset 5 becomes 0x00101200.
        bm_.prd_table = ((bm_.prd_table & ~(0xFFu << shift)) | std::uint32_t(value) << shift) & ~3u;
        break;
    }
    default: break;
    }
}

bool IdeController::ram_range(std::uint64_t offset, std::uint64_t length) const {
    // Subtracting instead of adding avoids a wrap in offset + length.
    return ram_ != nullptr && offset <= ram_size_ && length <= ram_size_ - offset;
}

// Changes bm_ itself only after every check has passed, so a refused descriptor leaves the walk
// where it was.
bool IdeController::load_prd() {
    if (!ram_range(bm_.prd_pointer, 8)) {
        fail(0x04, "IDE PRD table outside guest RAM", true);
        return false;
    }
    const std::uint8_t* e = ram_ + bm_.prd_pointer;
    const std::uint32_t address =
        (std::uint32_t(e[0]) | std::uint32_t(e[1]) << 8 | std::uint32_t(e[2]) << 16 | std::uint32_t(e[3]) << 24) & ~1u;
    std::uint32_t count = (std::uint32_t(e[4]) | std::uint32_t(e[5]) << 8) & ~1u;
    // Zero stands for 64 KiB. Bit 0 is already masked off, so a count of 1 ends up here too.
    if (count == 0) count = 0x10000;
    const bool last = e[7] & 0x80;
    if (!ram_range(address, count)) {
        fail(0x04, "IDE PRD buffer outside guest RAM", true);
        return false;
    }
    // Address 0x1FF00 with count 0x100 reaches exactly 0x10000 and passes; count 0x200 gives
    // 0x10100 and fails.
    if ((address & 0xFFFF) + count > 0x10000) {
        fail(0x04, "IDE PRD buffer crosses a 64 KiB boundary", true);
        return false;
    }
    if (bm_.prd_pointer >= 0xFFFFFFF8u) {
        fail(0x04, "IDE PRD pointer overflows", true);
        return false;
    }
    bm_.prd_pointer += 8;
    bm_.address = address;
    bm_.remaining = count;
    bm_.last = last;
    return true;
}

void IdeController::pump_dma() {
    auto ready = [this] { return (tf_.status & (kDrq | kBsy)) == kDrq; };
    // pumping_ stops a nested call from running a second loop over the same bm_ fields.
    if (pumping_ || !dma_command() || (bm_.status & kActive) == 0 || !ready()) return;
    const bool to_memory = tf_.command == 0xC8;
    if (eight_bit_) return fail(0x04, "8-bit ATA DMA mode is not supported", true);
    if (bool(bm_.command & 0x08) != to_memory) return fail(0x04, "IDE DMA direction does not match ATA command", true);

    pumping_ = true;
    // All three conditions are tested again each round, because the data register path can end the
    // transfer or move to another sector.
    while ((bm_.status & kActive) && ready() && dma_command()) {
        if (bm_.remaining == 0 && !load_prd()) break;
        if (to_memory) {
            const bool served = transfer_ == Transfer::read || transfer_ == Transfer::identify ||
                                transfer_ == Transfer::read_buffer;
            std::uint32_t n = 0;
            if (!eight_bit_ && attached() && device0() && served && position_ % 2 == 0) {
                // Limited by what is left of both the sector and the descriptor. At position 0
                // with 0x10000 remaining, n is 512 and is cut to 510 below; at position 510 it is
                // 2, cut to 0, which selects the word path.
                n = std::min(kSectorBytes - position_, bm_.remaining) & ~1u;
                // The sector's last word goes through the data register path,
                // which starts the next sector or ends the transfer.
                if (position_ + n == kSectorBytes) n -= 2;
            }
            if (n > 0) {
                std::memcpy(ram_ + bm_.address, buffer_.data() + position_, n);
                position_ += n;
                if (dma_write_range_) {
                    dma_write_range_(bm_.address, n);
                } else if (dma_write_) {
                    for (std::uint32_t k = 0; k < n; k += 2) dma_write_(bm_.address + k, 2);
                }
                bm_.address += n;
                bm_.remaining -= n;
            } else {
                const std::uint16_t word = read_data();
                // Low byte first. The second byte stays inside the checked range because load_prd
                // makes both address and count even.
                ram_[bm_.address] = std::uint8_t(word);
                ram_[bm_.address + 1] = std::uint8_t(word >> 8);
                if (dma_write_) dma_write_(bm_.address, 2);
                bm_.address += 2;
                bm_.remaining -= 2;
            }
        } else {
            if (attached() && device0() && ready())
                write_data(std::uint16_t(ram_[bm_.address] | ram_[bm_.address + 1] << 8));
            bm_.address += 2;
            bm_.remaining -= 2;
        }
        // Without the last flag the channel stays active, and the next round loads the following
        // descriptor.
        if (bm_.remaining == 0 && bm_.last) bm_.status &= ~kActive;
    }
    pumping_ = false;
}

}  // namespace qel
