// Timing diagnostics: the hotspot table and the video diagnostics query.
#include <gtest/gtest.h>

#include "runtime/board/clock_stats.h"
#include "runtime/board/hardware.h"

namespace qel {
namespace {

TEST(Hotspots, ExactPairsOnly) {
    EXPECT_EQ(mame_tolvank_hotspot_cycles(0x800158B8, 0x8CC3CC40), 250u);
    EXPECT_EQ(mame_tolvank_hotspot_cycles(0x800158EC, 0x3C0C8022), 250u);
    EXPECT_EQ(mame_tolvank_hotspot_cycles(0x800D4038, 0x8FA20024), 250u);
    EXPECT_EQ(mame_tolvank_hotspot_cycles(0x800D40C0, 0x8FA2004C), 250u);
    EXPECT_EQ(mame_tolvank_hotspot_cycles(0x800158B8, 0), 0u);
    EXPECT_EQ(mame_tolvank_hotspot_cycles(0xA00158B8, 0x8CC3CC40), 0u) << "no kseg1 alias";
}

TEST(VideoDiagnostics, NeedADeviceAndRecord) {
    EXPECT_FALSE(qel_hardware_video_diagnostics(nullptr));
    EXPECT_STREQ(qel_hardware_last_error(), "video diagnostics require an initialized device and destination");
}

}  // namespace
}  // namespace qel
