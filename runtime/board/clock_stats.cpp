// Timing diagnostics: the scheduler statistics report printed at exit, with
// the sound board's block, and the extra cycles of the hotspot clock
// profile. (The video diagnostics query declared with them lives beside the
// graphics device, in the assembly.)
#include <cstdio>
#include <cstdlib>

#include "runtime/board/board.h"
#include "runtime/board/board_error.h"
#include "runtime/board/clock_stats.h"
#include "runtime/board/hardware_access.h"
#include "runtime/sound/qsn2.h"

namespace qel {
namespace {

// The order is the index order of the limiter, short_limiter and event_cause counters, so changing
// one side alone would print counts under the wrong names.
const char* const kDeviceWords[6] = {"marlo", "qsn", "uart", "ide", "voodoo", "timers"};

// Taking the array by reference to exactly six elements makes a counter array of another size fail
// to compile. No newline is written; the caller's next text begins with one.
void print_family(const char* head, const uint64_t (&counts)[6]) {
    std::fputs(head, stderr);
    for (int i = 0; i < 6; ++i) std::fprintf(stderr, " %s=%llu", kDeviceWords[i], static_cast<unsigned long long>(counts[i]));
}

using ull = unsigned long long;

}  // namespace

// Prints the scheduler's counters as labelled CLOCK lines. Each value is cast because %llu needs
// exactly unsigned long long, while uint64_t may be a different type on some platforms. Formats
// and arguments pair up by position alone, so a new counter must go in at the same place in both.
void print_clock_stats(const ClockStats& s) {
    std::fprintf(stderr, "CLOCK accesses=%llu nile=%llu ide=%llu voodoo=%llu config=%llu", ull(s.accesses), ull(s.nile),
                 ull(s.ide), ull(s.voodoo), ull(s.config));
    // The chip-select number is used directly as the index, so the array must reach element 8.
    for (unsigned cs = 2; cs <= 8; ++cs) std::fprintf(stderr, " cs%u=%llu", cs, ull(s.cs[cs]));
    std::fprintf(stderr, "\nCLOCK flushes=%llu flush_ticks=%llu events=%llu event_ticks=%llu zero_advances=%llu quiet_builds=%llu\n",
                 ull(s.flushes), ull(s.flush_ticks), ull(s.events), ull(s.event_ticks), ull(s.zero_advances),
                 ull(s.quiet_builds));
    print_family("CLOCK limiter", s.limiter);
    std::fprintf(stderr,
                 "\nCLOCK lazy sync_full=%llu sync_targeted=%llu device_deliveries=%llu bound_queries=%llu "
                 "catchup_callbacks=%llu access_voodoo_only=%llu access_marlo_only=%llu access_sound_group=%llu",
                 ull(s.sync_full), ull(s.sync_targeted), ull(s.device_deliveries), ull(s.bound_queries),
                 ull(s.catchup_callbacks), ull(s.access_voodoo_only), ull(s.access_marlo_only),
                 ull(s.access_sound_group));
    print_family("\nCLOCK short_limiter", s.short_limiter);
    // Nested and routing causes have their own counters; the loop below adds the six per-device
    // causes to the same line.
    std::fprintf(stderr, "\nCLOCK event_cause nested=%llu routing=%llu", ull(s.nested), ull(s.routing));
    for (int i = 0; i < 6; ++i) std::fprintf(stderr, " %s=%llu", kDeviceWords[i], ull(s.event_cause[i]));
    std::fputs("\nCLOCK quiet_bits", stderr);
    // Each entry prints as index and count, zeros included, so the line has 20 fields on every
    // run.
    for (unsigned k = 0; k < 20; ++k) std::fprintf(stderr, " %u:%llu", k, ull(s.quiet_bits[k]));
    std::fputc('\n', stderr);
}

// Only the two chip-select 6 counters come from the scheduler's statistics; the rest come from the
// sound board's own. Values are passed in the order of the labels, which can differ from the field
// names: "empty" and "hle" sit in brackets after the totals they belong to.
void print_qsn_stats(bool run_ahead, const ClockStats& c, const Qsn2::Stats& q) {
    std::fprintf(stderr, "QSN run_ahead=%d cs6_ioasic=%llu cs6_fifo=%llu\n", run_ahead ? 1 : 0, ull(c.cs6_ioasic),
                 ull(c.cs6_fifo));
    std::fprintf(stderr,
                 "QSN host data_writes=%llu (hle=%llu) data_reads=%llu (empty=%llu) acks=%llu status_reads=%llu "
                 "reset_asserts=%llu reset_releases=%llu fifo_notifies=%llu fifo_words=%llu\n",
                 ull(q.data_writes), ull(q.hle), ull(q.data_reads), ull(q.empty), ull(q.acks), ull(q.host_status_reads),
                 ull(q.reset_asserts), ull(q.reset_releases), ull(q.fifo_notifies), ull(q.fifo_words));
    std::fprintf(stderr,
                 "QSN dsp output_writes=%llu input_reads=%llu input_acks=%llu control_writes=%llu control_reads=%llu "
                 "status_reads=%llu fifo_reads=%llu sdrc_reads=%llu sdrc_writes=%llu register_reads=%llu "
                 "register_writes=%llu poll_reads=%llu poll_writes=%llu program_writes=%llu sport_transmits=%llu "
                 "timer_enables=%llu\n",
                 ull(q.output_writes), ull(q.input_reads), ull(q.input_acks), ull(q.control_writes),
                 ull(q.control_reads), ull(q.status_reads), ull(q.fifo_reads), ull(q.sdrc_reads), ull(q.sdrc_writes),
                 ull(q.register_reads), ull(q.register_writes), ull(q.poll_reads), ull(q.poll_writes),
                 ull(q.program_writes), ull(q.sport_transmits), ull(q.timer_enables));
    std::fprintf(stderr, "QSN board flag_callbacks=%llu pcm_blocks=%llu pcm_frames=%llu timers", ull(q.flag_callbacks),
                 ull(q.pcm_blocks), ull(q.pcm_frames));
    // Names come from Qsn2 itself, so this loop follows kTimerCount when a timer is added there.
    for (unsigned t = 0; t < Qsn2::kTimerCount; ++t)
        std::fprintf(stderr, " %s=%llu", Qsn2::timer_name(static_cast<Qsn2::TimerId>(t)), ull(q.dispatches[t]));
    std::fprintf(stderr,
                 "\nQSN exec scalar=%llu prefix=%llu polling_fold=%llu self_jump_fold=%llu wait_fold=%llu ahead=%llu "
                 "ahead_cycles=%llu sessions=%llu commits=%llu rollbacks=%llu discarded=%llu reexecuted=%llu\n",
                 ull(q.scalar), ull(q.prefix), ull(q.polling_fold), ull(q.self_jump_fold), ull(q.wait_fold),
                 ull(q.ahead),
                 ull(q.ahead_cycles), ull(q.sessions), ull(q.commits), ull(q.rollbacks), ull(q.discarded),
                 ull(q.reexecuted));
    std::fprintf(stderr,
                 "QSN stops unsafe=%llu deadline=%llu cap=%llu mailbox_fifo=%llu sdrc=%llu poll=%llu registers=%llu "
                 "unmapped=%llu\nQSN unsafe_opcodes",
                 ull(q.unsafe), ull(q.deadline), ull(q.cap), ull(q.mailbox_fifo), ull(q.sdrc), ull(q.poll),
                 ull(q.registers), ull(q.unmapped));
    // Only opcodes with a count are listed, in hexadecimal: 3 stops at opcode 10 print as 0a:3.
    // With none, the heading stands alone.
    for (unsigned op = 0; op < 256; ++op)
        if (q.unsafe_opcodes[op] != 0) std::fprintf(stderr, " %02x:%llu", op, ull(q.unsafe_opcodes[op]));
    std::fputc('\n', stderr);
}

// Has the plain signature that std::atexit requires, so it finds the scheduler and the board
// through their global accessors instead of arguments.
void print_board_clock_report() {
    const ClockStats& s = board_scheduler().stats;
    if (!s.enabled) return;
    print_clock_stats(s);
    const board::Board& b = board::the_board();
    // A board still attached supplies live counters. After a detach the kept copy is used if it is
    // valid, and with neither the report ends after the CLOCK lines.
    if (b.qsn)
        print_qsn_stats(b.qsn_run_ahead, s, b.qsn->stats());
    else if (qsn_kept_stats.valid)
        print_qsn_stats(b.qsn_run_ahead, s, qsn_kept_stats.stats);
}

// Registration happens in the initialiser of a local static, so repeated calls, even from several
// threads, register the report once. A failed registration is not tried again.
void arm_clock_stats_report() {
    // Once per process, when the process exits normally: the board and the
    // scheduler are never destroyed, so both are still there then.
    static const bool armed = std::atexit(print_board_clock_report) == 0;
    (void)armed;
}

}  // namespace qel
