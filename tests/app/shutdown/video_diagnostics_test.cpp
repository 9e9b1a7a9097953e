// Tests of the board boundary's video statistics that the end-of-run GPU
// line prints: refused without a device or destination, filled from the
// graphics device once the board has one.
#include <gtest/gtest.h>

#include <string>

#include "runtime/board/clock_stats.h"
#include "runtime/board/hardware.h"
#include "runtime/graphics/voodoo/voodoo_device.h"

namespace {

TEST(VideoDiagnostics, FilledFromTheGraphicsDevice) {
    qel::graphics::VoodooDevice::DiagnosticState record;
    // No graphics device before the board's first reset.
    EXPECT_FALSE(qel_hardware_video_diagnostics(&record));
    EXPECT_EQ(std::string(qel_hardware_last_error()), "video diagnostics require an initialized device and destination");
    qel_hardware_reset();
    EXPECT_FALSE(qel_hardware_video_diagnostics(nullptr));
    record.frames = 99;
    record.swaps = 98;
    record.timing_valid = true;
    ASSERT_TRUE(qel_hardware_video_diagnostics(&record)) << qel_hardware_last_error();
    EXPECT_EQ(std::string(qel_hardware_last_error()), "");
    // Regression: the query answered true and left the record untouched. A
    // board fresh from reset has scanned nothing out and has no video timing.
    EXPECT_EQ(record.frames, 0u);
    EXPECT_EQ(record.swaps, 0u);
    EXPECT_FALSE(record.timing_valid);
}

}  // namespace
