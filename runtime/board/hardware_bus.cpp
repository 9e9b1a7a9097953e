// The board's bus: physical accesses outside guest RAM are classified against
// the system controller's fixed blocks and its programmable PCI and
// chip-select windows, the devices they can observe are brought up to date,
// and the access reaches its device model or fails with a named reason.
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "runtime/board/board.h"
#include "runtime/board/board_error.h"
#include "runtime/board/hardware.h"
#include "runtime/board/hardware_access.h"
#include "runtime/board/scheduler.h"

namespace qel::board {

// process-wide: the board's last error, read through the C boundary that takes no run
std::atomic<LastError*> last_error_instance{nullptr};

LastError& make_last_error() {
    // process-wide: the board's last error, read through the C boundary that takes no run
    static LastError* const e = [] {
        auto* made = new LastError();
        last_error_instance.store(made, std::memory_order_release);
        return made;
    }();
    return *e;
}

namespace {

constexpr uint64_t kNileBase = 0x1FA00000;
constexpr uint64_t kBootRomBase = 0x1FC00000;
constexpr uint64_t kBootRomSize = 0x80000;

// Register ranges (offsets, end exclusive) that a chip select serves.
struct Range {
    uint32_t begin, end;
};
struct CsRanges {
    const Range* read;
    unsigned read_count;
    const Range* write;
    unsigned write_count;
};

constexpr Range kCs2[] = {{0x0000, 0x7004}};
constexpr Range kCs3[] = {{0x0, 0x4}};
constexpr Range kCs4[] = {{0x0000, 0x8000}};
constexpr Range kCs5Read[] = {{0x0, 0x4}, {0x100000, 0x200000}};
constexpr Range kCs5Write[] = {{0x0, 0x4}};
constexpr Range kCs6Read[] = {{0x00, 0x40}, {0x7000, 0x7004}};
constexpr Range kCs6Write[] = {{0x00, 0x40}, {0x1000, 0x1004}, {0x3000, 0x3004}, {0x5000, 0x5004}, {0x7000, 0x7004}};
constexpr Range kCs7Read[] = {{0x1000, 0x1010}, {0x7000, 0x7004}};
constexpr Range kCs7Write[] = {{0x1000, 0x1010}, {0x5000, 0x5004}, {0x7000, 0x7004}};
constexpr Range kCs8Read[] = {{0x1000000, 0x1000020}, {0x1400000, 0x1400020}, {0x1800000, 0x1800020}};
constexpr Range kCs8Write[] = {
    {0x1000000, 0x1000020}, {0x1400000, 0x1400020}, {0x1800000, 0x1800020}, {0x1C00000, 0x1C00001}};

template <unsigned N>
constexpr unsigned count(const Range (&)[N]) {
    return N;
}

const CsRanges kCsRanges[9] = {
    {},
    {},
    {kCs2, count(kCs2), kCs2, count(kCs2)},
    {kCs3, count(kCs3), kCs3, count(kCs3)},
    {kCs4, count(kCs4), kCs4, count(kCs4)},
    {kCs5Read, count(kCs5Read), kCs5Write, count(kCs5Write)},
    {kCs6Read, count(kCs6Read), kCs6Write, count(kCs6Write)},
    {kCs7Read, count(kCs7Read), kCs7Write, count(kCs7Write)},
    {kCs8Read, count(kCs8Read), kCs8Write, count(kCs8Write)},
};

bool window_valid(uint32_t descriptor, uint64_t& base, uint64_t& size) {
    uint32_t c = descriptor & 0xF;
    if (c < 5) return false;
    base = descriptor & 0xFFE00000u;
    size = uint64_t{1} << (36 - c);
    return true;
}

uint32_t reg_low(const Board& b, uint32_t offset) { return b.nile.word(offset); }

void build_decode(Board& b) {
    DecodeCache& d = b.decode;
    d.pci_count = 0;
    d.cs_count = 0;
    d.voodoo_fast_valid = false;
    bool memory_enabled = b.pci.dword(PciConfig::kVoodoo, 0x04) & 2;
    for (uint32_t w : {1u, 0u}) {
        uint64_t base, size;
        if (!window_valid(reg_low(b, 0x60 + 8 * w), base, size)) continue;
        d.pci[d.pci_count++] = {base, size, w};
        uint32_t init = reg_low(b, 0xF0 + 8 * w);
        bool memory = ((init >> 1) & 7) == 3;
        bool overlaps_nile = base < kNileBase + 0x340 && kNileBase < base + size;
        if (!d.voodoo_fast_valid && memory_enabled && memory && !overlaps_nile) {
            // The first window of memory cycles takes the short path when
            // every address it makes falls inside the BAR.
            const uint64_t pci_base = init & ~static_cast<uint32_t>(size - 1);
            const uint64_t bar = b.pci.dword(PciConfig::kVoodoo, 0x10) & 0xFF000000u;
            if (pci_base >= bar && pci_base + size <= bar + 0x1000000) {
                d.voodoo_fast_phys_base = base;
                d.voodoo_fast_last = size - 4;
                d.voodoo_fast_offset = static_cast<uint32_t>(pci_base - bar);
                d.voodoo_fast_valid = true;
            }
        }
    }
    for (uint32_t n = 8; n >= 2; --n) {
        uint64_t base, size;
        if (window_valid(reg_low(b, 0x10 + 8 * (n - 2)), base, size)) d.cs[d.cs_count++] = {base, size, n};
    }
    d.decoded_generation = b.nile.decode_generation;
    d.forget();
}

struct Hit {
    enum Kind { none, pci, cs } kind = none;
    const DecodedWindow* window = nullptr;
    uint32_t offset = 0;
};

bool overlaps(const Range* r, unsigned n, uint64_t begin, uint64_t end) {
    for (unsigned i = 0; i < n; ++i)
        if (begin < r[i].end && r[i].begin < end) return true;
    return false;
}

Hit decode_window(const DecodeCache& d, uint64_t p, uint32_t size, bool write) {
    for (uint32_t i = 0; i < d.pci_count; ++i) {
        const DecodedWindow& w = d.pci[i];
        if (w.base <= p && p + size <= w.base + w.size) return {Hit::pci, &w, static_cast<uint32_t>(p - w.base)};
    }
    for (uint32_t i = 0; i < d.cs_count; ++i) {
        const DecodedWindow& w = d.cs[i];
        if (p < w.base || p + size > w.base + w.size) continue;
        uint64_t off = p - w.base;
        const CsRanges& r = kCsRanges[w.target];
        bool hit = write ? overlaps(r.write, r.write_count, off, off + size) : overlaps(r.read, r.read_count, off, off + size);
        if (hit) return {Hit::cs, &w, static_cast<uint32_t>(off)};
    }
    return {};
}

[[gnu::noinline]] Hit lookup_and_remember(Board& b, uint64_t p, uint32_t size, bool write) {
    DecodeCache& d = b.decode;
    if (d.decoded_generation != b.nile.decode_generation) build_decode(b);
    const Hit h = decode_window(d, p, size, write);
    const bool repeats = h.kind == Hit::cs && (p & (size - 1)) == 0;   // sizes reaching here are valid widths
    const uint8_t repeat = !repeats                    ? 0
                           : h.window->target == 6     ? 2
                           : h.window->target == 4 && !write && MarloIo::plain_cmos(h.offset, size) ? 3
                                                       : 1;
    d.remember({p, size, write, static_cast<uint8_t>(h.kind), repeat, h.offset, h.window});
    return h;
}

// A recent access again (not the last one): it becomes the memo; whether it
// was found.
[[gnu::noinline]] bool recall(DecodeCache& d, uint64_t p, uint32_t size, bool write) {
    const DecodeCache::Memo* m = d.find_recent(p, size, write);
    if (!m) return false;
    d.memo = *m;
    return true;
}

inline Hit lookup(Board& b, uint64_t p, uint32_t size, bool write) {
    DecodeCache& d = b.decode;
    const DecodeCache::Memo& m = d.memo;
    if (d.decoded_generation == b.nile.decode_generation &&
        ((m.physical == p && m.size == size && m.write == write) || recall(d, p, size, write)))
        return {static_cast<Hit::Kind>(m.kind), m.window, m.offset};
    return lookup_and_remember(b, p, size, write);
}

uint32_t pci_cycle_type(const Board& b, uint32_t window) { return (reg_low(b, 0xF0 + 8 * window) >> 1) & 7; }

// The devices an access to a decoded window can observe.
uint32_t window_devices(const Board& b, const Hit& h) {
    if (h.kind == Hit::pci) return pci_cycle_type(b, h.window->target) == 3 ? 0x20 : kAllDevices;
    if (h.kind == Hit::cs) return h.window->target == 6 ? 0x1C : 0x04;
    return kAllDevices;
}

bool unmapped(bool write) {
    last_error().unmapped = true;
    set_error(write ? "unmapped physical write (no VRC5074 SDRAM, chip-select or PCI window decodes it)"
                    : "unmapped physical read (no VRC5074 SDRAM, chip-select or PCI window decodes it)");
    return false;
}

// ---- UART block --------------------------------------------------------------

bool uart_access(Board& b, uint64_t p, uint32_t size, bool write, uint64_t& value) {
    if ((p & 7) || size > 4) {
        set_error("unsupported UART lane");
        return false;
    }
    if (!b.uart) {
        set_error("UART board state is not initialized");
        return false;
    }
    unsigned reg = static_cast<unsigned>((p - (kNileBase + 0x300)) / 8);
    try {
        if (write)
            b.uart->write(reg, static_cast<uint8_t>(value));
        else
            value = b.uart->read(reg, true);
    } catch (const std::exception& e) {
        set_error_text(std::string("UART: ") + e.what());
        return false;
    }
    refresh_routing();
    return true;
}

// ---- Nile register file -------------------------------------------------------

bool nile_access(Board& b, uint32_t offset, uint32_t size, bool write, uint64_t& value) {
    SystemController& n = b.nile;
    auto fail_with_nile = [&] {
        set_error(n.error);
        return false;
    };
    if (write) {
        if (size == 8) {
            if (!n.write_reg(offset, static_cast<uint32_t>(value)) ||
                !n.write_reg(offset + 4, static_cast<uint32_t>(value >> 32)))
                return fail_with_nile();
            return true;
        }
        uint32_t aligned = offset & ~3u;
        uint32_t old = 0;
        if (size < 4 && !n.read_reg(aligned, old)) {
            set_error("undefined VRC5074 register write");
            return false;
        }
        uint32_t shift = 8 * (offset & 3);
        uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1) << shift;
        uint32_t merged = (old & ~mask) | ((static_cast<uint32_t>(value) << shift) & mask);
        return n.write_reg(aligned, merged) || fail_with_nile();
    }
    uint32_t lo = 0, hi = 0;
    if (!n.read_reg(offset & ~3u, lo)) {
        set_error("undefined VRC5074 register read");
        return false;
    }
    if (size == 8) {
        if (!n.read_reg(offset + 4, hi)) {
            set_error("undefined VRC5074 register read");
            return false;
        }
        value = lo | uint64_t{hi} << 32;
        return true;
    }
    uint32_t shift = 8 * (offset & 3);
    value = size >= 4 ? lo : (lo >> shift) & ((1u << (8 * size)) - 1);
    return true;
}

// ---- PCI cycles ----------------------------------------------------------------

bool ide_io(Board& b, uint32_t a, uint32_t size, bool write, uint64_t& value) {
    ++board_scheduler().stats.ide;
    if (size == 8) {
        set_error("unsupported 64-bit IDE transfer");
        return false;
    }
    const PciConfig& pci = b.pci;
    uint32_t prog = pci.dword(PciConfig::kIde, 0x08);
    bool primary_native = prog & (1u << 8);
    bool secondary_native = prog & (1u << 10);
    struct Block {
        uint32_t base, length;
        int kind;   // 0 command, 1 control, 2 secondary, 3 bus master
    } blocks[5] = {
        {primary_native ? pci.dword(PciConfig::kIde, 0x10) & ~7u : 0x1F0u, 8, 0},
        {primary_native ? pci.dword(PciConfig::kIde, 0x14) & ~3u : 0x3F4u, 4, 1},
        {secondary_native ? pci.dword(PciConfig::kIde, 0x18) & ~7u : 0x170u, 8, 2},
        {secondary_native ? pci.dword(PciConfig::kIde, 0x1C) & ~3u : 0x374u, 4, 2},
        {pci.dword(PciConfig::kIde, 0x20) & ~0xFu, 16, 3},
    };
    const Block* hit = nullptr;
    for (const Block& blk : blocks)
        if (a >= blk.base && a - blk.base < blk.length) {
            hit = &blk;
            break;
        }
    if (!hit) {
        set_error("unmapped PCI I/O address");
        return false;
    }
    if (!b.ide) {
        set_error("IDE I/O access without disk attachment");
        return false;
    }
    uint32_t offset = a - hit->base;
    uint32_t v = static_cast<uint32_t>(value);
    switch (hit->kind) {
        case 0:
            if (write) b.ide->taskfile_write(offset, size, v);
            else value = b.ide->taskfile_read(offset, size);
            return true;
        case 1:
            if (write) b.ide->control_write(offset + 4, size, v);
            else value = b.ide->control_read(offset + 4, size);
            return true;
        case 2:
            set_error("secondary IDE channel not implemented");
            return false;
        default:
            if (offset >= 8) {
                set_error("secondary IDE channel not implemented");
                return false;
            }
            if (offset + size > 8) {
                set_error("IDE DMA register crossing channel boundary");
                return false;
            }
            if (write) b.ide->busmaster_write(offset, size, v);
            else value = b.ide->busmaster_read(offset, size);
            return true;
    }
}

void stall_wait(Board& b) {
    while (b.voodoo->stalled_now()) {
        uint32_t n = b.voodoo->cpu_cycles_until_progress();
        if (n == 0) throw std::runtime_error("stalled FIFO has no scheduled progress event");
        if (!b.cpu_wait) throw std::runtime_error("Voodoo FIFO stall requires a main-CPU cycle callback");
        b.cpu_wait(n, b.cpu_wait_opaque);
    }
}

bool voodoo_memory(Board& b, uint32_t a, uint32_t size, bool write, uint64_t& value) {
    ++board_scheduler().stats.voodoo;
    if (!(b.pci.dword(PciConfig::kVoodoo, 0x04) & 2)) {
        set_error("Voodoo2 PCI memory command is disabled");
        return false;
    }
    uint32_t bar = b.pci.dword(PciConfig::kVoodoo, 0x10) & 0xFF000000u;
    if (a < bar || uint64_t{a} + size > uint64_t{bar} + 0x1000000) {
        set_error("unmapped PCI memory address outside the active Voodoo2 BAR");
        return false;
    }
    if (!b.voodoo) {
        set_error("Voodoo2 memory access before board initialization");
        return false;
    }
    uint32_t offset = a - bar;
    uint32_t shift = 8 * (offset & 3);
    uint32_t lanes = size < 4 ? ((1u << (8 * size)) - 1) << shift : 0xFFFFFFFFu;
    try {
        if (!write) {
            if (size == 8)
                value = b.voodoo->read(offset, 0xFFFFFFFFu) | uint64_t{b.voodoo->read(offset + 4, 0xFFFFFFFFu)} << 32;
            else if (size == 4)
                value = b.voodoo->read(offset, 0xFFFFFFFFu);
            else
                value = (b.voodoo->read(offset & ~3u, lanes) & lanes) >> shift;
        } else if (size == 8) {
            b.voodoo->write(offset, static_cast<uint32_t>(value), 0xFFFFFFFFu);
            stall_wait(b);
            b.voodoo->write(offset + 4, static_cast<uint32_t>(value >> 32), 0xFFFFFFFFu);
            stall_wait(b);
        } else if (size == 4) {
            b.voodoo->write(offset, static_cast<uint32_t>(value), 0xFFFFFFFFu);
            stall_wait(b);
        } else {
            b.voodoo->write(offset & ~3u, static_cast<uint32_t>(value << shift), lanes);
            stall_wait(b);
        }
    } catch (const std::exception& e) {
        set_error_text(std::string("Voodoo2: ") + e.what());
        return false;
    }
    return true;
}

bool pci_access(Board& b, const Hit& h, uint64_t p, uint32_t size, bool write, uint64_t& value) {
    const DecodedWindow& w = *h.window;
    uint32_t init = reg_low(b, 0xF0 + 8 * w.target);
    uint32_t a = static_cast<uint32_t>(((p - w.base) & (w.size - 1)) | (init & ~static_cast<uint32_t>(w.size - 1)));
    switch ((init >> 1) & 7) {
        case 1: return ide_io(b, a, size, write, value);
        case 3: return voodoo_memory(b, a, size, write, value);
        case 5:
            ++board_scheduler().stats.config;
            return write ? b.pci.cycle_write(a, size, value) : b.pci.cycle_read(a, size, value);
        default:
            set_error("unsupported VRC5074 PCI cycle type");
            return false;
    }
}

// ---- Chip selects ----------------------------------------------------------------

bool ioasic_result(Board& b, bool ok) {
    if (ok) {
        clear_error();
        return true;
    }
    set_error_text(b.ioasic.last_error());
    return false;
}

[[gnu::always_inline]] inline bool cs_access(Board& b, Scheduler& s, LastError& error, const Hit& h, uint32_t size,
                                             bool write, uint64_t& value) {
    if (!b.marlo_connected && b.connect_marlo) b.connect_marlo();
    uint32_t n = h.window->target;
    uint32_t offset = h.offset;
    ClockStats& st = s.stats;
    ++st.cs[n];
    if (n == 6) {
        if (offset < 0x40) {
            ++st.cs6_ioasic;
            return ioasic_result(b, write ? b.ioasic.write_packed(offset, size, value)
                                          : b.ioasic.read_packed(offset, size, value));
        }
        ++st.cs6_fifo;
        if (write && offset >= 0x1000 && offset + size <= 0x1004)
            return ioasic_result(b, b.ioasic.fifo_write(static_cast<uint16_t>((value << (8 * (offset & 3))) & 0xFFFF)));
        if (write && offset >= 0x3000 && offset + size <= 0x3004) return ioasic_result(b, b.ioasic.fifo_full_write());
        b.marlo_io.set_last_error(write ? MarloIo::kIoasicUnservedWrite : MarloIo::kIoasicUnservedRead);
        return marlo_result(false);
    }
    if (!write && n == 2 && b.sio_input && offset < 0x6000 && offset + size > 0x5000) {
        std::array<uint16_t, 4> words;
        for (uint32_t k = 0; k < 4; ++k) words[k] = static_cast<uint16_t>(b.sio_input(k, b.sio_input_opaque));
        b.marlo_io.set_sio_8way_inputs(words);
    }
    const bool ok = write ? b.marlo_io.write_cs(n, offset, size, value) : b.marlo_io.read_cs(n, offset, size, value);
    if (ok && !b.sound_failure) {   // what marlo_result does then, without the call
        error.text = "";
        return true;
    }
    return marlo_result(ok);
}

bool boot_rom_read(Board& b, uint64_t p, uint32_t size, uint64_t& value) {
    if (b.boot_rom.empty()) load_boot_rom_from_path(b);
    if (b.boot_rom.size() != kBootRomSize) {
        last_error().unmapped = false;
        return false;
    }
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v |= uint64_t{b.boot_rom[p - kBootRomBase + i]} << (8 * i);
    value = v;
    last_error().unmapped = false;
    clear_error();
    return true;
}

// A word of the graphics device through the window the decode found for it:
// the guard, the counts and the error text around `access`.
template <typename Access>
[[gnu::always_inline]] inline bool voodoo_window(Board& b, LastError& error, Access&& access_device) {
    Scheduler& s = board_scheduler();
    HardwareAccess access(0x20, s, b);
    if (!access.ok) return false;
    ++s.stats.accesses;
    ++s.stats.voodoo;
    try {
        access_device(*b.voodoo);
    } catch (const std::exception& e) {
        set_error_text(std::string("Voodoo2: ") + e.what());
        return false;
    }
    error.text = "";
    return true;
}

[[gnu::flatten, gnu::noinline, gnu::aligned(64)]] bool voodoo_window_write(Board& b, LastError& error, uint32_t offset, uint32_t data) {
    return voodoo_window(b, error, [&](VoodooPort& voodoo) {
        voodoo.write_now(offset, data, 0xFFFFFFFFu);
        if (voodoo.stalled_now()) [[unlikely]]
            stall_wait(b);
    });
}

[[gnu::flatten, gnu::noinline, gnu::aligned(64)]] bool voodoo_window_read(Board& b, LastError& error, uint32_t offset, uint64_t& value) {
    return voodoo_window(b, error, [&](VoodooPort& voodoo) { value = voodoo.read(offset, 0xFFFFFFFFu); });
}

// An access outside the system controller's block: the window it hit, or the
// boot ROM for a read that no window served.
[[gnu::always_inline]] inline bool window_access(Board& b, Scheduler& s, LastError& error, const Hit& h, uint64_t p,
                                                uint32_t size, bool write, uint64_t& value) {
    bool ok;
    if (h.kind == Hit::pci)
        ok = pci_access(b, h, p, size, write, value);
    else if (h.kind == Hit::cs)
        ok = cs_access(b, s, error, h, size, write, value);
    else
        ok = unmapped(write);
    if (!ok && !write && p >= kBootRomBase && p + size <= kBootRomBase + kBootRomSize) ok = boot_rom_read(b, p, size, value);
    if (!ok) return false;
    error.text = "";
    return true;
}

bool valid_width(uint32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// The system controller's own block: registers, PCI configuration of the
// controller, UART. Every device may observe it.
[[gnu::always_inline]] inline bool nile_block_access(Board& b, Scheduler& s, LastError& error, uint64_t p, uint32_t size,
                                                    bool write, uint64_t& value) {
    HardwareAccess access(kAllDevices, s, b);
    if (!access.ok) return false;
    ClockStats& st = s.stats;
    ++st.accesses;
    ++st.nile;
    if (!valid_width(size)) {
        set_error(write ? "invalid bus write width" : "invalid bus read width");
        return false;
    }
    if (p & (size - 1)) {
        set_error(write ? "unaligned bus write" : "unaligned bus read");
        return false;
    }
    bool ok;
    if (p + size <= kNileBase + 0x200) {
        ok = nile_access(b, static_cast<uint32_t>(p - kNileBase), size, write, value);
    } else if (p >= kNileBase + 0x300 && p + size <= kNileBase + 0x340) {
        ok = uart_access(b, p, size, write, value);
    } else if (p >= kNileBase + 0x200 && p + size <= kNileBase + 0x300) {
        uint32_t offset = static_cast<uint32_t>(p - (kNileBase + 0x200));
        ok = write ? b.pci.write(PciConfig::kNile, offset, size, value) : b.pci.read(PciConfig::kNile, offset, size, value);
    } else {
        return window_access(b, s, error, lookup(b, p, size, write), p, size, write, value);
    }
    if (ok) error.text = "";
    return ok;
}

// The value of an access as the routines below take it: a write's by value,
// so that an entry hands it on in a register; a read's by reference.
template <bool write>
using BusValue = std::conditional_t<write, uint64_t, uint64_t&>;

// An aligned access that repeats the last decoded one to a chip select (the
// guest's register polls): the general path without the width checks and the
// decode, in a routine small enough to keep its values in registers.
// One routine for the I/O ASIC's chip select (6), one for the others.
template <bool write, bool ioasic>
[[gnu::flatten, gnu::noinline, gnu::aligned(64)]] bool chip_select_repeat(Board& b, LastError& error, uint64_t p,
                                                                          uint32_t size, BusValue<write> value) {
    Scheduler& s = board_scheduler();
    const DecodeCache::Memo& m = b.decode.memo;
    Hit h{Hit::cs, m.window, m.offset};
    HardwareAccess access(ioasic ? 0x1C : 0x04, s, b);   // the devices window_devices names
    if (!access.ok) return false;
    ++s.stats.accesses;
    // Bringing the devices up to date may have moved the windows.
    if (b.decode.decoded_generation != b.nile.decode_generation) h = lookup(b, p, size, write);
    return window_access(b, s, error, h, p, size, write, value);
}

// A failed board I/O access of the quick repeat path, or one the sound
// board's failure spoils: the texts and the boot-ROM rule of the general path.
[[gnu::cold, gnu::noinline]] bool board_io_repeat_failed(Board& b, LastError& error, uint64_t p, uint32_t size,
                                                         bool write, bool device_ok, uint64_t& value) {
    bool ok = marlo_result(device_ok);
    if (!ok && !write && p >= kBootRomBase && p + size <= kBootRomBase + kBootRomSize) ok = boot_rom_read(b, p, size, value);
    if (ok) error.text = "";
    return ok;
}

// Holds an access's depth and marks the board I/O's deadline stale when the
// access ends, as the access guard does.
struct BoardIoAccessEnd {
    Scheduler& s;
    explicit BoardIoAccessEnd(Scheduler& scheduler) : s(scheduler) { ++s.access_depth; }
    ~BoardIoAccessEnd() {
        s.invalidate(1u << static_cast<unsigned>(Device::board_io));
        --s.access_depth;
    }
    BoardIoAccessEnd(const BoardIoAccessEnd&) = delete;
    BoardIoAccessEnd& operator=(const BoardIoAccessEnd&) = delete;
};

// A repeated access to one of the board I/O's chip selects with nothing to do
// before it (see board_io_repeat): the access guard's work is its depth and
// the stale deadline, and the access goes straight to the board I/O.
// What the access guard counts of an outermost board-I/O-only access while
// the clock statistics are kept, for the quick paths that go without it.
inline void count_board_io_only(Scheduler& s, int outer_depth) {
    if (s.stats.enabled && s.access_depth == outer_depth) [[unlikely]]
        ++s.stats.access_marlo_only;
}

template <bool write>
[[gnu::noinline]] bool board_io_device(Board& b, Scheduler& s, LastError& error, uint64_t p, uint32_t size,
                                       BusValue<write> value) {
    const DecodeCache::Memo& m = b.decode.memo;
    const uint32_t n = m.window->target;
    BoardIoAccessEnd end(s);
    count_board_io_only(s, 1);
    ++s.stats.accesses;
    ++s.stats.cs[n];
    const bool ok = write ? b.marlo_io.write_cs(n, m.offset, size, value) : b.marlo_io.read_cs(n, m.offset, size, value);
    if (!ok || b.sound_failure) [[unlikely]]
        return board_io_repeat_failed(b, error, p, size, write, ok, value);
    error.text = "";
    return true;
}

// A repeated access to one of the board I/O's chip selects while there is
// nothing to do before it: no CPU observer to call, no deferred tick the
// board I/O has not seen, the board I/O connected and no 8-way inputs to
// sample (the clock statistics it keeps as the access guard would). Then the decode cannot have moved either. A
// plain CMOS read with no sound board to ask is served here, with no call;
// any other such access by board_io_device; anything else takes the full
// repeat path.
template <bool write>
[[gnu::noinline, gnu::aligned(64)]] bool board_io_repeat(Board& b, LastError& error, uint64_t p, uint32_t size,
                                                         BusValue<write> value) {
    Scheduler* const sp = scheduler_instance.load(std::memory_order_acquire);
    const DecodeCache::Memo& m = b.decode.memo;
    const uint32_t n = m.window->target;
    constexpr unsigned io = static_cast<unsigned>(Device::board_io);
    if (!sp || sp->cpu_observe || sp->deferred_ticks != sp->applied[io] || !b.marlo_connected ||
        (!write && n == 2 && b.sio_input)) [[unlikely]]
        return chip_select_repeat<write, false>(b, error, p, size, value);
    Scheduler& s = *sp;
    if (write || n != 4 || b.sound_failure || !b.marlo_io.read_plain_cmos(m.offset, size, value))
        return board_io_device<write>(b, s, error, p, size, value);
    // What the guard and the counts do around an access that calls nothing.
    count_board_io_only(s, 0);
    ++s.stats.accesses;
    ++s.stats.cs[4];
    s.invalidate(1u << io);
    error.text = "";
    return true;
}

// A repeated read of plain CMOS bytes (repeat 3) while there is nothing to do
// before it, as board_io_repeat finds it, and no sound board failure to
// report: the bytes at once. Anything else takes board_io_repeat.
[[gnu::noinline, gnu::aligned(64)]] bool cmos_read_repeat(Board& b, LastError& error, uint64_t p, uint32_t size,
                                                          uint64_t& value) {
    Scheduler* const sp = scheduler_instance.load(std::memory_order_acquire);
    constexpr unsigned io = static_cast<unsigned>(Device::board_io);
    if (!sp || sp->cpu_observe || sp->deferred_ticks != sp->applied[io] || !b.marlo_connected ||
        b.sound_failure) [[unlikely]]
        return board_io_repeat<false>(b, error, p, size, value);
    Scheduler& s = *sp;
    b.marlo_io.read_plain_cmos_known(b.decode.memo.offset, size, value);
    count_board_io_only(s, 0);
    ++s.stats.accesses;
    ++s.stats.cs[4];
    s.invalidate(1u << io);
    error.text = "";
    return true;
}

// Every access but the graphics device's words: one entry per direction, so
// that each is one call with the direction folded in, holding the scheduler
// and the error record it was given.
template <bool write>
[[gnu::flatten, gnu::noinline, gnu::aligned(64)]] bool general_access(Board& b, LastError& error, uint64_t p,
                                                                      uint32_t size, BusValue<write> value) {
    Scheduler& s = board_scheduler();
    if (p - kNileBase < 0x340) return nile_block_access(b, s, error, p, size, write, value);
    if (!valid_width(size)) {
        HardwareAccess access(kAllDevices, s, b);
        if (!access.ok) return false;
        ++s.stats.accesses;
        error.text = write ? "invalid bus write width" : "invalid bus read width";
        return false;
    }
    Hit h = lookup(b, p, size, write);
    HardwareAccess access(window_devices(b, h), s, b);
    if (!access.ok) return false;
    ++s.stats.accesses;
    if (p & (size - 1)) {
        error.text = write ? "unaligned bus write" : "unaligned bus read";
        return false;
    }
    // Bringing the devices up to date may have moved the windows.
    if (b.decode.decoded_generation != b.nile.decode_generation) h = lookup(b, p, size, write);
    return window_access(b, s, error, h, p, size, write, value);
}

// An aligned word in the graphics device's window, the guest's most frequent
// access, goes straight to the device: its offset there, or false.
inline bool voodoo_word(const Board& b, uint64_t p, uint32_t size, uint32_t& offset) {
    const DecodeCache& d = b.decode;
    if (size != 4 || (p & 3) || d.decoded_generation != b.nile.decode_generation || !d.voodoo_fast_valid ||
        p - d.voodoo_fast_phys_base > d.voodoo_fast_last || !b.voodoo)
        return false;
    offset = static_cast<uint32_t>(p - d.voodoo_fast_phys_base) + d.voodoo_fast_offset;
    return true;
}

// The last decoded access again, aligned, to a chip select: 1 (or 3, a plain
// CMOS read) for the board I/O's, 2 for the I/O ASIC's, 0 for any other
// access; 4 for an access that is not the last one, which may be a recent one.
inline unsigned chip_select_memo(const Board& b, uint64_t p, uint32_t size, bool write) {
    const DecodeCache& d = b.decode;
    if (d.decoded_generation != b.nile.decode_generation) return 0;
    if (d.memo.physical != p || d.memo.size != size || d.memo.write != write) return 4;
    return d.memo.repeat;
}

// An access that is not the last one: a recent one becomes the memo and takes
// its repeat path; any other the general path. Its own call, reached by a
// tail call, so that the entries keep no frame.
template <bool write>
[[gnu::noinline]] bool recent_access(Board& b, LastError& error, uint64_t p, uint32_t size, BusValue<write> value) {
    if (recall(b.decode, p, size, write)) {
        switch (b.decode.memo.repeat) {
            case 3:
                if constexpr (!write) return cmos_read_repeat(b, error, p, size, value);
                [[fallthrough]];
            case 1: return board_io_repeat<write>(b, error, p, size, value);
            case 2: return chip_select_repeat<write, true>(b, error, p, size, value);
            default: break;
        }
    }
    return general_access<write>(b, error, p, size, value);
}

inline bool bus_read_on(Board& b, LastError& error, uint64_t p, uint32_t size, uint64_t& value) {
    error.unmapped = false;
    // The guest's CMOS poll first: a chip-select hit is in no PCI window, so
    // it is not a graphics device word either.
    const DecodeCache& d = b.decode;
    if (d.memo.physical == p && d.memo.repeat == 3 && d.memo.size == size &&
        d.decoded_generation == b.nile.decode_generation)
        return cmos_read_repeat(b, error, p, size, value);
    uint32_t offset;
    if (voodoo_word(b, p, size, offset)) return voodoo_window_read(b, error, offset, value);
    switch (chip_select_memo(b, p, size, false)) {
        case 1:
        case 3: return board_io_repeat<false>(b, error, p, size, value);
        case 2: return chip_select_repeat<false, true>(b, error, p, size, value);
        case 4: return recent_access<false>(b, error, p, size, value);
        default: return general_access<false>(b, error, p, size, value);
    }
}

inline bool bus_write_on(Board& b, LastError& error, uint64_t p, uint32_t size, uint64_t value) {
    error.unmapped = false;
    uint32_t offset;
    if (voodoo_word(b, p, size, offset)) return voodoo_window_write(b, error, offset, static_cast<uint32_t>(value));
    switch (chip_select_memo(b, p, size, true)) {
        case 1:
        case 3: return board_io_repeat<true>(b, error, p, size, value);
        case 2: return chip_select_repeat<true, true>(b, error, p, size, value);
        case 4: return recent_access<true>(b, error, p, size, value);
        default: return general_access<true>(b, error, p, size, value);
    }
}

// The first access makes the board and the error record; every later one
// finds both and reaches its entry with a tail call, saving no registers.
[[gnu::noinline, gnu::cold]] bool bus_read_first(uint64_t p, uint32_t size, uint64_t& value) {
    return bus_read_on(the_board(), last_error(), p, size, value);
}

[[gnu::noinline, gnu::cold]] bool bus_write_first(uint64_t p, uint32_t size, uint64_t value) {
    return bus_write_on(the_board(), last_error(), p, size, value);
}

[[gnu::noinline, gnu::cold]] bool advance_checked_first(uint64_t ticks) {
    the_board();
    return board_scheduler().advance_checked(ticks);
}

inline bool bus_read(uint64_t p, uint32_t size, uint64_t& value) {
    Board* b = board_instance.load(std::memory_order_acquire);
    LastError* error = last_error_instance.load(std::memory_order_acquire);
    if (!b || !error) [[unlikely]]
        return bus_read_first(p, size, value);
    return bus_read_on(*b, *error, p, size, value);
}

inline bool bus_write(uint64_t p, uint32_t size, uint64_t value) {
    Board* b = board_instance.load(std::memory_order_acquire);
    LastError* error = last_error_instance.load(std::memory_order_acquire);
    if (!b || !error) [[unlikely]]
        return bus_write_first(p, size, value);
    return bus_write_on(*b, *error, p, size, value);
}

}  // namespace
}  // namespace qel::board

namespace qel {

[[gnu::always_inline]] inline void HardwareAccess::enter() {
    Scheduler& s = scheduler_;
    board::Board& b = board_;
    ++s.access_depth;
    try {
        // The entering mark is seen only by what the CPU observer calls.
        if (s.access_depth == 1 && s.cpu_observe && !s.observing_cpu) {
            s.entering_access = true;
            s.observing_cpu = true;
            s.cpu_observe(s.cpu_observe_opaque, mask);
            s.observing_cpu = false;
            s.entering_access = false;
        }
        ok = s.deferred_ticks == 0 || s.sync_devices(mask);   // nothing deferred: nothing to bring up to date
        if (ok && mask == 0x20 && b.voodoo) {
            voodoo_generation = b.voodoo->generation_now();
            callback_generation = s.callback_generation;
            voodoo_snapshot = true;
        }
        if (s.access_depth == 1 && s.stats.enabled) {
            if (mask == 0x20) ++s.stats.access_voodoo_only;
            else if (mask == 0x04) ++s.stats.access_marlo_only;
            else if (mask != kAllDevices) ++s.stats.access_sound_group;
        }
    } catch (...) {
        s.observing_cpu = false;
        s.entering_access = false;
        s.invalidate(kAllDevices);
        --s.access_depth;
        throw;
    }
}

HardwareAccess::HardwareAccess(uint32_t m) : mask(m), scheduler_(board_scheduler()), board_(board::the_board()) {
    enter();
}

HardwareAccess::HardwareAccess(uint32_t m, Scheduler& scheduler, board::Board& board)
    : mask(m), scheduler_(scheduler), board_(board) {
    enter();
}

HardwareAccess::~HardwareAccess() {
    Scheduler& s = scheduler_;
    board::Board& b = board_;
    bool unchanged = voodoo_snapshot && ok && b.voodoo && b.voodoo->generation_now() == voodoo_generation &&
                     s.callback_generation == callback_generation;
    if (!unchanged) s.invalidate(mask);
    --s.access_depth;
}

void HardwareAccess::checked() const {
    if (!ok) throw std::runtime_error(board::last_error().text);
}

}  // namespace qel

extern "C" {

// The bus's entries start on a cache line of their own (as do the routines
// they reach), so that their speed does not move with the code around them.
[[gnu::aligned(64)]] bool qel_hardware_read(uint64_t physical, uint32_t width, uint64_t* value) {
    if (!value) {
        qel::board::last_error().unmapped = false;
        qel::board::set_error("invalid bus read width");
        return false;
    }
    *value = 0;
    return qel::board::bus_read(physical, width, *value);
}

[[gnu::aligned(64)]] bool qel_hardware_write(uint64_t physical, uint32_t width, uint64_t value) {
    return qel::board::bus_write(physical, width, value);
}

const char* qel_hardware_last_error(void) { return qel::board::last_error().text; }

bool qel_hardware_last_access_unmapped(void) { return qel::board::last_error().unmapped; }

uint64_t qel_hardware_quiet_bus_ticks(void) {
    qel::board::the_board();
    return qel::board_scheduler().quiet_bus_ticks();
}

[[gnu::aligned(64)]] bool qel_hardware_advance_checked(uint64_t ticks) {
    // Once the board (which wires the scheduler) is made, one tail call.
    qel::board::Board* b = qel::board::board_instance.load(std::memory_order_acquire);
    qel::Scheduler* s = qel::scheduler_instance.load(std::memory_order_acquire);
    if (!b || !s) [[unlikely]]
        return qel::board::advance_checked_first(ticks);
    return s->advance_checked(ticks);
}

uint8_t qel_hardware_irq_lines(void) { return qel::board::the_board().nile.lines(); }

void qel_hardware_pci_irq(uint32_t n, bool level) {
    qel::board::Board& b = qel::board::the_board();
    qel::Scheduler& s = qel::board_scheduler();
    if (s.access_depth == 0 && s.advance_depth == 0) {
        qel::HardwareAccess access(qel::kAllDevices);
        access.checked();
        b.nile.set_pci_irq(n, level, b.uart && b.uart->irq_output());
        return;
    }
    b.nile.set_pci_irq(n, level, b.uart && b.uart->irq_output());
}

}  // extern "C"

namespace qel {

const BoardLink& board_link() {
    static const BoardLink link{qel_hardware_read,         qel_hardware_write,          qel_hardware_last_error,
                                qel_hardware_last_access_unmapped, qel_hardware_quiet_bus_ticks,
                                qel_hardware_advance_checked};
    return link;
}
}  // namespace qel
