// The loading caption on a stepped clock: it shows 0.35 s after the cover
// turned black and fades in over 0.4 s, fades out over 0.25 s when the cover
// lifts, restarts its wait when the cover returns, and starts over after
// half a second without a call; its size and place follow the display.
#include "runtime/host/ui/screens/notices/loading_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel {
namespace {

using loading_text::State;

// Steps of `dt` from `t` for `seconds` with the cover at `cover`; returns the time reached.
double run(State& s, double t, double seconds, float cover, float dt = 0.01f) {
    const int steps = int(std::lround(seconds / dt));
    for (int i = 0; i < steps; ++i) {
        t += dt;
        loading_text::advance(s, t, dt, cover);
    }
    return t;
}

TEST(LoadingCaption, ShowsOnlyAfterTheCoverStayedBlackAndFadesInAndOut) {
    State s;
    double t = run(s, 10.0, 0.3, 1.0f);
    EXPECT_EQ(s.alpha, 0.0f) << "0.3 s of black: not yet";
    t = run(s, t, 0.05, 1.0f);
    EXPECT_EQ(s.alpha, 0.0f);
    t = run(s, t, 0.2, 1.0f);
    EXPECT_NEAR(s.alpha, 0.5f, 0.03f) << "half way through its 0.4 s fade";
    t = run(s, t, 0.3, 1.0f);
    EXPECT_EQ(s.alpha, 1.0f);

    // The cover lifts a little: out over 0.25 s.
    t = run(s, t, 0.12, 0.9f);
    EXPECT_NEAR(s.alpha, 0.52f, 0.03f);
    t = run(s, t, 0.15, 0.9f);
    EXPECT_EQ(s.alpha, 0.0f);
    // Back to black: the 0.35 s wait starts again.
    t = run(s, t, 0.3, 1.0f);
    EXPECT_EQ(s.alpha, 0.0f);
    t = run(s, t, 0.1, 1.0f);
    EXPECT_GT(s.alpha, 0.0f);
}

TEST(LoadingCaption, AGapOfMoreThanHalfASecondStartsOverAndLongFramesCount005s) {
    State s;
    double t = run(s, 1.0, 1.0, 1.0f);
    ASSERT_EQ(s.alpha, 1.0f);
    t += 0.6;
    loading_text::advance(s, t, 0.016f, 1.0f);
    EXPECT_EQ(s.alpha, 0.0f);
    EXPECT_EQ(s.black_since, t);
    // A long frame moves the fade by 0.05 s only.
    State l;
    double u = run(l, 1.0, 0.4, 1.0f);
    const float before = l.alpha;
    u += 0.3;
    loading_text::advance(l, u, 0.3f, 1.0f);
    EXPECT_NEAR(l.alpha - before, 0.05f / 0.4f, 1e-4);
}

TEST(LoadingCaption, SizeAndMarginFollowTheDisplay) {
    const loading_text::Placement p = loading_text::place(ImVec2(1920, 1080), 1.0f, ImVec2(100, 30), 0);
    EXPECT_NEAR(p.q, 1.1937f, 1e-3);
    EXPECT_EQ(p.size, 30);
    EXPECT_EQ(p.margin, 54);
    EXPECT_EQ(p.pos.x, 1920 - 54 - 100);
    EXPECT_EQ(p.pos.y, 1080 - 54 - 30);
    EXPECT_EQ(loading_text::place(ImVec2(1920, 1080), 1.0f, ImVec2(100, 30), 40).pos.y, 1080 - 54 - 30 - 40);
    EXPECT_EQ(loading_text::place(ImVec2(300, 200), 1.0f, ImVec2(10, 10), 0).margin, 16);
}

}  // namespace
}  // namespace qel
