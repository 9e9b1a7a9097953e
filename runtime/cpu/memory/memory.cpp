// Guest memory access of the R5000-class CPU: virtual-to-physical translation
// (segments, CPU mode, the 48-entry TLB), the loads and stores that translated
// code and the interpreter call, the cold paths of translated blocks, the
// host-side accessors, and the routing of physical accesses to guest RAM or
// to the board bus with the policy for addresses that no device decodes.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/step_record.h"
#include "runtime/cpu/stop.h"
#include "runtime/cpu/memory/unmapped_accesses.h"
#include "runtime/cpu/cpu_switches.h"

static_assert(std::endian::native == std::endian::little,
              "guest RAM is little-endian and is accessed in host byte order");

namespace qel {

// ---- The unmapped-access record -------------------------------------------------

// process-wide: the unmapped accesses of the process's one guest memory
UnmappedAccesses unmapped_accesses;

void UnmappedAccesses::note(bool write, uint32_t physical, uint32_t width, uint32_t pc, uint32_t vaddr) {
    if (write)
        ++writes;
    else
        ++reads;
    if (!addresses.insert(physical).second) return;
    if (addresses.size() > kLoggedAddresses) return;
    std::fprintf(stderr, "QEL unmapped %s physical 0x%08x width %u at PC 0x%08x (address 0x%08x): %s\n",
                 write ? "write to" : "read from", physical, width, pc, vaddr, write ? "ignored" : "returns 0");
}

void UnmappedAccesses::print_summary(std::FILE* out) const {
    if (reads == 0 && writes == 0) return;
    std::fprintf(out, "QEL unmapped accesses: %llu reads, %llu writes, %zu distinct addresses\n",
                 static_cast<unsigned long long>(reads), static_cast<unsigned long long>(writes),
                 addresses.size());
}

void UnmappedAccesses::clear() {
    reads = 0;
    writes = 0;
    addresses.clear();
}

namespace {

// Set up after the record itself is constructed, so the exit summary
// registered here runs before the record is destroyed.
// process-wide: registered at load, before any run
struct UnmappedStartup {
    UnmappedStartup() {
        unmapped_accesses.stop = read_cpu_switches().stop_on_unmapped;
        unmapped_accesses.clear();
        std::atexit([] {
            unmapped_accesses.print_summary(stderr);
            unmapped_accesses.addresses.clear();
        });
    }
} unmapped_startup;

// ---- Translation ----------------------------------------------------------------

constexpr uint32_t kSegmentMask = 0x1FFFFFFFu;

inline GuestCpu& bound_machine(recomp_context* ctx) {
    if (!ctx || !ctx->machine) unbound_context(ctx);
    return *ctx->machine;
}

inline bool valid_width(uint32_t w) { return w == 1 || w == 2 || w == 4 || w == 8; }

[[noreturn]] void address_error(recomp_context* ctx, uint32_t a, bool store) {
    ctx->cp0[kCp0BadVAddr] = a;
    guest_exception(ctx, store ? 5 : 4, ctx->pc, a, false);
}

uint32_t tlb_translate(recomp_context* ctx, uint32_t a, bool store) {
    const uint32_t asid = static_cast<uint32_t>(ctx->cp0[kCp0EntryHi]) & 0xFF;
    for (const recomp_tlb_entry& e : ctx->tlb) {
        const uint32_t mask = e.page_mask | 0x1FFF;
        if (((e.entry_hi ^ a) & ~mask) != 0) continue;
        const bool global = (e.entry_lo0 & e.entry_lo1 & 1) != 0;
        if (!global && (e.entry_hi & 0xFF) != asid) continue;
        const uint32_t lo = (a & ((mask + 1) >> 1)) ? e.entry_lo1 : e.entry_lo0;
        if ((lo & 2) == 0) tlb_exception(ctx, a, store, false, false);
        if (store && (lo & 4) == 0) tlb_exception(ctx, a, true, false, true);
        const uint32_t offset_mask = mask >> 1;
        return ((lo << 6) & ~offset_mask) | (a & offset_mask);
    }
    tlb_exception(ctx, a, store, true, false);
}

// Alignment, mode, segment and TLB: the physical address of an access.
uint32_t translate_address(recomp_context* ctx, uint32_t a, uint32_t w, bool store) {
    if (a & (w - 1)) address_error(ctx, a, store);
    const uint64_t status = ctx->cp0[kCp0Status];
    const unsigned mode = (status & 6) ? 0 : static_cast<unsigned>((status >> 3) & 3);
    if (a >= 0x80000000u) {
        if (mode == 2) address_error(ctx, a, store);
        if (a <= 0xBFFFFFFFu) {
            if (mode == 1) address_error(ctx, a, store);
            return a & kSegmentMask;
        }
    } else if (status & 4) {
        return a;
    }
    return tlb_translate(ctx, a, store);
}

// ---- RAM and bus ------------------------------------------------------------------

inline uint64_t width_mask(uint32_t w) { return w >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * w)) - 1; }

inline bool in_ram(const GuestCpu& m, uint32_t p, uint32_t w) { return uint64_t{p} + w <= m.ram.size(); }

inline bool trace_run(const GuestCpu& m) { return m.trace_file && m.executing && m.program_loaded; }

template <unsigned W>
inline uint64_t ram_load(const uint8_t* host) {
    if constexpr (W == 1) {
        return *host;
    } else {
        uint64_t v = 0;
        std::memcpy(&v, host, W);
        return v;
    }
}

template <unsigned W>
inline void ram_store(uint8_t* host, uint64_t v) {
    if constexpr (W == 1)
        *host = static_cast<uint8_t>(v);
    else
        std::memcpy(host, &v, W);
}

inline void ram_store_any(uint8_t* host, uint32_t w, uint64_t v) { std::memcpy(host, &v, w); }

inline uint64_t ram_load_any(const uint8_t* host, uint32_t w) {
    uint64_t v = 0;
    std::memcpy(&v, host, w);
    return v;
}

// A store into the linked 32-byte block breaks the LL/SC pair.
inline void apply_ll_rule(recomp_context* ctx, uint32_t p) {
    if (ctx->ll_bit && (p ^ ctx->ll_address) <= 0x1F) ctx->ll_bit = 0;
}

// Trace runs only: one row for the first byte of the store that changes a byte
// of a translated function. The store itself goes ahead unchanged.
void check_translated_code_write(GuestCpu& m, recomp_context* ctx, uint32_t p, uint32_t w, uint64_t v) {
    const uint8_t* host = m.ram.data() + p;
    for (uint32_t k = 0; k < w; ++k) {
        if (host[k] == static_cast<uint8_t>(v >> (8 * k))) continue;
        if (!m.find_function(0x80000000u + p + k)) continue;
        m.trace_event("translated_code_write", ctx->pc, p, v);
        return;
    }
}

// A physical access outside RAM. Returns the bus's value cell for a load.
uint64_t bus_access(GuestCpu& m, recomp_context* ctx, uint32_t p, uint32_t w, bool store, uint64_t v, uint32_t a) {
    uint64_t cell = 0;
    if (m.mmio_observer) m.mmio_observer(m, p, w, store);
    const bool ok = store ? m.board->write(p, w, v) : m.board->read(p, w, &cell);
    if (ok) {
        m.trace_event(store ? "mmio_write" : "mmio_read", ctx->pc, p, store ? v : cell);
        return cell;
    }
    if (m.board->last_access_unmapped() && !unmapped_accesses.stop) {
        unmapped_accesses.note(store, p, w, ctx->pc, a);
        m.trace_event(store ? "unmapped_write" : "unmapped_read", ctx->pc, p, store ? v : w);
        return 0;
    }
    m.trace_event(store ? "unsupported_mmio_write" : "unsupported_mmio_read", ctx->pc, p, store ? v : w);
    std::string message = store ? "unimplemented physical write " : "unimplemented physical read ";
    message += hex32(p);
    message += " width ";
    message += std::to_string(w);
    message += ": ";
    const char* error = m.board->last_error();
    message += error ? error : "";
    throw Stop(store ? "unsupported_mmio_write" : "unsupported_mmio_read", std::move(message), ctx->pc, a);
}

// Translation, RAM or bus: the full path of a load. A bus value is returned as
// the bus left it.
uint64_t full_load(GuestCpu& m, recomp_context* ctx, uint32_t a, uint32_t w) {
    const uint32_t p = translate_address(ctx, a, w, false);
    if (in_ram(m, p, w)) return ram_load_any(m.ram.data() + p, w);
    return bus_access(m, ctx, p, w, false, 0, a);
}

void full_store(GuestCpu& m, recomp_context* ctx, uint32_t a, uint32_t w, uint64_t v) {
    const uint32_t p = translate_address(ctx, a, w, true);
    apply_ll_rule(ctx, p);
    if (in_ram(m, p, w)) {
        if (trace_run(m)) check_translated_code_write(m, ctx, p, w, v);
        ram_store_any(m.ram.data() + p, w, v);
        return;
    }
    bus_access(m, ctx, p, w, true, v, a);
}

// After a full-path access: re-open quiet batching right away when the
// scheduler would have done so, so translated code counts locally again.
void quiet_rearm(GuestCpu& m, recomp_context* ctx) {
    QuietCycles& q = m.quiet;
    const uint64_t d = m.cpu_clock_divisor;
    const uint64_t r = ctx->bus_tick_remainder;
    if (q.armed || q.counted != 0 || !m.executing || !m.lazy_cpu_clock_active || !m.lazy_bus_clock_active || r >= d)
        return;
    const uint64_t ticks = m.board->quiet_bus_ticks();
    const uint64_t cap = (131071 + d) / d;
    q.budget = std::min<uint64_t>(((std::min(ticks, cap) + 1) * d - r - 1) / 2, 65536);
    arm_quiet_instruction_hooks(m, ctx);
}

// A kernel-mode, aligned kseg0/kseg1 address inside RAM: the RAM offset, or
// -1 when the access must take the full path.
template <unsigned W>
inline int64_t quick_offset(const GuestCpu& m, const recomp_context* ctx, uint32_t a) {
    if ((a & (0xC0000000u | (W - 1))) != 0x80000000u || user_or_supervisor(ctx)) return -1;
    const uint32_t p = a & kSegmentMask;
    return in_ram(m, p, W) ? int64_t{p} : -1;
}

template <unsigned W>
uint64_t cpu_load(recomp_context* ctx, uint64_t address) {
    GuestCpu& m = bound_machine(ctx);
    const uint32_t a = static_cast<uint32_t>(address);
    const int64_t quick = quick_offset<W>(m, ctx, a);
    if (quick >= 0) return ram_load<W>(m.ram.data() + quick);
    const uint64_t v = full_load(m, ctx, a, W) & width_mask(W);
    quiet_rearm(m, ctx);
    return v;
}

template <unsigned W>
void cpu_store(recomp_context* ctx, uint64_t address, uint64_t value) {
    GuestCpu& m = bound_machine(ctx);
    const uint32_t a = static_cast<uint32_t>(address);
    if (!trace_run(m)) {
        const int64_t quick = quick_offset<W>(m, ctx, a);
        if (quick >= 0) {
            apply_ll_rule(ctx, static_cast<uint32_t>(quick));
            ram_store<W>(m.ram.data() + quick, value);
            return;
        }
    }
    full_store(m, ctx, a, W, value);
    quiet_rearm(m, ctx);
}

// The block charged its instructions up front; take back what belongs to the
// faulting instruction and those after it, so a fault or stop inside the cold
// path sees the exact state of that instruction.
void rewind_block(recomp_context* ctx, uint32_t pc, uint32_t word, uint32_t refund_cycles,
                  uint32_t refund_instructions, uint32_t* synced) {
    if (!ctx) unbound_context(ctx);
    QuietCycles* q = ctx->quiet;
    if (q) ++q->cold_accesses;
    if (refund_instructions == 0) return;
    qel_fault_rewind(ctx, refund_cycles, refund_instructions, qel_step_flags(word) & 0xFF, pc, word);
    if (synced) *synced = 1;
}

}  // namespace

// ---- Host accessors -------------------------------------------------------------------

uint32_t GuestCpu::translate(uint32_t vaddr, uint32_t width, bool store) {
    if (!valid_width(width)) qel_fail(&ctx, "invalid memory width", ctx.pc, vaddr);
    return translate_address(&ctx, vaddr, width, store);
}

uint64_t GuestCpu::read(uint64_t vaddr, uint32_t width) {
    const uint32_t a = static_cast<uint32_t>(vaddr);
    if (!valid_width(width)) qel_fail(&ctx, "invalid memory width", ctx.pc, a);
    return full_load(*this, &ctx, a, width);
}

void GuestCpu::write(uint64_t vaddr, uint32_t width, uint64_t value) {
    const uint32_t a = static_cast<uint32_t>(vaddr);
    if (!valid_width(width)) qel_fail(&ctx, "invalid memory width", ctx.pc, a);
    full_store(*this, &ctx, a, width, value);
}

}  // namespace qel

// ---- The C boundary ---------------------------------------------------------------------

extern "C" {

uint64_t qel_load8(recomp_context* ctx, uint8_t*, uint64_t address) { return qel::cpu_load<1>(ctx, address); }
uint64_t qel_load16(recomp_context* ctx, uint8_t*, uint64_t address) { return qel::cpu_load<2>(ctx, address); }
uint64_t qel_load32(recomp_context* ctx, uint8_t*, uint64_t address) { return qel::cpu_load<4>(ctx, address); }
uint64_t qel_load64(recomp_context* ctx, uint8_t*, uint64_t address) { return qel::cpu_load<8>(ctx, address); }

void qel_store8(recomp_context* ctx, uint8_t*, uint64_t address, uint64_t value) {
    qel::cpu_store<1>(ctx, address, value);
}
void qel_store16(recomp_context* ctx, uint8_t*, uint64_t address, uint64_t value) {
    qel::cpu_store<2>(ctx, address, value);
}
void qel_store32(recomp_context* ctx, uint8_t*, uint64_t address, uint64_t value) {
    qel::cpu_store<4>(ctx, address, value);
}
void qel_store64(recomp_context* ctx, uint8_t*, uint64_t address, uint64_t value) {
    qel::cpu_store<8>(ctx, address, value);
}

uint64_t qel_cold_load(recomp_context* ctx, uint8_t*, uint32_t address, uint32_t width, uint32_t pc, uint32_t word,
                       uint32_t refund_cycles, uint32_t refund_instructions, uint32_t* synced) {
    qel::rewind_block(ctx, pc, word, refund_cycles, refund_instructions, synced);
    switch (width) {
        case 1: return qel::cpu_load<1>(ctx, address);
        case 2: return qel::cpu_load<2>(ctx, address);
        case 4: return qel::cpu_load<4>(ctx, address);
        default: return qel::cpu_load<8>(ctx, address);
    }
}

void qel_cold_store(recomp_context* ctx, uint8_t*, uint32_t address, uint32_t width, uint64_t value, uint32_t pc,
                    uint32_t word, uint32_t refund_cycles, uint32_t refund_instructions, uint32_t* synced) {
    qel::rewind_block(ctx, pc, word, refund_cycles, refund_instructions, synced);
    switch (width) {
        case 1: qel::cpu_store<1>(ctx, address, value); break;
        case 2: qel::cpu_store<2>(ctx, address, value); break;
        case 4: qel::cpu_store<4>(ctx, address, value); break;
        default: qel::cpu_store<8>(ctx, address, value); break;
    }
}

}  // extern "C"
