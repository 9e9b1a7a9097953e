// The traits the renderer reads of a decoded mesh (kind, textured, lit,
// valid), over meshes decoded from a synthetic guest RAM image, and the mesh
// cache reading them on its own when it is given no traits function.
#include "runtime/renderer/resources/mesh_traits.h"

#include <gtest/gtest.h>

#include <functional>

#include "runtime/renderer/resources/mesh_cache.h"
#include "tests/scene/assets/mesh_builder.h"

namespace qel::scene_render {
namespace {

using scene::test::Bytes;
using scene::test::SceneBuilder;

constexpr std::uint32_t kSet = 2;
constexpr std::uint32_t kSeparate = 3;  // state word: separate triangles

// Packet head: op, texture-coordinate slot, second slot, position slot.
Bytes& head(Bytes& s, std::uint8_t op, std::uint8_t m, std::uint8_t o, std::uint8_t h) {
    return s.u8(op).u8(m).u8(o).u8(h);
}
Bytes& end(Bytes& s) { return head(s, 0xE0, 0, 0, 0); }

// A float stream of one triangle (types without extra vertex data).
Bytes plain_triangle() {
    Bytes s;
    head(s, 0x20, 0, 0, 0).u32(0).u32(kSeparate).f3(0, 0, 0).f2(0, 0);
    head(s, 0x00, 1, 0, 1).f3(1, 0, 0).f2(1, 0);
    head(s, 0x00, 2, 0, 2).f3(0, 1, 0).f2(0, 1);
    return end(s);
}

// A type-7 stream of one light-mapped triangle whose light-map record starts
// with `record_word`.
Bytes lightmapped_triangle(std::uint32_t record_word) {
    Bytes s;
    head(s, 0x20, 0, 0, 0).u32(0).u32(kSeparate).u32(record_word).u32(0xA00).u32(0);
    s.f3(0, 0, 0).i16(0).i16(0).i16(0).i16(0);
    head(s, 0x00, 1, 1, 1).f3(1, 0, 0).i16(1).i16(0).i16(1).i16(0);
    head(s, 0x00, 2, 2, 2).f3(0, 1, 0).i16(0).i16(1).i16(0).i16(1);
    return end(s);
}

struct Decoded {
    SceneBuilder b;
    scene::Mesh mesh;
    scene::GuestRam ram() { return scene::GuestRam{b.bytes()}; }
};

void decode_stream(Decoded& d, std::uint32_t type, const Bytes& stream) {
    ASSERT_TRUE(scene::decode_lod(d.ram(), kSet, scene::test::stream_header(d.b, type, stream), d.mesh));
}

void decode_fixed(Decoded& d, std::uint32_t triangles) {
    const std::uint32_t base = scene::test::kseg0(0x280000);
    scene::test::set_base(d.b, kSet, base);
    Bytes v, t;
    for (int i = 0; i < 3; ++i) v.f3(float(i), 0, 0).f2(0, 0).i16(0).u8(0x40).u8(0);
    t.u16(0).u16(1).u16(2).u16(5);
    const std::uint32_t h = scene::test::fixed_header(d.b, base, 0, 3, scene::test::place(d.b, v), triangles,
                                                      scene::test::place(d.b, t));
    ASSERT_TRUE(scene::decode_lod(d.ram(), kSet, h, d.mesh));
}

TEST(MeshTraitsTest, DecodedMeshes) {
    struct Case {
        const char* what;
        std::function<void(Decoded&)> make;
        MeshTraits want;
        bool with_ram = true;
    };
    const Case cases[] = {
        {"fixed-point: untextured, kind -1", [](Decoded& d) { decode_fixed(d, 1); }, {-1, false, false, true}},
        {"fixed-point with a refused header", [](Decoded& d) { decode_fixed(d, 8000); }, {-1, false, false, false}},
        {"float stream type 5", [](Decoded& d) { decode_stream(d, 5, plain_triangle()); }, {5, true, false, true}},
        {"backdrop ring kind 12", [](Decoded& d) { decode_stream(d, 12, plain_triangle()); }, {12, true, false, true}},
        {"level geometry, lit record", [](Decoded& d) { decode_stream(d, 7, lightmapped_triangle(0xABCD)); },
         {7, true, true, true}},
        {"level geometry, unlit record", [](Decoded& d) { decode_stream(d, 7, lightmapped_triangle(0xABCC)); },
         {7, true, false, true}},
        {"lit record but no RAM to read it", [](Decoded& d) { decode_stream(d, 7, lightmapped_triangle(1)); },
         {7, true, false, true}, false},
        {"a damaged stream",
         [](Decoded& d) {
             Bytes s = plain_triangle();
             s.data.resize(s.data.size() - 4);
             for (int i = 0; i < 64; ++i) s.u32(0x0BADF00D);  // a vertex of slots never filled
             decode_stream(d, 13, s);
         },
         {13, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d;
        c.make(d);
        if (testing::Test::HasFatalFailure()) return;
        const MeshTraits t = mesh_traits(c.with_ram ? d.ram() : scene::GuestRam{}, d.mesh);
        EXPECT_EQ(int(t.kind), int(c.want.kind));
        EXPECT_EQ(t.textured, c.want.textured);
        EXPECT_EQ(t.lit, c.want.lit);
        EXPECT_EQ(t.valid, c.want.valid);
    }
}

TEST(MeshTraitsTest, ALightMapRecordOutsideRamIsUnlit) {
    SceneBuilder b;
    scene::Mesh m;
    m.encoding = 1;
    m.stream_type = 7;
    scene::LightMapDesc lm;
    lm.record = 0x807FFFFFu + 1;  // one past the end of RAM
    m.lightmaps.push_back(lm);
    EXPECT_FALSE(mesh_traits(scene::GuestRam{b.bytes()}, m).lit);
}

// Without a traits function the cache takes the mesh's own: the shade mode
// follows textured/kind/lit, and level geometry keeps no CPU copy.
TEST(MeshTraitsTest, TheMeshCacheReadsTheMeshsOwnTraits) {
    struct Case {
        const char* what;
        std::function<void(Decoded&)> make;
        std::uint32_t shade_mode;
        bool cpu_copy;
    };
    const Case cases[] = {
        {"fixed-point, untextured and unlit", [](Decoded& d) { decode_fixed(d, 1); }, 2, true},
        {"kind 12", [](Decoded& d) { decode_stream(d, 12, plain_triangle()); }, 4, true},
        {"kind 7, lit", [](Decoded& d) { decode_stream(d, 7, lightmapped_triangle(1)); }, 0, false},
        {"kind 13", [](Decoded& d) { decode_stream(d, 13, plain_triangle()); }, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d;
        c.make(d);
        if (testing::Test::HasFatalFailure()) return;
        std::vector<std::uint8_t> vertices(1 << 16), indices(1 << 16);
        MeshCache cache({vertices.data(), vertices.size(), indices.data(), indices.size()}, {});
        const GpuMesh& g = cache.gpu_mesh(d.ram(), &d.mesh);
        EXPECT_EQ(g.shade_mode, c.shade_mode);
        EXPECT_EQ(!g.cpu_vertices.empty(), c.cpu_copy);
    }
}

}  // namespace
}  // namespace qel::scene_render
