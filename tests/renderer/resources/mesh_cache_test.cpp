// The mesh cache: batching, emission by side, the curved split and its
// limits, CPU copies, full buffers, adoption and limbs, screen rectangles.
#include "runtime/renderer/resources/mesh_cache.h"

#include "runtime/renderer/states/draw_state.h"

#include <gtest/gtest.h>

#include <new>

#include <cmath>
#include <cstring>

namespace qel::scene_render {
namespace {

using scene::Mesh;
using scene::MeshTri;

// Adds a vertex whose texture coordinates repeat x and y. The default normal points along +z, so a
// triangle built from defaults counts as flat and is not split even with refinement on.
void vertex(Mesh& m, float x, float y, float z, float nx = 0, float ny = 0, float nz = 1, std::int16_t shade = 100) {
    const float p[3] = {x, y, z}, n[3] = {nx, ny, nz}, uv[2] = {x, y}, uv2[2] = {0, 0};
    scene::add_vertex(m, p, uv, uv2, shade, n);
}

// The last two arguments choose the emission: one_sided 0 writes both windings, 1 with front 1
// keeps the stored order, and 1 with front 0 reverses it. The default is a single triangle as
// stored.
MeshTri tri(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t texture = 0x10001, std::int32_t lm = -1,
            std::uint8_t one_sided = 1, std::uint8_t front = 1) {
    MeshTri t;
    t.vert0 = a;
    t.vert1 = b;
    t.vert2 = c;
    t.texture = texture;
    t.lightmap = lm;
    t.one_sided = one_sided;
    t.keep_winding = front;
    return t;
}

// Owns the memory a cache writes into and reads it back for the checks. The view holds raw
// pointers into the two vectors, so a Buffers must outlive its cache and its vectors must not be
// resized meanwhile.
struct Buffers {
    explicit Buffers(std::uint64_t vbytes = 1 << 20, std::uint64_t ibytes = 1 << 20)
        : vertices(vbytes), indices(ibytes) {}
    StaticBuffers view() { return {vertices.data(), vertices.size(), indices.data(), indices.size()}; }
    std::vector<std::uint8_t> vertices, indices;
    // Reads by position in the whole buffer, across meshes. The copy through memcpy avoids reading
    // a byte array through a pointer of another type.
    std::uint32_t index(std::size_t i) const {
        std::uint32_t v;
        std::memcpy(&v, indices.data() + i * 4, 4);
        return v;
    }
    // Vertices lie 44 bytes apart; the number counts from the start of the buffer, so a later mesh
    // begins at its first_vertex.
    StaticVertex vertex(std::size_t i) const {
        StaticVertex v;
        std::memcpy(&v, vertices.data() + i * 44, 44);
        return v;
    }
};

// A curved patch: three vertices on the unit sphere, normals outward.
Mesh curved(float spread) {
    Mesh m;
    const float pts[3][3] = {{spread, 0, 1}, {-spread, spread, 1}, {-spread, -spread, 1}};
    for (const auto& p : pts) {
        // On a unit sphere the outward normal equals the position, so the same three quotients
        // serve for both. With a spread of 0.6 the edge from vertex 0 to 1 is about 1.08 long, far
        // above the 0.22 split limit at level 1.
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        vertex(m, p[0] / len, p[1] / len, p[2] / len, p[0] / len, p[1] / len, p[2] / len);
    }
    m.tris.push_back(tri(0, 1, 2));
    return m;
}

// Passed to every gpu_mesh call in these tests; the traits callbacks below ignore it.
scene::GuestRam ram;

TEST(MeshCache, LightMapIndicesSplitBatchesOnlyWhenLightMapsOrTransparencyAreOn) {
    Mesh m;
    for (int i = 0; i < 4; ++i) vertex(m, float(i), float(i % 2), 0);
    m.tris.push_back(tri(0, 1, 2, 0x10001, 0));
    m.tris.push_back(tri(1, 2, 3, 0x10001, 1));
    m.tris.push_back(tri(1, 2, 3, 0x10002, -1));
    // The first two triangles share a texture and differ only in light map, while the third has
    // its own texture. With both options off the first two merge, giving two batches; with either
    // option on each triangle stands alone, giving three.
    struct Case {
        bool lightmaps, transparency;
        std::size_t batches;
    } cases[] = {{false, false, 2}, {true, false, 3}, {false, true, 3}};
    for (const Case& c : cases) {
        Buffers b;
        MeshCacheOptions o;
        o.lightmaps = c.lightmaps;
        o.transparency = c.transparency;
        MeshCache cache(b.view(), o);
        const GpuMesh& g = cache.gpu_mesh(ram, &m);
        ASSERT_EQ(g.batches.size(), c.batches);
        // Two batches mean that the first holds the merged pair; three mean one triangle each.
        EXPECT_EQ(g.batches[0].triangle_count, c.batches == 2 ? 2u : 1u);
        EXPECT_EQ(g.batches.back().lightmap_index, -1);
        EXPECT_EQ(g.batches.back().texture_id, 0x10002u);
    }
}

TEST(MeshCache, EmissionBySideAndBatchPositions) {
    Buffers b;
    MeshCache cache(b.view(), {});
    Mesh first;
    // The heights 0, 1 and 4 keep the points off a single line and give a mean of 5/3, which the
    // batch centre is compared with below.
    for (int i = 0; i < 3; ++i) vertex(first, float(i), float(i * i), 0);
    first.tris.push_back(tri(0, 1, 2));
    // This reference is read again after the second upload, so adding a mesh must not move the
    // entries already in the cache.
    const GpuMesh& g1 = cache.gpu_mesh(ram, &first);
    Mesh m;
    for (int i = 0; i < 3; ++i) vertex(m, float(i), float(i * i), 1);
    m.tris.push_back(tri(0, 1, 2, 0x10001, -1, 0, 0));  // double-sided: both windings
    m.tris.push_back(tri(0, 1, 2, 0x10002, -1, 1, 1));  // front: as stored
    m.tris.push_back(tri(0, 1, 2, 0x10003, -1, 1, 0));  // back: reversed
    const GpuMesh& g = cache.gpu_mesh(ram, &m);
    EXPECT_EQ(g1.first_vertex, 0u);
    EXPECT_EQ(g.first_vertex, 3u);
    ASSERT_EQ(g.batches.size(), 3u);
    EXPECT_EQ(g.batches[0].first_index, 3u);  // after the first mesh's three indices
    // Both windings take 2 x 3 indices, so the next batch starts at 3 + 6 = 9 and the last at 9 +
    // 3 = 12.
    EXPECT_EQ(g.batches[0].index_count, 6u);
    EXPECT_EQ(g.batches[1].first_index, 9u);
    EXPECT_EQ(g.batches[2].first_index, 12u);
    const std::vector<std::uint32_t> expected = {0, 1, 2, 0, 2, 1, 0, 1, 2, 0, 2, 1};
    // The stored indices start again at 0 for this mesh although its vertices start at 3, so a
    // draw has to add first_vertex.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(b.index(3 + i), expected[i]) << i;
    EXPECT_FLOAT_EQ(g.batches[0].center[1], 5.0f / 3);
    // Buffer vertex 3 is this mesh's first; the integer shade of 100 is stored as a float without
    // scaling.
    EXPECT_EQ(b.vertex(3).shade, 100.0f);
    EXPECT_EQ(b.vertex(5).position[2], 1.0f);
    EXPECT_EQ(cache.meshes_uploaded(), 2u);
    EXPECT_EQ(g.bounds_max[0], 2.0f);
    EXPECT_EQ(g.own_geometry, 1);
}

TEST(MeshCache, CurvedTrianglesSplitOnceAndBulgeOutward) {
    Buffers b;
    MeshCacheOptions o;
    o.geometry = 1;
    MeshCache cache(b.view(), o);
    Mesh m = curved(0.6f);
    // One split turns a triangle into four, 12 indices per winding and 24 for both. Each winding
    // adds its own three split vertices to the three originals.
    m.tris[0].one_sided = 0;  // double-sided: 2 x 12 indices
    const GpuMesh& g = cache.gpu_mesh(ram, &m);
    EXPECT_EQ(g.batches[0].index_count, 24u);
    EXPECT_EQ(g.vertex_count, 3u + 6u);  // no sharing of split vertices between windings
    // The cursor counts bytes, not indices: 24 x 4 = 96.
    EXPECT_EQ(cache.index_cursor(), 96u);
    // The split vertex of edge (0, 1) lies outside the flat midpoint, towards the sphere.
    const StaticVertex mid = b.vertex(3), a = b.vertex(0), c = b.vertex(1);
    const float flat[3] = {(a.position[0] + c.position[0]) / 2, (a.position[1] + c.position[1]) / 2,
                           (a.position[2] + c.position[2]) / 2};
    const float r_flat = std::sqrt(flat[0] * flat[0] + flat[1] * flat[1] + flat[2] * flat[2]);
    const float r_mid = std::sqrt(mid.position[0] * mid.position[0] + mid.position[1] * mid.position[1] +
                                  mid.position[2] * mid.position[2]);
    // The bulge has to stay between the straight edge and the sphere: beyond the flat midpoint,
    // but not past radius 1 apart from a small tolerance.
    EXPECT_GT(r_mid, r_flat);
    EXPECT_LT(r_mid, 1.0f + 1e-3f);
    // The mean of two different unit normals is shorter than 1, so the split normal must be
    // normalised again.
    EXPECT_NEAR(std::sqrt(mid.normal[0] * mid.normal[0] + mid.normal[1] * mid.normal[1] + mid.normal[2] * mid.normal[2]),
                1.0f, 1e-5f);
    // The quarters: (a, m_ab, m_ca), (m_ab, b, m_bc), (m_ca, m_bc, c), (m_ab, m_bc, m_ca).
    const std::vector<std::uint32_t> first = {0, 3, 5, 3, 1, 4, 5, 4, 2, 3, 4, 5};
    // Covers the first winding only. Vertices 3, 4 and 5 are the middles of edges ab, bc and ca.
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(b.index(i), first[i]) << i;
}

TEST(MeshCache, SplitLimits) {
    // Each row but the first has one reason not to split, and an unsplit triangle keeps its 3
    // indices where a split one has 12.
    struct Case {
        const char* what;
        int geometry;
        bool snap;
        std::int8_t kind;
        float nz_tilt;  // 0: curved patch; otherwise a flat or folded triangle
        std::uint32_t indices;
    } cases[] = {
        {"curved", 1, false, 0, 0, 12},
        {"refinement off", 0, false, 0, 0, 3},
        {"snapped", 1, true, 0, 0, 3},
        {"level geometry", 2, false, 7, 0, 3},
        {"flat normals", 2, false, 0, 0.03f, 3},
        {"sharp fold", 2, false, 0, 3.0f, 3},
    };
    for (const Case& c : cases) {
        Buffers b;
        MeshCacheOptions o;
        o.geometry = c.geometry;
        o.snap = c.snap;
        // The traits callback hands the row's kind to the cache; kind 7 is refused even at level 2
        // on the patch that splits at level 1.
        MeshCache cache(b.view(), o, [&](const scene::GuestRam&, const Mesh&) { return MeshTraits{c.kind, true, false}; });
        Mesh m;
        if (c.nz_tilt == 0) {
            m = curved(0.6f);
        } else {
            // Normals tilted apart by atan(tilt) about the triangle's plane.
            vertex(m, 0, 0, 0, c.nz_tilt, 0, 1);
            // Opposite tilts double the angle between the two normals: 0.03 gives about 3.4
            // degrees, too flat to need a split, and 3.0 gives about 143 degrees, which is kept as
            // a crease.
            vertex(m, 1, 0, 0, -c.nz_tilt, 0, 1);
            vertex(m, 0, 1, 0, 0, 0, 1);
            m.tris.push_back(tri(0, 1, 2));
        }
        EXPECT_EQ(cache.gpu_mesh(ram, &m).batches[0].index_count, c.indices) << c.what;
    }
    // An edge exactly 0.22 long at level 1 is not split; just over it is.
    for (const auto& [edge, expected] : {std::pair{0.22f, 3u}, std::pair{0.2201f, 12u}}) {
        Buffers b;
        MeshCacheOptions o;
        o.geometry = 1;
        MeshCache cache(b.view(), o);
        Mesh m;
        vertex(m, 0, 0, 0, 0.3f, 0, 1);
        // Only this edge is near the limit; the other two are about 0.14 and 0.16 long. So one
        // edge over 0.22 is enough to split the whole triangle. The normals lean about 17 degrees
        // each way, which keeps the flat and crease rules out of the result.
        vertex(m, edge, 0, 0, -0.3f, 0, 1);
        vertex(m, 0.1f, 0.1f, 0, 0, 0.3f, 1);
        m.tris.push_back(tri(0, 1, 2));
        EXPECT_EQ(cache.gpu_mesh(ram, &m).batches[0].index_count, expected) << edge;
    }
}

TEST(MeshCache, CpuCopiesAndLayoutKeys) {
    Buffers b(4 << 20, 1 << 20);
    MeshCache cache(b.view(), {});
    // Entries belong to the mesh object, not its contents, so two equal meshes are uploaded
    // separately and can be compared.
    Mesh small = curved(0.5f), same = curved(0.5f);
    const GpuMesh& g1 = cache.gpu_mesh(ram, &small);
    const GpuMesh& g2 = cache.gpu_mesh(ram, &same);
    EXPECT_EQ(g1.cpu_vertices.size(), 3u);
    EXPECT_NE(g1.layout_key, 0u);
    EXPECT_EQ(g1.layout_key, g2.layout_key);  // the same layout at another place in the buffers
    // same already has an entry, so the changed triangle is uploaded through a copy, which has an
    // address of its own.
    same.tris[0].one_sided = 0;
    Mesh other = same;
    EXPECT_NE(cache.gpu_mesh(ram, &other).layout_key, g1.layout_key);
    Mesh big;
    // One vertex more than 16384 is too many for a CPU copy, and the layout key is then 0. The
    // single triangle below uses just the first three.
    for (int i = 0; i < 16385; ++i) vertex(big, float(i), 0, 0);
    big.tris.push_back(tri(0, 1, 2));
    EXPECT_TRUE(cache.gpu_mesh(ram, &big).cpu_vertices.empty());
    EXPECT_EQ(cache.gpu_mesh(ram, &big).layout_key, 0u);
    // This cache writes over the same buffers from the start, so from here on only the GpuMesh
    // fields are checked, not the bytes.
    MeshCache level(b.view(), {}, [](const scene::GuestRam&, const Mesh&) { return MeshTraits{7, true, true}; });
    const GpuMesh& lg = level.gpu_mesh(ram, &small);
    // The mesh has three vertices and had a copy in the first cache, so here its kind is the
    // reason, not its size.
    EXPECT_TRUE(lg.cpu_vertices.empty());
    EXPECT_EQ(lg.shade_mode, shade_mode(true, 7, true));
}

TEST(MeshCache, FullBuffersThrowBeforeTouchingAnything) {
    // Room for exactly one curved triangle's worst case with refinement (3 + 6 vertices, 96 index bytes).
    Buffers b(9 * 44, 96);
    MeshCacheOptions o;
    o.geometry = 1;
    MeshCache cache(b.view(), o);
    Mesh flat;
    vertex(flat, 0, 0, 0);
    vertex(flat, 1, 0, 0);
    vertex(flat, 0, 1, 0);
    flat.tris.push_back(tri(0, 1, 2));
    cache.gpu_mesh(ram, &flat);  // uses 3 vertices, 12 index bytes
    // Six vertices and 84 index bytes remain, which would hold another flat triangle.
    const auto vc = cache.vertex_cursor(), ic = cache.index_cursor();
    const auto bytes = b.indices;
    Mesh second = flat;
    try {
        // The space check assumes the worst case of 9 vertices and 96 bytes before it knows
        // whether the triangle will split, so this mesh is refused although its real 3 vertices
        // and 12 bytes would fit.
        cache.gpu_mesh(ram, &second);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "scene renderer: static geometry buffers are full");
    }
    EXPECT_EQ(cache.vertex_cursor(), vc);
    EXPECT_EQ(cache.index_cursor(), ic);
    EXPECT_EQ(b.indices, bytes);
    // No entry may remain after the throw, or a later call would take the mesh for uploaded and
    // draw from a range that was never written.
    EXPECT_FALSE(cache.cached(&second));
    EXPECT_EQ(cache.meshes_uploaded(), 1u);
    // The flush gives the space back.
    cache.flush();
    // The worst case fills the emptied buffers exactly, so a need equal to the capacity is
    // accepted.
    EXPECT_NO_THROW(cache.gpu_mesh(ram, &second));
}

TEST(MeshCache, AdoptingOverAKeyForgetsTheOldMeshAndItsLimbs) {
    Buffers b;
    MeshCache cache(b.view(), {});
    std::vector<const Mesh*> forgotten;
    cache.on_forget([&](const Mesh* m) { forgotten.push_back(m); });
    // The split simply copies the source, which is enough here because the test follows only the
    // lifetime of the pieces.
    cache.set_limb_split([](const Mesh& m, std::uint8_t, std::uint8_t) { return std::make_unique<Mesh>(m); });
    cache.adopt_mesh(5, std::make_unique<Mesh>(curved(0.5f)));
    const Mesh* old = cache.adopted(5);
    // The old mesh and its limb are both uploaded, so that the checks for missing entries after
    // the second adoption mean something.
    cache.gpu_mesh(ram, old);
    const Mesh* limb = cache.limb_mesh(old, 0x80001000u, 2, 1);
    ASSERT_NE(limb, nullptr);
    EXPECT_EQ(cache.limb_mesh(old, 0x80001000u, 2, 1), limb);  // kept while the source is unchanged
    cache.gpu_mesh(ram, limb);
    // The cache owns adopted meshes and limb pieces. Once the key is taken over, old and limb may
    // no longer be alive and serve below only as addresses to compare, never to read through.
    cache.adopt_mesh(5, std::make_unique<Mesh>(curved(0.4f)));
    EXPECT_NE(cache.adopted(5), nullptr);
    EXPECT_FALSE(cache.cached(old));
    EXPECT_FALSE(cache.cached(limb));
    // The order counts as well: the source is reported first, then the piece made from it.
    EXPECT_EQ(forgotten, (std::vector<const Mesh*>{old, limb}));
    // A limb entry whose source mesh changed its triangles is rebuilt.
    Mesh body = curved(0.5f);
    const Mesh* l1 = cache.limb_mesh(&body, 0x80002000u, 1, 0);
    // The source keeps its address and grows from one triangle to two, and that change alone must
    // cause the rebuild.
    body.tris.push_back(body.tris[0]);
    const Mesh* l2 = cache.limb_mesh(&body, 0x80002000u, 1, 0);
    EXPECT_EQ(l2->tris.size(), 2u);
    (void)l1;
}

TEST(MeshCache, LimbSubMeshesAreKeyedByLimbPartAndAddressAndFollowTheirSource) {
    Buffers b;
    MeshCache cache(b.view(), {});
    std::vector<const Mesh*> forgotten;
    cache.on_forget([&](const Mesh* m) { forgotten.push_back(m); });
    int splits = 0;
    bool gives = true;
    // Counts the calls, so that a reused piece can be told from one built again; gives is captured
    // by reference and lets the test turn the split off halfway.
    cache.set_limb_split([&](const Mesh& m, std::uint8_t, std::uint8_t) -> std::unique_ptr<Mesh> {
        ++splits;
        return gives ? std::make_unique<Mesh>(m) : nullptr;
    });
    Mesh body = curved(0.5f), other = curved(0.5f);
    const Mesh* a = cache.limb_mesh(&body, 0x80002000u, 1, 0);
    // Limb, part and address each name their own entry.
    const Mesh* by_limb = cache.limb_mesh(&body, 0x80002000u, 2, 0);
    const Mesh* by_part = cache.limb_mesh(&body, 0x80002000u, 1, 1);
    const Mesh* by_address = cache.limb_mesh(&body, 0x80003000u, 1, 0);
    // One split for each distinct combination of limb, part and address.
    EXPECT_EQ(splits, 4);
    for (const Mesh* m : {by_limb, by_part, by_address}) EXPECT_NE(m, a);
    EXPECT_EQ(cache.limb_mesh(&body, 0x80002000u, 1, 0), a);
    EXPECT_EQ(splits, 4) << "an unchanged source is not split again";

    // Another mesh at the same address (same triangle count) is split anew
    // and the old sub-mesh forgotten.
    cache.gpu_mesh(ram, a);
    // The key is the same but the source is another object. The triangle counts match, so the
    // cache must compare the source's address too, or it would return a piece of the wrong body.
    const Mesh* b2 = cache.limb_mesh(&other, 0x80002000u, 1, 0);
    EXPECT_EQ(splits, 5);
    EXPECT_NE(b2, nullptr);
    EXPECT_FALSE(cache.cached(a));
    // Only the replaced piece is reported; the three entries under the other keys are left alone.
    EXPECT_EQ(forgotten, (std::vector<const Mesh*>{a}));

    // A split that gives nothing is remembered as nothing until the source
    // changes; the flush empties the table.
    gives = false;
    Mesh empty_split = curved(0.5f);
    EXPECT_EQ(cache.limb_mesh(&empty_split, 0x80004000u, 1, 0), nullptr);
    EXPECT_EQ(cache.limb_mesh(&empty_split, 0x80004000u, 1, 0), nullptr);
    // Two calls, one split: the empty result is stored, so a limb that gives nothing is not cut
    // again on every request.
    EXPECT_EQ(splits, 6);
    cache.flush();
    gives = true;
    // The source has not changed, so it is the flush that makes the cache ask the split again.
    EXPECT_NE(cache.limb_mesh(&empty_split, 0x80004000u, 1, 0), nullptr);
    EXPECT_EQ(splits, 7);
}

TEST(MeshCache, ALimbPieceWithoutMemoryIsSkippedAndBuiltAgainLater) {
    // Running out of memory while a piece is built must not leave the
    // render thread's frame: the piece is skipped and tried again.
    Buffers b;
    MeshCache cache(b.view(), {});
    int splits = 0;
    cache.set_limb_split([&](const Mesh& m, std::uint8_t, std::uint8_t) -> std::unique_ptr<Mesh> {
        // Only the first call fails; the exception has to be caught inside limb_mesh.
        if (++splits == 1) throw std::bad_alloc();
        return std::make_unique<Mesh>(m);
    });
    Mesh body = curved(0.5f);
    const Mesh* first = nullptr;
    EXPECT_NO_THROW(first = cache.limb_mesh(&body, 0x80002000u, 0x21, 0));
    EXPECT_EQ(first, nullptr);
    // A piece lost to a failed allocation must not be stored as empty, unlike a split that returns
    // null, so the same request splits again and succeeds.
    EXPECT_NE(cache.limb_mesh(&body, 0x80002000u, 0x21, 0), nullptr);
    EXPECT_EQ(splits, 2);
}

TEST(MeshCache, TheDefaultLimbSplitCutsCappedPiecesAndRefusesWholeMeshSelectors) {
    Buffers b;
    // No split function is set, so limb_mesh falls back on its own.
    MeshCache cache(b.view(), {});
    Mesh body = curved(0.5f);
    EXPECT_EQ(cache.limb_mesh(&body, 0x80002000u, 0x00, 0), nullptr);
    EXPECT_EQ(cache.limb_mesh(&body, 0x80002000u, 0xB1, 0), nullptr);
    const Mesh* piece = cache.limb_mesh(&body, 0x80002000u, 0x21, 0);
    ASSERT_NE(piece, nullptr);
    // The source has one triangle, so the piece may hold at most one.
    EXPECT_LE(piece->tris.size(), body.tris.size());
}

TEST(MeshCache, ScreenRectanglesGrowBySixAndRefuseNearCorners) {
    Buffers b;
    MeshCache cache(b.view(), {});
    // Filled by hand with a box from -1 to 1; the rectangle is worked out from the bounds, so
    // nothing needs uploading.
    GpuMesh g;
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    std::memcpy(g.bounds_min, lo, sizeof lo);
    std::memcpy(g.bounds_max, hi, sizeof hi);
    // Identity axes, 10 units in front; screen scale 100, centre (256, 192), 512 game units to 1024 pixels.
    const float view[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10};
    std::int32_t rect[4];
    // The first nine view numbers are the axes and the last three the offset, which puts the box
    // at depths 9 to 11. One game unit is 1024 / 512 = 2 pixels.
    ASSERT_TRUE(cache.mesh_screen_rect(g, view, 100, 100, 256, 192, 1, 1024, 768, 512, rect));
    // Nearest corners at depth 9: x = +-100/9 units -> 256 +- 11.11 units -> x2 pixels.
    EXPECT_EQ(rect[0], std::int32_t(std::floor((256 - 100.0f / 9) * 2)) - 6);
    EXPECT_EQ(rect[2], std::int32_t(std::ceil((256 + 100.0f / 9) * 2)) + 6);
    // Screen y runs downwards, so heights are taken from 384, which is 768 pixels in game units.
    // The top comes to 361.78 pixels, floored to 361 and then 355; the bottom to 406.22, raised to
    // 407 and then 413.
    EXPECT_EQ(rect[1], std::int32_t(std::floor((384 - (192 + 100.0f / 9)) * 2)) - 6);
    EXPECT_EQ(rect[3], std::int32_t(std::ceil((384 - (192 - 100.0f / 9)) * 2)) + 6);
    // Near plane 6: 1.5 x 6 = 9 is the nearest corner's depth: refused.
    EXPECT_FALSE(cache.mesh_screen_rect(g, view, 100, 100, 256, 192, 6, 1024, 768, 512, rect));
}

TEST(MeshCache, EmptyMeshesGetEmptyBoundsAndNoBatches) {
    Buffers b;
    MeshCache cache(b.view(), {});
    Mesh empty;
    const GpuMesh& g = cache.gpu_mesh(ram, &empty);
    EXPECT_TRUE(g.batches.empty());
    // The bounds stay inverted, with the minimum far above the maximum, so code that reads them
    // has to treat such a mesh as empty and not as a huge box.
    EXPECT_EQ(g.bounds_min[0], 1e30f);
    EXPECT_EQ(g.bounds_max[2], -1e30f);
    EXPECT_EQ(g.own_geometry, 0);
}

}  // namespace
}  // namespace qel::scene_render
