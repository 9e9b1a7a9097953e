// Timing diagnostics: the hotspot table and the video diagnostics query.
#include <gtest/gtest.h>

#include "runtime/board/clock_stats.h"
#include "runtime/board/hardware.h"
#include "runtime/cpu/hooks/game_hooks.h"

namespace qel {
namespace {

TEST(Hotspots, ExactPairsOnly) {
    EXPECT_EQ(tolvank_hotspot_cycles(0x800158B8, 0x8CC3CC40), 250u);
    EXPECT_EQ(tolvank_hotspot_cycles(0x800158EC, 0x3C0C8022), 250u);
    EXPECT_EQ(tolvank_hotspot_cycles(0x800D4038, 0x8FA20024), 250u);
    EXPECT_EQ(tolvank_hotspot_cycles(0x800D40C0, 0x8FA2004C), 250u);
    EXPECT_EQ(tolvank_hotspot_cycles(0x800158B8, 0), 0u);
    EXPECT_EQ(tolvank_hotspot_cycles(0xA00158B8, 0x8CC3CC40), 0u) << "no kseg1 alias";
}

TEST(VideoDiagnostics, NeedADeviceAndRecord) {
    EXPECT_FALSE(qel_hardware_video_diagnostics(nullptr));
    EXPECT_STREQ(qel_hardware_last_error(), "video diagnostics require an initialized device and destination");
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST(ClockStatsReport, PrintsItsLinesInOrder) {
    ClockStats s;
    s.accesses = 7;
    s.cs[6] = 2;
    s.flushes = 3;
    s.limiter[1] = 4;
    s.nested = 5;
    s.quiet_bits[19] = 6;
    testing::internal::CaptureStderr();
    print_clock_stats(s);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "CLOCK accesses=7 nile=0 ide=0 voodoo=0 config=0 cs2=0 cs3=0 cs4=0 cs5=0 cs6=2 cs7=0 cs8=0\n"
              "CLOCK flushes=3 flush_ticks=0 events=0 event_ticks=0 zero_advances=0 quiet_builds=0\n"
              "CLOCK limiter marlo=0 qsn=4 uart=0 ide=0 voodoo=0 timers=0\n"
              "CLOCK lazy sync_full=0 sync_targeted=0 device_deliveries=0 bound_queries=0 catchup_callbacks=0 "
              "access_voodoo_only=0 access_marlo_only=0 access_sound_group=0\n"
              "CLOCK short_limiter marlo=0 qsn=0 uart=0 ide=0 voodoo=0 timers=0\n"
              "CLOCK event_cause nested=5 routing=0 marlo=0 qsn=0 uart=0 ide=0 voodoo=0 timers=0\n"
              "CLOCK quiet_bits 0:0 1:0 2:0 3:0 4:0 5:0 6:0 7:0 8:0 9:0 10:0 11:0 12:0 13:0 14:0 15:0 16:0 17:0 18:0 19:6\n");
}

}  // namespace
}  // namespace qel
