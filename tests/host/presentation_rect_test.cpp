// Picture placement, presentation pacing and the window layer's environment
// parsing: pure functions, no display needed.
#include "runtime/host/platform/platform_environment.h"
#include "runtime/host/present/presentation_pacing.h"
#include "runtime/host/present/presentation_rect.h"
#include "runtime/host/window/window_icon.h"
#include "runtime/settings/pc_settings.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

// W and H are the output's size, w and h the source picture's. The wanted rectangle is x, y,
// width, height in output pixels.
struct RectCase {
    const char* what;
    int W, H, w, h;
    bool integer;
    const char* aspect;
    PresentationRect want;
};

// The first row, traced: 1920 / 640 = 3 and 1080 / 480 = 2.25, so the whole factor is 2 and the
// picture is 1280x960 at (1920 - 1280) / 2 = 320 and (1080 - 960) / 2 = 60. In the second row no
// whole factor fits, so the picture scales by 400 / 480 to 533.33x400, and the offset 33.33 is
// rounded down to 33.
TEST(PresentationRect, PlacesThePictureForEachFit) {
    const RectCase cases[] = {
        {"integer 2x in 1080p", 1920, 1080, 640, 480, true, "original", {320, 60, 1280, 960}},
        {"integer, output smaller than the source shrinks to fit", 600, 400, 640, 480, true, "original",
         {33, 0, 533.3333f, 400}},
        {"original aspect fills the height", 1920, 1080, 640, 480, false, "original", {240, 0, 1440, 1080}},
        {"original aspect in a tall window fills the width", 800, 1000, 512, 384, false, "original",
         {0, 200, 800, 600}},
        {"stretch fills the output", 1000, 700, 512, 384, false, "stretch", {0, 0, 1000, 700}},
        {"integer wins over stretch", 1280, 1024, 512, 384, true, "stretch", {128, 128, 1024, 768}},
        {"integer takes the smaller factor of the two sides", 1600, 800, 512, 384, true, "original",
         {288, 16, 1024, 768}},
        {"odd slack rounds the offset down", 1025, 769, 512, 384, true, "original", {0, 0, 1024, 768}},
    };
    for (const RectCase& c : cases) {
        PcSettings s;
        s.integer_scaling = c.integer;
        s.aspect_mode = c.aspect;
        const PresentationRect r = presentation_rect(c.W, c.H, c.w, c.h, s);
        EXPECT_FLOAT_EQ(r.x, c.want.x) << c.what;
        EXPECT_FLOAT_EQ(r.y, c.want.y) << c.what;
        // Sizes may be fractional, as in the shrinking row, so they get a small tolerance; offsets
        // are whole numbers.
        EXPECT_NEAR(r.width, c.want.width, 0.01) << c.what;
        EXPECT_NEAR(r.height, c.want.height, 0.01) << c.what;
    }
}

// Each of the four sizes is zero or negative once while the other three are valid, so a guard
// missing for one side would show.
TEST(PresentationRect, AnyEmptySizeGivesAnEmptyRectangle) {
    PcSettings s;
    for (const auto& [W, H, w, h] : {std::array{0, 1080, 640, 480}, std::array{1920, -1, 640, 480},
                                     std::array{1920, 1080, 0, 480}, std::array{1920, 1080, 640, -5}}) {
        const PresentationRect r = presentation_rect(W, H, w, h, s);
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.height, 0);
    }
}

constexpr std::int64_t kMs = 1'000'000;

// A cap of 50 means 1000 / 50 = 20 ms. The present at 25 ms was due at 20, so the next is due at
// 40; the one at 70 is 30 ms late, more than a period, so the next is due at 70 + 20 = 90.
TEST(PresentationPacing, HoldsTheCadenceAcrossSmallDelaysAndRestartsAfterLongOnes) {
    PresentationPacing p;
    EXPECT_TRUE(p.due(0, 50)) << "nothing presented yet";
    p.presented(0, 50);  // 20 ms period
    EXPECT_FALSE(p.due(19 * kMs, 50));
    EXPECT_TRUE(p.due(20 * kMs, 50));
    p.presented(25 * kMs, 50);  // 5 ms late: counted from the due time
    EXPECT_EQ(p.next_due_ns(), 40 * kMs);
    p.presented(70 * kMs, 50);  // a full period late: counted from now
    EXPECT_EQ(p.next_due_ns(), 90 * kMs);
    EXPECT_TRUE(p.due(71 * kMs, 60)) << "pacing made for another cap is not valid";
    EXPECT_TRUE(p.due(71 * kMs, 0)) << "no cap is always due";
    p.clear();
    EXPECT_TRUE(p.due(71 * kMs, 50));
    // A present without a cap leaves no due time behind.
    p.presented(80 * kMs, 0);
    EXPECT_FALSE(p.valid_for(0));
}

// Of the five entries, b has no at sign and is dropped. An empty name is kept, and a time that is
// not a number reads as 0.
TEST(PlatformEnvironment, TimedCapturesSplitAtTheLastAtSign) {
    const auto captures = parse_timed_captures("a@1.5;b;@2;x@y@3;z@oops");
    ASSERT_EQ(captures.size(), 4u);
    EXPECT_EQ(captures[0].name, "a");
    EXPECT_DOUBLE_EQ(captures[0].time, 1.5);
    EXPECT_EQ(captures[1].name, "");
    EXPECT_DOUBLE_EQ(captures[1].time, 2);
    EXPECT_EQ(captures[2].name, "x@y");
    EXPECT_DOUBLE_EQ(captures[2].time, 3);
    EXPECT_EQ(captures[3].name, "z");
    EXPECT_DOUBLE_EQ(captures[3].time, 0);
}

TEST(WindowIcon, IsA32PixelSquareWithClearCornersAndAnOpaqueBody) {
    const IconImage icon = window_icon_image();
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    ASSERT_EQ(icon.rgba.size(), 32u * 32u);
    // Alpha is the top byte of a pixel, and the index is row * 32 + column.
    EXPECT_EQ(icon.rgba[0] >> 24, 0u);
    EXPECT_EQ(icon.rgba[31 * 32 + 31] >> 24, 0u);
    EXPECT_EQ(icon.rgba[10 * 32 + 16] >> 24, 0xFFu);
}

}  // namespace
}  // namespace qel
