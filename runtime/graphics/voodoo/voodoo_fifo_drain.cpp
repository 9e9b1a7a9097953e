// Voodoo2 FIFO draining: runs queued PCI/memory-FIFO entries and command-FIFO
// packets up to the device time, charging each item's drawing time to the
// stall deadline, and releases a held guest CPU once the FIFO has room.
#include "runtime/graphics/voodoo/voodoo_device_impl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "runtime/graphics/raster/work/device_fp_env.h"

namespace qel::graphics {
namespace {

using Impl = VoodooDevice::Impl;
using glide::DecodeResult;
using glide::DecodeStatus;
using setup_math::ScopedDeviceEnvironment;

// Registers whose writes only the raster service handles (handler kinds
// passive to nop): a packet of nothing else runs in one floating-point scope.
// Built on first use, after the register table's own static initialiser.
const std::array<bool, 256>& raster_only_register() {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            const auto h = glide::register_map[i].handler;
            // A range test, so it depends on the order of the enumerators: a handler kind added
            // between these two counts as raster-only.
            t[i] = h >= glide::RegisterHandler::passive && h <= glide::RegisterHandler::nop;
        }
        return t;
    }();
    return table;
}

// Stall sums saturate rather than wrap: a wrapped sum would end a long stall early.
uint32_t add_cycles(uint32_t total, uint64_t cycles) {
    // The sum is formed in 64 bits and then capped: 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF, where
    // 32 bits would wrap to 0x10.
    return uint32_t(std::min<uint64_t>(uint64_t(total) + cycles, 0xFFFFFFFFu));
}

uint32_t next_word(CommandFifo& fifo) {
    const uint32_t value = fifo.peek(0);
    fifo.consume(1);
    return value;
}

void skip_words(CommandFifo& fifo, uint32_t count) {
    // depth is unsigned, so without this check the subtraction below would wrap to a huge depth.
    if (fifo.depth < count) throw std::underflow_error("Voodoo command FIFO consume exceeds available depth");
    fifo.read_pointer += count;
    fifo.depth -= count;
}

// Lends the device's decode scratch to one command-FIFO pass and gives it
// back however the pass ends; a nested pass works on a temporary of its own.
class ScratchLoan {
public:
    explicit ScratchLoan(std::optional<Impl::CommandDecodeScratch>& slot) : slot_(slot) {
        if (slot_) {
            scratch_ = std::move(*slot_);
            // A moved-from optional still counts as full, so it is reset to show a nested pass
            // that the scratch is out on loan.
            slot_.reset();
            borrowed_ = true;
        }
    }
    // The borrowed scratch always goes back; a temporary only fills an empty slot.
    ~ScratchLoan() {
        // A nested pass finds the slot empty and leaves its temporary there; the outer pass then
        // overwrites that with the scratch it borrowed.
        if (borrowed_ || !slot_) slot_ = std::move(scratch_);
    }
    ScratchLoan(const ScratchLoan&) = delete;
    ScratchLoan& operator=(const ScratchLoan&) = delete;

    Impl::CommandDecodeScratch& get() { return scratch_; }

private:
    std::optional<Impl::CommandDecodeScratch>& slot_;
    Impl::CommandDecodeScratch scratch_;
    bool borrowed_ = false;
};

}  // namespace

// Runs passes while the deadline has been reached. With the device at cycle 120, a deadline of 100
// and an item of 30 cycles, the deadline moves to 130 and the loop stops. The draining flag makes
// a call from inside a pass return at once.
void Impl::flush_fifos() {
    if (draining || !stall_deadline) return;
    draining = true;
    try {
        while (*stall_deadline <= device_time) {
            const uint32_t cycles = command_fifo.enabled ? command_fifo_pass() : word_fifo_pass();
            // Zero means nothing more can run now: the queue is empty or its first packet is
            // incomplete. Without a deadline later calls return early until one is set again.
            if (cycles == 0) {
                stall_deadline.reset();
                ++event_generation;
                break;
            }
            // The next item starts when this one's drawing ends, not from now.
            stall_deadline = stall_deadline->plus_core_cycles(cycles);
            ++event_generation;
        }
    } catch (...) {
        // Left set, the flag would make each later call return at once and the FIFO would never
        // drain again.
        draining = false;
        throw;
    }
    draining = false;

    // Judged after the loop, since the passes above are what make room.
    if (stalled && (!stall_deadline || fifo_has_room())) {
        stalled = false;
        ++event_generation;
    }
}

// Runs entries until one costs drawing time and returns that cost, or 0 once both queues are
// empty. Frame-buffer and texture writes leave cycles at 0, so the loop goes straight on to the
// next entry.
uint32_t Impl::word_fifo_pass() {
    for (;;) {
        // The memory FIFO holds the older entries, so it drains first.
        WordFifo* fifo = !memory_fifo.empty() ? &memory_fifo : !pci_fifo.empty() ? &pci_fifo : nullptr;
        if (fifo == nullptr) return 0;
        const uint64_t pair = fifo->pop_pair();
        const uint32_t first = uint32_t(pair);
        const uint32_t data = uint32_t(pair >> 32);
        // Bits 30 and 31 of the first word hold the type and bits 28 and 29 the lane flags, so the
        // mask drops all four. 0x50000010 is type 1 at byte address 0x40 with the low 16 bits
        // masked off.
        const uint32_t address = (first * 4) & 0x3FFFFFFC;
        uint32_t cycles = 0;
        switch (first >> 30) {
            case 0:
                cycles = execute_register(uint16_t(first & 0xFFF), data, true);
                break;
            case 1: {
                uint32_t lanes = 0xFFFFFFFF;
                if ((first & (1u << 28)) != 0) lanes &= 0xFFFF0000u;
                if ((first & (1u << 29)) != 0) lanes &= 0x0000FFFFu;
                lfb_write(address, data, lanes);
                break;
            }
            case 2:
                if (dump) dump->run(dump_kind::texture_run, address, data);
                raster.write_texture(address, data);
                break;
            default:
                voodoo_fail("invalid legacy FIFO type");
        }
        if (cycles != 0) return cycles;
    }
}

// Executes packets until one costs time. A return of 0 can also mean that a packet is still
// waiting for words, with depth above zero.
uint32_t Impl::command_fifo_pass() {
    ScratchLoan loan(decode_scratch);
    CommandDecodeScratch& scratch = loan.get();
    // 64 bits, so that adding 1 to a full 32-bit mask does not wrap to 0.
    const uint64_t ram_words = uint64_t(command_fifo.mask) + 1;

    while (command_fifo.depth != 0) {
        if (command_fifo.depth > ram_words) voodoo_fail("command FIFO depth exceeds physical RAM");
        const uint32_t header = command_fifo.word(command_fifo.read_pointer);
        const uint32_t address = command_fifo.read_pointer * 4;
        const uint32_t type = header & 7;
        uint32_t cycles = 0;

        uint64_t length = 0;
        bool executed = false;
        // A waiting packet is met again on later passes; the memo saves decoding its header each
        // time. The length was found from the header and address alone, so a match on both is
        // enough.
        if (length_memo.valid && length_memo.header == header && length_memo.address == address) {
            length = length_memo.length;
        } else {
            // The decoder sees one word. If that is the whole packet it runs at once; otherwise
            // the decoder reports the full length, header included. Type 3 is decoded into the
            // scratch because replay needs the decoded packet, while the others read their payload
            // from the FIFO.
            const DecodeResult probe = type == 3 ? decoder.decode_into(scratch.packet, &header, 1, address)
                                                 : decoder.validate_without_payload(&header, 1, address);
            if (probe.status == DecodeStatus::invalid) voodoo_fail(probe.error);
            if (probe.status == DecodeStatus::incomplete) {
                length_memo = LengthMemo{true, header, address, probe.words};
                length = probe.words;
            } else {
                cycles = execute_packet(scratch.packet);
                executed = true;
            }
        }

        if (!executed) {
            // The packet waits for its remaining words.
            if (command_fifo.depth < length) return 0;
            DecodeResult full;
            if (type == 3) {
                // The decoder takes one contiguous array, so the words are copied out of the FIFO
                // one by one.
                scratch.words.resize(size_t(length));
                for (uint64_t i = 0; i < length; ++i)
                    scratch.words[size_t(i)] = command_fifo.word(command_fifo.read_pointer + uint32_t(i));
                full = decoder.decode_into(scratch.packet, scratch.words.data(), length, address);
            } else {
                // The header, and for memory blocks the destination, decide
                // everything; the payload is read while it executes.
                const uint32_t words[2] = {header, type == 5 ? command_fifo.word(command_fifo.read_pointer + 1) : 0};
                full = decoder.validate_without_payload(words, length, address);
            }
            if (full.status == DecodeStatus::invalid) voodoo_fail(full.error);
            if (full.status == DecodeStatus::incomplete) voodoo_fail("incomplete FIFO packet after depth check");
            cycles = execute_packet(scratch.packet);
        }
        if (cycles != 0) return cycles;
    }
    return 0;
}

// Consumes the packet's words and returns its drawing cost in cycles. The packet argument matters
// to type 3 alone; the other types work from the header and the FIFO.
uint32_t Impl::execute_packet(const glide::Packet& packet) {
    CommandFifo& fifo = command_fifo;
    if (fifo.depth == 0) throw std::underflow_error("Voodoo command FIFO peek exceeds available depth");
    // Kept because type 3 sets its end position from the packet's start, after the header has been
    // consumed.
    const uint32_t header_position = fifo.read_pointer;
    const uint32_t header = fifo.word(header_position);
    fifo.consume(1);

    const auto& raster_only = raster_only_register();
    uint32_t cycles = 0;
    switch (header & 7) {
        case 0:
            // Function 3 is a jump to a position counted in words: header 0x4018 moves the read
            // pointer to 0x100, which is byte 0x400. The other functions just use up the header.
            if (((header >> 3) & 7) == 3) fifo.read_pointer = (header >> 6) & 0x7FFFFF;
            break;
        case 1: {
            // Header 0x00038081 has target 0x010, the increment bit and a count of 3, so it writes
            // registers 0x010, 0x011 and 0x012. Without the increment bit all the words go to the
            // same register.
            uint32_t target = (header >> 3) & 0xFFF;
            const uint32_t count = header >> 16;
            const bool increment = (header & (1u << 15)) != 0;
            bool all_raster = true;
            // Without increment there is one target, so one look is enough. A single register
            // outside the table keeps the scope from being opened for the whole packet.
            for (uint32_t k = 0; k < (increment ? count : std::min<uint32_t>(count, 1)) && all_raster; ++k)
                all_raster = raster_only[(target + k) & 0xFF];
            std::optional<ScopedDeviceEnvironment> scope;
            if (all_raster) scope.emplace();
            for (uint32_t k = 0; k < count; ++k) {
                cycles = add_cycles(cycles, execute_register(uint16_t(target & 0xFFF), next_word(fifo), false));
                if (increment) ++target;
            }
            break;
        }
        case 2:
            // Mask bits 3-31 name the blitter registers from bltSrcBaseAddr on.
            for (uint32_t bit = 3; bit < 32; ++bit)
                if ((header & (1u << bit)) != 0)
                    cycles = add_cycles(cycles, execute_register(uint16_t(0x1AD + bit), next_word(fifo), false));
            break;
        case 3: {
            // The header is already consumed, so a packet of 5 words takes 4 more from depth. The
            // minimum of 1 keeps words - 1 from wrapping on an empty packet.
            const uint32_t words = uint32_t(std::max<size_t>(packet.words.size(), 1));
            if (fifo.depth < words - 1)
                throw std::underflow_error("Voodoo command FIFO consume exceeds available depth");
            fifo.read_pointer = header_position + words;
            fifo.depth -= words - 1;
            if (dump) dump->record(dump_kind::vertex_packet, packet.words.data(), packet.words.size());
            // A negative cost becomes 0 and one too large for 32 bits is capped.
            cycles = uint32_t(std::clamp<int64_t>(raster.replay(packet), 0, 0xFFFFFFFF));
            break;
        }
        case 4: {
            const uint32_t base = (header >> 3) & 0xFFF;
            bool all_raster = true;
            for (uint32_t k = 0; k < 14 && all_raster; ++k)
                if ((header & (1u << (15 + k))) != 0) all_raster = raster_only[(base + k) & 0xFF];
            std::optional<ScopedDeviceEnvironment> scope;
            if (all_raster) scope.emplace();
            // Bits 15 to 28 select up to 14 registers from base on; a clear bit skips its register
            // without using a payload word.
            for (uint32_t k = 0; k < 14; ++k)
                if ((header & (1u << (15 + k))) != 0)
                    cycles = add_cycles(cycles, execute_register(uint16_t((base + k) & 0xFFF), next_word(fifo), false));
            // The top three bits count 0 to 7 padding words, which must be consumed or the next
            // one would be taken for a packet header.
            skip_words(fifo, header >> 29);
            break;
        }
        case 5: {
            ScopedDeviceEnvironment scope;
            const uint32_t space = header >> 30;
            const uint32_t destination = next_word(fifo);
            const uint32_t count = (header >> 3) & 0x7FFFF;
            // Raw stores bypass the renderer, so queued drawing must land first.
            if (space == 0) raster.flush();
            // The same position in two units: index counts words for the RAM store, address counts
            // bytes for the other two spaces.
            uint32_t index = destination / 4;
            uint32_t address = destination;
            for (uint32_t i = 0; i < count; ++i, ++index, address += 4) {
                if (space == 1) voodoo_fail("unsupported planar YUV FIFO operation");
                const uint32_t value = next_word(fifo);
                if (space == 0) {
                    // The mask wraps a store past the end of RAM back to the start. The recorder
                    // gets the wrapped address, so such a block is split into two runs in the
                    // dump.
                    const uint32_t byte = (index & fifo.mask) * 4;
                    if (dump) dump->run(dump_kind::fifo_run, byte, value);
                    std::memcpy(fifo.ram.data() + byte, &value, 4);
                } else if (space == 2) {
                    lfb_write(address, value, 0xFFFFFFFF);
                } else {
                    if (dump) dump->run(dump_kind::texture_run, address, value);
                    raster.write_texture(address, value);
                }
            }
            break;
        }
        default:
            voodoo_fail("unsupported command FIFO packet");
    }
    // Not reached when a packet throws, so failed packets are not counted.
    ++packets_executed;
    return cycles;
}

}  // namespace qel::graphics
