// IDE controller: its body in machine checkpoints.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "runtime/board/ide/ide_controller.h"

namespace qel {
namespace {

// Saves and restores the controller through one routine, so both directions share a single field
// order. state() copies the members into a local body and passes each field to the io callback,
// which takes the value when saving and overwrites it when loading. A save ends there. A load then
// checks the body as a whole, moves it into the members and finally reports a changed interrupt
// line. The overlay travels with the checkpoint, while the disk is represented by its sampled
// identity alone.
[[noreturn]] void invalid() { throw std::runtime_error("invalid IDE checkpoint"); }

}  // namespace

// Field order: identity; overlay revisions and bound flag; sector count, bus
// clock, event countdown, bus tick, index pulse tick; geometry; sector buffer;
// IDENTIFY words; overlay (count, then ascending sector and bytes); task file
// (nine bytes); sector count, multiple count, transfer kind | event << 8;
// block countdown; buffer position; last LBA; reserved word; pending interrupt,
// line level, 8-bit mode, revert-to-defaults; bus-master command, status, PRD
// table, PRD pointer, address, remaining count, last-entry flag.
void IdeController::state(const StateIo& io, bool loading) {
    // The integers pass as their bytes in memory, so their order is that of the host.
    auto u8 = [&](std::uint8_t& v) { io(&v, 1); };
    auto u16 = [&](std::uint16_t& v) { io(&v, 2); };
    auto u32 = [&](std::uint32_t& v) { io(&v, 4); };
    auto u64 = [&](std::uint64_t& v) { io(&v, 8); };
    auto boolean = [&](bool& v) {
        std::uint8_t b = v ? 1 : 0;
        u8(b);
        // Just 0 and 1 are accepted; a larger byte means damaged or misaligned data.
        if (b > 1) throw std::runtime_error("invalid checkpoint boolean");
        v = b == 1;
    };

    // Everything goes through a copy, so a refused load leaves this one alone.
    struct Body {
        std::uint64_t overlay_revision, saved_revision;
        bool overlay_bound;
        // sectors and clock are compared with this controller on a load and not copied into it.
        std::uint64_t sectors, clock, event_countdown, ticks, pulse_tick;
        IdeGeometry geometry;
        Sector buffer;
        std::array<std::uint16_t, 256> identify;
        std::unordered_map<std::uint32_t, Sector> overlay;
        IdeTaskFile tf;
        // kinds packs two enums: the transfer in the low byte, the event in the high one.
        std::uint16_t multiple, kinds;
        std::uint32_t block_countdown;
        std::uint64_t position;
        // reserved is written as 0 and ignored on a load.
        std::uint32_t last_lba, reserved;
        bool irq_pending, irq_level, eight_bit, revert_defaults;
        IdeBusMaster bm;
    } b{overlay_revision_, saved_revision_, overlay_bound_, sectors_, clock_hz_, event_countdown_, ticks_,
        pulse_tick_, geometry_, buffer_, identify_, {}, tf_, multiple_,
        std::uint16_t(unsigned(transfer_) | unsigned(event_) << 8), block_countdown_, position_, last_lba_, 0,
        irq_pending_, irq_level_, eight_bit_, revert_defaults_, bm_};

    std::uint64_t identity = loading ? 0 : sampled_disk_identity();
    u64(identity);
    // Checked before the rest is read: the overlay only makes sense on top of the same disk.
    if (loading && identity != sampled_disk_identity()) throw std::runtime_error("checkpoint disk identity mismatch");
    u64(b.overlay_revision);
    u64(b.saved_revision);
    boolean(b.overlay_bound);
    u64(b.sectors);
    u64(b.clock);
    u64(b.event_countdown);
    u64(b.ticks);
    u64(b.pulse_tick);
    u32(b.geometry.cylinders);
    u32(b.geometry.heads);
    u32(b.geometry.sectors);
    for (auto& byte : b.buffer) u8(byte);
    for (auto& word : b.identify) u16(word);

    // A load overwrites this starting value with the stored count.
    std::uint64_t count = overlay_.size();
    u64(count);
    // Comes before the reserve, so a damaged count cannot ask for a huge allocation.
    if (count > kCheckpointOverlayLimit) throw std::runtime_error("checkpoint map exceeds limit");
    if (loading) {
        b.overlay.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t sector = 0;
            u32(sector);
            Sector data;
            for (auto& byte : data) u8(byte);
            if (!b.overlay.emplace(sector, data).second) throw std::runtime_error("duplicate checkpoint key");
        }
    } else {
        // Sorting makes equal states give equal bytes, whatever the map's internal order.
        std::vector<std::uint32_t> order;
        order.reserve(overlay_.size());
        for (const auto& entry : overlay_) order.push_back(entry.first);
        std::sort(order.begin(), order.end());
        for (std::uint32_t sector : order) {
            u32(sector);
            // A copy, because io takes a pointer through which it could write.
            Sector data = overlay_.at(sector);
            for (auto& byte : data) u8(byte);
        }
    }

    u8(b.tf.error);
    u8(b.tf.features);
    u8(b.tf.sector_number);
    u8(b.tf.cylinder_low);
    u8(b.tf.cylinder_high);
    u8(b.tf.drive_head);
    u8(b.tf.status);
    u8(b.tf.command);
    u8(b.tf.device_control);
    u16(b.tf.sector_count);
    u16(b.multiple);
    u16(b.kinds);
    u32(b.block_countdown);
    u64(b.position);
    u32(b.last_lba);
    u32(b.reserved);
    boolean(b.irq_pending);
    boolean(b.irq_level);
    boolean(b.eight_bit);
    boolean(b.revert_defaults);
    u8(b.bm.command);
    u8(b.bm.status);
    u32(b.bm.prd_table);
    u32(b.bm.prd_pointer);
    u32(b.bm.address);
    u32(b.bm.remaining);
    boolean(b.bm.last);
    if (!loading) return;

    // Splits kinds again: 0x0301 is transfer 1 with event 3.
    const unsigned transfer = b.kinds & 0xFF, event = b.kinds >> 8;
    const bool bad_geometry = b.geometry.cylinders < 1 || b.geometry.cylinders > 65535 || b.geometry.heads < 1 ||
                              b.geometry.heads > 16 || b.geometry.sectors < 1 || b.geometry.sectors > 255;
    // Pending DMA needs RAM, an even address and length, and an end within RAM. The sum is 64 bits
    // wide, so an address near 4 GiB cannot wrap round and pass.
    const bool bad_dma = b.bm.remaining != 0 &&
                         ((b.bm.address & 1) || (b.bm.remaining & 1) || ram_ == nullptr ||
                          std::uint64_t(b.bm.address) + b.bm.remaining > ram_size_);
    const bool bad_multiple = b.multiple != 0 && b.multiple != 1 && b.multiple != 2 && b.multiple != 4 &&
                              b.multiple != 8 && b.multiple != 16;
    bool bad_overlay = false;
    for (const auto& entry : b.overlay) bad_overlay = bad_overlay || entry.first >= sectors_;
    // position indexes the 512-byte buffer, so 511 is the last valid value, and an odd one can
    // arise only in 8-bit mode. The transfer and event numbers are bounded here because they are
    // cast to their enums below.
    if (b.position > 511 || (b.position % 2 != 0 && !b.eight_bit) || b.sectors != sectors_ || b.clock != clock_hz_ ||
        bad_geometry || bad_dma || bad_multiple || bad_overlay || transfer > unsigned(Transfer::write_buffer) ||
        event > unsigned(Event::simple) || b.tf.sector_count > 256 ||
        (b.bm.prd_table & 3) || (b.bm.command & ~0x09) || (b.bm.status & 0x98))
        invalid();

    // Kept so that the listener is told only of a real change, and only once all members are
    // restored.
    const bool level_before = irq_level_;
    overlay_revision_ = b.overlay_revision;
    saved_revision_ = b.saved_revision;
    overlay_bound_ = false;  // the next save writes the file
    event_countdown_ = b.event_countdown;
    ticks_ = b.ticks;
    pulse_tick_ = b.pulse_tick;
    geometry_ = b.geometry;
    buffer_ = b.buffer;
    identify_ = b.identify;
    overlay_.swap(b.overlay);
    tf_ = b.tf;
    // The cast loses nothing, as the check above allows no value over 16.
    multiple_ = std::uint8_t(b.multiple);
    transfer_ = Transfer(transfer);
    event_ = Event(event);
    block_countdown_ = b.block_countdown;
    position_ = std::uint32_t(b.position);
    last_lba_ = b.last_lba;
    irq_pending_ = b.irq_pending;
    irq_level_ = b.irq_level;
    eight_bit_ = b.eight_bit;
    revert_defaults_ = b.revert_defaults;
    bm_ = b.bm;
    // Not part of the checkpoint; a restored controller starts outside any pump.
    pumping_ = false;
    failure_.clear();
    if (irq_ && irq_level_ != level_before) irq_(irq_level_);
}

}  // namespace qel
