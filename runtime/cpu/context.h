// Guest CPU context: the whole architectural state of the R5000-class guest
// CPU plus the bookkeeping the runtime keeps between two guest instructions.
// Translated code and the runtime share this record unchanged, so its field
// order and widths are a contract between them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {
class GuestCpu;
}

// Quiet batching of CPU cycles that cannot reach a device. While `armed`,
// translated code counts cycles here instead of calling the scheduler.
struct QuietCycles {
    uint64_t budget;
    uint64_t counted;
    uint8_t armed;
    uint8_t reserved[7];
    uint64_t fast_instructions;
    uint64_t fast_blocks;
    uint64_t refusals;
    uint64_t cold_accesses;
};

struct recomp_tlb_entry {
    uint32_t page_mask;
    uint32_t entry_hi;
    uint32_t entry_lo0;
    uint32_t entry_lo1;
};

enum : unsigned {
    kCp0Index = 0,
    kCp0Random = 1,
    kCp0EntryLo0 = 2,
    kCp0EntryLo1 = 3,
    kCp0Context = 4,
    kCp0PageMask = 5,
    kCp0Wired = 6,
    kCp0BadVAddr = 8,
    kCp0Count = 9,
    kCp0EntryHi = 10,
    kCp0Compare = 11,
    kCp0Status = 12,
    kCp0Cause = 13,
    kCp0Epc = 14,
    kCp0PrId = 15,
    kCp0Config = 16,
    kCp0LLAddr = 17,
    kCp0WatchLo = 18,
    kCp0WatchHi = 19,
    kCp0XContext = 20,
    kCp0Ecc = 26,
    kCp0CacheErr = 27,
    kCp0TagLo = 28,
    kCp0TagHi = 29,
    kCp0ErrorEpc = 30,
};

constexpr unsigned kTlbEntries = 48;

struct recomp_context {
    uint64_t gpr[32];
    uint64_t fpr[32];
    uint64_t hi;
    uint64_t lo;
    uint32_t* fpr_odd_single;   // single-precision word of f1 (FR-dependent)
    uint32_t status_shadow;     // low 32 bits of CP0 Status
    uint8_t fr;                 // Status.FR
    uint8_t fp_cc[8];           // FCR31 condition codes cc0..cc7
    uint32_t fcr31;
    uint32_t fcr0;
    uint64_t cp0[32];
    recomp_tlb_entry tlb[kTlbEntries];
    uint32_t pc;
    uint32_t last_pc;
    uint32_t last_word;
    uint32_t branch_pc;
    uint32_t pc_bias;           // 0, or 0x20000000 while running through kseg1
    uint8_t in_delay_slot;
    uint8_t branch_pending;
    uint8_t ll_bit;
    uint8_t timer_pending;
    uint8_t timer_armed;
    uint32_t ll_address;
    uint8_t ll_size;
    uint64_t instructions;
    uint64_t cycles;
    uint64_t pending_cycles;
    uint64_t timer_deadline;
    uint64_t count_phase;
    uint64_t bus_tick_remainder;
    qel::GuestCpu* machine;
    QuietCycles* quiet;
    uint8_t fast_ram;
};

static_assert(offsetof(recomp_context, gpr) == 0, "gpr must lead the context");

// Status/FCR31 derived fields. Whoever writes Status or FCR31 calls these.
void qel_refresh_status_caches(recomp_context* ctx);
void qel_refresh_fcr31_caches(recomp_context* ctx);
