// Voodoo2 register and frame-buffer reads: every guest load from the PCI
// window, after the FIFOs have caught up with the device time, and the status
// word the guest polls while it waits for drawing and retrace.
#include "runtime/graphics/voodoo/voodoo_device_impl.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qel::graphics {
namespace {

using Impl = VoodooDevice::Impl;

constexpr uint64_t kDigestPrime = 0x100000001B3ull;

// How a read of each register is answered.
enum ReaderKind : uint8_t {
    // The values up to read_invalid are also indices into kReaderNames, so both lists must keep
    // the same order.
    read_status,
    read_fbiinit2,
    read_vretrace,
    read_hvretrace,
    read_cmdfifoptr,
    read_cmdfifodepth,
    read_cmdfifoholes,
    read_passive,
    read_stats,
    read_invalid,
    read_unknown,
};

// read_unknown has no name here; it remains only for a register whose reader name matches none of
// these.
constexpr const char* kReaderNames[] = {"status",       "fbiinit2",     "vretrace", "hvretrace", "cmdfifoptr",
                                        "cmdfifodepth", "cmdfifoholes", "passive",  "stats",     "invalid"};

// Reads of these return the value the raster service holds, cut to the register's mask.
constexpr const char* kPassiveRegisters[] = {
    "intrCtrl",       "fbzColorPath",   "fogMode",           "alphaMode",         "fbzMode",   "lfbMode",
    "clipLeftRight",  "clipLowYHighY",  "stipple",           "color0",            "color1",    "cmdFifoBaseAddr",
    "cmdFifoBump",    "cmdFifoAMin",    "cmdFifoAMax",       "fbiInit4",          "backPorch", "videoDimensions",
    "fbiInit0",       "fbiInit1",       "fbiInit3",          "fbiInit5",          "fbiInit6",  "fbiInit7",
    "fbiSwapHistory", "fbiTrianglesOut", "bltSrcBaseAddr",   "bltDstBaseAddr",    "bltXYStrides",
    "bltSrcChromaRange", "bltDstChromaRange", "bltClipX",    "bltClipY",          "bltSrcXY",  "bltDstXY",
    "bltSize",        "bltRop",         "bltColor",          "bltCommand",
};
static_assert(std::size(kPassiveRegisters) == 39);

constexpr const char* kStatsRegisters[] = {"fbiPixelsIn", "fbiChromaFail", "fbiZfuncFail", "fbiAfuncFail",
                                           "fbiPixelsOut"};
// Index from which the bits of the statistics override mask are counted, one for each of the five
// registers above.
constexpr uint8_t kFirstStatsRegister = 0x53;

// The reader name of every register index, then its kind by name. Built on
// first use rather than at static initialisation, so that the register
// table of the other unit is certainly built by then.
struct ReadTable {
    std::array<const char*, 256> names{};
    std::array<uint8_t, 256> kinds{};

    ReadTable() {
        // Registers that no call below names stay invalid: reading one returns 0 and is counted.
        names.fill("invalid");
        const auto name_of = [this](const char* reg, const char* reader) {
            const int index = glide::register_index(reg);
            // A name the register table does not know gives a negative index and is skipped, so it
            // must not reach the array.
            if (index >= 0) names[size_t(index)] = reader;
        };
        name_of("status", "status");
        name_of("fbiInit2", "fbiinit2");
        name_of("vRetrace", "vretrace");
        name_of("hvRetrace", "hvretrace");
        name_of("cmdFifoRdPtr", "cmdfifoptr");
        name_of("cmdFifoDepth", "cmdfifodepth");
        name_of("cmdFifoHoles", "cmdfifoholes");
        for (const char* reg : kPassiveRegisters) name_of(reg, "passive");
        for (const char* reg : kStatsRegisters) name_of(reg, "stats");
        // The kinds are derived after all names are set. Names are compared by content, as equal
        // literals need not share an address.
        kinds.fill(read_unknown);
        for (size_t i = 0; i < 256; ++i)
            for (uint8_t k = 0; k < std::size(kReaderNames); ++k)
                if (std::string_view(names[i]) == kReaderNames[k]) kinds[i] = k;
    }
};

const ReadTable& read_table() {
    // The language guarantees a single construction on the first call, even with several threads.
    static const ReadTable table;
    return table;
}

// The key fills the upper half, so equal values read from different places change the digest
// differently. The multiplication makes the result depend on the order of reads too.
uint64_t digest(uint64_t d, uint64_t key, uint32_t value) { return (d ^ (key << 32 | value)) * kDigestPrime; }

// Entries take two words, so free words are halved. An empty 128-word ring has 127 free words,
// which gives 63 pairs.
uint32_t free_pairs(const WordFifo& fifo, uint32_t limit) { return std::min(fifo.free_words() / 2, limit); }

void cpu_wait(Impl& d, unsigned cycles) {
    if (d.callbacks.cpu_wait) d.callbacks.cpu_wait(cycles);
}

uint32_t vretrace(const Impl& d) { return d.in_vblank ? 0 : d.beam_line(); }

// Beam pixel within the line in bits 16 and up, the screen line below.
uint32_t hvretrace(const Impl& d) {
    // Zero periods would make the modulo or the division below undefined, so only the line is
    // reported then.
    if (d.line_period == 0 || d.pixel_period == 0) return vretrace(d);
    const uint64_t t = d.frame_position + d.pixel_period / 2;
    const uint64_t pixel = (t % d.line_period) / d.pixel_period;
    return uint32_t(pixel << 16) | vretrace(d);
}

uint32_t read_stats_register(Impl& d, uint8_t index) {
    ++d.stats_reads;
    if (d.raster.skipped_triangles() != 0 && d.raster.pixel_mode() == VoodooRaster::PixelMode::count_only)
        ++d.stats_reads_after_skip;
    // This call takes a byte offset, hence index * 4, while register_value takes the index itself.
    uint32_t value = d.raster.read_register(uint16_t(index * 4));
    // The digest takes the value the raster returned, before any override replaces it.
    d.stats_read_digest = digest(d.stats_read_digest, index, value);
    // Register 0x55 gives bit 2. An index below 0x53 wraps to a huge number, which the bit < 5
    // test rejects before the shift.
    const uint32_t bit = uint32_t(index) - kFirstStatsRegister;
    // stats_reads already includes this read, so an override_after of 10 leaves the first ten
    // reads alone and starts with the eleventh.
    if (bit < 5 && d.stats_reads > d.stats_override_after && (d.stats_override_mask & (1u << bit)) != 0)
        value = d.stats_override_value;
    return value;
}

uint32_t read_register(Impl& d, uint32_t offset) {
    // Only offset bits 9-2 select the register, so the registers repeat every 1 KiB: offset 0x404
    // reads index 1.
    const uint8_t index = uint8_t(offset >> 2);
    ++d.register_reads[index];
    uint32_t value = 0;
    switch (read_table().kinds[index]) {
        case read_status:
            value = d.status();
            break;
        case read_fbiinit2:
            // Bit 2 of init_enable makes this register return dac_read in place of its stored
            // value.
            value = (d.init_enable & 4) != 0 ? d.dac_read : d.raster.register_value(0, index);
            break;
        case read_vretrace:
            // The wait is charged before the beam is sampled; for status it comes after the value
            // has been taken.
            cpu_wait(d, 2);
            value = vretrace(d);
            break;
        case read_hvretrace:
            value = hvretrace(d);
            break;
        case read_cmdfifoptr:
            // The pointer is kept as a word address, and the guest reads a byte address.
            value = d.command_fifo.read_pointer * 4;
            break;
        case read_cmdfifodepth:
            value = d.command_fifo.depth;
            break;
        case read_cmdfifoholes:
            value = d.command_fifo.holes;
            break;
        case read_passive:
            value = d.raster.register_value(0, index);
            break;
        case read_stats:
            value = read_stats_register(d, index);
            break;
        case read_invalid:
            ++d.invalid_reads;
            break;
        default:
            voodoo_fail("unknown register read handler");
    }
    // The mask applies to every kind, overridden statistics and the status word included.
    value &= glide::register_map[index].mask;
    // Status polling is the guest's busy-wait: each poll costs it 1000 cycles.
    if (read_table().kinds[index] == read_status) cpu_wait(d, 1000);
    return value;
}

}  // namespace

uint32_t Impl::status() const {
    // Bits 5-0 hold the free pairs of the PCI FIFO, so the limit of 63 keeps the count out of bit
    // 6.
    uint32_t word = free_pairs(pci_fifo, 63);
    if (in_vblank) word |= 1u << 6;
    // Bits 9-7 are set together for as long as a stall deadline exists.
    if (stall_deadline) word |= 7u << 7;
    word |= uint32_t(raster.displayed_buffer() & 3) << 10;
    const bool memory_fifo_on = (raster.register_value(0, voodoo_reg::fbiInit0) & (1u << 13)) != 0;
    // Bits 27-12 hold the free pairs of the memory FIFO. When it is switched off they read 0xFFFF,
    // as if there were always room.
    word |= (memory_fifo_on ? free_pairs(memory_fifo, 0xFFFF) : 0xFFFFu) << 12;
    // The count is capped at 7 to fit bits 30-28; a larger one would spill into bit 31.
    word |= std::min<uint32_t>(pending_swaps, 7) << 28;
    return word;
}

uint32_t Impl::read(uint32_t offset, uint32_t /*lanes*/) {
    const bool cache_was_valid = quiet_valid;
    const uint64_t cached = quiet_distance;
    const uint32_t generation = event_generation;
    // Cleared before any work, so that the end of the read can tell whether the distance was
    // computed anew in between.
    quiet_valid = false;

    // The mask rejects offsets of 16 MiB and more as well as those not on a word boundary.
    if ((offset & 0xFF000003u) != 0) voodoo_fail("unaligned/out-of-range PCI read");
    flush_fifos();

    uint32_t value;
    if (offset >= 0x800000) {
        value = 0xFFFFFFFF;  // texture memory reads back as all ones
    } else if (offset >= 0x400000) {
        ++lfb_read_count;
        if (raster.skipped_triangles() != 0) ++lfb_reads_after_skip;
        value = raster.read_lfb(offset - 0x400000);
        lfb_read_digest = digest(lfb_read_digest, offset, value);
        // The dump gets the offset within the frame buffer, while the digest above uses the offset
        // within the whole window.
        if (dump) dump->pair(dump_kind::lfb_read, offset - 0x400000, value);
    } else {
        value = read_register(*this, offset);
    }

    // The old distance returns only if no event changed the generation. One computed during the
    // read stays in place, and otherwise the cache remains invalid.
    if (cache_was_valid && !quiet_valid && generation == event_generation) {
        quiet_distance = cached;
        quiet_valid = true;
    }
    return value;
}

uint32_t VoodooDevice::read(uint32_t offset, uint32_t lanes) { return impl_->read(offset, lanes); }

}  // namespace qel::graphics
