// Voodoo2 register execution: settles the chips a register write reaches,
// masks and records it, and runs its handler kind: the device's own registers
// (swaps, init registers, interrupts, video timing, CLUT, DAC, command-FIFO
// window) here, the drawing registers in the raster service.
#include "runtime/graphics/voodoo/voodoo_device_impl.h"

#include <algorithm>

namespace qel::graphics {
namespace {

using Impl = VoodooDevice::Impl;
using glide::RegisterHandler;

// A register write enters through execute_register, which splits the target into an index and a
// chip mask, records the write when a dump is open, and leaves the work to the switch in
// execute_register_body. The raster service holds the stored register words; the init handlers
// store there first and then derive the FIFO state in Impl from what they read back. The result is
// a stall length for a swap that waits for retrace, the raster service's own result for a drawing
// register, and 0 for the other handlers.
constexpr uint32_t kCyclesPerRetraceInterval = 9'000'000;  // 100 ms of the 90 MHz core clock

// A value accepted here has no effect beyond a count in tolerated_writes; another value, or
// another register of the unimplemented kind, ends in voodoo_fail.
bool tolerated_unimplemented(uint8_t index, uint32_t value) {
    if (index == voodoo_reg::bltCommand) return value == 0 || value == 0x80000003u;
    if (index == voodoo_reg::maxRgbDelta) return value == 0 || value == 0x80408u;
    return false;
}

// These kinds can change the buffer layout or the visible size that layout_record reports, so the
// dump needs a fresh layout after them. Swaps are absent because complete_swap records the layout
// itself.
bool records_layout(RegisterHandler handler) {
    return handler == RegisterHandler::fbiinit || handler == RegisterHandler::fbiinit5_7 ||
           handler == RegisterHandler::video2;
}

}  // namespace

uint32_t Impl::execute_register(uint16_t target, uint32_t data, bool use_chip_field) {
    const uint8_t index = static_cast<uint8_t>(target & 0xFF);
    const glide::RegisterInfo& row = glide::register_map[index];
    // Without an explicit chip field a zero nibble in bits 8-11 means all three chips. With
    // use_chip_field set, zero means no chip: target 0x0021 gives mask 7 normally, but 0 when the
    // field is to be obeyed.
    const uint32_t chip_field = (use_chip_field || (target & 0xF00) != 0) ? (target >> 8) & 0xFF : 7;
    const uint8_t chips = static_cast<uint8_t>(row.chips & 7 & chip_field);
    const uint32_t value = data & row.mask;
    if (dump == nullptr) return execute_register_body(index, chips, value, row, row.handler);

    // Recorded before the handler runs, so a write that throws is still in the dump.
    dump->pair(dump_kind::register_write, (static_cast<uint32_t>(chips) << 8) | index, value);
    if (!records_layout(row.handler)) return execute_register_body(index, chips, value, row, row.handler);
    uint32_t result = 0;
    try {
        result = execute_register_body(index, chips, value, row, row.handler);
    } catch (...) {
        // A handler may have stored part of its state before it threw, so the layout is recorded
        // on this path too.
        dump_layout();
        throw;
    }
    dump_layout();
    return result;
}

uint32_t Impl::execute_register_body(uint8_t index, uint8_t chips, uint32_t value, const glide::RegisterInfo& row,
                                     RegisterHandler handler) {
    const bool fbi = (chips & glide::kChipFbi) != 0;
    // The init registers accept writes only while bit 0 of init_enable is set; otherwise their
    // handlers return without storing anything.
    const bool init_open = fbi && (init_enable & 1u) != 0;
    switch (handler) {
    case RegisterHandler::invalid:
        ++invalid_writes;
        return 0;
    case RegisterHandler::unimplemented:
        if (!tolerated_unimplemented(index, value))
            voodoo_fail(std::string("unimplemented reference register write: ") + row.name);
        ++tolerated_writes;
        return 0;
    case RegisterHandler::swapbuffer:
        swap_waiting = true;
        swap_value = value;
        // Bit 0 asks to wait for retrace and bits 1-8 hold the interval. Value 5 has interval 2
        // and returns (2 + 1) x 9,000,000 = 27,000,000 cycles. This is an upper limit:
        // complete_swap ends the stall early. The largest result, 256 x 9,000,000, still fits in
        // 32 bits.
        if (value & 1u) return (((value >> 1) & 0xFF) + 1) * kCyclesPerRetraceInterval;
        complete_swap();
        return 0;
    case RegisterHandler::fbiinit:
        if (!init_open) return 0;
        // Stored before the code below, because recompute_memory_fifo reads fbiInit0 and fbiInit4
        // back from the raster service.
        raster.set_device_register(index, value, true);
        if (index == voodoo_reg::fbiInit0) {
            if (value & 2u) {
                // Graphics reset.
                raster.write_register(voodoo_reg::nopCMD, 3);
                pci_fifo.clear();
                memory_fifo.clear();
                command_fifo.enabled = false;
            }
            if (value & 4u) pci_fifo.clear();  // FIFO reset
            recompute_memory_fifo();
        } else if (index == voodoo_reg::fbiInit4) {
            recompute_memory_fifo();
        }
        return 0;
    case RegisterHandler::fbiinit5_7: {
        if (!init_open) return 0;
        // The old word must be read before the store, since only a change in bit 30 of fbiInit6 or
        // bits 9-10 of fbiInit5 asks the raster service to recompute.
        const uint32_t old = raster.register_value(0, index);
        bool recompute = false;
        if (index == voodoo_reg::fbiInit6) recompute = ((old ^ value) & (1u << 30)) != 0;
        if (index == voodoo_reg::fbiInit5) recompute = ((old ^ value) & (3u << 9)) != 0;
        raster.set_device_register(index, value, recompute);
        const uint32_t init7 = raster.register_value(0, voodoo_reg::fbiInit7);
        command_fifo.enabled = (init7 & (1u << 8)) != 0;
        command_fifo.count_holes = (init7 & (1u << 10)) == 0;
        return 0;
    }
    case RegisterHandler::intrctrl:
        if (!fbi) return 0;
        raster.set_device_register(index, value, true);
        // Bit 31 acknowledges the interrupt, so the line is lowered.
        if (value & 0x80000000u) {
            irq_raised = false;
            if (callbacks.irq) callbacks.irq(false);
        }
        return 0;
    case RegisterHandler::userintr: {
        raster.flush();
        uint32_t control = raster.register_value(0, voodoo_reg::intrCtrl);
        if ((control & (1u << 5)) == 0) return 0;
        // Clears bit 31 and bits 11-19, then puts bits 2-9 of the value into bits 12-19 and sets
        // bit 11. With control 0x20 and value 0x14 the result is 0x20 | 0x5000 | 0x800 = 0x5820.
        control = (control & 0x7FF007FFu) | ((value & 0x3FCu) << 10) | 0x800u;
        raster.set_device_register(voodoo_reg::intrCtrl, control, true);
        irq_raised = true;
        if (callbacks.irq) callbacks.irq(true);
        return 0;
    }
    case RegisterHandler::video2:
        if (!fbi) return 0;
        raster.set_device_register(index, value, true);
        recompute_timing();
        return 0;
    case RegisterHandler::clut: {
        if (!fbi) return 0;
        // The top byte is the entry number, so this limit keeps it within 0-32, the 33 entries of
        // the table. Bit 8 of fbiInit1 blocks CLUT writes altogether.
        if (value > 0x20FFFFFFu || (raster.register_value(0, voodoo_reg::fbiInit1) & (1u << 8)) != 0) return 0;
        const uint32_t entry = value >> 24;
        if (clut[entry] == value) return 0;
        // Lines already displayed keep the old colours.
        update_partial(static_cast<int>(beam_line()));
        clut[entry] = value;
        // The gamma tables are rebuilt by the next update_partial that scans, so a run of entry
        // writes on one line costs a single rebuild.
        clut_stale = true;
        return 0;
    }
    case RegisterHandler::dac: {
        if (!fbi) return 0;
        // Bits 8-10 give the low three index bits and bits 12-13 the upper two, so the index stays
        // within 0-31. Value 0x1742 has 7 and 1 there and, with bit 11 clear, stores 0x42 in
        // register 15.
        const uint32_t reg = ((value >> 9) & 0x18) | ((value >> 8) & 7);
        if ((value & (1u << 11)) == 0) {
            dac[reg] = static_cast<uint8_t>(value);
            return 0;
        }
        dac_read = dac[reg];
        // The DAC identifies itself through register 7's command.
        if (dac[7] == 0x0B) dac_read = 0x79;
        else if (dac[7] == 0x07) dac_read = 0x71;
        else if (dac[7] == 0x01) dac_read = 0x55;
        return 0;
    }
    case RegisterHandler::cmdfifo: {
        if (!fbi) return 0;
        raster.set_device_register(index, value, true);
        const uint32_t base_addr = raster.register_value(0, voodoo_reg::cmdFifoBaseAddr);
        // Both fields are 4 KiB page numbers and the last page is included, so end is exclusive:
        // 0x00030001 gives base 4096 and end 16384.
        command_fifo.base = (base_addr & 0x3FF) * 4096;
        command_fifo.end = ((base_addr >> 16) & 0x3FF) * 4096 + 4096;
        command_fifo.amin = raster.register_value(0, voodoo_reg::cmdFifoAMin);
        command_fifo.amax = raster.register_value(0, voodoo_reg::cmdFifoAMax);
        return 0;
    }
    case RegisterHandler::cmdfifoptr:
        if (!fbi) return 0;
        raster.set_device_register(index, value, true);
        command_fifo.read_pointer = value >> 2;
        return 0;
    case RegisterHandler::cmdfifodepth:
        if (!fbi) return 0;
        raster.set_device_register(index, value, true);
        command_fifo.depth = value;
        return 0;
    case RegisterHandler::cmdfifoholes:
        if (!fbi) return 0;
        raster.set_device_register(index, value, true);
        command_fifo.holes = value;
        return 0;
    default:
        break;
    }
    // passive .. nop: the raster service's registers. Chip mask 8 names no
    // chip (the raster service reads 0 as all chips).
    const uint16_t encoded = chips != 0 ? static_cast<uint16_t>((chips << 8) | index) : static_cast<uint16_t>(0x800 | index);
    return raster.write_register(encoded, value);
}

// The dump entry comes first, so a write that fails in the raster service is still recorded.
void Impl::lfb_write(uint32_t offset, uint32_t data, uint32_t lanes) {
    if (dump != nullptr) dump->triple(dump_kind::lfb_write, offset, data, lanes);
    raster.write_lfb(offset, data, lanes);
}

// Places the memory FIFO inside frame-buffer storage, or gives it an empty span when bit 13 of
// fbiInit0 is clear or the page range is empty. It works from stored registers, so it must run
// after they are written.
void Impl::recompute_memory_fifo() {
    const uint32_t init0 = raster.register_value(0, voodoo_reg::fbiInit0);
    const uint32_t init4 = raster.register_value(0, voodoo_reg::fbiInit4);
    const uint32_t start = (init4 >> 8) & 0x3FF;
    const uint32_t stop = std::min<uint32_t>((init4 >> 18) & 0x3FF, 511);
    const std::span<uint8_t> storage = raster.framebuffer_storage();
    if ((init0 & (1u << 13)) == 0 || stop < start) {
        memory_fifo.configure(std::span<uint8_t>{});
        return;
    }
    const uint64_t offset = static_cast<uint64_t>(start) * 4096;
    // The stop page is included and the size is capped at 128 pages. Start 2 and stop 5 give 4
    // pages, 16384 bytes at offset 8192; start 100 and stop 300 are cut to 524288 bytes.
    uint64_t bytes = (static_cast<uint64_t>(std::min<uint32_t>(stop - start, 127)) + 1) * 4096;
    // Rows past the end of frame-buffer memory do not exist.
    if (offset >= storage.size()) {
        memory_fifo.configure(std::span<uint8_t>{});
        return;
    }
    // The offset test above keeps this subtraction from wrapping.
    bytes = std::min<uint64_t>(bytes, storage.size() - offset);
    memory_fifo.configure(storage.subspan(offset, bytes));
}

DumpLayout Impl::layout_record() const {
    return dump_layout_words(raster.device_layout(), visible_width, visible_height, x_start, y_start);
}

void Impl::dump_layout() {
    // The null test lets callers such as complete_swap call this without checking for a dump.
    if (dump != nullptr) dump->layout(dump_sent, layout_record());
}

}  // namespace qel::graphics
