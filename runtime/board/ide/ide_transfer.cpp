// IDE controller: the data phase of read and write commands (seek timing,
// sector buffer, data register, block interrupts and the address advance).
#include <algorithm>
#include <cstdlib>

#include "runtime/board/ide/ide_controller.h"

namespace qel {
namespace {

// Carries sector data between the disk and the guest through buffer_, one sector at a time. For
// reads, start_read schedules read_done, finish_read fills the buffer, read_data drains it and
// read_buffer_empty counts the sector off and asks for the next. For writes, write_data fills the
// buffer, write_buffer_full commits it at once or after a delay, and finish_write stores it in
// overlay_, which later reads consult first. The registers in tf_ hold both the address and the
// remaining count, so each sector must advance them exactly once.
constexpr std::uint8_t kBsy = 0x80, kDrq = 0x08;
constexpr std::uint64_t kSameCylinderNs = 400;
constexpr std::uint64_t kSeekBaseNs = 1'300'000;
constexpr std::uint64_t kDmaNextSectorNs = 15'400;
constexpr std::uint64_t kWriteCommitNs = 100'000;

}  // namespace

std::uint32_t IdeController::current_address() const {
    if (tf_.drive_head & 0x40)
        return std::uint32_t(tf_.drive_head & 0x0F) << 24 | std::uint32_t(tf_.cylinder_high) << 16 |
               std::uint32_t(tf_.cylinder_low) << 8 | tf_.sector_number;
    const std::uint32_t head = tf_.drive_head & 0x0F;
    // Sector numbers start at 1, so 0 is as invalid as one past the track. The all-ones result
    // relies on callers comparing the address with sectors_ before using it.
    if (tf_.sector_number == 0 || tf_.sector_number > geometry_.sectors || head >= geometry_.heads)
        return 0xFFFFFFFFu;
    const std::uint64_t cylinder = tf_.cylinder_low | std::uint32_t(tf_.cylinder_high) << 8;
    // With 16 heads and 63 sectors, cylinder 2, head 3, sector 4 gives (2 * 16 + 3) * 63 + 3 =
    // 2208.
    const std::uint64_t lba = (cylinder * geometry_.heads + head) * geometry_.sectors + tf_.sector_number - 1;
    return lba > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(lba);
}

void IdeController::start_read() {
    const std::uint32_t address = current_address();
    tf_.status |= kBsy;
    std::uint64_t ticks = delay_ticks(kSameCylinderNs);
    // An address outside the image still gets the short delay and the event; finish_read is where
    // it fails.
    if (address < sectors_) {
        const std::uint64_t per_cylinder = std::uint64_t(geometry_.heads) * geometry_.sectors;
        const std::uint64_t to = address / per_cylinder, from = last_lba_ / per_cylinder;
        if (to != from) {
            // 1.3 ms settle plus 13 ms over a full stroke, scaled by distance.
            const std::uint64_t distance = to > from ? to - from : from - to;
            // The 128-bit product cannot overflow before the division, which rounds up to a whole
            // tick. Crossing 100 of 1000 cylinders adds 1.3 ms to the 1.3 ms base.
            const unsigned __int128 stroke = static_cast<unsigned __int128>(distance) * clock_hz_ * 13'000;
            const unsigned __int128 scale = static_cast<unsigned __int128>(geometry_.cylinders) * 1'000'000;
            ticks = delay_ticks(kSeekBaseNs) + static_cast<std::uint64_t>((stroke + scale - 1) / scale);
        }
        last_lba_ = address;
    }
    schedule_ticks(Event::read_done, ticks);
}

bool IdeController::fetch_sector(std::uint32_t sector, Sector& out) const {
    // The overlay must be searched first, or the guest would read back the image's old contents
    // after writing a sector.
    const auto it = overlay_.find(sector);
    if (it != overlay_.end()) {
        out = it->second;
        return true;
    }
    return read_sector_into(sector, out);
}

void IdeController::finish_read() {
    const bool dma = dma_command();
    if (transfer_ == Transfer::read_buffer) {
        position_ = 0;
    } else {
        const std::uint32_t address = current_address();
        if (!attached() || address >= sectors_ || !fetch_sector(address, buffer_))
            return fail(0x80, "ATA read outside image or short host read", dma);
        position_ = 0;
        // The address stays on the last sector when the command ends, so the advance is skipped
        // while the count is 1. The count itself drops later, in read_buffer_empty.
        if (tf_.sector_count != 1) next_sector();
    }
    const bool multiple = tf_.command == 0xC4;
    bool interrupt = false;
    // For command 0xC4 the countdown reloads with multiple_: at 4, three sectors pass quietly and
    // the fourth interrupts. Other commands reload 1, which interrupts on every sector; with a
    // countdown of 0 they interrupt only on the last.
    if (block_countdown_ > 0 && --block_countdown_ == 0) {
        block_countdown_ = multiple ? multiple_ : 1;
        interrupt = true;
    } else if (tf_.sector_count == 1 && !multiple) {
        interrupt = true;
    }
    if (interrupt) raise_irq();
    // Verify has no data for the guest, so the sector is counted off at once without raising DRQ.
    if (transfer_ == Transfer::verify) {
        read_buffer_empty();
    } else {
        tf_.status |= kDrq;
        pump_dma();
    }
}

std::uint16_t IdeController::read_data() {
    // A read outside a data phase returns all ones and leaves position_ alone, so it cannot shift
    // the bytes that follow.
    if (!attached() || !device0() || (tf_.status & (kDrq | kBsy)) != kDrq ||
        (transfer_ != Transfer::read && transfer_ != Transfer::identify && transfer_ != Transfer::read_buffer))
        return 0xFFFF;
    std::uint16_t value = buffer_[position_++];
    if (!eight_bit_) value |= std::uint16_t(buffer_[position_++]) << 8;
    if (position_ >= kSectorBytes) read_buffer_empty();
    return value;
}

void IdeController::read_buffer_empty() {
    tf_.status &= ~(kBsy | kDrq);
    position_ = 0;
    switch (transfer_) {
    case Transfer::read:
    case Transfer::verify:
        --tf_.sector_count;
        if (tf_.sector_count == 0) {
            // Dropping to none closes the data register until another command sets a transfer.
            transfer_ = Transfer::none;
        } else if (tf_.command == 0xC4) {
            // Command 0xC4 loads its next sector directly, with no busy period between sectors.
            finish_read();
        } else {
            // The previous sector's interrupt is withdrawn before the drive goes busy, so that the
            // next one shows as a new request.
            irq_pending_ = false;
            update_irq();
            tf_.status |= kBsy;
            schedule(Event::read_done, tf_.command == 0xC8 ? kDmaNextSectorNs : kSameCylinderNs);
        }
        break;
    case Transfer::read_buffer:
        raise_irq();
        transfer_ = Transfer::none;
        break;
    case Transfer::identify: transfer_ = Transfer::none; break;
    default: break;
    }
}

void IdeController::write_data(std::uint16_t value) {
    if (!attached() || !device0() || (tf_.status & (kDrq | kBsy)) != kDrq ||
        (transfer_ != Transfer::write && transfer_ != Transfer::write_buffer))
        return;
    // The low byte goes first, matching read_data. In eight-bit mode the upper half of value is
    // ignored and position_ moves by one.
    buffer_[position_++] = std::uint8_t(value);
    if (!eight_bit_) buffer_[position_++] = std::uint8_t(value >> 8);
    if (position_ >= kSectorBytes) write_buffer_full();
}

void IdeController::write_buffer_full() {
    tf_.status &= ~kDrq;
    position_ = 0;
    // The data simply stays in buffer_, where finish_read can offer it again for a read_buffer
    // transfer.
    if (transfer_ == Transfer::write_buffer) {
        raise_irq();
        // Only the sector that ends a 0xC5 block waits for the commit delay; those before it are
        // stored immediately.
        transfer_ = Transfer::none;
    } else if (tf_.command == 0xC5 && block_countdown_ != 1) {
        finish_write();
    } else {
        tf_.status |= kBsy;
        schedule(Event::write_done, kWriteCommitNs);
    }
}

void IdeController::finish_write() {
    const std::uint32_t address = current_address();
    if (!attached() || address >= sectors_) return fail(0x80, "ATA write outside image", dma_command());
    // try_emplace copies the buffer only when the sector is new to the overlay. The revision moves
    // for a new sector or changed bytes, so rewriting identical data leaves it as it was.
    auto [slot, added] = overlay_.try_emplace(address, buffer_);
    if (added) {
        ++overlay_revision_;
    } else if (slot->second != buffer_) {
        slot->second = buffer_;
        ++overlay_revision_;
    }
    if (tf_.sector_count != 1) next_sector();

    bool due;
    if (block_countdown_ == 0) {
        due = tf_.sector_count == 1;
    } else {
        const std::uint32_t was = block_countdown_--;
        // The count is still undecremented here, so 1 means the final sector. Six sectors with
        // multiple_ 4 and a countdown starting at 4 interrupt after the fourth and the sixth.
        due = tf_.sector_count == 1 || was == 1;
    }
    if (due) {
        block_countdown_ = tf_.command == 0xC5 ? multiple_ : 1;
        raise_irq();
    }
    --tf_.sector_count;
    if (tf_.sector_count != 0) {
        tf_.status |= kDrq;
        pump_dma();
    } else {
        transfer_ = Transfer::none;
    }
}

void IdeController::next_sector() {
    ++tf_.sector_number;
    if (tf_.drive_head & 0x40) {
        // Each register is incremented only when the one below wraps to 0, so 0xFF in the sector
        // register with 0x12 above becomes 0x00 and 0x13. The mask keeps the mode and drive bits.
        if (tf_.sector_number == 0 && ++tf_.cylinder_low == 0 && ++tf_.cylinder_high == 0)
            tf_.drive_head = std::uint8_t((tf_.drive_head & 0xF0) | ((tf_.drive_head + 1) & 0x0F));
    } else if (tf_.sector_number > geometry_.sectors) {
        // Sectors restart at 1 but heads at 0: with 16 heads and 63 sectors, cylinder 2, head 15,
        // sector 63 moves to cylinder 3, head 0, sector 1.
        tf_.sector_number = 1;
        std::uint32_t head = (tf_.drive_head & 0x0F) + 1u;
        if (head >= geometry_.heads) {
            head = 0;
            const std::uint16_t cylinder = std::uint16_t((tf_.cylinder_low | tf_.cylinder_high << 8) + 1);
            tf_.cylinder_low = std::uint8_t(cylinder);
            tf_.cylinder_high = std::uint8_t(cylinder >> 8);
        }
        tf_.drive_head = std::uint8_t((tf_.drive_head & 0xF0) | (head & 0x0F));
    }
    // Keeps the head position current, so the next start_read measures its seek from here.
    last_lba_ = current_address();
}

}  // namespace qel
