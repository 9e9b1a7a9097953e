// Auto exposure from frame to frame: frames without geometry or with an
// empty window are skipped (only the first makes the next frame adopt),
// cuts are counted and zero the step, the tables are rebuilt only when the
// DAC curves change, and each slot's log line names what it metered.
#include "runtime/renderer/atmosphere/sky/exposure_frames.h"

#include <gtest/gtest.h>

namespace qel::atmosphere {
namespace {

ExposureFrameIn frame_at(float time, float x = 0) {
    ExposureFrameIn in;
    in.width = 64, in.height = 48;
    in.window[2] = 64, in.window[3] = 48;
    in.camera.time = time;
    in.camera.pos[0] = x;
    in.camera.state_word = 0x400F;
    return in;
}

TEST(ExposureFramesTest, SkipsAdoptsAndCountsCuts) {
    ExposureFrames f(ExposureTuning{}, ExposureOverrides{}, false);
    ExposureFrameIn in = frame_at(1);
    ExposureFramePlan p = f.begin(in);
    ASSERT_TRUE(p.run);
    EXPECT_TRUE(p.adopt);  // the first frame
    EXPECT_EQ(p.constants.xp_meter[1], 1);
    f.metered(0, in, p);
    in = frame_at(1.02f);
    p = f.begin(in);
    EXPECT_FALSE(p.adopt);
    EXPECT_NEAR(p.dt, 0.02f, 1e-6f);
    EXPECT_NEAR(p.constants.xp_meter[0], 0.02f, 1e-6f);
    f.metered(1, in, p);
    // No geometry: skipped, and the next metered frame adopts.
    ExposureFrameIn empty = frame_at(1.04f);
    empty.drew_geometry = false;
    EXPECT_FALSE(f.begin(empty).run);
    EXPECT_TRUE(f.adopt_pending());
    // An empty window: skipped too, the adoption stays pending.
    ExposureFrameIn closed = frame_at(1.05f);
    closed.window[2] = 0;
    EXPECT_FALSE(f.begin(closed).run);
    in = frame_at(1.06f);
    p = f.begin(in);
    EXPECT_TRUE(p.adopt);
    EXPECT_EQ(p.dt, 0);
    f.metered(0, in, p);
    EXPECT_FALSE(f.adopt_pending());
    // A jump of the camera.
    in = frame_at(1.08f, 20);
    p = f.begin(in);
    EXPECT_TRUE(p.adopt);
    f.metered(1, in, p);
    EXPECT_EQ(f.cuts(), 3u);
    EXPECT_EQ(f.metered_frames(), 4u);
    // With no-cut, a jump after the first metered frame is followed smoothly.
    ExposureFrames smooth(ExposureTuning{}, ExposureOverrides{}, true);
    in = frame_at(1);
    smooth.metered(0, in, smooth.begin(in));
    EXPECT_FALSE(smooth.begin(frame_at(1.02f, 50)).adopt);
}

TEST(ExposureFramesTest, TablesRebuiltOnlyWhenTheDacChanges) {
    ExposureFrames f(ExposureTuning{}, ExposureOverrides{}, false);
    scene_render::DacCurves dac;
    for (auto& ch : dac.curves)
        for (int k = 0; k < 33; ++k) ch[k] = float(std::min(255, 8 * k));
    ExposureFrameIn in = frame_at(1);
    in.dac = &dac;
    ExposureFramePlan p = f.begin(in);
    ASSERT_NE(p.tables, nullptr);
    EXPECT_NEAR((*p.tables)[768 + 100], 100.0f / 255, 1e-6f);
    f.metered(0, in, p);
    in.camera.time = 1.02f;
    EXPECT_EQ(f.begin(in).tables, nullptr);
    dac.curves[1][5] = 30;
    EXPECT_NE(f.begin(in).tables, nullptr);
    EXPECT_EQ(f.begin(in).tables, nullptr);
}

TEST(ExposureFramesTest, LogLinesNameTheSlotsFrame) {
    ExposureFrames f(ExposureTuning{}, ExposureOverrides{}, false);
    ExposureFrameIn in = frame_at(2.5f);
    f.metered(1, in, f.begin(in));
    ExposureState s;
    EXPECT_EQ(f.log_line(1, s), "");  // no magic: not written yet
    s.magic = ExposureState::kMagic;
    s.exposure = 0.25f, s.goal = 0.5f, s.target = 0.5f, s.metered = -3.125f, s.lit_share = 1, s.held = 0.2f;
    EXPECT_EQ(f.log_line(1, s), "0,2.5000,0.0000,1,0.2500,0.5000,0.5000,-3.1250,1.000,0.200\n");
}

}  // namespace
}  // namespace qel::atmosphere
