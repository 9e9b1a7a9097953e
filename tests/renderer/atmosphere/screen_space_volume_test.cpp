// The screen-space passes' volume record: the 3D window in target pixels
// (widescreen and the fill band), the median object radius, the contact
// level under dynamic resolution, and a fog window too small to draw.
#include "runtime/renderer/atmosphere/screen_space_volume.h"

#include <gtest/gtest.h>

namespace qel::atmosphere {
namespace {

ScreenSpaceView arcade(std::uint32_t w, std::uint32_t h) {
    ScreenSpaceView v;
    v.width = w, v.height = h;
    v.fx = 300, v.fy = 300, v.cx = 256, v.cy = 192;
    v.near_value = 2;
    return v;
}

TEST(ScreenSpaceVolume, TheWindowMapsTheGameAreaToTargetPixels) {
    ScreenSpaceView v = arcade(1024, 768);
    v.x0 = 16, v.x1 = 496, v.y0 = 40, v.y1 = 360;
    EXPECT_EQ(screen_window(v), (std::array<std::uint32_t, 4>{32, 48, 992, 688}));
    // Widescreen play with an extension draws down to the bottom.
    ScreenSpaceView wide = arcade(1280, 720);
    wide.game_width = 512 * (16.0f / 9) / (4.0f / 3);
    wide.ext = (wide.game_width - 512) / 2;
    wide.widescreen = true;
    wide.y0 = 40;
    const auto w = screen_window(wide);
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[2], 1280u);
    EXPECT_EQ(w[3], 720u);
    const VolumeParams p = screen_space_volume(wide, 3, 2);
    EXPECT_FLOAT_EQ(p.viewp[2], 256 + wide.ext);
    EXPECT_FLOAT_EQ(p.screen[0], wide.game_width);
    EXPECT_EQ(p.srv[0], 4u);
    EXPECT_EQ(p.tier, 0);
    EXPECT_EQ(p.contact, 2);
    EXPECT_EQ(p.realm, -1);
    EXPECT_FLOAT_EQ(screen_space_volume(arcade(64, 48), 3, 1).screen[2], 2.0f);
    ScreenSpaceView no_near = arcade(64, 48);
    no_near.near_value = 0;
    EXPECT_FLOAT_EQ(screen_space_volume(no_near, 3, 1).screen[2], 1.0f);
}

TEST(ScreenSpaceVolume, TheSceneScaleIsTheMedianRadius) {
    std::vector<float> scratch;
    const std::vector<float> none = {0, 100000, 200000, -1};
    EXPECT_EQ(median_radius(none, scratch), 10.0f);
    const std::vector<float> even = {4, 1, 3, 2};
    EXPECT_EQ(median_radius(even, scratch), 3.0f);  // the larger of the two middle radii
    const std::vector<float> with_zero = {9, 1, 5, 0, 7};  // 0 does not qualify
    EXPECT_EQ(median_radius(with_zero, scratch), 7.0f);
}

TEST(ScreenSpaceVolume, ContactLevelAndSmallFogWindows) {
    EXPECT_EQ(contact_level(2, true, 0.4f), 1);  // high runs as low
    EXPECT_EQ(contact_level(2, true, 0.6f), 2);
    EXPECT_EQ(contact_level(0, true, 0.4f), 0);
    EXPECT_EQ(contact_level(5, false, 1), 2);
    ScreenSpaceView v = arcade(64, 48);
    v.x0 = 0, v.x1 = 60;  // 7.5 pixels wide
    EXPECT_FALSE(screen_space_fog_volume(v, 3, true).has_value());
    v.x1 = 512;
    const auto p = screen_space_fog_volume(v, 3, true);
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(p->history);
}

}  // namespace
}  // namespace qel::atmosphere
