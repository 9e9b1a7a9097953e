// The worker's content blocks: key identity, mesh hashes that see what the
// renderer draws, mesh references in first-seen order, and batches that
// read each distinct key once.
#include "runtime/scene_source/content/content_batches.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "tests/scene_source/fakes.h"

namespace qel::scene_source {
namespace {

// Width, height and format are fixed and the remaining fields keep their defaults, so two keys
// from this helper differ only in path or offset.
scene::TextureKey key(const char* path, std::uint32_t offset) {
    scene::TextureKey k;
    k.path = path;
    k.offset = offset;
    k.width = 64;
    k.height = 32;
    k.format = 10;
    return k;
}

// Each variant changes one field of the same base key, so a field left out of the hash shows up as
// an equal value. The ncc case changes only element 11, which a hash of just the leading elements
// would miss.
TEST(SceneContent, KeyHashSeparatesEveryField) {
    const KeyHash h;
    const scene::TextureKey base = key("set0/textures.rom", 0x100);
    std::vector<scene::TextureKey> variants(7, base);
    variants[0].path = "set1/textures.rom";
    variants[1].offset = 0x104;
    variants[2].width = 65;
    variants[3].height = 33;
    variants[4].format = 11;
    variants[5].player_dir = "players/a";
    variants[6].ncc[11] = 1;
    EXPECT_EQ(h(base), h(key("set0/textures.rom", 0x100)));
    for (const auto& v : variants) EXPECT_NE(h(v), h(base));
}

TEST(SceneContent, MeshHashAndReferences) {
    scene::Mesh mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.tags = {-1, -1, -1};
    mesh.lightmaps.resize(2);
    mesh.lightmaps[0].record = 0x80200000u;
    mesh.lightmaps[1].record = 0x8020000Cu;
    scene::MeshTri a;
    a.vert0 = 0, a.vert1 = 1, a.vert2 = 2, a.texture = 0x20005, a.lightmap = 1;
    scene::MeshTri b = a;
    // This texture value must add no id to the references.
    b.texture = 0xFFFFFFFFu;
    b.lightmap = 7;  // outside the list: skipped
    scene::MeshTri c = a;
    c.texture = 0x20001;
    c.lightmap = 0;
    // Walking a, b, a, c gives texture 0x20005, nothing, a repeat, then 0x20001. The light map
    // indices 1, 7, 1, 0 give record 1 and then record 0, so the result follows first use and not
    // the order of mesh.lightmaps.
    mesh.tris = {a, b, a, c};
    const MeshReferences refs = mesh_references(mesh);
    EXPECT_EQ(refs.texture_ids, (std::vector<std::uint32_t>{0x20005, 0x20001}));
    ASSERT_EQ(refs.lightmaps.size(), 2u);
    EXPECT_EQ(refs.lightmaps[0].record, 0x8020000Cu);
    EXPECT_EQ(refs.lightmaps[1].record, 0x80200000u);

    const std::uint64_t h = mesh_hash(mesh);
    scene::Mesh moved = mesh;
    moved.positions[4] = 0.5f;
    scene::Mesh flipped = mesh;
    flipped.tris[0].keep_winding = 1;
    scene::Mesh layered = mesh;
    layered.tris[0].texture2 = 3;  // not part of the hash
    layered.vertex_flags = {1, 1, 1};
    EXPECT_NE(mesh_hash(moved), h);
    EXPECT_NE(mesh_hash(flipped), h);
    EXPECT_EQ(mesh_hash(layered), h);
}

// Counts of 0 and 1 still give one thread, 15 gives 7, and 64 stops at 16. With 8 as the second
// argument a light map batch turns wide at 16 entries, but only while the flag is true; with 1,
// even 100 entries stay narrow.
TEST(SceneContent, ThreadCountRule) {
    EXPECT_EQ(prepare_thread_count(0), 1);
    EXPECT_EQ(prepare_thread_count(1), 1);
    EXPECT_EQ(prepare_thread_count(15), 7);
    EXPECT_EQ(prepare_thread_count(64), 16);
    EXPECT_FALSE(lightmap_batch_is_wide(15, 8, true));
    EXPECT_TRUE(lightmap_batch_is_wide(16, 8, true));
    EXPECT_FALSE(lightmap_batch_is_wide(16, 8, false));
    EXPECT_FALSE(lightmap_batch_is_wide(100, 1, true));
}

TEST(SceneContent, TextureBatchReadsEachDistinctKeyOnce) {
    // Guards reads, threads and id, because a wide batch runs both callbacks from several threads
    // at once.
    std::mutex mutex;
    // A multiset keeps repeats, so a key read twice would be counted twice.
    std::multiset<std::uint32_t> reads;
    std::set<std::thread::id> threads;
    const ReadTexels read = [&](const scene::TextureKey& k, scene::Image& out) {
        std::lock_guard lock(mutex);
        reads.insert(k.offset);
        threads.insert(std::this_thread::get_id());
        out.width = 1;
        out.height = 1;
        return k.offset != 0x300;  // this one fails to read
    };
    int id = 0;
    const PrepareTexels prepare = [&](const scene::TextureKey&, const scene::Image&) {
        std::lock_guard lock(mutex);
        auto p = std::make_shared<scene_render::PreparedTexture>();
        p->content_key = std::uint64_t(++id);
        return p;
    };
    // Three distinct keys (one twice): built on the calling thread alone.
    TextureBatch small = build_texture_batch({key("a", 0x100), key("a", 0x200), key("a", 0x100), key("a", 0x300)},
                                             8, read, prepare);
    EXPECT_EQ(small.threads, 1);
    EXPECT_EQ(reads.count(0x100), 1u);
    // Offset 0x300 is read but fails, so three distinct keys give two builds and a null entry.
    // Both 0x100 entries share one pointer.
    EXPECT_EQ(small.builds, 2u);
    ASSERT_EQ(small.per_entry.size(), 4u);
    EXPECT_EQ(small.per_entry[0], small.per_entry[2]);
    EXPECT_NE(small.per_entry[0], nullptr);
    EXPECT_EQ(small.per_entry[3], nullptr);
    EXPECT_EQ(threads.size(), 1u);

    reads.clear();
    std::vector<scene::TextureKey> many;
    // Offsets run from 0x1000 to 0x107C and then repeat, so entry i and entry i + 32 have equal
    // keys and must share one texture.
    for (std::uint32_t i = 0; i < 64; ++i) many.push_back(key("b", 0x1000 + 4 * (i % 32)));
    TextureBatch wide = build_texture_batch(many, 4, read, prepare);
    EXPECT_EQ(wide.threads, 4);
    EXPECT_EQ(wide.distinct.size(), 32u);
    EXPECT_EQ(reads.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(wide.per_entry[i], wide.per_entry[i + 32]);
}

}  // namespace
}  // namespace qel::scene_source
