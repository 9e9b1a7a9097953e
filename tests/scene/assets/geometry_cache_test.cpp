// The geometry cache (hits, misses, failed decodes, revalidation when the
// game reloads a model set) and the model-set signature.
#include <gtest/gtest.h>

#include "runtime/scene/assets/geometry_cache.h"
#include "runtime/scene/assets/model_sets.h"
#include "tests/scene/assets/mesh_builder.h"

namespace qel::scene::test {
namespace {

constexpr uint32_t kSet = 1;

class GeometryCacheTest : public ::testing::Test {
protected:
    GeometryCacheTest() {
        set_base(b, kSet, base);
        Bytes v;
        for (int i = 0; i < 3; ++i) v.f3(float(i), 0, 0).f2(0, 0).i16(0).u8(0).u8(0);
        Bytes t;
        t.u16(0).u16(1).u16(2).u16(7);
        mesh = fixed_header(b, base, 0, 3, place(b, v), 1, place(b, t));
    }
    GuestRam ram() { return GuestRam{b.bytes()}; }

    SceneBuilder b;
    uint32_t base = kseg0(0x280000);
    uint32_t mesh = 0;
};

TEST_F(GeometryCacheTest, DecodesOncePerAddress) {
    GeometryCache cache;
    const Mesh* first = cache.get(ram(), kSet, mesh);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tris.size(), 1u);
    EXPECT_EQ(cache.get(ram(), kSet, mesh), first);
    SceneObject object;
    object.model_set = kSet;
    object.part = mesh;
    EXPECT_EQ(cache.get(ram(), object), first);
    EXPECT_EQ(std::make_pair(cache.hits, cache.misses), std::make_pair(uint64_t{2}, uint64_t{1}));
    // An object without a selected part has no mesh and is not counted.
    object.part = 0;
    EXPECT_EQ(cache.get(ram(), object), nullptr);
    EXPECT_EQ(cache.hits + cache.misses, 3u);
}

TEST_F(GeometryCacheTest, FailedDecodesStayNull) {
    GeometryCache cache;
    const uint32_t unsupported = stream_header(b, 6, Bytes());
    EXPECT_EQ(cache.get(ram(), kSet, unsupported), nullptr);
    EXPECT_EQ(cache.get(ram(), kSet, unsupported), nullptr);
    EXPECT_EQ(cache.get(ram(), kSet, 0x00001000u), nullptr);  // not a guest address
    EXPECT_EQ(std::make_pair(cache.hits, cache.misses), std::make_pair(uint64_t{1}, uint64_t{2}));
    ASSERT_TRUE(cache.meshes.count(unsupported));
    EXPECT_EQ(cache.meshes.at(unsupported), nullptr);
    // A rejected fixed-point header still counts as decoded.
    const uint32_t rejected = fixed_header(b, base, 0, 5000, base, 1, base);
    const Mesh* m = cache.get(ram(), kSet, rejected);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->status, 2u);
}

TEST_F(GeometryCacheTest, ReloadedModelSetIsDecodedAnewAndTheOldMeshStays) {
    GeometryCache cache;
    const Mesh* old = cache.get(ram(), kSet, mesh);
    ASSERT_NE(old, nullptr);
    // The game loads the set again at another base word; the header at the
    // same address now holds offsets from the new base.
    const uint32_t moved = base - 0x1000;
    set_base(b, kSet, moved);
    b.put32(mesh + mesh_header::kVertexTable, b.get32(mesh + mesh_header::kVertexTable) + 0x1000);
    b.put32(mesh + mesh_header::kTriangleTable, b.get32(mesh + mesh_header::kTriangleTable) + 0x1000);
    const Mesh* fresh = cache.get(ram(), kSet, mesh);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->set_base, moved);
    ASSERT_EQ(cache.retired.size(), 1u);
    EXPECT_EQ(cache.retired[0].get(), old);
    EXPECT_EQ(old->set_base, base);  // still readable
    EXPECT_EQ(old->tris.size(), 1u);
    EXPECT_EQ(cache.misses, 2u);
    // The same address asked for under another set number is stale too.
    set_base(b, kSet + 1, moved);
    const Mesh* other = cache.get(ram(), kSet + 1, mesh);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->model_set, kSet + 1);
    EXPECT_EQ(other->tris[0].texture, (kSet + 1) << 16 | 7);
    EXPECT_EQ(cache.retired.size(), 2u);
    cache.clear();
    EXPECT_TRUE(cache.meshes.empty());
    EXPECT_TRUE(cache.retired.empty());
    EXPECT_EQ(cache.misses, 3u);
}

uint64_t mix(uint64_t h, std::initializer_list<uint8_t> bytes) {
    for (uint8_t c : bytes) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

TEST(ModelSetSignatureTest, MixesNamesBaseWordsAndCount) {
    SceneBuilder b;
    const GuestRam ram{b.bytes()};
    const uint64_t start = 0x14650FB0739D0383ull;
    EXPECT_EQ(model_set_signature(ram), mix(start, {0, 0}));

    b.put32(ram_layout::kModelSetCount, 1);
    std::memcpy(b.bytes() + model_sets::kNameTable, "ab\0zz", 5);
    set_base(b, 0, 0x80123456u);
    const uint64_t one = mix(start, {'a', 'b', 0, 0x56, 0x34, 0x12, 0x80, 1, 0});
    EXPECT_EQ(model_set_signature(ram), one);
    // Bytes after the NUL do not count; the base word does.
    b.put8(model_sets::kNameTable + 4, 'y');
    EXPECT_EQ(model_set_signature(ram), one);
    set_base(b, 0, 0x80123457u);
    EXPECT_NE(model_set_signature(ram), one);

    // A 48-byte name without NUL mixes exactly 48 bytes.
    std::memset(b.bytes() + model_sets::kNameTable, 'q', 48);
    b.put8(model_sets::kNameTable + 48, 0);
    uint64_t h = start;
    for (int i = 0; i < 48; ++i) h = mix(h, {'q'});
    EXPECT_EQ(model_set_signature(ram), mix(h, {0x57, 0x34, 0x12, 0x80, 1, 0}));

    // More than 256 sets count as 256: 0 and 1 are the count's two bytes.
    b.put32(ram_layout::kModelSetCount, 300);
    const uint64_t capped = model_set_signature(ram);
    b.put32(ram_layout::kModelSetCount, 256);
    EXPECT_EQ(model_set_signature(ram), capped);
}

}  // namespace
}  // namespace qel::scene::test
