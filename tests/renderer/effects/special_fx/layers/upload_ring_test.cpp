// The per-frame upload ring: requests start on 256-byte boundaries, one
// that passes the end of the slot's megabyte fails with null and leaves the
// cursor, and emptying a slot starts it again in its own buffer.
#include <gtest/gtest.h>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/effects/special_fx/layers/core/upload_ring.h"

namespace qel::spfx {
namespace {

TEST(UploadRing, RequestsAlignFailWhenFullAndRestartPerSlot) {
    gpu::RecordingDevice device;
    UploadRing ring(device);
    ring.begin(0);
    BufferSpan a, b, c;
    auto* pa = static_cast<std::uint8_t*>(ring.allocate(80, &a));
    auto* pb = static_cast<std::uint8_t*>(UploadRing::callback(&ring, 112, &b));
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(b.offset, 256u);
    EXPECT_EQ(pb - pa, 256);
    EXPECT_EQ(ring.cursor(), 368u);

    EXPECT_EQ(ring.allocate(kUploadRingBytes + 1, &c), nullptr);     // more than the ring
    EXPECT_EQ(ring.allocate(kUploadRingBytes - 256, &c), nullptr);   // more than what is left after 512
    EXPECT_EQ(ring.cursor(), 368u);                                  // failures leave the cursor
    ASSERT_NE(ring.allocate(kUploadRingBytes - 512, &c), nullptr);   // exactly up to the end
    EXPECT_EQ(c.offset, 512u);
    EXPECT_EQ(ring.allocate(1, nullptr), nullptr);

    ring.begin(1);
    BufferSpan d;
    ASSERT_NE(ring.allocate(16, &d), nullptr);
    EXPECT_EQ(d.offset, 0u);
    EXPECT_FALSE(d.buffer == a.buffer);  // each slot has its own buffer
    ring.begin(0);
    ASSERT_NE(ring.allocate(kUploadRingBytes, &d), nullptr);
    EXPECT_TRUE(d.buffer == a.buffer);
}

}  // namespace
}  // namespace qel::spfx
