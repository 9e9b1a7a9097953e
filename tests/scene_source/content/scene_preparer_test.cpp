// The worker's content preparer over a synthetic game disk and guest RAM:
// the request order and its dedup, what survives a flush, the bounds of the
// prepared-texture cache, preparation without a renderer, failed decodes,
// and the pre-warm pass with its checks against the live RAM.
#include "runtime/scene_source/content/scene_preparer.h"

#include <gtest/gtest.h>

#include "tests/scene/assets/model_set_builder.h"
#include "tests/scene_source/fakes.h"

namespace qel::scene_source {
namespace {

using scene::test::Bytes;
using scene::test::ModelSet;
using scene::test::ModelSetWorld;
using scene::test::TextureRecord;

// Four I8 4x4 textures in set 0 whose first texels are 10, 20, 30, 40; the
// second carries renderer words (palette 3, mode bits 5, word 0x1234).
ModelSet world_set() {
    ModelSet s;
    s.ram_name = "//world//";
    s.disk_dirs = {"WORLD"};
    for (uint32_t i = 0; i < 4; ++i) {
        TextureRecord r;
        r.format = 3, r.width = 4, r.height = uint16_t(4 + i), r.offset = 64 * i, r.content = 0x400 + 0x100 * i;
        s.records.push_back(r);
    }
    s.records[1].aux = 3, s.records[1].byte3 = 0x20, s.records[1].words = {0, 0x1234, 5u << 20};
    s.texels.assign(256, 0);
    for (uint32_t i = 0; i < 4; ++i) s.texels[64 * i] = uint8_t(10 * (i + 1));
    s.leading = 2;  // two model records
    return s;
}

// Set 1: one texture (first texel 50), no models.
ModelSet other_set() {
    ModelSet s;
    s.ram_name = "other";
    s.disk_dirs = {"OTHER"};
    TextureRecord r;
    r.format = 3, r.width = 4, r.height = 4, r.offset = 0, r.content = 0x900;
    s.records = {r};
    s.texels.assign(16, 50);
    s.leading = 0;
    return s;
}

class PreparerTest : public ::testing::Test {
protected:
    PreparerTest() {
        world.build({world_set(), other_set()});
        base = world.base(0);
        // Model 0 has one part using textures 0 and 1; model 1 two parts
        // using texture 1, then texture 2.
        mesh_a = model_part(0, 0, 1, {0, 1, 0});
        mesh_b = model_part(1, 0, 2, {1});
        mesh_c = model_part(1, 1, 2, {2});
    }

    // Writes part `p` of model `m` of set 0 as a fixed-point mesh with one
    // triangle per texture index; returns the part's address.
    uint32_t model_part(uint32_t m, uint32_t p, uint32_t parts, const std::vector<uint32_t>& textures) {
        scene::test::SceneBuilder& b = world.b;
        const uint32_t record = base + 0x68 + 140 * m;
        b.put32(record + 8, parts);
        const uint32_t h = record + 12 + 32 * p;
        Bytes v;
        for (int i = 0; i < 3; ++i) v.f3(float(i), float(m), float(p)).f2(0, 0).i16(0).u8(0).u8(0);
        Bytes t;
        for (uint32_t tex : textures) t.u16(0).u16(1).u16(2).u16(tex);
        b.put32(h + scene::mesh_header::kFlags, 0);
        b.put32(h + scene::mesh_header::kVertexCount, 3);
        b.put32(h + scene::mesh_header::kVertexTable, scene::test::place(b, v) - base);
        b.put32(h + scene::mesh_header::kTriangleCount, uint32_t(textures.size()));
        b.put32(h + scene::mesh_header::kTriangleTable, scene::test::place(b, t) - base);
        b.put32(h + scene::mesh_header::kNormalTable, 0);
        return h;
    }

    std::unique_ptr<ScenePreparer> make(ScenePreparer::Options options = {}) {
        auto p = std::make_unique<ScenePreparer>(world.files(), clock.clock(), options);
        p->flush_state(&renderer);
        return p;
    }

    Item capture() const {
        Item item;
        item.frame.state.model_set_count = 2;
        return item;
    }
    static scene::SceneObject object(uint32_t part, uint32_t extra = 0, uint8_t flags = 0x10) {
        scene::SceneObject o;
        o.model_set = 0;
        o.part = part;
        o.extra_texture = extra;
        o.node_flags = flags;
        return o;
    }

    static std::vector<uint32_t> texture_ids(const Item& item) {
        std::vector<uint32_t> out;
        for (const PreparedTex& p : item.adoptions) out.push_back(p.texture);
        return out;
    }
    static std::vector<uint32_t> mesh_addresses(const Item& item) {
        std::vector<uint32_t> out;
        for (const MeshAdoption& m : item.meshes) out.push_back(m.address);
        return out;
    }
    std::size_t prepares() {
        std::size_t n = 0;
        for (const std::string& e : journal.take()) n += e.rfind("prepare ", 0) == 0;
        return n;
    }

    ModelSetWorld world;
    uint32_t base = 0, mesh_a = 0, mesh_b = 0, mesh_c = 0;
    testing::ManualClock clock;
    testing::Journal journal;
    testing::FakeRenderer renderer{journal, 1};
};

TEST_F(PreparerTest, RequestsInOrderOnceEachAndCarriesTheRendererWords) {
    auto prep = make();
    Item item = capture();
    item.frame.objects = {object(mesh_a, 3), object(mesh_b), object(mesh_a),
                          object(mesh_c, 0, 0)};  // without bit 4: not drawn from a mesh
    scene::SpriteNode sprite;
    sprite.texture = 1;  // already requested by the first mesh
    item.frame.sprites = {sprite};
    scene::Poly poly;
    poly.texture = 1u << 16;  // set 1's texture
    item.frame.polys = {poly};
    scene::ParticleSystem particles;
    particles.texture = world.ram_record(0, 2);  // texture 2 by its record address
    item.frame.particle_systems = {particles};
    prep->prepare(item, world.ram(), &renderer);

    EXPECT_EQ(mesh_addresses(item), (std::vector<uint32_t>{mesh_a, mesh_b}));
    EXPECT_EQ(texture_ids(item), (std::vector<uint32_t>{0, 1, 3, 1u << 16, 2}));
    for (const PreparedTex& p : item.adoptions) {
        EXPECT_FALSE(p.is_lightmap);
        EXPECT_NE(p.prepared, nullptr) << p.texture;
    }
    const PreparedTex& words = item.adoptions[1];
    EXPECT_EQ(std::make_tuple(words.texture_word, words.palette, words.mode_bits),
              std::make_tuple(0x1234u, std::int16_t(3), std::uint8_t(5)));
    EXPECT_EQ(std::make_tuple(item.adoptions[0].texture_word, item.adoptions[0].palette), std::make_tuple(0u, std::int16_t(-1)));
    // Each distinct texture read and prepared once, as a world texture.
    const std::vector<std::string> events = journal.take();
    EXPECT_EQ(events.size(), 5u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "prepare 4x5 mode 0 world 1 dir  first 20"), 1);
    EXPECT_EQ(prep->textures_created.load(), 5u);

    // The next capture of the same scene asks for nothing.
    Item again = capture();
    again.frame = item.frame;
    prep->prepare(again, world.ram(), &renderer);
    EXPECT_TRUE(again.adoptions.empty());
    EXPECT_TRUE(again.meshes.empty());
    EXPECT_EQ(prepares(), 0u);
}

TEST_F(PreparerTest, ABatchOnBatchThreadsGivesEachEntryItsOwnTexels) {
    ScenePreparer::Options options;
    options.prepare_threads = 4;
    auto prep = make(options);
    Item item = capture();
    item.frame.objects = {object(mesh_a), object(mesh_c)};
    item.frame.sprites.resize(2);
    item.frame.sprites[0].texture = 3;
    item.frame.sprites[1].texture = 1u << 16;
    prep->prepare(item, world.ram(), &renderer);
    ASSERT_EQ(texture_ids(item), (std::vector<uint32_t>{0, 1, 2, 3, 1u << 16}));
    const char* firsts[] = {"first 10", "first 20", "first 30", "first 40", "first 50"};
    for (std::size_t i = 0; i < 5; ++i) {
        const std::string what = renderer.what(item.adoptions[i].prepared);
        EXPECT_NE(what.find(firsts[i]), std::string::npos) << i << ": " << what;
    }
    EXPECT_EQ(prepares(), 5u);
}

TEST_F(PreparerTest, AFlushSendsEverythingAgainFromThePreparedCache) {
    auto prep = make();
    Item first = capture();
    first.frame.objects = {object(mesh_a)};
    prep->prepare(first, world.ram(), &renderer);
    ASSERT_EQ(prepares(), 2u);

    prep->flush_state(&renderer);  // a level change
    Item second = capture();
    second.frame.objects = {object(mesh_a)};
    prep->prepare(second, world.ram(), &renderer);
    EXPECT_EQ(mesh_addresses(second), std::vector<uint32_t>{mesh_a});
    ASSERT_EQ(texture_ids(second), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(second.adoptions[0].prepared, first.adoptions[0].prepared);
    EXPECT_EQ(prepares(), 0u);
    EXPECT_EQ(prep->textures_reused.load(), 2u);

    // A new texture revision (HD packs changed) prepares them anew.
    prep->flush_state(&renderer);
    Item third = capture();
    third.revision = 1;
    third.frame.objects = {object(mesh_a)};
    prep->prepare(third, world.ram(), &renderer);
    EXPECT_EQ(prepares(), 2u);
    EXPECT_NE(third.adoptions[0].prepared, first.adoptions[0].prepared);
}

TEST_F(PreparerTest, WithoutARendererTexturesStayUnrequested) {
    auto prep = make();
    Item item = capture();
    item.frame.objects = {object(mesh_a)};
    prep->prepare(item, world.ram(), nullptr);
    EXPECT_TRUE(item.adoptions.empty());
    EXPECT_EQ(mesh_addresses(item), std::vector<uint32_t>{mesh_a});  // meshes need no renderer

    Item later = capture();
    later.frame.objects = {object(mesh_a)};
    prep->prepare(later, world.ram(), &renderer);
    EXPECT_EQ(texture_ids(later), (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(later.meshes.empty());
}

TEST_F(PreparerTest, UndecodableMeshesAndUnknownTexturesAreAdoptedEmpty) {
    auto prep = make();
    Item item = capture();
    const uint32_t broken = base + 0x68 + 140 * 1 + 12 + 32 * 1;
    world.b.put32(broken + scene::mesh_header::kFlags, scene::mesh_header::kStreamFlag);
    world.b.put32(broken + scene::mesh_header::kNormalTable, 6);  // an unsupported stream type
    item.frame.objects = {object(broken), object(mesh_a, (0u << 16) | 4)};  // texture 4 does not exist
    prep->prepare(item, world.ram(), &renderer);
    ASSERT_EQ(mesh_addresses(item), (std::vector<uint32_t>{broken, mesh_a}));
    EXPECT_EQ(item.meshes[0].mesh, nullptr);
    EXPECT_NE(item.meshes[1].mesh, nullptr);
    // The unknown texture goes at once; the batch's textures follow it.
    EXPECT_EQ(texture_ids(item), (std::vector<uint32_t>{4, 0, 1}));
    EXPECT_EQ(item.adoptions[0].prepared, nullptr);
    EXPECT_EQ(item.adoptions[0].texture_word, 0u);
}

TEST_F(PreparerTest, ThePreparedCacheIsEmptiedWholeWhenABatchWouldFillIt) {
    ScenePreparer::Options options;
    options.cache_limit = 4;
    auto prep = make(options);
    Item first = capture();
    first.frame.objects = {object(mesh_a)};  // textures 0 and 1
    prep->prepare(first, world.ram(), &renderer);
    EXPECT_EQ(prep->prepared_cache_size(), 2u);
    Item second = capture();
    second.frame.objects = {object(mesh_c)};  // texture 2: 2 + 1 stays below 4
    prep->prepare(second, world.ram(), &renderer);
    EXPECT_EQ(prep->prepared_cache_size(), 3u);
    Item third = capture();
    third.frame.sprites.resize(1);
    third.frame.sprites[0].texture = 3;  // 3 + 1 reaches 4: emptied first
    prep->prepare(third, world.ram(), &renderer);
    EXPECT_EQ(prep->prepared_cache_size(), 1u);
    journal.take();

    // Texture 0 is read again after the flush; texture 3 is served from the cache.
    prep->flush_state(&renderer);
    Item fourth = capture();
    fourth.frame.objects = {object(mesh_a)};
    fourth.frame.sprites = third.frame.sprites;
    prep->prepare(fourth, world.ram(), &renderer);
    EXPECT_EQ(prepares(), 2u);
    EXPECT_EQ(prep->textures_reused.load(), 1u);
}

TEST_F(PreparerTest, PrewarmWalksEveryTextureThenEveryModelPart) {
    auto prep = make();
    ASSERT_TRUE(prep->prewarm_active());
    Item live = capture();
    prep->prepare(live, world.ram(), &renderer);  // an empty scene: hands the RAM over
    Item content;
    EXPECT_TRUE(prep->prewarm_step(content, &renderer));  // the clock stands: the whole pass
    EXPECT_FALSE(prep->prewarm_active());
    // Five textures (four of set 0, one of set 1) and three model parts.
    EXPECT_EQ(prep->prewarm_records.load(), 8u);
    EXPECT_EQ(prepares(), 5u);
    EXPECT_EQ(mesh_addresses(content), (std::vector<uint32_t>{mesh_a, mesh_b, mesh_c}));
    EXPECT_TRUE(content.adoptions.empty());  // pre-warmed texels wait in the cache
    const std::uint64_t reused = prep->textures_reused.load();

    // The live capture then gets its meshes as known and its textures from the cache.
    Item next = capture();
    next.frame.objects = {object(mesh_a), object(mesh_c)};
    prep->prepare(next, world.ram(), &renderer);
    EXPECT_TRUE(next.meshes.empty());
    EXPECT_EQ(texture_ids(next), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(prepares(), 0u);
    EXPECT_EQ(prep->textures_reused.load() - reused, 3u);
    Item nothing;
    EXPECT_FALSE(prep->prewarm_step(nothing, &renderer));
}

TEST_F(PreparerTest, PrewarmSkipsSetsWithImplausibleCountsAndStopsAtItsBudget) {
    world.b.put32(world.base(1) + 0x64, 5000);  // set 1 claims 5,000 textures
    ScenePreparer::Options options;
    options.prewarm_budget_ns = 2'500'000;
    std::atomic<std::int64_t> now{0};
    // A clock that moves 1 ms each time it is read.
    auto prep = std::make_unique<ScenePreparer>(world.files(), [&now] { return now.fetch_add(1'000'000); }, options);
    prep->flush_state(&renderer);
    Item live = capture();
    prep->prepare(live, world.ram(), &renderer);
    Item content;
    std::size_t steps = 0;
    while (prep->prewarm_active() && steps < 100) {
        prep->prewarm_step(content, &renderer);
        ++steps;
    }
    EXPECT_GT(steps, 2u);
    EXPECT_EQ(prep->prewarm_records.load(), 4u + 3u);  // set 1's textures skipped
    EXPECT_EQ(prepares(), 4u);
    EXPECT_EQ(content.meshes.size(), 3u);
}

TEST_F(PreparerTest, PrewarmCheckCountsAMeshTheGameChangedOnce) {
    ScenePreparer::Options options;
    options.prewarm_check = true;
    auto prep = make(options);
    Item live = capture();
    prep->prepare(live, world.ram(), &renderer);
    Item content;
    prep->prewarm_step(content, &renderer);
    ASSERT_EQ(content.meshes.size(), 3u);

    // The game rewrites mesh_b's vertices before a capture uses it.
    const uint32_t vertices = base + world.b.get32(mesh_b + scene::mesh_header::kVertexTable);
    world.b.put32(vertices, 0x40A00000);  // x = 5.0
    Item first = capture();
    first.frame.objects = {object(mesh_a), object(mesh_b)};
    prep->prepare(first, world.ram(), &renderer);
    EXPECT_EQ(prep->prewarm_checks.load(), 2u);
    EXPECT_EQ(prep->prewarm_mismatches.load(), 1u);
    EXPECT_TRUE(first.meshes.empty());  // counted, not replaced
    Item second = capture();
    second.frame.objects = first.frame.objects;
    prep->prepare(second, world.ram(), &renderer);
    EXPECT_EQ(prep->prewarm_checks.load(), 2u);

    // What the exit report reads is these counters, each in its own field.
    const ContentPreparer::Counts c = prep->counts();
    EXPECT_EQ(std::vector<std::uint64_t>({c.prewarm_records, c.textures_created, c.textures_reused,
                                          c.prewarm_checks, c.prewarm_mismatches, c.lightmaps_created,
                                          c.lightmaps_reused}),
              std::vector<std::uint64_t>({prep->prewarm_records.load(), prep->textures_created.load(),
                                          prep->textures_reused.load(), 2u, 1u, prep->lightmaps_created.load(),
                                          prep->lightmaps_reused.load()}));
}

}  // namespace
}  // namespace qel::scene_source

namespace qel::scene_source {
namespace {

using scene::test::Bytes;
using scene::test::LightMapRecord;
using scene::test::ModelSet;
using scene::test::ModelSetWorld;

// A set whose one light map (an I8 4x4 map with first texel `first`, 16
// bytes into its textures.rom) is referred to by a float-stream mesh: the
// mesh's light-map state lies exactly over the set's light-map record in the
// loaded objects.rom, so that the disk's record and the mesh agree.
class LightMapTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kMode = 0x300;  // I8
    static constexpr std::uint32_t kLod = 6u << 2;  // 4 x 4
    static constexpr std::uint32_t kOffset = 16;

    LightMapTest() {
        ModelSet s;
        s.ram_name = "lit";
        s.disk_dirs = {"LIT"};
        s.leading = 2;
        s.lightmaps = {LightMapRecord{kOffset, kMode, kLod}};
        s.texels.assign(32, 0);
        for (std::uint32_t i = 0; i < 16; ++i) s.texels[kOffset + i] = 90;
        world.build({s});
        const std::uint32_t base = world.base(0);
        record = base + s.lightmaps_at();
        // The state packet's light-map words begin 12 bytes into the first
        // command, which follows the 32-byte header.
        mesh = record - 44;
        Bytes c;
        c.u8(0x20).u8(0).u8(0).u8(0).u32(0).u32(3).u32(kOffset).u32(kMode).u32(kLod);
        c.f3(0, 0, 0).i16(1).i16(2).i16(3).i16(4);
        c.u8(0x1C).u8(0).u8(0).u8(0).u8(0x1C).u8(0).u8(0).u8(0);
        c.u8(0xE0).u8(0).u8(0).u8(0);
        scene::test::stream_header_at(world.b, mesh, 7, c);
    }

    Item capture_with_mesh() const {
        Item item;
        item.frame.state.model_set_count = 1;
        scene::SceneObject o;
        o.model_set = 0;
        o.part = mesh;
        o.node_flags = 0x10;
        item.frame.objects = {o, o};  // asked twice, built once
        return item;
    }
    static std::vector<const PreparedTex*> lightmaps(const Item& item) {
        std::vector<const PreparedTex*> out;
        for (const PreparedTex& p : item.adoptions)
            if (p.is_lightmap) out.push_back(&p);
        return out;
    }
    std::size_t lightmap_prepares() {
        std::size_t n = 0;
        for (const std::string& e : journal.take()) n += e == "prepare 4x4 mode 768 world 0 dir  first 90";
        return n;
    }

    ModelSetWorld world;
    std::uint32_t record = 0, mesh = 0;
    testing::ManualClock clock;
    testing::Journal journal;
    testing::FakeRenderer renderer{journal, 1};
};

TEST_F(LightMapTest, AMeshsLightMapIsReadPreparedAndAdoptedOncePerFlush) {
    ScenePreparer prep(world.files(), clock.clock(), {});
    prep.flush_state(&renderer);
    Item item = capture_with_mesh();
    prep.prepare(item, world.ram(), &renderer);
    ASSERT_EQ(item.meshes.size(), 1u);
    ASSERT_NE(item.meshes[0].mesh, nullptr);
    ASSERT_EQ(item.meshes[0].mesh->lightmaps.size(), 1u);
    const std::vector<const PreparedTex*> maps = lightmaps(item);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]->lightmap_set, 0u);
    EXPECT_EQ(maps[0]->lightmap_record, record);
    EXPECT_EQ(renderer.what(maps[0]->prepared), "prepare 4x4 mode 768 world 0 dir  first 90");
    EXPECT_EQ(prep.lightmaps_created.load(), 1u);
    EXPECT_EQ(prep.built_lightmaps, 1u);
    EXPECT_EQ(lightmap_prepares(), 1u);

    // Asked for again in the same flush: nothing.
    Item again = capture_with_mesh();
    prep.prepare(again, world.ram(), &renderer);
    EXPECT_TRUE(lightmaps(again).empty());

    // After a flush the renderer gets it anew, from the cache, without a read.
    prep.flush_state(&renderer);
    Item after = capture_with_mesh();
    prep.prepare(after, world.ram(), &renderer);
    ASSERT_EQ(lightmaps(after).size(), 1u);
    EXPECT_EQ(lightmaps(after)[0]->prepared, maps[0]->prepared);
    EXPECT_EQ(prep.lightmaps_reused.load(), 1u);
    EXPECT_EQ(lightmap_prepares(), 0u);
    EXPECT_EQ(prep.lightmap_cache_size(), 1u);
}

TEST_F(LightMapTest, WithoutTheCacheAFlushReadsTheLightMapAgain) {
    ScenePreparer::Options o;
    o.lightmap_cache_on = false;
    ScenePreparer prep(world.files(), clock.clock(), o);
    prep.flush_state(&renderer);
    Item item = capture_with_mesh();
    prep.prepare(item, world.ram(), &renderer);
    prep.flush_state(&renderer);
    Item after = capture_with_mesh();
    prep.prepare(after, world.ram(), &renderer);
    ASSERT_EQ(lightmaps(after).size(), 1u);
    EXPECT_EQ(lightmap_prepares(), 2u);
    EXPECT_EQ(prep.lightmaps_reused.load(), 0u);
    EXPECT_EQ(prep.lightmap_cache_size(), 0u);
}

// Without a renderer nothing is built, and the light map is asked for again
// once there is one; a record the disk disagrees with adopts no texels.
TEST_F(LightMapTest, NoRendererAsksAgainAndADisagreeingRecordGivesNone) {
    ScenePreparer prep(world.files(), clock.clock(), {});
    prep.flush_state(nullptr);
    Item none = capture_with_mesh();
    prep.prepare(none, world.ram(), nullptr);
    EXPECT_TRUE(lightmaps(none).empty());
    Item later = capture_with_mesh();
    prep.prepare(later, world.ram(), &renderer);
    ASSERT_EQ(lightmaps(later).size(), 1u);
    EXPECT_NE(lightmaps(later)[0]->prepared, nullptr);

    // The mesh now says mode 0x400: the disk's record (0x300) disagrees.
    world.b.put32(record + 4, 0x400);
    prep.flush_state(&renderer);
    Item changed = capture_with_mesh();
    ScenePreparer fresh(world.files(), clock.clock(), {});
    fresh.flush_state(&renderer);
    fresh.prepare(changed, world.ram(), &renderer);
    ASSERT_EQ(lightmaps(changed).size(), 1u);
    EXPECT_EQ(lightmaps(changed)[0]->prepared, nullptr);
}

}  // namespace
}  // namespace qel::scene_source
