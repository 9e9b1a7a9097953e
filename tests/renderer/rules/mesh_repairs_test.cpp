/*
 * Checks the mesh repairs made before upload and the placement rule for the ooze puddle.
 * repaired_for_upload returns a changed copy when a mesh meets the conditions of a repair and null
 * when the captured mesh is to be used as it is. The swamp bridge is matched by its exact
 * vertices, the backdrop ring by shape and shades, and the lava crossing by its level directory
 * and textures. The builders here make meshes that meet those conditions, and most refusal cases
 * break one of them. OozeRule works on a single object's matrix instead and reads the object's
 * height from guest RAM.
 */
#include "runtime/renderer/rules/mesh_repairs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace qel::scene_render::rules {
namespace {

using scene::Mesh;
using scene::MeshTri;

void vertex(Mesh& m, float x, float y, float z, float u = 0, float v = 0, int shade = 0) {
    const float p[3] = {x, y, z}, uv[2] = {u, v}, uv2[2] = {0.5f, 0.25f};
    scene::add_vertex(m, p, uv, uv2, shade, nullptr);
}

void tri(Mesh& m, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t texture, int lightmap = 0) {
    MeshTri t;
    t.vert0 = a;
    t.vert1 = b;
    t.vert2 = c;
    t.texture = texture;
    t.lightmap = lightmap;
    // An arbitrary mark, so that a test can see whether a cloned triangle took over its template's
    // fields.
    t.layer_flag = 7;
    m.tris.push_back(t);
}

const MeshHeaderBytes kLevel{7, 1};

// The open swamp bridge exactly as the level stores it.
Mesh swamp_bridge() {
    // The fourth z is given by its bits because the signature is compared exactly. It is about
    // 1.254997; writing 1.255 would give a float 23 steps away and the bridge would no longer
    // match.
    const float deck[5][3] = {{-6.875f, 5.625f, -0.625f},
                              {1.875f, 5.625f, 5.625f},
                              {-4.375f, 5.625f, -5.625f},
                              {6.875f, 5.625f, std::bit_cast<float>(0x3FA0A3C0u)},
                              {1.875f, 5.625f, -3.125f}};
    Mesh m;
    // A post takes x and z from a deck vertex and sets its own height, with v 0 at the top and 64
    // at the bottom. Its shade of 100 differs from the deck's 50, so the source of a cloned vertex
    // can be told.
    auto post = [&](int d, float y, float u) { vertex(m, deck[d][0], y, deck[d][2], u, y > 0 ? 0.0f : 64.0f, 100); };
    post(0, -5.625f, 0);   // 0: deck 8
    post(0, 5.625f, 0);    // 1
    post(2, -5.625f, 32);  // 2: deck 10
    post(2, 5.625f, 32);   // 3
    post(1, -5.625f, 0);   // 4: deck 9
    post(3, -5.625f, 32);  // 5: deck 11
    post(1, 5.625f, 0);    // 6
    post(3, 5.625f, 32);   // 7
    // Deck entry i becomes vertex 8 + i, which the triangle list and the edge names such as 10-12
    // depend on.
    for (const auto& d : deck) vertex(m, d[0], d[1], d[2], 1, 1, 50);
    // The first four triangles are the two railings over deck edges 8-10 and 9-11, and the last
    // three are the deck. That leaves the outline edges 10-12, 12-11 and 9-8 open.
    const std::uint32_t order[7][3] = {{0, 1, 2}, {1, 2, 3}, {4, 5, 6}, {5, 6, 7}, {8, 9, 10}, {9, 10, 11}, {10, 11, 12}};
    for (const auto& t : order) tri(m, t[0], t[1], t[2], 0x00050011);
    m.model_set = 5;
    return m;
}

const scene::GuestRam kNoRam{};

TEST(SwampBridge, CompletesThreeRailingWallsAlongTheOpenDeckEdges) {
    const Mesh bridge = swamp_bridge();
    ASSERT_TRUE(is_open_swamp_bridge(bridge, kLevel));
    auto fixed = repaired_for_upload(kNoRam, bridge, kLevel, false, {});
    ASSERT_TRUE(fixed);
    // Three walls of four vertices and two triangles: 13 + 12 = 25 and 7 + 6 = 13.
    EXPECT_EQ(fixed->vertex_count(), 25u);
    EXPECT_EQ(fixed->tris.size(), 13u);
    EXPECT_EQ(bridge.vertex_count(), 13u);  // the captured mesh is untouched
    // First new wall: deck edge 10-12, vertices 13..16 cloned from 0..3.
    const float l0 = std::hypot(-4.375f + 6.875f, -5.625f + 0.625f);
    // The template wall is about 5.59 long and the new one about 6.73, so u runs to 32 * 6.73 /
    // 5.59, about 38.5. Scaling u by length keeps the texture from being stretched.
    const float l = std::hypot(1.875f + 4.375f, -3.125f + 5.625f);
    EXPECT_FLOAT_EQ(fixed->positions[3 * 13], -4.375f);
    EXPECT_FLOAT_EQ(fixed->positions[3 * 13 + 1], -5.625f);
    EXPECT_FLOAT_EQ(fixed->positions[3 * 15], 1.875f);
    EXPECT_FLOAT_EQ(fixed->positions[3 * 16 + 1], 5.625f);
    EXPECT_FLOAT_EQ(fixed->uvs[2 * 15], 32.0f * l / l0);
    EXPECT_FLOAT_EQ(fixed->uvs[2 * 15 + 1], 64.0f);
    EXPECT_EQ(fixed->tags[13], 100);
    // The wall stands upright, so its normal has no vertical part.
    EXPECT_EQ(fixed->normals[3 * 13 + 1], 0.0f);
    // Triangle 7 is triangle 0 moved to the new vertices: {0, 1, 2} becomes {13, 14, 15}.
    const MeshTri& t = fixed->tris[7];
    EXPECT_EQ(t.vert0, 13u);
    EXPECT_EQ(t.vert2, 15u);
    EXPECT_EQ(t.layer_flag, 7);
    EXPECT_EQ(fixed->tris[8].vert0, 14u);
    EXPECT_EQ(fixed->tris[8].vert2, 16u);
    // Last wall: edge 9-8.
    EXPECT_FLOAT_EQ(fixed->positions[3 * 21], 1.875f);
    EXPECT_FLOAT_EQ(fixed->positions[3 * 23], -6.875f);
}

TEST(SwampBridge, AnyDifferenceFromTheSignatureLeavesTheMeshAsItIs) {
    struct Case {
        const char* name;
        std::function<void(Mesh&, MeshHeaderBytes&)> change;
    };
    const Case cases[] = {
        {"deck vertex one float step off",
         [](Mesh& m, MeshHeaderBytes&) { m.positions[3 * 11 + 2] = std::nextafter(m.positions[3 * 11 + 2], 2.0f); }},
        {"post off", [](Mesh& m, MeshHeaderBytes&) { m.positions[3 * 5] += 0.001f; }},
        {"fourteenth vertex", [](Mesh& m, MeshHeaderBytes&) { vertex(m, 0, 0, 0); }},
        {"triangle order", [](Mesh& m, MeshHeaderBytes&) { std::swap(m.tris[2], m.tris[3]); }},
        {"other texture", [](Mesh& m, MeshHeaderBytes&) { m.tris[6].texture = 0x00050012; }},
        {"no light map", [](Mesh& m, MeshHeaderBytes&) { m.tris[4].lightmap = -1; }},
        {"flag byte clear", [](Mesh&, MeshHeaderBytes& h) { h.flag = 0; }},
        {"other kind", [](Mesh&, MeshHeaderBytes& h) { h.kind = 9; }},
    };
    for (const Case& c : cases) {
        // The mesh and header are built anew for each case, so a case has one difference from the
        // signature and not those of earlier cases.
        Mesh m = swamp_bridge();
        MeshHeaderBytes h = kLevel;
        c.change(m, h);
        EXPECT_FALSE(is_open_swamp_bridge(m, h)) << c.name;
        EXPECT_EQ(repaired_for_upload(kNoRam, m, h, false, {}), nullptr) << c.name;
    }
    // Here the mesh and header do match; the exact flag alone stops the repair.
    EXPECT_EQ(repaired_for_upload(kNoRam, swamp_bridge(), kLevel, true, {}), nullptr) << "exact 5-6-5";
}

// A ring of n vertices at radius r in two rows (y 0 and 10), centred on the origin.
Mesh ring(int n, float r, int shade = 40) {
    Mesh m;
    for (int i = 0; i < n; ++i) {
        // Two neighbouring vertices share an angle, as i / 2 drops the remainder: 16 vertices make
        // 8 columns 45 degrees apart.
        const float a = 6.2831855f * float(i / 2) / float(n / 2);
        // A negative shade is passed on as it is; adding i % 2 to -1 would give 0 in the upper
        // row, which is no longer unshaded.
        vertex(m, r * std::cos(a), i % 2 ? 10.0f : 0.0f, r * std::sin(a), float(i / 2) * 16.0f, i % 2 ? 0.0f : 32.0f,
               shade < 0 ? shade : shade + i % 2);
    }
    return m;
}

TEST(BackdropRing, RecognisedOnlyWithShadesAndSixteenVertices) {
    const MeshHeaderBytes scenery{12, 0};
    EXPECT_TRUE(is_backdrop_ring(ring(16, 80), scenery));
    EXPECT_FALSE(is_backdrop_ring(ring(16, 80, -1), scenery)) << "all unshaded";
    EXPECT_FALSE(is_backdrop_ring(ring(14, 80), scenery)) << "too few vertices";
    // With 16 vertices and shades present, the radius of 40 is the only thing that differs from
    // the accepted ring.
    EXPECT_FALSE(is_backdrop_ring(ring(16, 40), scenery)) << "too small";
    EXPECT_FALSE(is_backdrop_ring(ring(16, 80), kLevel)) << "other kind";
    Mesh unshaded = ring(16, 80, -1);
    EXPECT_EQ(repaired_for_upload(kNoRam, unshaded, scenery, false, {}), nullptr);
}

TEST(BackdropRing, EvensSeamsOnlyWhereTheGroupAgrees) {
    // Three vertices at one angle: 1 and 2 agree (u 16 and 272) and vertex 0 (u 20)
    // takes their seam; four vertices of one height: v replaced only when the
    // other three agree and none agrees with the vertex.
    Mesh m;
    // Texture coordinates u agree when they differ by whole repeats of 256: 272 - 256 = 16, so
    // vertices 1 and 2 agree and the 20 here does not.
    vertex(m, 60, 0, 0, 20, 5);
    vertex(m, 60, 20, 0, 16, 40);
    vertex(m, 60, 40, 0, 272, 80);
    vertex(m, 0, 0, 60, 100, 9);
    vertex(m, -60, 0, 0, 100, 9);
    vertex(m, 0, 0, -60, 100, 9);
    // Equal shades make the mean of a row 10 again, so only the texture coordinates can change in
    // this test.
    m.tags.assign(m.vertex_count(), 10);
    even_backdrop_ring(m);
    EXPECT_FLOAT_EQ(m.uvs[0], 16.0f) << "u moved onto the group's seam";
    EXPECT_FLOAT_EQ(m.uvs[2], 16.0f) << "vertex 1: its group (0, 2) disagrees, u kept";
    EXPECT_FLOAT_EQ(m.uvs[1], 9.0f) << "v of vertex 0 taken from the three agreeing same-height vertices";
    EXPECT_FLOAT_EQ(m.uvs[2 * 3 + 1], 9.0f);
    EXPECT_FLOAT_EQ(m.uvs[2 * 1 + 1], 40.0f) << "no same-height group";

    Mesh d;
    vertex(d, 60, 0, 0, 0, 5);
    vertex(d, 0, 0, 60, 0, 9);
    vertex(d, -60, 0, 0, 0, 9);
    vertex(d, 0, 0, -60, 0, 12);  // the group of vertex 0 disagrees
    d.tags.assign(d.vertex_count(), 10);
    even_backdrop_ring(d);
    EXPECT_FLOAT_EQ(d.uvs[1], 5.0f);
}

TEST(BackdropRing, ShadesBecomeTheRoundedMeanOfTheirHeightRow) {
    Mesh m;
    for (int i = 0; i < 4; ++i) vertex(m, float(i), 0, 0, 0, 0, 10 + i);  // 10, 11, 12, 13
    // The unshaded vertex must stay out of the mean as well: counting its -1 would pull the 7
    // beside it down.
    vertex(m, 0, 100, 0, 0, 0, -1);
    vertex(m, 1, 100, 0, 0, 0, 7);
    even_backdrop_ring(m);
    // (46 + 2) / 4 = 12 in the low row; the unshaded vertex stays unshaded.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.tags[i], 12);
    EXPECT_EQ(m.tags[4], -1);
    EXPECT_EQ(m.tags[5], 7);
}

TEST(BackdropRing, SurroundTestOfThePlacedMesh) {
    const Mesh r = ring(16, 80);
    float ratio = 0, spread = 1;
    // With the identity matrix the ring is centred on the origin and surrounds it, hence a ratio
    // near 1 and a spread near 0.
    EXPECT_TRUE(backdrop_ring(r, scene::kMatIdentity, &ratio, &spread, nullptr));
    EXPECT_GT(ratio, 0.9f);
    EXPECT_LT(spread, 0.1f);
    scene::Mat34 far = scene::kMatIdentity;
    // Index 11 is the z translation.
    far[11] = 1000;  // the ring seen from far away: all on one side
    EXPECT_FALSE(backdrop_ring(r, far, nullptr, nullptr, nullptr));
    LocalBounds small;
    small.min[0] = small.min[1] = small.min[2] = -1;
    small.max[0] = small.max[1] = small.max[2] = 1;
    EXPECT_FALSE(backdrop_ring(r, far, nullptr, nullptr, &small)) << "too small for its distance";
    EXPECT_FALSE(backdrop_ring(ring(6, 80), scene::kMatIdentity, nullptr, nullptr, nullptr)) << "fewer than 8";
}

// A square walkway (two triangles, texture 156) with a wall quad (texture 32)
// standing on its edge x = 0.
Mesh lava_crossing(std::uint32_t set = 3) {
    Mesh m;
    m.model_set = set;
    const std::uint32_t walk = set << 16 | 156, wall = set << 16 | 32;
    // The walkway is a 4 x 4 square at height 2, and its two triangles share the diagonal 1-2.
    vertex(m, 0, 2, 0);   // 0
    vertex(m, 0, 2, 4);   // 1
    vertex(m, 4, 2, 0);   // 2
    vertex(m, 4, 2, 4);   // 3
    tri(m, 0, 1, 2, walk);
    tri(m, 1, 2, 3, walk);
    // The wall hangs from y 2 down to -3. Its upper vertices 6 and 7 repeat the positions of 0 and
    // 1 under other indices, so the covered edge can be found only by position. The shades 20 to
    // 23 number the template's vertices.
    vertex(m, 0, -3, 0, 0, 0, 20);  // 4: u, template bottom
    vertex(m, 0, -3, 4, 8, 0, 21);  // 5
    vertex(m, 0, 2, 0, 0, 16, 22);  // 6
    vertex(m, 0, 2, 4, 8, 16, 23);  // 7
    tri(m, 4, 5, 6, wall);
    tri(m, 5, 6, 7, wall);
    return m;
}

TEST(LavaCrossing, WallsOnlyAlongTheOpenWalkwaySides) {
    Mesh m = lava_crossing();
    // The directory decides whether the repair applies; the same mesh under levelF2 is left alone
    // further down.
    auto dir = [](const scene::GuestRam&, std::uint32_t) { return std::string("/levels/levelF1"); };
    auto fixed = repaired_for_upload(kNoRam, m, kLevel, false, dir);
    ASSERT_TRUE(fixed);
    // Four outer edges, one of them under the wall; the diagonal is shared.
    EXPECT_EQ(fixed->vertex_count(), 8u + 3 * 4);
    EXPECT_EQ(fixed->tris.size(), 4u + 3 * 2);
    for (std::uint32_t v = 8; v < fixed->vertex_count(); ++v) {
        // New walls keep the template's order of two bottom and two top vertices, so k gives both
        // the expected height and the shade 20 + k.
        const int k = (v - 8) % 4;
        EXPECT_FLOAT_EQ(fixed->positions[3 * v + 1], k < 2 ? -3.0f : 2.0f);
        EXPECT_EQ(fixed->tags[v], 20 + k);
    }
    for (std::size_t t = 4; t < fixed->tris.size(); ++t) EXPECT_EQ(fixed->tris[t].texture, 3u << 16 | 32);
    auto other_dir = [](const scene::GuestRam&, std::uint32_t) { return std::string("/levels/levelF2"); };
    EXPECT_EQ(repaired_for_upload(kNoRam, m, kLevel, false, other_dir), nullptr);
    EXPECT_EQ(repaired_for_upload(kNoRam, m, kLevel, false, {}), nullptr) << "no texture source";
}

TEST(LavaCrossing, AThirdTextureOrAMissingTemplateLeavesItUnchanged) {
    Mesh third = lava_crossing();
    tri(third, 0, 1, 3, 3u << 16 | 77);
    // Called directly, so no directory check comes first and a refusal has to show as unchanged
    // counts in the mesh itself.
    complete_lava_crossing(third);
    EXPECT_EQ(third.vertex_count(), 8u);
    Mesh no_light = lava_crossing();
    no_light.tris[1].lightmap = -1;
    complete_lava_crossing(no_light);
    EXPECT_EQ(no_light.tris.size(), 4u);
    Mesh no_wall = lava_crossing();
    // Dropping the last two triangles removes the wall and so the template, while its vertices
    // stay; the count therefore remains 8.
    no_wall.tris.resize(2);
    complete_lava_crossing(no_wall);
    EXPECT_EQ(no_wall.vertex_count(), 8u);
}

struct OozeFixture : ::testing::Test {
    // Has to be declared before ram, which takes its data pointer when the fixture is built.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(scene::kGuestRamSize);
    scene::GuestRam ram{bytes.data()};
    int dir_calls = 0;
    // Counts its calls so that a test can tell a remembered directory from a new request.
    OozeRule rule{[this](const scene::GuestRam&, std::uint32_t) {
        ++dir_calls;
        return std::string("/weapons");
    }};
    scene::SceneObject object;
    Mesh mesh;

    void SetUp() override {
        object.node = 0x80001000;
        object.model_low = 0xA2;
        object.model_set = 0x12;
        object.world = scene::kMatIdentity;
        object.world[10] = 5.0f;
        set_height(1.0f);
        vertex(mesh, 0, -1, 0);
        vertex(mesh, 0, 3, 0);
        mesh.address = 0x80300000;
    }
    // The node at 0x80001000 lies at byte 0x1000 of guest RAM, and the height is the float 100
    // bytes into it.
    void set_height(float s) { std::memcpy(&bytes[0x1000 + 100], &s, 4); }
};

TEST_F(OozeFixture, FlattensThePuddleOntoTheFloor) {
    scene::Mat34 out{};
    ASSERT_TRUE(rule.ooze_world(ram, object, mesh, 9, false, out));
    EXPECT_FLOAT_EQ(out[4], 0.06f);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    // lowest point -1 scaled by 0.06 lands 0.035 above the floor at 5 - 1.
    EXPECT_FLOAT_EQ(out[10], 0.06f + 4.0f + 0.035f);
    EXPECT_TRUE(rule.ooze_world(ram, object, mesh, 9, false, out));
    EXPECT_EQ(dir_calls, 1) << "the model directory is asked once per mesh";
}

TEST_F(OozeFixture, RefusesOutsideItsConditions) {
    struct Case {
        const char* name;
        float height;
        std::uint32_t flags;
        std::uint16_t model;
        std::int8_t kind;
        bool exact;
        bool expected;
    };
    // Both ends of the height range, 0.5 and 6, are accepted. NaN has to be refused too, and the
    // flag value 0x04000000 is bit 26, inside the refused group.
    const Case cases[] = {
        {"height 0.5", 0.5f, 0, 0xA2, 9, false, true},
        {"height 6", 6.0f, 0, 0xA2, 9, false, true},
        {"height below 0.5", 0.49f, 0, 0xA2, 9, false, false},
        {"height above 6", 6.01f, 0, 0xA2, 9, false, false},
        {"height not finite", std::nanf(""), 0, 0xA2, 9, false, false},
        {"flag bits 24-27", 1.0f, 0x04000000, 0xA2, 9, false, false},
        {"other model", 1.0f, 0, 0xA3, 9, false, false},
        {"other kind", 1.0f, 0, 0xA2, 7, false, false},
        {"exact 5-6-5", 1.0f, 0, 0xA2, 9, true, false},
    };
    for (const Case& c : cases) {
        // Height, flags and model are written in every pass, so nothing carries over from the case
        // before.
        set_height(c.height);
        object.flags = c.flags;
        object.model_low = c.model;
        scene::Mat34 out{};
        EXPECT_EQ(rule.ooze_world(ram, object, mesh, c.kind, c.exact, out), c.expected) << c.name;
    }
    OozeRule no_source{{}};
    scene::Mat34 out{};
    // Puts the object back into an accepted state, so that the refusal below can come only from
    // the empty directory source.
    set_height(1.0f);
    object.flags = 0;
    object.model_low = 0xA2;
    EXPECT_FALSE(no_source.ooze_world(ram, object, mesh, 9, false, out));
}

}  // namespace
}  // namespace qel::scene_render::rules
