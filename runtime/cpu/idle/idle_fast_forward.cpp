// Idle fast-forward: at the head of the count delay, the swap wait and the
// field wait, the idle variant of the checked step retires whole iterations at
// once, leaving the registers, memory, counters and clock that stepping them
// would have left, and never reaching past the next point at which anything
// outside the loop could observe or change the guest.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/idle/idle_loops.h"

namespace qel {
namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};
// Caps one call at 65536 cycles, so doubled cycle allowances and 3 * n in the Count arithmetic
// stay small; a longer wait takes several calls.
constexpr uint64_t kMaxCyclesPerCall = 65536;
enum : unsigned { kAt = 1, kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kT4 = 12 };
enum : unsigned { kCountDelay = 0, kSwapWait = 1, kFieldWait = 2 };

// A 32-bit result sits sign-extended in its 64-bit register: 0xA4200000 becomes
// 0xFFFFFFFFA4200000.
inline uint64_t sext32(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// Reads a word in host byte order. On false, value is left unwritten; the callers below ignore the
// result because they have already checked the range.
bool ram_u32(const GuestCpu& m, uint32_t physical, uint32_t& value) {
    if (uint64_t{physical} + 4 > m.ram.size()) return false;
    std::memcpy(&value, m.ram.data() + physical, 4);
    return true;
}

// Compares guest RAM itself on each call, so a loop whose code has been overwritten is stepped
// normally.
bool loop_words_match(const GuestCpu& m, uint32_t head, const uint32_t* words, unsigned count) {
    uint32_t physical = head & 0x1FFFFFFFu;
    if (uint64_t{physical} + 4ull * count > m.ram.size()) return false;
    return std::memcmp(m.ram.data() + physical, words, 4ull * count) == 0;
}

// stop_pc on a word of the loop (bias included, as the breakpoint compares).
bool breakpoint_inside(const GuestCpu& m, uint32_t pc, unsigned count) {
    uint64_t s = m.options.stop_pc;
    return s >= pc && s < uint64_t{pc} + 4ull * count && (s & 3) == 0;
}

// Physical RAM offset of a word-aligned kseg0/kseg1 data address, or false.
bool data_word(const GuestCpu& m, uint64_t address, uint32_t expected_physical) {
    uint32_t a = static_cast<uint32_t>(address);
    // Top bits 10 select 0x80000000 to 0xBFFFFFFF, the two unmapped segments; the low two bits
    // must be clear for a word access.
    if ((a & 0xC0000003u) != 0x80000000u) return false;
    uint32_t p = a & 0x1FFFFFFFu;
    return p == expected_physical && uint64_t{p} + 4 <= m.ram.size();
}

// The conditions shared by all three loops, before the loop is recognised.
bool fast_forward_allowed(const GuestCpu& m, const recomp_context* ctx, uint32_t pc) {
    const RunOptions& o = m.options;
    if (!o.idle_fast_forward || !m.executing || !m.program_loaded || m.trace_file) return false;
    if (m.hle_hook && !m.hle_allows_fast_paths) return false;
    if (!o.interpreter_costs || o.diagnostic_clock || o.drc_hotspots) return false;
    // Zero pending cycles means the head has not been begun yet, so skipping starts and ends on an
    // iteration boundary.
    if (ctx->in_delay_slot || ctx->pending_cycles != 0 || m.pending_hotspot_cycles != 0) return false;
    // quiet_half_cycles subtracts this remainder from at least one whole divisor, which would wrap
    // if the remainder were larger.
    if (ctx->bus_tick_remainder >= m.cpu_clock_divisor) return false;
    return (pc & 0x20000000u) == ctx->pc_bias;
}

bool common_conditions(const GuestCpu& m, const recomp_context* ctx, uint32_t pc, uint32_t word,
                       const uint32_t* words, unsigned count) {
    if (word != words[0] || user_or_supervisor(ctx)) return false;
    if (!loop_words_match(m, pc, words, count) || breakpoint_inside(m, pc, count)) return false;
    // Strict limits here keep the later subtractions of 1 and the cycles + 1 tests from wrapping.
    return ctx->instructions < m.instruction_budget_end && ctx->cycles != kAllOnes;
}

// The cycle limits that apply to every loop; false when one has been reached.
bool limit_cycles(const GuestCpu& m, const recomp_context* ctx, uint64_t& allowance) {
    if (m.cycle_budget_end != 0) {
        if (ctx->cycles + 1 >= m.cycle_budget_end) return false;
        // The extra 1 stops the skip short of the limit: at cycle 100 with the end at 110, 9
        // cycles are allowed, reaching 109.
        allowance = std::min(allowance, m.cycle_budget_end - ctx->cycles - 1);
    }
    if (ctx->timer_armed) {
        if (ctx->cycles + 1 >= ctx->timer_deadline) return false;
        allowance = std::min(allowance, ctx->timer_deadline - ctx->cycles - 1);
    }
    return allowance != 0;
}

// Half-cycles that may pass before the tick after the quiet window completes.
uint64_t quiet_half_cycles(GuestCpu& m, recomp_context* ctx, uint64_t cycle_allowance) {
    uint64_t d = m.cpu_clock_divisor;
    uint64_t q = synchronized_quiet_bus_ticks(m, ctx);
    // Quiet ticks beyond what the allowance can use are dropped, which also keeps the product
    // below small.
    q = std::min(q, (2 * cycle_allowance + d - 1) / d);
    // Largest h for which (h + remainder) / d is still at most q. With d = 3, q = 2 and remainder
    // 1 it is 7: 8 / 3 gives 2 ticks, while one more half-cycle would give 3.
    return (q + 1) * d - ctx->bus_tick_remainder - 1;
}

// The common effects of n skipped iterations of `cost` cycles each.
void retire(GuestCpu& m, recomp_context* ctx, unsigned loop, uint64_t n, uint64_t cost, uint32_t pc,
            unsigned delay_index, uint32_t delay_word) {
    // Leaves the context as if the last delay slot had just finished, with the head next. The
    // callers set registers and the instruction count themselves, and must derive Count first,
    // since the charge at the end moves the clock.
    uint64_t cycles = cost * n;
    m.idle_skipped_cycles[loop] += cycles;
    m.external_cycles_seen = true;
    ctx->last_pc = pc + 4 * delay_index;
    ctx->last_word = delay_word;
    ctx->branch_pc = pc + 4 * (delay_index - 1);
    ctx->in_delay_slot = 0;
    ctx->branch_pending = 0;
    charge_retired_cycles(m, ctx, cycles);
}

void fast_forward_count_iterations(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word) {
    static const uint32_t words[5] = {0x00000000, 0x00621823, 0x0064082B, 0x5420FFFC, 0x40034800};
    if ((pc & 0xDFFFFFFFu) != kCountDelayHead || !common_conditions(m, ctx, pc, word, words, 5)) return;
    uint64_t* r = ctx->gpr;
    // The current iteration must branch back; the one that leaves the loop is stepped.
    if (!(sext32(static_cast<uint32_t>(r[kV1] - r[kV0])) < r[kA0])) return;

    uint64_t cycle_allowance = std::min(kAllOnes - ctx->cycles, kMaxCyclesPerCall);
    // Holding back one instruction keeps the count below the budget end after the skip, so the
    // head can still be stepped.
    uint64_t instruction_allowance = (m.instruction_budget_end - ctx->instructions - 1) / 5;
    if (!limit_cycles(m, ctx, cycle_allowance)) return;
    if (m.host_poll) {
        if (ctx->instructions + 1 >= m.next_host_poll) return;
        instruction_allowance = std::min(instruction_allowance, (m.next_host_poll - ctx->instructions - 1) / 5);
    }
    // An iteration is five instructions but six cycles, because the Count read costs two; hence 12
    // half-cycles below.
    uint64_t n = std::min(cycle_allowance / 6, instruction_allowance);
    if (n == 0) return;
    uint64_t h = quiet_half_cycles(m, ctx, cycle_allowance);
    if (h < 12) return;
    n = std::min(n, h / 12);

    // Cycles not yet folded into the stored Count, plus its half-step phase. Count advances once
    // per two cycles: stored 100 with e = 7 gives now = 103 and carry = 1.
    uint64_t e = (m.lazy_cpu_clock_active ? ctx->cycles - m.count_sync_cycles : 0) + ctx->count_phase;
    uint32_t now = static_cast<uint32_t>(ctx->cp0[kCp0Count] + e / 2);
    uint32_t carry = static_cast<uint32_t>(e & 1);
    if (n >= 2) {
        // The 32-bit form of the unsigned test on the sign-extended difference:
        // the loop continues while (Count read - v0) stays below the bound.
        int64_t bound = static_cast<int64_t>(r[kA0]);
        // Outside the signed 32-bit range, the bound lies above the non-negative differences and
        // below the sign-extended negative ones, so 0x80000000 separates them.
        uint32_t t = bound >= INT32_MIN && bound <= INT32_MAX ? static_cast<uint32_t>(bound) : 0x80000000u;
        // The first skipped iteration reads Count five cycles in, so this is the difference the
        // second one tests; later ones grow by 3.
        uint32_t x = now - static_cast<uint32_t>(r[kV0]) + carry + 2;
        // With x = 10 and t = 20, iterations two to five test 10, 13, 16 and 19 and continue,
        // giving n = 5; the sixth would test 22 and leave.
        n = x >= t ? 1 : std::min<uint64_t>(n, (t - x - 1) / 3 + 2);
    }
    r[0] = 0;
    r[kAt] = 1;
    // Value of the last Count read. From now = 103 and carry = 1, two iterations give 109: 7 + 11
    // cycles is 18, or 9 counts above 100.
    r[kV1] = sext32(now + static_cast<uint32_t>(3 * n) - (1 - carry));
    ctx->instructions += 5 * n;
    retire(m, ctx, kCountDelay, n, 6, pc, 4, words[4]);
}

void fast_forward_idle_iterations(recomp_context* ctx, uint32_t pc, uint32_t word) {
    static const uint32_t flag_words[4] = {0x8CC3CC40, 0x8C82CC80, 0x1462FFFD, 0x3C02A420};
    static const uint32_t tick_words[7] = {0x3C0C8022, 0x8D82CC94, 0x00441023, 0xACA2CC98,
                                           0x0043102A, 0x1440FFFA, 0x00000000};
    GuestCpu& m = machine_of(ctx);
    uint32_t head = pc & 0xDFFFFFFFu;
    bool swap = head == kSwapWaitHead;
    if (!swap && head != kFieldWaitHead) return;
    const uint32_t* words = swap ? flag_words : tick_words;
    unsigned count = swap ? 4 : 7;
    if (!common_conditions(m, ctx, pc, word, words, count)) return;

    uint64_t* r = ctx->gpr;
    uint32_t first = 0, second = 0, difference = 0;
    if (swap) {
        // The offsets are the loads' sign-extended displacements, 0xCC40 being -0x33C0. Registers
        // pointing elsewhere mean the loop polls other words, so it is stepped.
        if (!data_word(m, r[kA2] - 0x33C0, 0x21CC40) || !data_word(m, r[kA0] - 0x3380, 0x21CC80)) return;
        ram_u32(m, 0x21CC40, first);
        ram_u32(m, 0x21CC80, second);
        // Equal words end the wait. While they differ, no instruction of the loop can change them.
        if (first == second) return;
    } else {
        // This bound also covers the tick word just below, at 0x21CC94.
        if (uint64_t{0x21CC98} + 4 > m.ram.size()) return;
        if ((static_cast<uint32_t>(r[kA1] - 0x3368) & 0xDFFFFFFFu) != 0x8021CC98u) return;
        uint32_t tick;
        ram_u32(m, 0x21CC94, tick);
        difference = tick - static_cast<uint32_t>(r[kA0]);
        if (!(static_cast<int64_t>(r[kV1]) > static_cast<int64_t>(sext32(difference)))) return;
    }

    // Each instruction here costs one cycle, so one allowance serves for both instructions and
    // cycles.
    uint64_t cost = count;
    uint64_t allowance = std::min({m.instruction_budget_end - ctx->instructions - 1, kAllOnes - ctx->cycles,
                                   kMaxCyclesPerCall});
    if (allowance == 0 || !limit_cycles(m, ctx, allowance)) return;
    if (m.host_poll) {
        if (ctx->instructions + 1 >= m.next_host_poll) return;
        allowance = std::min(allowance, m.next_host_poll - ctx->instructions - 1);
    }
    if (allowance < cost) return;
    uint64_t h = std::min(quiet_half_cycles(m, ctx, allowance) / 2, allowance);
    if (h < cost) return;
    uint64_t n = h / cost;

    if (swap) {
        r[kV1] = sext32(first);
        // The delay slot's lui overwrites the second loaded word, so that word never survives an
        // iteration.
        r[kV0] = 0xFFFFFFFFA4200000ull;
    } else {
        // A store into the linked 32-byte block ends the reservation, as the stepped store would;
        // an XOR of at most 0x1F means the same block.
        if (ctx->ll_bit && (ctx->ll_address ^ 0x21CC98u) <= 0x1F) ctx->ll_bit = 0;
        // One store stands for n, because the tick is constant during the skip and each iteration
        // would write the same difference.
        std::memcpy(m.ram.data() + 0x21CC98, &difference, 4);
        r[kV0] = 1;
        r[kT4] = 0xFFFFFFFF80220000ull;
    }
    r[0] = 0;
    ctx->instructions += cost * n;
    retire(m, ctx, swap ? kSwapWait : kFieldWait, n, cost, pc, count - 1, words[count - 1]);
}

}  // namespace

uint64_t synchronized_quiet_bus_ticks(GuestCpu& m, recomp_context* ctx) {
    // Outstanding cycles go to the board first, so its answer counts from the present moment.
    deliver_quiet_cycles(m, ctx);
    return m.board->quiet_bus_ticks();
}

void idle_fast_forward(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word) {
    if (!fast_forward_allowed(m, ctx, pc)) return;
    if ((pc & 0xDFFFFFFFu) == kCountDelayHead)
        fast_forward_count_iterations(m, ctx, pc, word);
    else
        fast_forward_idle_iterations(ctx, pc, word);
}

}  // namespace qel
