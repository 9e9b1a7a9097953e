// Accepted idle loops: the runner that executes the game's four polling loops
// natively. Each instruction is begun locally while the budget guarantees that
// nothing outside the loop can act (no budget end, timer, host poll or device
// event), and through the checked step otherwise; whole iterations whose
// outcome is already known are retired at once.
#include <algorithm>
#include <cstring>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/idle/idle_loops.h"

namespace qel {
namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};
enum : unsigned { kAt = 1, kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kT4 = 12, kS0 = 16 };

inline uint64_t sext32(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// Acceptance rules shared by the four loops, for the context at step k.
bool loop_accepted(GuestCpu& m, const recomp_context* ctx, uint32_t base, uint32_t head, const uint32_t* words,
                   unsigned count, unsigned k) {
    const RunOptions& o = m.options;
    if (!o.idle_fast_forward || !o.idle_loop_runner) return false;
    if (!m.executing || !m.program_loaded || m.trace_file) return false;
    if (m.hle_hook && !m.hle_allows_fast_paths) return false;
    if (!o.interpreter_costs || o.diagnostic_clock || o.drc_hotspots || m.pending_hotspot_cycles != 0) return false;
    if (ctx->pending_cycles != 1 || ctx->bus_tick_remainder >= m.cpu_clock_divisor) return false;
    if ((base & 0xDFFFFFFFu) != head) return false;
    uint32_t pc = base + 4 * k;
    if (ctx->pc != pc || ctx->last_pc != pc || ctx->last_word != words[k]) return false;
    if ((ctx->in_delay_slot != 0) != (k == count - 1)) return false;
    if (user_or_supervisor(ctx)) return false;
    uint32_t physical = head & 0x1FFFFFFFu;
    if (uint64_t{physical} + 4ull * count > m.ram.size()) return false;
    if (std::memcmp(m.ram.data() + physical, words, 4ull * count) != 0) return false;
    uint64_t s = o.stop_pc;
    return !(s >= base && s < uint64_t{base} + 4ull * count && (s & 3) == 0);
}

// A word-aligned kseg0/kseg1 data address whose physical word is `expected`.
bool data_word(const GuestCpu& m, uint64_t address, uint32_t expected) {
    uint32_t a = static_cast<uint32_t>(address);
    return (a & 0xC0000003u) == 0x80000000u && (a & 0x1FFFFFFFu) == expected &&
           uint64_t{expected} + 4 <= m.ram.size();
}

struct Rooms {
    uint64_t instructions = 0;
    uint64_t cycles = 0;
};

// The local budget: instructions and cycles that may run without anything
// outside the loop acting on the guest. Both are 0 when either is.
Rooms local_rooms(GuestCpu& m, recomp_context* ctx) {
    Rooms none;
    if (interrupt_deliverable_live(ctx)) return none;
    if (ctx->instructions >= m.instruction_budget_end) return none;
    uint64_t ir = m.instruction_budget_end - ctx->instructions;
    if (m.host_poll) {
        if (ctx->instructions >= m.next_host_poll) return none;
        ir = std::min(ir, m.next_host_poll - ctx->instructions);
    }
    uint64_t cr = std::min<uint64_t>(kAllOnes - ctx->cycles, 65536);
    if (m.cycle_budget_end != 0) {
        if (ctx->cycles >= m.cycle_budget_end) return none;
        cr = std::min(cr, m.cycle_budget_end - ctx->cycles - 1);
    }
    if (ctx->timer_armed) {
        if (ctx->cycles >= ctx->timer_deadline) return none;
        cr = std::min(cr, ctx->timer_deadline - ctx->cycles - 1);
    }
    if (cr == 0) return none;
    uint64_t d = m.cpu_clock_divisor;
    uint64_t q = synchronized_quiet_bus_ticks(m, ctx);
    uint64_t t = std::min(q, (2 * cr + d - 1) / d);
    cr = std::min(cr, ((t + 1) * d - ctx->bus_tick_remainder - 1) / 2);
    if (cr == 0) return none;
    return {ir, cr};
}

// Charges cycles consumed locally; `instructions` feeds the runner's counter.
void charge_consumed(GuestCpu& m, recomp_context* ctx, uint64_t& cycles, uint64_t& instructions) {
    uint64_t a = cycles;
    if (a == 0) return;
    cycles = 0;
    m.idle_runner_instructions += instructions;
    instructions = 0;
    charge_retired_cycles(m, ctx, a);
}

// What the stepping engine sets when it begins an instruction of the loop.
void begin_locally(recomp_context* ctx, uint32_t pc, uint32_t word, bool delay_slot, bool branch, uint32_t branch_pc) {
    ctx->pc = pc;
    ctx->last_pc = pc;
    ctx->last_word = word;
    ctx->in_delay_slot = delay_slot;
    if (delay_slot) ctx->branch_pc = branch_pc;
    ctx->branch_pending = branch;
    ctx->gpr[0] = 0;
    ++ctx->instructions;
    ctx->pending_cycles = 1;
}

// Loops A, B and C: every instruction costs one cycle. The flags name what
// sets a loop apart: whether it stores the word it computes (A), and whether
// it waits for a word to change rather than for a condition to hold (C).
template <bool Stores, bool WaitsForChange>
class AcceptedIdleLoop {
public:
    static constexpr bool kA = Stores;
    static constexpr bool kC = !Stores && WaitsForChange;
    static constexpr unsigned kCount = kA ? 7 : kC ? 3 : 4;
    static constexpr unsigned kBranch = kCount - 2;
    static constexpr uint32_t kHead = kA ? kFieldWaitHead : kC ? kTickChangeHead : kSwapWaitHead;
    static const uint32_t words[kCount];

    AcceptedIdleLoop(GuestCpu& machine, recomp_context* context, uint32_t pc)
        : m(machine), ctx(context), base(pc) {}

    // The context is still exactly at step k of the loop and the loop is
    // still accepted; sets the local budget and whether data is read directly.
    bool refresh(unsigned k) {
        spare = 0;
        direct = false;
        if (!loop_accepted(m, ctx, base, kHead, words, kCount, k)) return false;
        const uint64_t* r = ctx->gpr;
        if constexpr (kA) {
            if (!data_word(m, r[kA1] - 0x3368, 0x21CC98)) return false;
            if (k >= 1 && !data_word(m, r[kT4] - 0x336C, 0x21CC94)) return false;
        } else if constexpr (kC) {
            if (!data_word(m, r[kV1] - 0x336C, 0x21CC94)) return false;
        } else {
            if (!data_word(m, r[kA2] - 0x33C0, 0x21CC40) || !data_word(m, r[kA0] - 0x3380, 0x21CC80)) return false;
        }
        direct = true;
        Rooms rooms = local_rooms(m, ctx);
        spare = std::min(rooms.instructions, rooms.cycles);
        return true;
    }

    void flush_quiet_cycles() {
        uint64_t instructions = consumed;
        charge_consumed(m, ctx, consumed, instructions);
    }

    int run() {
        if (!refresh(0)) return 0;
        ++m.idle_runner_entries;
        for (;;) {
            skip_iterations();
            bool leaving = false;   // the branch falls through; its delay slot still runs
            for (unsigned k = 0; k < kCount; ++k) {
                if (k > 0) begin(k);
                leaving |= effect(k);
            }
            ctx->in_delay_slot = 0;
            if (leaving) {
                flush_quiet_cycles();
                return 1;
            }
            if (spare > 0) {
                take_cycle();
                begin_locally(ctx, base, words[0], false, false, 0);
            } else {
                flush_quiet_cycles();
                step_checked(ctx, base, words[0], 1);
                if (!refresh(0)) return 0;
            }
        }
    }

private:
    void take_cycle() {
        ++consumed;
        --spare;
    }

    void begin(unsigned k) {
        uint32_t pc = base + 4 * k;
        if (spare > 0) {
            take_cycle();
            begin_locally(ctx, pc, words[k], k == kCount - 1, k == kBranch, base + 4 * kBranch);
            return;
        }
        flush_quiet_cycles();
        step_checked(ctx, pc, words[k], k == kBranch ? 0x101 : 1);
        if (!refresh(k)) {
            spare = 0;
            direct = false;
        }
    }

    uint64_t load(uint64_t address, uint32_t physical) {
        if (direct) {
            uint32_t v;
            std::memcpy(&v, m.ram.data() + physical, 4);
            return sext32(v);
        }
        return sext32(static_cast<uint32_t>(qel_load32(ctx, m.ram.data(), address)));
    }

    void store(uint64_t address, uint32_t physical, uint64_t value) {
        if (direct) {
            if (ctx->ll_bit && (ctx->ll_address & ~0x1Fu) == (physical & ~0x1Fu)) ctx->ll_bit = 0;
            uint32_t v = static_cast<uint32_t>(value);
            std::memcpy(m.ram.data() + physical, &v, 4);
            return;
        }
        qel_store32(ctx, m.ram.data(), address, value);
    }

    // Performs step k; true when it is the branch and it falls through.
    bool effect(unsigned k) {
        uint64_t* r = ctx->gpr;
        if constexpr (kA) {
            switch (k) {
                case 0: r[kT4] = 0xFFFFFFFF80220000ull; break;
                case 1: r[kV0] = load(r[kT4] - 0x336C, 0x21CC94); break;
                case 2: r[kV0] = sext32(static_cast<uint32_t>(r[kV0] - r[kA0])); break;
                case 3: store(r[kA1] - 0x3368, 0x21CC98, r[kV0]); break;
                case 4: r[kV0] = static_cast<int64_t>(r[kV0]) < static_cast<int64_t>(r[kV1]); break;
                case 5: return r[kV0] == 0;
                default: break;
            }
        } else if constexpr (kC) {
            if (k == 0) r[kV0] = load(r[kV1] - 0x336C, 0x21CC94);
            if (k == 1) return r[kS0] != r[kV0];
        } else {
            switch (k) {
                case 0: r[kV1] = load(r[kA2] - 0x33C0, 0x21CC40); break;
                case 1: r[kV0] = load(r[kA0] - 0x3380, 0x21CC80); break;
                case 2: return r[kV1] == r[kV0];
                default: r[kV0] = 0xFFFFFFFFA4200000ull; break;
            }
        }
        return false;
    }

    // At the head with the head begun: retires the whole iterations that the
    // budget holds, when the guest data makes the current one continue.
    void skip_iterations() {
        if (!direct || spare < kCount) return;
        uint64_t* r = ctx->gpr;
        uint32_t first, second;
        if constexpr (kA) {
            std::memcpy(&first, m.ram.data() + 0x21CC94, 4);
            uint32_t difference = first - static_cast<uint32_t>(r[kA0]);
            if (!(static_cast<int64_t>(sext32(difference)) < static_cast<int64_t>(r[kV1]))) return;
            store(r[kA1] - 0x3368, 0x21CC98, difference);
            r[kV0] = 1;
        } else if constexpr (kC) {
            std::memcpy(&first, m.ram.data() + 0x21CC94, 4);
            if (sext32(first) != r[kS0]) return;
            r[kV0] = sext32(first);
        } else {
            std::memcpy(&first, m.ram.data() + 0x21CC40, 4);
            std::memcpy(&second, m.ram.data() + 0x21CC80, 4);
            if (first == second) return;
            r[kV1] = sext32(first);
            r[kV0] = 0xFFFFFFFFA4200000ull;
        }
        uint64_t n = spare / kCount;
        spare -= kCount * n;
        consumed += kCount * n;
        ctx->instructions += kCount * n;
        r[0] = 0;
        ctx->branch_pc = base + 4 * kBranch;
    }

    GuestCpu& m;
    recomp_context* ctx;
    uint32_t base;
    uint64_t spare = 0;
    uint64_t consumed = 0;
    bool direct = false;
};

template <>
const uint32_t AcceptedIdleLoop<true, false>::words[7] = {0x3C0C8022, 0x8D82CC94, 0x00441023, 0xACA2CC98,
                                                          0x0043102A, 0x1440FFFA, 0x00000000};
template <>
const uint32_t AcceptedIdleLoop<false, false>::words[4] = {0x8CC3CC40, 0x8C82CC80, 0x1462FFFD, 0x3C02A420};
template <>
const uint32_t AcceptedIdleLoop<false, true>::words[3] = {0x8C62CC94, 0x1202FFFE, 0x00000000};

// Loop D: nop; subu v1,v1,v0; sltu at,v1,a0; bnezl at,head; mfc0 v1,Count.
// Five instructions and six cycles per iteration; the Count read costs two.
class CountDelayLoop {
public:
    static constexpr uint32_t words[5] = {0x00000000, 0x00621823, 0x0064082B, 0x5420FFFC, 0x40034800};

    CountDelayLoop(GuestCpu& machine, recomp_context* context, uint32_t pc) : m(machine), ctx(context), base(pc) {}

    int run() {
        if (!recheck(0)) return 0;
        ++m.idle_runner_entries;
        uint64_t* r = ctx->gpr;
        for (;;) {
            skip_iterations();
            begin(1);
            r[kV1] = sext32(static_cast<uint32_t>(r[kV1] - r[kV0]));
            begin(2);
            r[kAt] = r[kV1] < r[kA0];
            begin(3);
            if (r[kAt] == 0) {   // branch-likely not taken: the delay slot is annulled
                flush();
                return 1;
            }
            begin(4);
            r[kV1] = count_read();
            ctx->in_delay_slot = 0;
            if (local()) {
                take(1);
                begin_locally(ctx, base, words[0], false, false, 0);
            } else {
                flush();
                step_checked(ctx, base, words[0], 1);
                if (!recheck(0)) return 0;
            }
        }
    }

private:
    bool local() const { return rooms.instructions != 0 && rooms.cycles != 0; }

    void take(uint64_t instructions) {
        --rooms.cycles;
        rooms.instructions -= instructions;
        ++cycle_sum;
        instruction_sum += instructions;
    }

    void flush() { charge_consumed(m, ctx, cycle_sum, instruction_sum); }

    bool recheck(unsigned k) {
        rooms = {};
        if (!loop_accepted(m, ctx, base, kCountDelayHead, words, 5, k) || ctx->count_phase > 1) return false;
        rooms = local_rooms(m, ctx);
        return true;
    }

    void begin(unsigned k) {
        uint32_t pc = base + 4 * k;
        if (local()) {
            take(1);
            begin_locally(ctx, pc, words[k], k == 4, k == 3, base + 12);
            return;
        }
        flush();
        step_checked(ctx, pc, words[k], k == 3 ? 0x101 : 1);
        recheck(k);
    }

    // Count as the lazy clock gives it, cycles consumed locally included.
    uint32_t count_now(uint64_t& carry) const {
        uint64_t e = (m.lazy_cpu_clock_active ? ctx->cycles - m.count_sync_cycles : 0) + cycle_sum + ctx->count_phase;
        carry = e & 1;
        return static_cast<uint32_t>(ctx->cp0[kCp0Count] + e / 2);
    }

    uint64_t count_read() {
        if (rooms.cycles != 0) {
            take(0);
            uint64_t carry;
            return sext32(count_now(carry));
        }
        flush();
        return sext32(static_cast<uint32_t>(qel_cp0_read(ctx, kCp0Count, 0)));
    }

    void skip_iterations() {
        uint64_t k = std::min(rooms.cycles / 6, rooms.instructions / 5);
        uint64_t* r = ctx->gpr;
        if (k == 0 || !(sext32(static_cast<uint32_t>(r[kV1] - r[kV0])) < r[kA0])) return;
        uint64_t carry;
        uint32_t now = count_now(carry);
        uint64_t a0 = r[kA0];
        uint32_t bound = a0 < 0x80000000ull                   ? static_cast<uint32_t>(a0)
                         : a0 <= 0ull - 0x80000000ull         ? 0x80000000u
                                                              : static_cast<uint32_t>(a0);
        uint32_t x = now - static_cast<uint32_t>(r[kV0]) + static_cast<uint32_t>(carry) + 2;
        uint64_t b = (k == 1 || x >= bound) ? 1 : std::min<uint64_t>(k, (bound - x - 1) / 3 + 2);
        rooms.cycles -= 6 * b;
        rooms.instructions -= 5 * b;
        cycle_sum += 6 * b;
        instruction_sum += 5 * b;
        ctx->instructions += 5 * b;
        r[0] = 0;
        r[kAt] = 1;
        r[kV1] = sext32(now + static_cast<uint32_t>(3 * b) - 1 + static_cast<uint32_t>(carry));
        ctx->branch_pc = base + 12;
    }

    GuestCpu& m;
    recomp_context* ctx;
    uint32_t base;
    Rooms rooms;
    uint64_t cycle_sum = 0;
    uint64_t instruction_sum = 0;
};

}  // namespace
}  // namespace qel

extern "C" int qel_run_accepted_idle_loop(recomp_context* ctx, uint32_t pc) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    switch (pc & 0xDFFFFFFFu) {
        case qel::kFieldWaitHead: return qel::AcceptedIdleLoop<true, false>(m, ctx, pc).run();
        case qel::kSwapWaitHead: return qel::AcceptedIdleLoop<false, false>(m, ctx, pc).run();
        case qel::kTickChangeHead: return qel::AcceptedIdleLoop<false, true>(m, ctx, pc).run();
        case qel::kCountDelayHead: return qel::CountDelayLoop(m, ctx, pc).run();
        default: return 0;
    }
}
