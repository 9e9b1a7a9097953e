// pc events: the handler table, the event statistics handler and the exit
// reports of the pc events and the translated code's fast-path counters.
#include "runtime/cpu/pc_events.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/cpu/runtime.h"
#include "runtime/cpu/cpu_switches.h"

// Every table here is zero at load time, so handlers registered from other
// units' static initializers are kept whatever the initialization order.
// process-wide: handlers and counters the generated code calls and counts, which take no run
qel_pc_event_handler_pair qel_pc_event_handlers[8];
uint32_t qel_pc_event_handler_count;
uint64_t qel_fast_stat[kFastStatCount];
// Rows are claimed in order of first appearance and a count of 0 marks a free row, so the used
// rows have no gaps. The row number also indexes both dimensions of qel_event_pair.
qel::PcEventStat qel_event_stat[16];
qel::PcEventPair qel_event_pair[16][16];
// -1 means no event has been recorded yet, so the first one starts no pair.
int qel_event_previous = -1;
uint64_t qel_event_previous_instructions;

namespace qel {

namespace {

// Must equal the length of qel_pc_event_handlers, since it is the only bound checked before a pair
// is written.
constexpr unsigned kMaxHandlers = 8;

// In index order of qel_fast_stat_refusals; the report pairs name and counter by position.
const char* const kRefusalNames[7] = {"not_armed", "credit",     "code_changed", "delay_slot_entry",
                                      "llbit",     "not_kernel", "irq_pending"};

// Gives the report one index space over three stores: 0-6 and 10 come from the block registry's
// counters, the rest from qel_fast_stat.
uint64_t fast_stat(unsigned index) {
    if (index < 7) return qel_fast_stat_refusals[index];
    if (index == kFastStatChainLookups) return qel_fast_stat_chain_lookups;
    return qel_fast_stat[index];
}

// Only the presence of the variables counts, not their values.
// process-wide: registered at load, before any run
struct FastStatsRegister {
    // std::atexit runs functions in reverse order, so with both switches set the event report is
    // printed before the FAST report.
    FastStatsRegister() {
        const CpuSwitches switches = read_cpu_switches();
        if (switches.fast_stats) std::atexit(&qel_fast_stats_print);
        if (switches.pc_event_stats) {
            qel_set_pc_event_handler(&qel_pc_event_count, nullptr);
            std::atexit(&qel_pc_event_stats_print);
        }
    }
} qel_fast_stats_register;

}  // namespace
}  // namespace qel

extern "C" {

unsigned qel_set_pc_event_handler(qel_pc_event_fn fn, void* user) {
    if (!fn) {
        // Only the count is reset; old pairs stay in the table but are out of use and get
        // overwritten.
        qel_pc_event_handler_count = 0;
        return 0;
    }
    // The same function with a different user pointer counts as another handler. Searching before
    // the capacity check lets a repeated registration succeed even when the table is full.
    for (uint32_t i = 0; i < qel_pc_event_handler_count; ++i)
        if (qel_pc_event_handlers[i].handler == fn && qel_pc_event_handlers[i].user == user)
            return qel_pc_event_handler_count;
    if (qel_pc_event_handler_count >= qel::kMaxHandlers) {
        std::fprintf(stderr, "qel_set_pc_event_handler: more than %d handlers\n", int(qel::kMaxHandlers));
        std::abort();
    }
    qel_pc_event_handlers[qel_pc_event_handler_count] = {fn, user};
    return ++qel_pc_event_handler_count;
}

void qel_pc_event(recomp_context* ctx, uint8_t* ram, unsigned pc) {
    for (uint32_t i = 0; i < qel_pc_event_handler_count; ++i) {
        // Copied first, so a handler that rewrites the table does not change the call being made.
        const qel_pc_event_handler_pair pair = qel_pc_event_handlers[i];
        pair.handler(ctx, ram, pc, pair.user);
    }
}

// Finds or claims the row of pc, widens its register ranges, then links the event to the
// previously recorded one.
void qel_pc_event_count(recomp_context* ctx, uint8_t*, unsigned pc, void*) {
    if (!ctx) return;
    int index = -1;
    bool fresh = false;
    for (int i = 0; i < 16; ++i) {
        qel::PcEventStat& e = qel_event_stat[i];
        // With no gaps between used rows, a free row proves that pc has not been recorded.
        if (e.count == 0) {
            e.pc = pc;
            e.context_pc = ctx->pc;
            index = i;
            fresh = true;
            break;
        }
        if (e.pc == pc) {
            index = i;
            break;
        }
    }
    // Leaving here keeps qel_event_previous as it was, so the next pair runs from the last
    // recorded event across the skipped one.
    if (index < 0) return;   // sixteen distinct pcs already recorded
    qel::PcEventStat& e = qel_event_stat[index];
    ++e.count;
    if (e.context_pc != ctx->pc) e.context_pc = 0;
    const uint32_t sp = static_cast<uint32_t>(ctx->gpr[29]);
    const uint32_t ra = static_cast<uint32_t>(ctx->gpr[31]);
    const uint32_t status = static_cast<uint32_t>(ctx->cp0[kCp0Status]);
    // The first event seeds the minima and the AND mask; left at their initial zero they could
    // never show a real value.
    if (fresh) {
        e.sp_min = e.sp_max = sp;
        e.ra_min = e.ra_max = ra;
        e.status_or |= status;
        e.status_and = status;
    } else {
        if (sp < e.sp_min) e.sp_min = sp;
        if (sp > e.sp_max) e.sp_max = sp;
        if (ra < e.ra_min) e.ra_min = ra;
        if (ra > e.ra_max) e.ra_max = ra;
        e.status_or |= status;
        e.status_and &= status;
    }
    if (status & 2) {   // Status.EXL
        const uint32_t epc = static_cast<uint32_t>(ctx->cp0[kCp0Epc]);
        ++e.in_exception;
        // Seeded by in_exception rather than fresh, because a row's first event may come with EXL
        // clear.
        if (e.in_exception == 1 || epc < e.epc_min) e.epc_min = epc;
        if (epc > e.epc_max) e.epc_max = epc;
    }
    // With events at 1000 and 1500 retired instructions, d is 500 and is counted under [previous
    // row][this row].
    if (qel_event_previous >= 0) {
        const uint64_t d = ctx->instructions - qel_event_previous_instructions;
        qel::PcEventPair& p = qel_event_pair[qel_event_previous][index];
        ++p.count;
        if (p.count == 1 || d < p.min) p.min = d;
        if (d > p.max) p.max = d;
    }
    qel_event_previous = index;
    qel_event_previous_instructions = ctx->instructions;
}

void qel_pc_event_stats_print(void) {
    int used = 0;
    for (; used < 16 && qel_event_stat[used].count != 0; ++used) {
        const qel::PcEventStat& e = qel_event_stat[used];
        std::fprintf(stderr,
                     "PC EVENT %08x: count=%llu ctx->pc=%08x in_exception=%llu EPC=%08x..%08x sp=%08x..%08x "
                     "ra=%08x..%08x Status or=%08x and=%08x\n",
                     e.pc, static_cast<unsigned long long>(e.count), e.context_pc,
                     static_cast<unsigned long long>(e.in_exception), e.epc_min, e.epc_max, e.sp_min, e.sp_max,
                     e.ra_min, e.ra_max, e.status_or, e.status_and);
    }
    // A pair is counted only between recorded rows, so both pcs printed here are valid.
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            const qel::PcEventPair& p = qel_event_pair[i][j];
            if (p.count == 0) continue;
            std::fprintf(stderr, "PC EVENT %08x -> %08x: count=%llu instructions between: min=%llu max=%llu\n",
                         qel_event_stat[i].pc, qel_event_stat[j].pc, static_cast<unsigned long long>(p.count),
                         static_cast<unsigned long long>(p.min), static_cast<unsigned long long>(p.max));
        }
}

void qel_fast_stats_print(void) {
    std::fputs("FAST refusals by reason:", stderr);
    for (unsigned i = 0; i < 7; ++i)
        std::fprintf(stderr, " %s=%llu", qel::kRefusalNames[i], static_cast<unsigned long long>(qel::fast_stat(i)));
    std::fprintf(stderr, "\nFAST fp_republish=%llu fp_final_slow=%llu fp_traps=%llu chain_lookups=%llu\n",
                 static_cast<unsigned long long>(qel::fast_stat(kFastStatFpRepublish)),
                 static_cast<unsigned long long>(qel::fast_stat(kFastStatFpFinalSlow)),
                 static_cast<unsigned long long>(qel::fast_stat(kFastStatFpTraps)),
                 static_cast<unsigned long long>(qel::fast_stat(kFastStatChainLookups)));
    std::fputs("FAST sites:", stderr);
    // Site s is index 12 + s, so s = 31 reads 43, the last counter.
    for (unsigned s = 0; s < 32; ++s)
        std::fprintf(stderr, " %u=%llu", s, static_cast<unsigned long long>(qel::fast_stat(kFastStatSites + s)));
    std::fputc('\n', stderr);
}

}  // extern "C"
