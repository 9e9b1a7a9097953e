// Timing diagnostics: the scheduler statistics report printed at exit and the
// extra cycles of the hotspot clock profile. (The video diagnostics query
// declared with them lives beside the graphics device, in the assembly.)
#include <cstdio>

#include "runtime/board/board.h"
#include "runtime/board/board_error.h"
#include "runtime/board/clock_stats.h"
#include "runtime/board/hardware_access.h"

namespace qel {
namespace {

const char* const kDeviceWords[6] = {"marlo", "qsn", "uart", "ide", "voodoo", "timers"};

void print_family(const char* head, const uint64_t (&counts)[6]) {
    std::fputs(head, stderr);
    for (int i = 0; i < 6; ++i) std::fprintf(stderr, " %s=%llu", kDeviceWords[i], static_cast<unsigned long long>(counts[i]));
}

using ull = unsigned long long;

}  // namespace

void print_clock_stats(const ClockStats& s) {
    std::fprintf(stderr, "CLOCK accesses=%llu nile=%llu ide=%llu voodoo=%llu config=%llu", ull(s.accesses), ull(s.nile),
                 ull(s.ide), ull(s.voodoo), ull(s.config));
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
    std::fprintf(stderr, "\nCLOCK event_cause nested=%llu routing=%llu", ull(s.nested), ull(s.routing));
    for (int i = 0; i < 6; ++i) std::fprintf(stderr, " %s=%llu", kDeviceWords[i], ull(s.event_cause[i]));
    std::fputs("\nCLOCK quiet_bits", stderr);
    for (unsigned k = 0; k < 20; ++k) std::fprintf(stderr, " %u:%llu", k, ull(s.quiet_bits[k]));
    std::fputc('\n', stderr);
}

namespace {

// Prints the report once, during static destruction, when switched on.
struct ClockStatsPrinter {
    ~ClockStatsPrinter() {
        const ClockStats& s = board_scheduler().stats;
        if (s.enabled) print_clock_stats(s);
    }
} clock_stats_printer;

}  // namespace

}  // namespace qel
