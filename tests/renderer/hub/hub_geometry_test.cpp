// The hub's screen-space vertices: puffs, beams and triangles projected
// through the current and previous views with their near and size drops and
// texture coordinates per mode, the tint grid's colours, the layers' looks,
// and the cloud sprite sheet.
#include "runtime/renderer/hub/hub_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qel::scene_render::realm_hub {
namespace {

// Camera at the origin looking along +z; 100 pixels per unit at depth 1.
GroupView plain_view() {
    GroupView v;
    // A point (x, y, z) lands at pixel column 256 + 100x / z, with 192 as the centre row. Both
    // views start equal, so a test that needs motion changes v.before alone.
    v.now = {scene::kMatIdentity, 100, 100, 256, 192};
    v.before = v.now;
    v.near = 1;
    return v;
}

// Kind and layer stay at the record's defaults. The tests below rely on that default being a puff
// in layer 5, since they ask for layer 5 and expect its vertices.
Prim puff_at(const Vec3& p, float w0, float w1, std::uint8_t mode = 0, std::uint8_t cell = 0) {
    Prim q;
    q.p0 = p;
    q.w0 = w0;
    q.w1 = w1;
    q.c0 = {1, 0.5f, 0.25f, 0.75f};
    q.mode = mode;
    q.cell = cell;
    return q;
}

// group_vertices must be an upper bound, because the buffer is sized from it before write_group
// fills it. The second resize then cuts the buffer to the number really written, so dropped
// primitives show up as a smaller size.
std::vector<ScreenVertex> write(const HubFx& fx, int layer, int mode, const GroupView& view) {
    std::vector<ScreenVertex> out(group_vertices(fx, layer, mode));
    out.resize(write_group(fx, layer, mode, view, out.data()));
    return out;
}

TEST(HubGeometry, APuffIsAScreenQuadWithItsPreviousPlace) {
    HubFx fx;
    fx.prims.push_back(puff_at({1, 0, 10}, 2, 1));
    GroupView view = plain_view();
    // Elements 9 to 11 hold the translation. The previous camera-space point becomes (0, 0, 10),
    // which projects to column 256, ten pixels left of today's 266.
    view.before.world_to_camera[9] = -1;  // the camera was one unit to +x
    const auto v = write(fx, 5, 0, view);
    ASSERT_EQ(v.size(), 6u);
    // Centre (266, 192), half-sizes 20 by 10 pixels.
    EXPECT_FLOAT_EQ(v[0].pos[0], 246);
    EXPECT_FLOAT_EQ(v[0].pos[1], 182);
    EXPECT_FLOAT_EQ(v[2].pos[0], 286);
    EXPECT_FLOAT_EQ(v[2].pos[1], 202);
    // Depth 10 gives 0.1. The near distance is 1 here, so 1 / z and near / z come to the same
    // number.
    EXPECT_FLOAT_EQ(v[0].pos[2], 0.1f);
    EXPECT_FLOAT_EQ(v[0].prev[0], 246 - 10) << "the previous point plus the same offset";
    EXPECT_FLOAT_EQ(v[0].uv[0], kBlobU0);
    EXPECT_FLOAT_EQ(v[2].uv[1], kBlobV1);
    EXPECT_FLOAT_EQ(v[0].alpha, 0.75f);
    EXPECT_FLOAT_EQ(v[0].colour[1], 0.5f);
    // Corners in their order: (-,-), (+,-), (+,+), (-,-), (+,+), (-,+).
    EXPECT_FLOAT_EQ(v[5].pos[0], 246);
    EXPECT_FLOAT_EQ(v[5].pos[1], 202);
}

TEST(HubGeometry, ModesPickTheirTextureCoordinates) {
    // Mode 0 ignores the cell. Mode 1 cuts the sheet into quarters, so cell 3 starts at 0.5, inset
    // by 0.005. Modes 2 and 3 take u from the low four bits and v from the high four, in whole
    // cells inset by 0.002: 0x35 gives u from 5.002 and v from 3.002.
    struct Case {
        std::uint8_t mode, cell;
        float u0, u1, v0, v1;
    } cases[] = {{0, 7, kBlobU0, kBlobU1, kBlobV0, kBlobV1},
                 {1, 3, 0.505f, 0.995f, 0.505f, 0.995f},
                 {1, 0, 0.005f, 0.495f, 0.005f, 0.495f},
                 {2, 0x35, 5.002f, 5.998f, 3.002f, 3.998f},
                 {3, 0x10, 0.002f, 0.998f, 1.002f, 1.998f}};
    for (const Case& c : cases) {
        HubFx fx;
        fx.prims.push_back(puff_at({0, 0, 10}, 1, 1, c.mode, c.cell));
        // Vertex 0 carries the lower u and v and vertex 2 the upper ones, so these two corners are
        // enough to check the whole rectangle.
        const auto v = write(fx, 5, c.mode, plain_view());
        ASSERT_EQ(v.size(), 6u);
        EXPECT_NEAR(v[0].uv[0], c.u0, 1e-6f) << int(c.mode) << " " << int(c.cell);
        EXPECT_NEAR(v[2].uv[0], c.u1, 1e-6f);
        EXPECT_NEAR(v[0].uv[1], c.v0, 1e-6f);
        EXPECT_NEAR(v[2].uv[1], c.v1, 1e-6f);
        EXPECT_TRUE(write(fx, 5, (c.mode + 1) % 4, plain_view()).empty()) << "one group per mode";
        EXPECT_TRUE(write(fx, 3, c.mode, plain_view()).empty()) << "one group per layer";
    }
}

TEST(HubGeometry, NearAndSizeDropsTakeWholePrimitives) {
    struct Case {
        const char* name;
        Prim prim;
        // A primitive has to pass the near distance in both views, because each vertex also
        // carries its previous place. Moving the old camera by -4.5 turns depth 5 into 0.5, below
        // the near distance of 1, and the puff goes although it is visible now.
        Vec3 camera_before;  // translation of the previous world-to-camera
        std::uint32_t vertices;
    };
    // A puff's corners share the depth of its centre, so the centre alone decides: 1.5 is beyond 1
    // and the half-size of 5 plays no part.
    Prim crossing = puff_at({0, 0, 1.5f}, 5, 5);  // centre in front, corners would cross the near distance
    // At depth 100 one unit covers one pixel, so 0.04 is 0.04 pixel. Both half-sizes must fall
    // under 0.05 for the drop; the thin puff below keeps its one-pixel side and stays.
    Prim tiny = puff_at({0, 0, 100}, 0.04f, 0.04f);
    Prim thin = puff_at({0, 0, 100}, 0.04f, 1);
    // The ends lie 0.000001 * 100 / 10 = 0.00001 pixel apart on screen, under the 0.001 limit.
    Prim beam;
    beam.kind = kBeam;
    beam.p0 = {0, 0, 10};
    beam.p1 = {0.000001f, 0, 10};
    beam.c0 = beam.c1 = {1, 1, 1, 1};
    // One corner at depth 0.5 removes the triangle as a whole; it is not clipped against the near
    // distance.
    Prim tri;
    tri.kind = kTriangle;
    tri.p0 = {0, 0, 10};
    tri.p1 = {1, 0, 10};
    tri.p2 = {0, 1, 0.5f};
    const Case cases[] = {{"puff across the near distance", crossing, {0, 0, 0}, 6},
                          {"behind the near distance only before", puff_at({0, 0, 5}, 1, 1), {0, 0, -4.5f}, 0},
                          {"puff under 0.05 pixel both ways", tiny, {0, 0, 0}, 0},
                          {"puff thin one way", thin, {0, 0, 0}, 6},
                          {"beam shorter than 0.001 pixel", beam, {0, 0, 0}, 0},
                          {"triangle with a corner too near", tri, {0, 0, 0}, 0}};
    for (const Case& c : cases) {
        HubFx fx;
        fx.prims.push_back(c.prim);
        GroupView view = plain_view();
        for (int k = 0; k < 3; ++k) view.before.world_to_camera[std::size_t(9 + k)] = c.camera_before[k];
        EXPECT_EQ(write(fx, 5, 0, view).size(), c.vertices) << c.name;
    }
}

// The half-width projects to 0.01 * 100 / 200 = 0.005 pixel and is raised to 0.6. The beam runs
// vertically on screen, so its width shows up in x. Vertices 0 and 1 are the two sides of the
// start and vertex 2 belongs to the end.
TEST(HubGeometry, BeamsKeepAMinimumWidthAndRunAcross) {
    HubFx fx;
    Prim beam;
    beam.kind = kBeam;
    beam.p0 = {0, 0, 200};
    beam.p1 = {0, 50, 200};
    beam.w0 = beam.w1 = 0.01f;
    beam.c0 = {1, 0, 0, 1};
    beam.c1 = {0, 1, 0, 0};
    fx.prims.push_back(beam);
    const auto v = write(fx, 5, 0, plain_view());
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(std::fabs(v[0].pos[0] - v[1].pos[0]), 1.2f, 1e-4f) << "two half-widths of 0.6 pixel";
    EXPECT_FLOAT_EQ(v[0].uv[0], kBlobU0);
    EXPECT_FLOAT_EQ(v[1].uv[0], kBlobU1);
    EXPECT_FLOAT_EQ(v[0].uv[1], kSolidV);
    EXPECT_EQ(v[0].colour[0], 1.0f) << "the start carries c0";
    EXPECT_EQ(v[2].colour[1], 1.0f) << "the end carries c1";
    EXPECT_EQ(v[2].alpha, 0.0f);
}

// Each colour is a blend from white towards the vignette by the strength. With a black outer
// colour and strength 0.5 a corner gets 1 - 0.5 * (1 - 0) = 0.5, while the white inner colour
// leaves the centre at 1.
TEST(HubGeometry, TheTintGridBlendsFromWhiteToTheVignette) {
    HubFx fx;
    fx.tint_strength = 0.5f;
    fx.tint_inner = {1, 1, 1};
    fx.tint_outer = {0, 0, 0};
    std::vector<ScreenVertex> v(kTintVertices);
    write_tint(fx, 682.6667f, v.data());
    // The value -1 cannot be a blended colour here, so the checks below also fail if the grid has
    // no vertex at the centre or at the corner.
    float centre = -1, corner = -1;
    for (const ScreenVertex& p : v) {
        // The grid is fixed to the screen, so its previous place equals its present one and it
        // shows no motion.
        EXPECT_EQ(p.pos[0], p.prev[0]);
        EXPECT_EQ(p.alpha, 1.0f);
        if (std::fabs(p.pos[0] - 341.33334f) < 0.01f && p.pos[1] == 192) centre = p.colour[0];
        if (p.pos[0] == 0 && p.pos[1] == 0) corner = p.colour[0];
    }
    EXPECT_FLOAT_EQ(centre, 1.0f) << "the centre unchanged";
    EXPECT_FLOAT_EQ(corner, 0.5f) << "the corners darkened to half";
    EXPECT_FLOAT_EQ(v.back().pos[1], 384);
}

TEST(HubGeometry, LayersBlendAndSoftenByTheirRole) {
    // Blend factors are Glide numbers: 0 zero, 1 source alpha, 2 the other colour, 4 one, 5 one
    // minus source alpha. Layers 1 and 5 therefore add light and the others listed here cover what
    // is behind them. Layer 4 is missing from the table because the tint has its own look, checked
    // at the end.
    struct Case {
        int layer;
        std::uint8_t src, dst;
        bool soft;
        float fade;
        bool displaced, rippled;
    } cases[] = {{0, 1, 5, true, 1, false, false}, {1, 1, 4, true, 1, false, false},
                 {2, 1, 5, true, 0, false, false}, {3, 1, 5, false, 0, false, false},
                 {5, 1, 4, false, 0, false, false}, {6, 1, 5, false, 0, true, false},
                 {7, 1, 5, false, 0, false, true}};
    for (const Case& c : cases) {
        const LayerLook l = layer_look(c.layer);
        EXPECT_EQ(l.blend_src, c.src) << c.layer;
        EXPECT_EQ(l.blend_dst, c.dst) << c.layer;
        EXPECT_TRUE(l.depth_test);
        EXPECT_EQ(l.soft, c.soft) << c.layer;
        EXPECT_EQ(l.soft_fade, c.fade) << c.layer;
        EXPECT_EQ(l.displaced, c.displaced) << c.layer;
        EXPECT_EQ(l.rippled, c.rippled) << c.layer;
    }
    // Factors 2 and 0 multiply the picture by the tint's colour, so white changes nothing. Without
    // a depth test the grid reaches every pixel whatever stands there.
    const LayerLook tint = tint_look();
    EXPECT_EQ(tint.blend_src, 2);
    EXPECT_EQ(tint.blend_dst, 0);
    EXPECT_FALSE(tint.depth_test);
}

TEST(HubClouds, SpritesAreRoundCloudsFadingToNothingAtTheirEdges) {
    const std::uint8_t* px = cloud_texture();
    // Repeated calls return the same pointer, so the sheet is shared between callers and is not
    // theirs to free.
    EXPECT_EQ(px, cloud_texture()) << "built once";
    for (std::uint32_t q = 0; q < 4; ++q) {
        // The four sprites sit two by two, 256 texels a side: the low bit of q picks the column
        // and the high bit the row.
        const std::uint32_t x0 = 256 * (q & 1u), y0 = 256 * (q >> 1);
        const auto at = [&](std::uint32_t i, std::uint32_t j) { return px + ((y0 + j) * kCloudSize + x0 + i) * 4; };
        for (const auto& corner : {std::array<std::uint32_t, 2>{0, 0}, {255, 0}, {0, 255}, {255, 255}, {128, 255}})
            EXPECT_EQ(at(corner[0], corner[1])[3], 0) << q << ": outside the cloud's shape";
        // The middle 64 by 64 texels hold 4096 samples, and more than 64 of them must be over half
        // opaque. This keeps an empty sprite from passing the transparent-corner checks alone.
        int dense = 0;
        for (std::uint32_t j = 96; j < 160; ++j)
            for (std::uint32_t i = 96; i < 160; ++i) {
                const std::uint8_t* t = at(i, j);
                EXPECT_EQ(t[0], t[1]);
                EXPECT_EQ(t[1], t[2]);
                // A quarter of 255 is 63.75, which truncates to 63 in a byte.
                EXPECT_GE(t[0], 63) << "no grey below a quarter";
                dense += t[3] > 128 ? 1 : 0;
            }
        EXPECT_GT(dense, 64) << q << ": a body of cloud in the middle";
    }
}

}  // namespace
}  // namespace qel::scene_render::realm_hub
