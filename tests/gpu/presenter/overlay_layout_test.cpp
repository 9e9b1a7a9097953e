// The 2D layer's placement rule, the menu overlay's scissors and
// projection, and the overlay descriptor table when it runs full.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/gpu/presenter/compose/overlay_layout.h"

namespace qel::gpu {
namespace {

using hud_layout::LayerInput;
using hud_layout::Rect;

// Checks plain calculations that need no device: where the 2D layer lands inside the picture, how
// clip rectangles become scissors, the overlay's projection matrix, and which descriptor an
// overlay texture gets. The layer cases are a table of input and expected rectangle. The
// descriptor tests pass frame numbers by hand and rely on release_due to advance time: a
// descriptor released in frame f is free again from release_due(f + 3) on.
struct LayerCase {
    const char* what;
    Rect rect;
    LayerInput input;
    Rect expected;
};

TEST(LayerRect, PlacesTheLayerByAspectParitySnapAndWholeNumberScale) {
    const float a43 = 4.0f / 3.0f, a169 = 16.0f / 9.0f;
    // The layer's width is the picture's width times the layer aspect over the picture aspect:
    // 1920 * 0.75 = 1440. In the fourth case 683 * 0.75 = 512.25 rounds to 512, but 683 is odd, so
    // the width drops to 511 and x = (683 - 511) / 2 = 86 stays whole.
    const LayerCase cases[] = {
        {"4:3 layer in a 16:9 picture", {0, 0, 1920, 1080}, {512, 384, a43, a169, false}, {240, 0, 1440, 1080}},
        {"the same, whole-number scale", {0, 0, 1920, 1080}, {512, 384, a43, a169, true}, {448, 156, 1024, 768}},
        {"1438.5 rounds to 1439, loses 1 for parity", {0, 0, 1918, 1080}, {512, 384, a43, a169, false}, {240, 0, 1438, 1080}},
        {"512 is near but of the wrong parity", {0, 0, 683, 384}, {512, 384, a43, a169, false}, {86, 0, 511, 384}},
        {"within 2 pixels snaps to the native width", {0, 0, 514, 384}, {512, 384, a43, a43, false}, {1, 0, 512, 384}},
        {"3 pixels off keeps the rectangle", {0, 0, 515, 384}, {512, 384, a43, a43, false}, {0, 0, 515, 384}},
        {"scale never below 1, overflows centred", {0, 0, 600, 400}, {800, 600, 0, 0, true}, {-100, -100, 800, 600}},
        {"no aspect: only x and y round down", {10.7f, 3.2f, 600, 400}, {800, 600, 0.1f, a169, false}, {10, 3, 600, 400}},
        {"no picture aspect means 4:3", {0, 0, 1920, 1080}, {0, 0, a43, 0, false}, {0, 0, 1920, 1080}},
    };
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect r = hud_layout::layer_rect(c.rect, c.input);
        EXPECT_FLOAT_EQ(r.x, c.expected.x);
        EXPECT_FLOAT_EQ(r.y, c.expected.y);
        EXPECT_FLOAT_EQ(r.width, c.expected.width);
        EXPECT_FLOAT_EQ(r.height, c.expected.height);
    }
}

TEST(OverlayScissor, ScalesClipRectanglesToTheTargetAndDropsEmptyOnes) {
    OverlayFrame list;
    list.display_size = {1280, 720};
    OverlayCommand c;
    c.clip_rect = {10.2f, 20.7f, 100.1f, 200.0f};
    // The scale is 2560 / 1280 = 2. Left and top round down (20.4 to 20, 41.4 to 41) and the right
    // edge rounds up (200.2 to 201), so partly covered pixels are kept.
    EXPECT_EQ(overlay_scissor(list, c, 2560, 1440), (ScissorRect{20, 41, 201, 400}));
    c.clip_rect = {-50, -50, 5000, 5000};
    EXPECT_EQ(overlay_scissor(list, c, 2560, 1440), (ScissorRect{0, 0, 2560, 1440})) << "clamped to the target";
    // The left edge lands at 2600, past the target's 2560, so nothing is left and no scissor is
    // returned.
    c.clip_rect = {1300, 0, 1400, 100};
    EXPECT_FALSE(overlay_scissor(list, c, 2560, 1440)) << "entirely outside";
    list.display_pos = {100, 100};
    c.clip_rect = {100, 100, 740, 460};
    // The position is subtracted before scaling: (740 - 100) * 2 = 1280 and (460 - 100) * 2 = 720.
    EXPECT_EQ(overlay_scissor(list, c, 2560, 1440), (ScissorRect{0, 0, 1280, 720})) << "relative to the display position";
}

TEST(OverlayProjection, MapsTheDisplaySpaceOntoClipSpace) {
    float m[16];
    // The display runs from x = 100 to 900 and y = 50 to 650, which must map to -1 to 1. The y
    // axis flips, because clip space points up.
    overlay_projection({100, 50}, {800, 600}, m);
    // The shader multiplies the row-major matrix by (x, y, 0, 1).
    auto clip = [&](float x, float y, int row) { return m[row * 4] * x + m[row * 4 + 1] * y + m[row * 4 + 3]; };
    EXPECT_FLOAT_EQ(clip(100, 50, 0), -1);
    EXPECT_FLOAT_EQ(clip(900, 50, 0), 1);
    EXPECT_FLOAT_EQ(clip(100, 50, 1), 1) << "top is +1";
    EXPECT_FLOAT_EQ(clip(100, 650, 1), -1);
    EXPECT_FLOAT_EQ(clip(500, 350, 2), 0.5f) << "depth 0.5";
    EXPECT_FLOAT_EQ(clip(500, 350, 3), 1);
}

Resource res(std::uint32_t id) { return Resource{id}; }

TEST(OverlayDescriptorTable, AReplacedTextureTakesANewDescriptorAndFreesTheOldThreeFramesLater) {
    OverlayDescriptorTable t;
    auto first = t.resolve_external(7, res(100), 10);
    ASSERT_TRUE(first.descriptor);
    EXPECT_TRUE(first.write_view);
    EXPECT_EQ(*first.descriptor, 0u);
    auto again = t.resolve_external(7, res(100), 11);
    EXPECT_EQ(again.descriptor, first.descriptor);
    EXPECT_FALSE(again.write_view) << "a known texture writes no view";
    // The same key with another texture counts as a replacement. Descriptor 0 cannot be rewritten,
    // as earlier frames may still read it.
    auto replaced = t.resolve_external(7, res(101), 12);
    ASSERT_TRUE(replaced.descriptor);
    EXPECT_EQ(*replaced.descriptor, 1u) << "both descriptors are in use meanwhile";
    EXPECT_TRUE(replaced.write_view);
    // Released in frame 12, descriptor 0 stays in use through frame 14 and is freed by the call
    // for 12 + 3 = 15.
    for (std::uint64_t f = 12; f < 15; ++f) {
        t.release_due(f);
        EXPECT_TRUE(t.in_use(0)) << "frame " << f;
    }
    t.release_due(15);
    EXPECT_FALSE(t.in_use(0));
}

TEST(OverlayDescriptorTable, AFullTableCountsTheDrawAndServesItInALaterFrame) {
    OverlayDescriptorTable t;
    // 24 external textures, all drawn in frame 0.
    for (std::uint32_t k = 0; k < 24; ++k) ASSERT_TRUE(t.resolve_external(k, res(100 + k), 0).descriptor);
    EXPECT_EQ(t.free_count(), 0u);
    // A 25th in the same frame: no descriptor, but counted, and nothing
    // used in this frame is taken from under it.
    EXPECT_FALSE(t.resolve_external(99, res(999), 0).descriptor);
    EXPECT_EQ(t.starved_draws(), 1u);
    EXPECT_EQ(t.external_count(), 24u);
    // Next frame only keys 1..23 are drawn; the 25th asks again.
    std::uint64_t frame = 1;
    // Drawing keys 1 to 23 refreshes their last use, which leaves key 0 as the oldest entry and
    // the only one not needed in this frame.
    for (std::uint32_t k = 1; k < 24; ++k) t.resolve_external(k, res(100 + k), frame);
    auto r = t.resolve_external(99, res(999), frame);
    // Giving up key 0 does not help at once: its descriptor is held for three more frames, so this
    // draw is counted as starved too.
    EXPECT_FALSE(r.descriptor);
    EXPECT_EQ(t.starved_draws(), 2u);
    ASSERT_EQ(r.retire.size(), 1u) << "the entry used longest ago gives way";
    EXPECT_EQ(r.retire[0], res(100));
    // Frame after frame until the released descriptor is free again.
    bool drawn = false;
    for (frame = 2; frame < 8 && !drawn; ++frame) {
        // Due descriptors are released before the frame's textures are resolved, so one that comes
        // free can be used in that same frame.
        t.release_due(frame);
        for (std::uint32_t k = 1; k < 24; ++k) t.resolve_external(k, res(100 + k), frame);
        drawn = t.resolve_external(99, res(999), frame).descriptor.has_value();
    }
    EXPECT_TRUE(drawn) << "the texture is drawn once a descriptor is released";
    // The loop steps the frame once more after the successful draw, hence the minus 1. The release
    // in frame 1 takes effect in frame 4.
    EXPECT_EQ(frame - 1, 4u) << "three frames after the release";
}

TEST(OverlayDescriptorTable, AcquireTakesTheLowestFreeDescriptor) {
    OverlayDescriptorTable t;
    for (int i = 0; i < 3; ++i) t.acquire();
    // Descriptor 1 is released in frame 0 and is due in frame 3. It is then taken before 3, the
    // next one never used.
    t.release_later(0, 1);
    t.release_due(3);
    EXPECT_EQ(t.acquire(), 1u);
    EXPECT_EQ(t.acquire(), 3u);
}

}  // namespace
}  // namespace qel::gpu
