// pc events: host handlers called when translated code reaches one of the
// guest program points the host listens to, and the fast-path counters that
// the exit reports print.
#pragma once

#include <cstdint>

#include "runtime/cpu/context.h"

extern "C" {

typedef void (*qel_pc_event_fn)(recomp_context* ctx, uint8_t* ram, unsigned pc, void* user);

struct qel_pc_event_handler_pair {
    qel_pc_event_fn handler;
    void* user;
};

// Registration order; the first qel_pc_event_handler_count pairs are in use.
// process-wide: handlers and counters the generated code calls and counts, which take no run
extern qel_pc_event_handler_pair qel_pc_event_handlers[8];
extern uint32_t qel_pc_event_handler_count;

// Adds (fn, user) unless already present and returns the handler count; a null
// fn removes every handler and returns 0. A ninth handler aborts the process.
unsigned qel_set_pc_event_handler(qel_pc_event_fn fn, void* user);
// Calls every registered handler in order. The count is read again before each
// handler, so a handler may add another (called in the same event) or clear all.
void qel_pc_event(recomp_context* ctx, uint8_t* ram, unsigned pc);

// FAST counters. Indices 0-6 (block refusal reasons) and 10 (chain lookups)
// are kept by the block registry in qel_fast_stat_refusals and
// qel_fast_stat_chain_lookups; the others live here.
enum : unsigned {
    kFastStatFpRepublish = 8,
    kFastStatFpTraps = 9,
    kFastStatChainLookups = 10,
    kFastStatFpFinalSlow = 11,
    kFastStatSites = 12,   // 32 site counters, 12..43
    kFastStatCount = 44,
};
// process-wide: handlers and counters the generated code calls and counts, which take no run
extern uint64_t qel_fast_stat[kFastStatCount];

}  // extern "C"

// What translated code runs at an event site: while no handler is registered
// the event costs one load and one comparison.
inline void qel_pc_event_site(recomp_context* ctx, uint8_t* ram, unsigned pc) {
    if (__builtin_expect(qel_pc_event_handler_count != 0, 0)) qel_pc_event(ctx, ram, pc);
}

namespace qel {

// The guest pcs at which translated code and the interpreter raise pc
// events: the frame capture, the loading-loop capture, the present and the
// system-text swap.
inline constexpr uint32_t kPcEventSites[4] = {0x80015528u, 0x800136B8u, 0x800FB548u, 0x800DD24Cu};

// Whether pc (with any kseg1 bias removed) is one of them.
constexpr bool is_pc_event_site(uint32_t pc) {
    pc &= ~0x20000000u;
    return pc == kPcEventSites[0] || pc == kPcEventSites[1] || pc == kPcEventSites[2] || pc == kPcEventSites[3];
}

// Whether the interpreter raises an event after the unit it has just run at
// pc: a handler is registered and pc is a site. Sites are only ever the first
// instruction of a unit, never a delay slot, as in translated code.
inline bool pc_event_due(uint32_t pc) {
    return __builtin_expect(qel_pc_event_handler_count != 0, 0) && is_pc_event_site(pc);
}

// Statistics of the events themselves (QEL_PC_EVENT_STATS).
struct PcEventStat {
    uint32_t pc;
    uint32_t context_pc;   // the context's pc at the first event, 0 once another is seen
    uint32_t epc_min, epc_max;
    uint32_t sp_min, sp_max;
    uint32_t ra_min, ra_max;
    uint32_t status_or, status_and;
    uint64_t count;
    uint64_t in_exception;   // events seen with Status.EXL set
};
// Retired instructions between an event of one pc and the next event.
struct PcEventPair {
    uint64_t count;
    uint64_t min;
    uint64_t max;
};

}  // namespace qel

extern "C" {
// process-wide: handlers and counters the generated code calls and counts, which take no run
extern qel::PcEventStat qel_event_stat[16];
extern qel::PcEventPair qel_event_pair[16][16];
extern int qel_event_previous;
extern uint64_t qel_event_previous_instructions;

// The statistics handler and the two exit reports (standard error). Process
// start registers them from the environment; they are reachable for tests.
void qel_pc_event_count(recomp_context* ctx, uint8_t* ram, unsigned pc, void* user);
void qel_pc_event_stats_print(void);
void qel_fast_stats_print(void);
}  // extern "C"
