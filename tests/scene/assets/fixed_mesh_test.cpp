// The fixed-point mesh decoder: header limits, compact and full vertex
// records, normals, triangle order and the status bits of damaged data, on
// a guest RAM image whose neighbours fault on any read outside it.
#include <gtest/gtest.h>

#include "runtime/scene/assets/mesh.h"
#include "tests/scene/assets/mesh_builder.h"

namespace qel::scene::test {
namespace {

constexpr uint32_t kSet = 3;

class FixedMeshTest : public ::testing::Test {
protected:
    FixedMeshTest() { set_base(b, kSet, base); }

    Mesh decode(uint32_t header) {
        Mesh m;
        EXPECT_TRUE(decode_lod(ram(), kSet, header, m));
        EXPECT_EQ(m.encoding, 0);
        EXPECT_EQ(m.stream_type, 255);
        EXPECT_EQ(m.positions.size(), 3 * m.tags.size());
        EXPECT_EQ(m.normals.size(), 3 * m.tags.size());
        EXPECT_EQ(m.uvs.size(), 2 * m.tags.size());
        EXPECT_EQ(m.uv2.size(), 2 * m.tags.size());
        EXPECT_EQ(m.vertex_flags.size(), m.tags.size());
        return m;
    }
    GuestRam ram() { return GuestRam{b.bytes()}; }
    // Full 24-byte vertex records: position (i, 10 i, 100 i), uv (i, -i).
    uint32_t full_vertices(uint32_t n, const std::vector<int16_t>& shares = {}) {
        Bytes v;
        for (uint32_t i = 0; i < n; ++i)
            v.f3(float(i), 10.0f * i, 100.0f * i).f2(float(i), -float(i)).i16(i < shares.size() ? shares[i] : 0)
                .u8(0x40 + i).u8(0);
        return place(b, v);
    }
    uint32_t triangles(const std::vector<std::array<uint16_t, 4>>& rows) {
        Bytes t;
        for (const auto& r : rows) t.u16(r[0]).u16(r[1]).u16(r[2]).u16(r[3]);
        return place(b, t);
    }

    SceneBuilder b;
    uint32_t base = kseg0(0x280000);
};

TEST_F(FixedMeshTest, HeaderLimitsAndEmptyHeaders) {
    struct Case {
        const char* what;
        uint32_t n, t;
        uint32_t status;
        uint8_t complete;
    };
    const Case cases[] = {
        {"no vertices, no triangles", 0, 0, 1, 1},
        {"triangles without vertices", 0, 5, 2, 0},
        {"vertices without triangles", 4, 0, 2, 0},
        {"largest counts", 3999, 7999, 0, 1},
        {"4000 vertices", 4000, 1, 2, 0},
        {"8000 triangles", 3, 8000, 2, 0},
    };
    const uint32_t v = full_vertices(4000);
    std::vector<std::array<uint16_t, 4>> rows(8000, {0, 1, 2, 7});
    const uint32_t t = triangles(rows);
    for (const Case& c : cases) {
        const Mesh m = decode(fixed_header(b, base, 0, c.n, v, c.t, t));
        EXPECT_EQ(m.status, c.status) << c.what;
        EXPECT_EQ(m.complete, c.complete) << c.what;
        EXPECT_EQ(m.set_base, base) << c.what;
        if (c.status != 0) {
            EXPECT_TRUE(m.tags.empty()) << c.what;
            EXPECT_TRUE(m.tris.empty()) << c.what;
        } else {
            EXPECT_EQ(m.vertex_count(), c.n) << c.what;
            EXPECT_EQ(m.tris.size(), c.t) << c.what;
        }
    }
}

TEST_F(FixedMeshTest, TablesOutsideRamAreRefused) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t n, t;
        uint32_t vertices, tris;
    };
    const uint32_t t = triangles({{0, 1, 2, 0}});
    const uint32_t v = full_vertices(3);
    const Case cases[] = {
        {"full vertices past the end of RAM", 0, 3, 1, kseg0(0x800000 - 24 * 3 + 4), t},
        {"full vertices ending at the end of RAM", 0, 3, 1, kseg0(0x800000 - 24 * 3), t},
        {"compact vertices past the end of RAM", 4, 3, 1, kseg0(0x800000 - 6 * 3 + 2), t},
        {"triangles past the end of RAM", 0, 3, 2, v, kseg0(0x800000 - 8)},
        {"vertex table without bit 31", 0, 3, 1, 0x00300000, t},
        {"vertex table above RAM", 0, 3, 1, 0x80800000, t},
        {"triangle table wrapping past 4 GiB", 0, 3, 1, v, 0x00000010},
    };
    const uint32_t expect[] = {2, 0, 2, 2, 2, 2, 2};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Mesh m = decode(fixed_header(b, base, c.flags, c.n, c.vertices, c.t, c.tris));
        EXPECT_EQ(m.status, expect[i]) << c.what;
        EXPECT_EQ(m.complete, expect[i] == 0) << c.what;
    }
}

TEST_F(FixedMeshTest, CompactVerticesFollowBackReferences) {
    Bytes v;
    v.u8(0).u8(7).i16(4).i16(-8).i16(256).i16(512).i16(-256);  // vertex 0: (1, 2, -1), uv (1, -2)
    v.u8(1).u8(200).i16(2).i16(6);                             // vertex 1 reuses vertex 0's position
    v.u8(5).u8(9).i16(0).i16(0);                               // vertex 2: reference past the start
    v.u8(0).u8(1).i16(0).i16(0).i16(128).i16(0).i16(0);        // vertex 3: (0.5, 0, 0)
    const uint32_t t = triangles({{0, 1, 3, 0x21}});
    const Mesh m = decode(fixed_header(b, base, 4, 4, place(b, v), 1, t));
    EXPECT_EQ(m.status, 4u);
    EXPECT_EQ(m.complete, 0);
    ASSERT_EQ(m.vertex_count(), 4u);
    EXPECT_EQ(m.positions, (std::vector<float>{1, 2, -1, 1, 2, -1, 0, 0, 0, 0.5f, 0, 0}));
    EXPECT_EQ(m.uvs, (std::vector<float>{1, -2, 0.5f, 1.5f, 0, 0, 0, 0}));
    EXPECT_EQ(m.tags, (std::vector<int16_t>{7, 200, 9, 1}));
    EXPECT_EQ(m.vertex_flags, (std::vector<uint8_t>{0, 0, 0, 0}));
    // Decoding went on past the bad reference: the triangle is there.
    ASSERT_EQ(m.tris.size(), 1u);
    EXPECT_EQ(m.tris[0].texture, kSet << 16 | 0x21);
}

TEST_F(FixedMeshTest, CompactVerticesRunningOffRamLeaveNoTriangles) {
    // Three long records fit the header's 6-byte bound but not RAM.
    Bytes v;
    v.u8(0).u8(0).i16(0).i16(0).i16(256).i16(0).i16(0);
    const uint32_t at = kseg0(0x800000 - 18);
    put_bytes(b, at, v);
    put_bytes(b, at + 12, Bytes().u8(1).u8(0).i16(0).i16(0));  // a short record stays inside
    const Mesh m = decode(fixed_header(b, base, 4, 3, at, 1, triangles({{0, 1, 2, 0}})));
    // Vertex 2 would start at the end of RAM: refused before any read.
    EXPECT_EQ(m.status, 2u);
    EXPECT_EQ(m.complete, 0);
    EXPECT_EQ(m.vertex_count(), 2u);
    EXPECT_TRUE(m.tris.empty());

    // A 12-byte record whose tail would pass the end of RAM.
    const uint32_t at2 = kseg0(0x800000 - 6 * 2);
    put_bytes(b, at2, Bytes().u8(1).u8(0).i16(0).i16(0).u8(0).u8(0).i16(0).i16(0));
    const Mesh m2 = decode(fixed_header(b, base, 4, 2, at2, 1, triangles({{0, 1, 1, 0}})));
    EXPECT_EQ(m2.status, 2u | 4u);  // vertex 0 refers back past the start, vertex 1 runs off RAM
    EXPECT_EQ(m2.vertex_count(), 1u);
    EXPECT_TRUE(m2.tris.empty());
}

TEST_F(FixedMeshTest, FullVerticesShareOnlyInRangePositions) {
    // shares: +2, 0x7FFF (none), -1, -5 (before the start), +1 past the end
    const uint32_t v = full_vertices(5, {2, 0x7FFF, -1, -5, 1});
    const Mesh m = decode(fixed_header(b, base, 0, 5, v, 1, triangles({{4, 3, 2, 9}})));
    EXPECT_EQ(m.status, 0u);
    const float x[] = {2, 1, 1, 3, 4};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m.positions[3 * i], x[i]) << i;
        EXPECT_EQ(m.positions[3 * i + 1], 10 * x[i]) << i;
        EXPECT_EQ(m.uvs[2 * i], float(i)) << i;
        EXPECT_EQ(m.tags[i], 0x40 + int(i)) << i;
    }
}

TEST_F(FixedMeshTest, NormalTableWhenFlagsSayItExists) {
    Bytes n;
    for (int i = 0; i < 3; ++i) n.f3(0, 0, 1.0f + i);
    const uint32_t normals = place(b, n);
    const uint32_t v = full_vertices(3);
    const uint32_t t = triangles({{0, 1, 2, 0}});
    struct Case {
        uint32_t flags;
        bool normals;
    };
    for (const Case c : {Case{2, true}, Case{3, true}, Case{6, false}, Case{0x12, false}, Case{0, false}}) {
        if (c.flags & 4) continue;  // compact records carry no normals
        const Mesh m = decode(fixed_header(b, base, c.flags, 3, v, 1, t, normals));
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(m.vertex_flags[i], c.normals ? 1 : 0) << c.flags;
            EXPECT_EQ(m.normals[3 * i + 2], c.normals ? 1.0f + i : 0.0f) << c.flags;
            EXPECT_EQ(m.tags[i], c.normals ? -1 : 0x40 + int(i)) << c.flags;
        }
        EXPECT_EQ(m.status, (c.flags & 0x10) ? 8u : 0u) << c.flags;
    }
    // A normal table running off RAM: the last vertices go without normals.
    const uint32_t edge = kseg0(0x800000 - 12 * 2 + 4);
    const Mesh m = decode(fixed_header(b, base, 2, 3, v, 1, t, edge));
    EXPECT_EQ(m.vertex_flags, (std::vector<uint8_t>{1, 0, 0}));
    EXPECT_EQ(m.tags, (std::vector<int16_t>{-1, -1, -1}));
    EXPECT_EQ(m.status, 0u);
}

TEST_F(FixedMeshTest, TrianglesReverseTheirOrderAndSkipBadIndices) {
    const uint32_t v = full_vertices(4);
    const uint32_t t = triangles({{0, 1, 2, 5}, {1, 2, 4, 6}, {3, 2, 1, 0xFFFF}, {0xFFFF, 0, 0, 0}});
    const Mesh m = decode(fixed_header(b, base, 0, 4, v, 4, t));
    EXPECT_EQ(m.status, 4u);
    EXPECT_EQ(m.complete, 0);
    ASSERT_EQ(m.tris.size(), 2u);
    const MeshTri& a = m.tris[0];
    EXPECT_EQ(std::make_tuple(a.vert0, a.vert1, a.vert2), std::make_tuple(2u, 1u, 0u));
    EXPECT_EQ(a.texture, kSet << 16 | 5);
    EXPECT_EQ(a.texture2, 0xFFFFFFFFu);
    EXPECT_EQ(a.lightmap, -1);
    EXPECT_EQ(a.one_sided, 1);
    EXPECT_EQ(a.keep_winding, 1);
    EXPECT_EQ(a.layer_mode, 255);
    EXPECT_EQ(std::make_tuple(m.tris[1].vert0, m.tris[1].vert2, m.tris[1].texture),
              std::make_tuple(1u, 3u, kSet << 16 | 0xFFFF));
}

TEST_F(FixedMeshTest, SetBaseOutsideTheTableIsZero) {
    // A model-set number whose base-word entry lies outside RAM: base 0, so
    // the table offsets are taken as addresses and fail the range rule.
    Mesh m;
    decode_c_path(ram(), 0x40000000u, fixed_header(b, base, 0, 3, full_vertices(3), 1, triangles({{0, 1, 2, 0}})), m);
    EXPECT_EQ(m.set_base, 0u);
    EXPECT_EQ(m.status, 2u);
    // A header outside RAM called directly is refused the same way.
    decode_c_path(ram(), kSet, kseg0(0x800000 - 16), m);
    EXPECT_EQ(m.status, 2u);
    EXPECT_EQ(m.complete, 0);
}

}  // namespace
}  // namespace qel::scene::test
