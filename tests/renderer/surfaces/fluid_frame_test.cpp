/*
 * Exercises FluidCaches and FluidFrame against a scripted texture source and small hand-built
 * meshes. The source answers from maps and counts its content tests and bank reads, so a check can
 * tell a cached answer from a fresh one. FluidCaches turns the answers into a fluid kind per
 * texture id, and FluidFrame::begin takes the caches, the source and the scene's objects to build
 * boxes, texture lists and flow state. Published water hints outlive a single FluidFrame, so their
 * revision is compared with an earlier reading instead of a fixed number.
 */
#include "runtime/renderer/surfaces/fluid_frame.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qel::scene_render::surfaces {
namespace {

// Each key is in one of the fluid_hash lists, water and lava respectively, so content alone can
// classify a texture whose name says nothing, such as STONE or ROCK.
constexpr std::uint64_t kWaterKey = 0x025E760058FF3229ull;
constexpr std::uint64_t kLavaKey = 0xC5BE519ACA285883ull;

// A texture source with names, effect classes and content by texture id,
// counting the content tests it answers.
class Textures : public FluidTextures {
public:
    bool has_source() override { return source; }
    // The second member marks a name as pending: an id missing from the map answers "?" with true,
    // and adding it to the map later plays the part of a name that arrives late.
    Name name(std::uint32_t tid) override {
        const auto it = names.find(tid);
        if (it == names.end()) return {"?", true};
        return {it->second, false};
    }
    std::vector<std::string> bank_names(std::uint32_t bank) override {
        ++bank_reads;
        return banks[bank];
    }
    std::uint8_t effect_class(std::uint32_t tid) override { return classes[tid]; }
    Content content(std::uint32_t tid) override {
        // Counted before the lookup, so a question about an unknown id, answered with a default
        // Content that is not ready, raises the count as well.
        ++content_tests;
        const auto it = contents.find(tid);
        return it == contents.end() ? Content{} : it->second;
    }

    bool source = true;
    std::map<std::uint32_t, std::string> names;
    std::map<std::uint32_t, std::vector<std::string>> banks;
    std::map<std::uint32_t, std::uint8_t> classes;
    std::map<std::uint32_t, Content> contents;
    int content_tests = 0, bank_reads = 0;
};

TEST(FluidCaches, NamesCaseAndPendingAnswers) {
    Textures t;
    FluidCaches caches;
    t.names = {{0x10001, "murky_pool"}, {0x10002, "BIGTARPIT"}, {0x10003, "TAR"}, {0x10004, "-"}};
    EXPECT_TRUE(caches.named_water(t, 0x10001));
    EXPECT_EQ(caches.goo_kind(t, 0x10002), 2);
    EXPECT_EQ(caches.goo_kind(t, 0x10003), 0);
    EXPECT_FALSE(caches.named_water(t, 0x10004));
    // A pending name is asked again for water but cached as 0 for goo.
    EXPECT_FALSE(caches.named_water(t, 0x10009));
    EXPECT_EQ(caches.goo_kind(t, 0x10009), 0);
    // The name arrives. Water was not cached while it was pending and now finds it, while the goo
    // answer stays at the 0 stored by the earlier call.
    t.names[0x10009] = "LAKE_SLUDGE";
    EXPECT_TRUE(caches.named_water(t, 0x10009));
    EXPECT_EQ(caches.goo_kind(t, 0x10009), 0);
    // No texture, or no source: nothing.
    EXPECT_FALSE(caches.named_water(t, kNoTexture));
    t.source = false;
    EXPECT_FALSE(caches.named_water(t, 0x20001));
    EXPECT_FALSE(caches.named_glass(t, 0x20001));

    // Glass: one scan of the bank, case kept.
    t.source = true;
    // The upper 16 bits of an id pick the bank and the lower 16 the entry: 0x30002 is entry 2 of
    // bank 3, "PANEL". Entry 1 fails because "window" is in lower case.
    t.banks[3] = {"STAINED_GLASS", "window", "PANEL"};
    EXPECT_TRUE(caches.named_glass(t, 0x30000));
    EXPECT_FALSE(caches.named_glass(t, 0x30001));
    EXPECT_TRUE(caches.named_glass(t, 0x30002));
    EXPECT_FALSE(caches.named_glass(t, 0x30007));  // beyond the list
    EXPECT_EQ(t.bank_reads, 1);
    caches.forget_textures();
    caches.named_glass(t, 0x30000);
    EXPECT_EQ(t.bank_reads, 1) << "forgetting textures keeps the glass cache";
    caches.forget_glass();
    caches.named_glass(t, 0x30000);
    EXPECT_EQ(t.bank_reads, 2);
}

TEST(FluidCaches, ContentTestsRetryAfterNinetyFrames) {
    Textures t;
    FluidCaches caches;
    t.names[0x50001] = "ROCK";
    t.contents[0x50001] = {true, 0, 0x1234};
    caches.set_frame(100, 1);
    EXPECT_FALSE(caches.tid_lava(t, 0x50001));
    EXPECT_EQ(t.content_tests, 1);
    // 189 - 100 = 89 frames since the test, one short of the limit; at 190 the difference is 90
    // and the content is read again.
    caches.set_frame(189, 1);
    EXPECT_FALSE(caches.tid_lava(t, 0x50001));
    EXPECT_EQ(t.content_tests, 1) << "not repeated within 90 frames";
    caches.set_frame(190, 1);
    t.contents[0x50001] = {true, 18, 0x1234};  // the surface code now marks lava
    EXPECT_TRUE(caches.tid_lava(t, 0x50001));
    EXPECT_EQ(t.content_tests, 2) << "the 90th frame tests again";
    EXPECT_EQ(caches.cached(0x50001), FluidKind::lava);

    // A texture that is not ready stores nothing and is asked again at once.
    caches.set_frame(200, 1);
    EXPECT_FALSE(caches.tid_water(t, 0x50002));
    EXPECT_FALSE(caches.tid_water(t, 0x50002));
    // The two calls for 0x50002 add two tests to the earlier two. If an answer that is not ready
    // started the 90-frame wait, a texture that loads a moment later would stay unclassified until
    // it ran out.
    EXPECT_EQ(t.content_tests, 4);

    // By effect class and by content key.
    t.classes[0x50003] = kEffectClassLava;
    EXPECT_TRUE(caches.tid_lava(t, 0x50003));
    t.contents[0x50004] = {true, 0, kWaterKey};
    t.names[0x50004] = "STONE";
    EXPECT_TRUE(caches.tid_water(t, 0x50004));
    EXPECT_FALSE(caches.tid_lava(t, 0x50004)) << "the kind cache answers";

    // The ice realm has no water.
    caches.set_frame(201, kIceRealm);
    t.names[0x50005] = "WATERFALL";
    EXPECT_FALSE(caches.tid_water(t, 0x50005));
    EXPECT_FALSE(caches.tid_lava(t, kNoTexture));
}

TEST(FluidCaches, TheDrawRuleStoresDecidedKinds) {
    Textures t;
    FluidCaches caches;
    caches.set_frame(1, 3);
    const auto level = [] { return true; };
    const auto steep = [] { return false; };

    // A content key in the water list becomes water only once cached as water.
    t.names[0x60001] = "STONE";
    t.contents[0x60001] = {true, 0, kWaterKey};
    // The draw rule leaves the kind undecided here. tid_water tests the key itself and stores
    // water, which lets the next draw_rule call accept it.
    EXPECT_EQ(caches.draw_rule(t, 0x60001, level).kind, FluidKind::none);
    EXPECT_TRUE(caches.tid_water(t, 0x60001));
    EXPECT_EQ(caches.draw_rule(t, 0x60001, level).kind, FluidKind::water);
    EXPECT_EQ(caches.draw_rule(t, 0x60001, steep).kind, FluidKind::none) << "water must be level";

    t.names[0x60002] = "RIVER";
    EXPECT_EQ(caches.draw_rule(t, 0x60002, level).kind, FluidKind::water);
    EXPECT_EQ(caches.cached(0x60002), FluidKind::water);
    t.contents[0x60003] = {true, 0, kLavaKey};
    t.names[0x60003] = "ROCK";
    EXPECT_EQ(caches.draw_rule(t, 0x60003, steep).kind, FluidKind::lava) << "lava counts as level";
    EXPECT_EQ(caches.cached(0x60003), FluidKind::lava);
    t.names[0x60004] = "OOZE";
    // Goo is not a FluidKind: it is reported in its own field beside kind none, and the kind cache
    // gets no entry for it.
    const FluidDrawResult goo = caches.draw_rule(t, 0x60004, level);
    EXPECT_EQ(goo.kind, FluidKind::none);
    EXPECT_EQ(goo.goo, 2);
    EXPECT_EQ(caches.cached(0x60004), FluidKind::none);

    caches.set_frame(2, kIceRealm);
    t.names[0x60005] = "WATER_EDGE";
    // The steep answer that turned water into none above leaves ice in place, since ice needs no
    // level surface.
    EXPECT_EQ(caches.draw_rule(t, 0x60005, steep).kind, FluidKind::ice);
    caches.forget_textures();
    EXPECT_EQ(caches.kinds(), 0u);
}

// A mesh of flat quads (two triangles each) with texture `tid`.
void quad(scene::Mesh& m, float x, float z, float size, std::uint32_t tid, float y = 0, bool wall = false) {
    // Index of the first new vertex, taken before the corners go in, so that several quads can
    // share one mesh: the second quad starts at 4.
    const auto base = static_cast<std::uint32_t>(m.positions.size() / 3);
    // With size 4 at z = 600, a floor spans z 600 to 604 at height y; a wall keeps z at 600 and
    // spans y to y + 4 instead.
    const float p[4][3] = {{x, y, z}, {x + size, y, z}, {x + size, wall ? y + size : y, wall ? z : z + size},
                           {x, wall ? y + size : y, wall ? z : z + size}};
    for (const auto& v : p) m.positions.insert(m.positions.end(), v, v + 3);
    m.tris.push_back({base, base + 1, base + 2, tid});
    m.tris.push_back({base, base + 2, base + 3, tid});
}

constexpr std::array<float, 12> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

TEST(FluidFrame, BoxesFromTheSceneArePublishedForTheSoundEngine) {
    Textures t;
    t.names = {{1, "LAVA_FLOW"}, {2, "POND_WATER"}, {3, "ROCK"}};
    t.classes[1] = kEffectClassLava;
    t.contents[3] = {true, 0, 0};
    scene::Mesh mesh;
    for (int k = 0; k < 17; ++k) quad(mesh, 100.0f * float(k), 0, 2, 1);  // 17 lava cells
    quad(mesh, 0, 500, 4, 2);                                            // a water pool
    quad(mesh, 0, 600, 4, 2, 0, true);                                   // a water wall: no box
    quad(mesh, 0, 700, 4, 3);
    FluidFrameOptions o;
    o.water_quality = 2;
    o.water_pass = true;
    FluidFrame frame(o);
    FluidCaches caches;
    const std::uint32_t before = surface_hints::water().revision;
    // The null mesh in the second object has to be passed over; cached_meshes() below counts one.
    // The last argument, 7, comes back as the level in the hints.
    frame.begin(1.0, {}, 2, caches, t, {{&mesh, kIdentity}, {nullptr, kIdentity}}, 7);
    EXPECT_EQ(frame.frame_number(), 1u);
    EXPECT_EQ(frame.lava_boxes().size(), 16u);
    ASSERT_EQ(frame.water_boxes().size(), 1u);
    const WaterHints hints = surface_hints::water();
    EXPECT_EQ(hints.revision, before + 1);
    EXPECT_EQ(hints.level, 7);
    EXPECT_EQ(hints.count, 1u);
    // Element 2 of a box is its lowest z, which tells the pool at 500 from the wall at 600 and the
    // rock at 700.
    EXPECT_EQ(hints.boxes[0][2], 500.0f);
    EXPECT_EQ(frame.cached_meshes(), 1u);

    // Water off and living fog off: the frame number stays and no boxes are built.
    FluidFrameOptions off;
    FluidFrame quiet(off);
    quiet.begin(1.0, {}, 2, caches, t, {{&mesh, kIdentity}}, 7);
    EXPECT_EQ(quiet.frame_number(), 0u);
    EXPECT_TRUE(quiet.lava_boxes().empty());
    EXPECT_EQ(surface_hints::water().revision, before + 1);
    // Living fog alone builds them (outside the exact modes).
    off.living_fog = 1;
    FluidFrame fog(off);
    fog.begin(1.0, {}, 2, caches, t, {{&mesh, kIdentity}}, 7);
    EXPECT_EQ(fog.frame_number(), 1u);
    EXPECT_EQ(fog.lava_boxes().size(), 16u);
}

TEST(FluidFrame, ATimeJumpBackForgetsTheClassification) {
    Textures t;
    t.names[2] = "POND_WATER";
    FluidFrameOptions o;
    o.water_quality = 1;
    FluidFrame frame(o);
    FluidCaches caches;
    scene::Mesh mesh;
    quad(mesh, 0, 0, 4, 2);
    const std::vector<FluidObject> objects;
    frame.begin(10.0, {}, 1, caches, t, objects, 1);
    EXPECT_TRUE(caches.tid_water(t, 2));
    frame.uv_basis(&mesh, 2);
    frame.begin(9.1, {}, 1, caches, t, objects, 1);  // 0.9 s back
    EXPECT_EQ(caches.cached(2), FluidKind::water);
    frame.begin(7.5, {}, 1, caches, t, objects, 1);  // 1.6 s back
    EXPECT_EQ(caches.cached(2), FluidKind::none);
}

TEST(FluidFrame, FlowNeedsAReadyScrollingTextureAndAMeshWithCoordinates) {
    FluidFrame frame(FluidFrameOptions{1, false, false, 0, false});
    FluidCaches caches;
    Textures t;
    FlowState::Offsets offsets{};
    // A velocity takes three frames: the first sets the base offset, the second sees a change and
    // notes its time, the third divides the next 0.1 by the 0.1 s since then, about 1 unit per
    // second.
    frame.begin(1.0, offsets, 1, caches, t, {}, 0);
    offsets[3] = {0.1f, 0};
    frame.begin(1.1, offsets, 1, caches, t, {}, 0);
    offsets[3] = {0.2f, 0};
    frame.begin(1.2, offsets, 1, caches, t, {}, 0);
    // Without a moving slot 3 the zero results below would prove nothing, so the test stops here.
    ASSERT_NE(frame.flow().velocity(3)[0], 0.0f);

    scene::Mesh mesh;
    quad(mesh, 0, 0, 4, 9);
    mesh.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    const float* world = kIdentity.data();
    // The one call with everything in order. The next four each alter one argument and must give
    // four zeros: flag false, slot -1, slot 20, null mesh.
    EXPECT_NE(frame.flow_of(true, 3, 0, 1, 1, &mesh, world, 9)[0], 0.0f);
    EXPECT_EQ(frame.flow_of(false, 3, 0, 1, 1, &mesh, world, 9), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(frame.flow_of(true, -1, 0, 1, 1, &mesh, world, 9), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(frame.flow_of(true, 20, 0, 1, 1, &mesh, world, 9), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(frame.flow_of(true, 3, 0, 1, 1, nullptr, world, 9), (std::array<float, 4>{0, 0, 0, 0}));
    // Bases are kept per mesh address, so the coordinates are cleared on a separate copy; the
    // basis of the original mesh stays valid.
    scene::Mesh bare = mesh;
    bare.uvs.clear();
    EXPECT_FALSE(frame.uv_basis(&bare, 9).valid);
    EXPECT_TRUE(frame.uv_basis(&mesh, 9).valid);
}

// A mesh that goes away takes its texture list and bases with it (a new
// mesh at its address must not read them); other meshes keep theirs.
TEST(FluidFrame, AForgottenMeshTakesItsListAndBasesAlong) {
    FluidFrameOptions o;
    o.water_quality = 2;
    o.water_pass = true;
    FluidFrame frame(o);
    FluidCaches caches;
    Textures t;
    t.names[2] = "POND_WATER";
    scene::Mesh a, b;
    quad(a, 0, 0, 4, 2);
    quad(b, 0, 50, 4, 2);
    a.uvs = b.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    frame.begin(1.0, {}, 1, caches, t, {{&a, kIdentity}, {&b, kIdentity}}, 0);
    ASSERT_TRUE(frame.uv_basis(&a, 2).valid);
    ASSERT_TRUE(frame.uv_basis(&b, 2).valid);
    EXPECT_EQ(frame.cached_meshes(), 2u);
    EXPECT_EQ(frame.cached_bases(), 2u);
    frame.forget_mesh(&a);
    EXPECT_EQ(frame.cached_meshes(), 1u);
    EXPECT_EQ(frame.cached_bases(), 1u);
    // The address now holds a mesh with another texture: it is read afresh.
    a = scene::Mesh{};
    quad(a, 0, 0, 4, 3);
    t.contents[3] = {true, 0, 0};
    frame.begin(1.1, {}, 1, caches, t, {{&a, kIdentity}}, 0);
    EXPECT_TRUE(frame.water_boxes().empty()) << "the old list named water";
}

}  // namespace
}  // namespace qel::scene_render::surfaces
