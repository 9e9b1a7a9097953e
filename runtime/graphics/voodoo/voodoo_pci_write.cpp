// Voodoo2 PCI write decode: every guest store into the 16 MiB memory window
// lands here and goes to the chip registers, the linear frame buffer, texture
// memory or the command FIFO, at once or queued behind stalled drawing.
#include "runtime/graphics/voodoo/voodoo_device_impl.h"

#include <array>

namespace qel::graphics {
namespace {

using Impl = VoodooDevice::Impl;

constexpr uint32_t kWindowSize = 0x1000000;
constexpr uint32_t kLfbBase = 0x400000;
constexpr uint32_t kTextureBase = 0x800000;
constexpr uint32_t kCommandFifoBase = 0x200000;

// FIFO entry kinds in bits 31-30 of the address word.
constexpr uint32_t kEntryRegister = 0u << 30;
constexpr uint32_t kEntryLfb = 1u << 30;
constexpr uint32_t kEntryTexture = 2u << 30;

// The alternate register order of the upper register window: within each of
// the blocks 8-31 and 40-63, the start, d/dX and d/dY registers of one
// parameter lie at consecutive offsets.
constexpr std::array<uint8_t, 64> make_alias_map() {
    std::array<uint8_t, 64> map{};
    for (unsigned i = 0; i < 64; ++i) map[i] = uint8_t(i);
    for (unsigned base : {8u, 40u})
        for (unsigned k = 0; k < 8; ++k)
            for (unsigned j = 0; j < 3; ++j) map[base + 3 * k + j] = uint8_t(base + 8 * j + k);
    return map;
}
constexpr std::array<uint8_t, 64> kAliasMap = make_alias_map();
static_assert(kAliasMap[9] == 16 && kAliasMap[10] == 24 && kAliasMap[11] == 9 && kAliasMap[41] == 48);

// Bits 29 and 28 of a FIFO address word: which 16-bit halves were not written.
uint32_t lane_skip_bits(uint32_t lanes) {
    uint32_t bits = 0;
    if ((lanes & 0xFFFF0000u) == 0) bits |= 1u << 29;
    if ((lanes & 0x0000FFFFu) == 0) bits |= 1u << 28;
    return bits;
}

// Queues one entry in the PCI FIFO and applies the memory-FIFO move and the
// stall rules that follow every push.
void enqueue(Impl& d, uint32_t first, uint32_t data) {
    d.pci_fifo.push_pair(first, data);
    const uint32_t init0 = d.fbi_regs[voodoo_reg::fbiInit0];
    const uint32_t init4 = d.fbi_regs[voodoo_reg::fbiInit4];
    const bool stall_enable = (init0 & (1u << 4)) != 0;

    if ((init0 & (1u << 13)) != 0 && d.pci_fifo.free_words() <= 2 * ((init4 >> 2) & 0x3F)) {
        // Only the oldest pairs move, and the first one that may not stops
        // the move, so the order of writes is kept across both FIFOs.
        while (!d.pci_fifo.empty()) {
            const uint32_t kind = d.pci_fifo.peek(0) >> 30;
            const bool eligible = kind == 0 || (kind == 1 && (init0 & (1u << 11)) != 0) ||
                                  (kind == 2 && (init0 & (1u << 12)) != 0);
            if (!eligible) break;
            const uint32_t capacity = d.memory_fifo.capacity();
            if (capacity < 2 || d.memory_fifo.items() >= capacity - 2) voodoo_fail("framebuffer FIFO overflow");
            const uint64_t pair = d.pci_fifo.pop_pair();
            d.memory_fifo.push_pair(uint32_t(pair), uint32_t(pair >> 32));
        }
        if (stall_enable && d.memory_fifo.items() >= 64 * ((init0 >> 14) & 0x7FF)) {
            d.stalled = true;
            ++d.event_generation;
        }
    }
    if (stall_enable && (d.pci_fifo.capacity() == 0 || d.pci_fifo.free_words() <= 2 * ((init0 >> 6) & 0x1F))) {
        d.stalled = true;
        ++d.event_generation;
    }
}

// A stall of r core cycles from now replaces any deadline that is set.
void stall_from_now(Impl& d, uint32_t cycles) {
    if (cycles == 0) return;
    d.stall_deadline = d.device_time.plus_core_cycles(cycles);
    ++d.event_generation;
}

void write_texture(Impl& d, uint32_t address, uint32_t data, uint32_t lanes, bool queueing) {
    if (queueing && (d.init_enable & 2) != 0) {
        enqueue(d, kEntryTexture | lane_skip_bits(lanes) | (address / 4), data);
        return;
    }
    // With the PCI FIFO disabled, writes bypass the stall.
    if (d.dump) d.dump->run(dump_kind::texture_run, address, data);
    d.raster.write_texture(address, data);
}

void write_lfb(Impl& d, uint32_t address, uint32_t data, uint32_t lanes, bool queueing) {
    if (queueing && (d.init_enable & 2) != 0) {
        enqueue(d, kEntryLfb | lane_skip_bits(lanes) | (address / 4), data);
        return;
    }
    d.lfb_write(address, data, lanes);
}

void write_command_fifo(Impl& d, uint32_t offset, uint32_t data) {
    if ((offset & (1u << 18)) != 0) data = __builtin_bswap32(data);
    d.command_fifo.write_direct(offset & 0x3FFFC, data);
    // While a deadline is set (or a drain runs) the words only accumulate;
    // the drain picks them up in order.
    if (d.stall_deadline || d.draining) return;
    d.draining = true;
    uint32_t cycles = 0;
    try {
        cycles = d.command_fifo_pass();
    } catch (...) {
        d.draining = false;
        throw;
    }
    d.draining = false;
    stall_from_now(d, cycles);
}

// The chips a register write names: no chip-select bit at all addresses
// every chip; bit 13 alone names none.
uint32_t chip_field(uint32_t offset) { return (offset & 0x3C00) == 0 ? 7 : (offset >> 10) & 7; }

// A passive register's encoding for the raster service, as execute_register
// would send it.
uint16_t passive_encoding(const glide::RegisterInfo& row, uint32_t index, uint32_t chips) {
    const uint32_t reached = row.chips & 7 & chips;
    return reached != 0 ? uint16_t(reached << 8 | index) : uint16_t(0x800 | index);
}

void write_register(Impl& d, uint32_t offset, uint32_t data, uint32_t lanes, bool queueing) {
    if ((offset & (1u << 20)) != 0 && (d.fbi_regs[voodoo_reg::fbiInit0] & (1u << 3)) != 0)
        data = __builtin_bswap32(data);
    uint32_t index = (offset >> 2) & 0xFF;
    if ((offset & (1u << 21)) != 0 && index < 64 && (d.fbi_regs[voodoo_reg::fbiInit3] & 1) != 0)
        index = kAliasMap[index];
    const uint32_t chips = chip_field(offset);
    const uint16_t target = uint16_t(chips << 8 | index);

    // Registers outside the FIFO order take effect at once, stall or not.
    if (!glide::register_map[index].fifo) {
        d.execute_register(target, data, true);
        return;
    }
    // A direct swap command counts as pending as the write arrives, before
    // it is queued or dropped.
    if (index == voodoo_reg::swapbufferCMD) ++d.pending_swaps;
    // While the command FIFO is on, FIFO-class registers come only in packets.
    if ((d.fbi_regs[voodoo_reg::fbiInit7] & (1u << 8)) != 0) {
        ++d.dropped_writes;
        return;
    }
    if (queueing && (d.init_enable & 2) != 0) {
        enqueue(d, kEntryRegister | lane_skip_bits(lanes) | target, data);
        return;
    }
    // A passive register with no recorder goes to the raster service as
    // execute_register would send it, without the handler dispatch.
    const glide::RegisterInfo& row = glide::register_map[index];
    if (row.handler == glide::RegisterHandler::passive && d.dump == nullptr) {
        const uint16_t encoded = passive_encoding(row, index, chips);
        const uint32_t value = data & row.mask;
        if (d.raster.store_passive(encoded, value)) return;
        stall_from_now(d, d.raster.write_register(encoded, value));
        return;
    }
    stall_from_now(d, d.execute_register(target, data, true));
}

}  // namespace

void Impl::write(uint32_t offset, uint32_t data, uint32_t lanes) {
    // The most frequent write, a register that only stores its value while
    // nothing is queued, is stored with no other set-up. It changes nothing
    // the scheduler reads, so the cached distance stands.
    if (offset < kCommandFifoBase && (offset & 3) == 0 && !stall_deadline && dump == nullptr) {
        const uint32_t index = offset >> 2 & 0xFF;
        const glide::RegisterInfo& row = glide::register_map[index];
        const bool swapped = (offset & (1u << 20)) != 0 && (fbi_regs[voodoo_reg::fbiInit0] & (1u << 3)) != 0;
        if (row.fifo && row.handler == glide::RegisterHandler::passive && !swapped &&
            (fbi_regs[voodoo_reg::fbiInit7] & (1u << 8)) == 0 &&
            raster.store_passive(passive_encoding(row, index, chip_field(offset)), data & row.mask))
            return;
    }
    write_decoded(offset, data, lanes);
}

// Any write, decoded in full.
[[gnu::noinline]] void Impl::write_decoded(uint32_t offset, uint32_t data, uint32_t lanes) {
    const bool cache_was_valid = quiet_valid;
    const uint64_t cached = quiet_distance;
    const uint32_t generation = event_generation;
    quiet_valid = false;

    if (offset >= kWindowSize || (offset & 3) != 0) voodoo_fail("unaligned/out-of-range PCI write");

    if (stall_deadline) flush_fifos();   // with no deadline it has nothing to do
    const bool queueing = stall_deadline.has_value();

    if (offset >= kTextureBase) {
        write_texture(*this, offset - kTextureBase, data, lanes, queueing);
    } else if (offset >= kLfbBase) {
        write_lfb(*this, offset - kLfbBase, data, lanes, queueing);
    } else if (offset >= kCommandFifoBase && (fbi_regs[voodoo_reg::fbiInit7] & (1u << 8)) != 0) {
        write_command_fifo(*this, offset, data);
    } else {
        write_register(*this, offset, data, lanes, queueing);
    }

    // Keep the scheduler's cached distance when nothing scheduling-relevant
    // changed; anything that revalidated it meanwhile is not trusted.
    if (cache_was_valid && !quiet_valid && generation == event_generation) {
        quiet_distance = cached;
        quiet_valid = true;
    } else {
        quiet_valid = false;
    }
}

void Impl::set_init_enable(uint32_t value, uint32_t mask) {
    init_enable = (value & mask) | (init_enable & ~mask);
    quiet_valid = false;
    if (dump) dump->init_enable(init_enable);
}

void VoodooDevice::write(uint32_t offset, uint32_t data, uint32_t lanes) { impl_->write(offset, data, lanes); }

void VoodooDevice::write_entry(void* state, uint32_t offset, uint32_t data, uint32_t lanes) {
    static_cast<Impl*>(state)->write(offset, data, lanes);
}

void VoodooDevice::set_init_enable(uint32_t value, uint32_t mask) { impl_->set_init_enable(value, mask); }

}  // namespace qel::graphics
