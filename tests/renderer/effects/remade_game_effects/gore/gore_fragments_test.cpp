#include "runtime/renderer/effects/remade_game_effects/gore/gore_fragments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/renderer/effects/remade_game_effects/gore/memory_target.h"

namespace qel::effects {
namespace {

using gore::GoreFragment;
using gore::GoreMaterial;
using testing::MemoryTarget;

// Camera at the origin looking down +z with 256 game pixels per unit at depth 1.
struct GoreFragmentsTest : ::testing::Test {
    gore::GoreState g;
    GoreFrameInput in;
    GoreOptions opt;

    GoreFragmentsTest() {
        in.gore = &g;
        in.near = 1;
        in.time = 30;
        in.dt = 1.0f / 60;
        in.view.xscale = in.view.yscale = 256;
        in.view.xcenter = 256, in.view.ycenter = 192;
        in.previous = in.view;
        opt.gore_level = 2;
    }
    // Lying still at depth z on a floor 0.2 below its centre line, born long ago.
    GoreFragment resting(float z, float size, GoreMaterial m = GoreMaterial::stone, std::uint8_t cell = 3) const {
        GoreFragment f;
        f.shape = cell;
        f.material = m;
        f.size = size;
        f.ground = -0.5f;
        f.pos[0] = 0.3f, f.pos[2] = z;
        f.pos[1] = gore::fragment_rest_height(f);
        f.tint[0] = 0.6f, f.tint[1] = 0.1f, f.tint[2] = 0.1f;
        f.rest = 0x1234567u;
        f.birth = 1;
        return f;
    }
};

TEST(GoreRotation, IdentityAndQuarterTurn) {
    float m[9];
    const float zero[3] = {0, 0, 0};
    gore_rotation_matrix(zero, m);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], (i % 4 == 0) ? 1 : 0, 1e-7) << i;
    const float quarter[3] = {0, 0, 1.5707964f};
    gore_rotation_matrix(quarter, m);
    // Column 0 (the image of the x axis) is the y axis.
    EXPECT_NEAR(m[0], 0, 1e-6);
    EXPECT_NEAR(m[3], 1, 1e-6);
    EXPECT_NEAR(m[6], 0, 1e-6);
    const float mixed[3] = {0.4f, -1.1f, 2.3f};
    gore_rotation_matrix(mixed, m);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[3 * r] * m[3 * r] + m[3 * r + 1] * m[3 * r + 1] + m[3 * r + 2] * m[3 * r + 2], 1, 1e-5);
}

TEST_F(GoreFragmentsTest, VisibleListSizesAndSkips) {
    g.fragments.push_back(resting(8, 4.2f / 32));     // exactly 4.2 pixels: hi
    g.fragments.push_back(resting(8, 4.19f / 32));    // lo
    g.fragments.push_back(resting(8, 0.69f / 32));    // under 0.7 pixels: not drawn
    GoreFragment future = resting(8, 0.2f);
    future.birth = 31;
    g.fragments.push_back(future);
    GoreFragment airborne = resting(8, 0.2f);  // airborne-only and landed long ago
    airborne.transient = 1;
    g.fragments.push_back(airborne);
    GoreFragment gone = resting(8, 0.2f, GoreMaterial::ecto);  // faded away
    g.fragments.push_back(gone);
    GoreFragment off = resting(8, 0.2f);
    off.pos[0] = 100;  // far outside the picture
    g.fragments.push_back(off);
    const GorePass pass(in, opt);
    const auto list = visible_fragments(pass, in);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].index, 0u);
    EXPECT_TRUE(list[0].hi());
    EXPECT_FLOAT_EQ(list[0].pixel_size, 4.2f);
    EXPECT_EQ(list[1].index, 1u);
    EXPECT_FALSE(list[1].hi());
    EXPECT_EQ(fragment_reservation(list), 84u);
}

TEST_F(GoreFragmentsTest, ShadowsOnlyNearTheFloorAndNotForAirborneOnes) {
    g.fragments.push_back(resting(8, 0.3f));
    GoreFragment high = resting(8, 0.3f);
    high.pos[1] += 3;  // launched from 3 above its floor, still in flight at birth + 0.1
    high.birth = in.time - 0.05f;
    g.fragments.push_back(high);
    GoreFragment flying = resting(8, 0.3f);
    flying.transient = 1;
    flying.pos[1] += 1;
    flying.birth = in.time - 0.01f;
    g.fragments.push_back(flying);
    const GorePass pass(in, opt);
    const auto list = visible_fragments(pass, in);
    ASSERT_EQ(list.size(), 3u);
    std::vector<GoreVertex> out(3 * 24);
    const std::uint32_t n = draw_fragment_shadows(pass, in, out.data(), list);
    ASSERT_EQ(n, 24u) << "one octagon fan, for the resting fragment only";
    EXPECT_NEAR(out[0].alpha, 0.55f, 1e-6);  // h = 0 at rest
    EXPECT_EQ(out[0].colour[0], 0.0f);
}

TEST_F(GoreFragmentsTest, MeshesByShapeAndMotion) {
    g.fragments.push_back(resting(8, 0.2f));   // 6.4 px: icosahedron
    g.fragments.push_back(resting(8, 0.1f));   // 3.2 px: octahedron
    const GorePass pass(in, opt);
    const auto list = visible_fragments(pass, in);
    ASSERT_EQ(list.size(), 2u);
    std::vector<GoreVertex> out(fragment_reservation(list));
    const std::uint32_t n = draw_fragment_meshes(pass, in, out.data(), list);
    EXPECT_EQ(n, 60u + 24u);
    // Resting for long: no motion, alpha 1, the stone cell's atlas column.
    for (std::uint32_t i = 0; i < n; ++i) {
        EXPECT_FLOAT_EQ(out[i].prev[0], out[i].pos[0]) << i;
        EXPECT_FLOAT_EQ(out[i].prev[1], out[i].pos[1]) << i;
        EXPECT_EQ(out[i].alpha, 1.0f);
    }
    EXPECT_FLOAT_EQ(out[0].uv[0], (32 * 3 + 16) / 128.0f);
    EXPECT_FLOAT_EQ(out[1].uv[1], 30.5f / 96);

    // In flight: the previous frame's points lie elsewhere.
    GoreFragment flying = resting(8, 0.2f);
    flying.vel[0] = 3, flying.vel[1] = 4;
    flying.bounce = 0.3f;
    flying.birth = in.time - 0.1f;
    g.fragments = {flying};
    const auto moving = visible_fragments(pass, in);
    ASSERT_EQ(moving.size(), 1u);
    std::vector<GoreVertex> m(60);
    ASSERT_EQ(draw_fragment_meshes(pass, in, m.data(), moving), 60u);
    EXPECT_GT(std::fabs(m[0].prev[0] - m[0].pos[0]) + std::fabs(m[0].prev[1] - m[0].pos[1]), 0.1f);
}

TEST_F(GoreFragmentsTest, ANearCornerDropsTheWholeFragment) {
    // Its centre just past the near distance, its corners reaching in front of it.
    g.fragments.push_back(resting(1.05f, 0.2f));
    g.fragments.push_back(resting(8, 0.2f));
    MemoryTarget target;
    GorePass pass(in, opt);
    const GorePassStats st = pass.run(target);
    EXPECT_EQ(st.fragments_drawn, 2u) << "both counted";
    EXPECT_EQ(st.fragments_hi, 2u);
    EXPECT_EQ(st.fragment_vertices, 60u) << "only the far one is drawn";
    const auto fragment_draws = std::count_if(target.draws.begin(), target.draws.end(),
                                              [](const auto& d) { return d.step == GoreStep::fragment; });
    EXPECT_EQ(fragment_draws, 1);
    EXPECT_GT(st.ground_vertices, 0u) << "the contact shadows";
}

TEST_F(GoreFragmentsTest, WetCellsKeepOrLoseTheirGloss) {
    // Black fragments, 29 s old: the colour is the gloss alone.
    const auto brightest = [&](std::uint8_t cell) {
        GoreFragment f = resting(8, 0.2f, GoreMaterial::flesh, cell);
        f.tint[0] = f.tint[1] = f.tint[2] = 0;
        g.fragments = {f};
        const GorePass pass(in, opt);
        const auto list = visible_fragments(pass, in);
        std::vector<GoreVertex> out(60);
        const std::uint32_t n = draw_fragment_meshes(pass, in, out.data(), list);
        float best = 0;
        for (std::uint32_t i = 0; i < n; ++i) best = std::max(best, out[i].colour[0]);
        return best;
    };
    EXPECT_LE(brightest(0), 0.05f);  // dried out
    EXPECT_GT(brightest(5), 0.06f);  // cell 5 stays glossy
    EXPECT_EQ(brightest(3), 0.0f);   // not a wet cell
}

}  // namespace
}  // namespace qel::effects

namespace qel::effects {
namespace {

TEST_F(GoreFragmentsTest, PerfReportEveryThirtiethCallWithVertices) {
    g.fragments.push_back(resting(8, 0.2f));
    g.fragments.push_back(resting(8, 0.1f));
    GorePerfReport report;
    int lines = 0;
    for (int call = 1; call <= 60; ++call) {
        MemoryTarget target;
        GorePass pass(in, opt);
        const auto line = report.count(40, pass.run(target), g);
        if (line) {
            ++lines;
            EXPECT_EQ(call % 30, 0);
            EXPECT_EQ(*line, "GORE PERF: 40 us | pools 0 | drops 0 | ribbons 0 | frags 1/1 (hi/lo) | verts " +
                                 std::to_string(24 + 24 + 60 + 24) + "\n");
        }
    }
    EXPECT_EQ(lines, 2);
    // A call that did not run is not counted; one without vertices counts but prints nothing.
    EXPECT_FALSE(report.count(1, GorePassStats{}, g));
    EXPECT_EQ(report.calls(), 60u);
    GorePassStats empty;
    empty.ran = true;
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(report.count(1, empty, g));
    EXPECT_EQ(report.calls(), 90u);
}

}  // namespace
}  // namespace qel::effects
