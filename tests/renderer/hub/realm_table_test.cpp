// The frame's build over the realm table: which anchor objects get scenery,
// the anchor centroid cache, the builder context's frame, seed and centring,
// the skip mask and the hub log's lines.
#include "runtime/renderer/hub/realm_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace qel::scene_render::realm_hub {
namespace {

// What the test builders saw, per realm number.
std::map<std::uint32_t, Ctx>& seen() {
    // One map serves all the builders because recording_builder has no state of its own.
    // HubRun::build empties it first, so it describes the latest build only.
    static std::map<std::uint32_t, Ctx> s;
    return s;
}

template <std::uint32_t Realm>
void recording_builder(Ctx& ctx) {
    seen()[Realm] = ctx;
    ctx.puff(5, {0, 0, 0}, 1, 1, {1, 1, 1, 1});
}

constexpr std::array<Realm, 3> kTable = {{{1, 0x007F, recording_builder<1>},
                                          {4, 0x00E3, recording_builder<4>},
                                          {11, 0x0101, recording_builder<11>}}};

scene::SceneObject anchor(std::uint16_t number, std::uint32_t mesh, float x, float z) {
    scene::SceneObject o;
    o.model_set = kHubModelSet;
    o.model_low = number;
    o.part = mesh;
    o.view = scene::kMatIdentity;
    o.view[9] = x;
    o.view[11] = z;
    return o;
}

// Meshes by address: a small quad around (0, 1, 0) in its own space.
struct Meshes {
    std::map<std::uint32_t, scene::Mesh> by_address;
    // Counts lookups, misses included, which is how the cache test tells a cached centroid from a
    // measured one. It is mutable because the call operator is const.
    mutable int calls = 0;
    Meshes() {
        scene::Mesh m;
        // The four corners average to (0, (0 + 0 + 2 + 2) / 4, 0) = (0, 1, 0). The second mesh is
        // a single vertex, so its centroid is that vertex, (0, 5, 0).
        m.positions = {-1, 0, 0, 1, 0, 0, 1, 2, 0, -1, 2, 0};
        by_address[0x80100000u] = m;
        m.positions = {0, 5, 0};
        by_address[0x80200000u] = m;
    }
    const scene::Mesh* operator()(const scene::SceneObject& o) const {
        ++calls;
        auto it = by_address.find(o.part);
        return it == by_address.end() ? nullptr : &it->second;
    }
};

struct HubRun {
    HubBuilder builder{kTable};
    Meshes meshes;
    HubFx fx;
    scene::SceneFrame frame;
    BuildView view;
    BuildSettings settings;
    void build() {
        seen().clear();
        builder.build(frame, 2.5f, view, meshes, settings, fx);
    }
};

TEST(RealmBuild, TheFirstAnchorInTheFrameGetsTheScenery) {
    HubRun r;
    r.frame.objects.push_back(anchor(0x7F, 0x80100000u, 0, 20));
    r.frame.objects.push_back(anchor(0x7F, 0x80100000u, 0, 40));  // the same anchor again
    r.frame.objects.push_back(anchor(0xE3, 0x80999999u, 20, 0));   // no mesh
    r.frame.objects.push_back(anchor(0xE3, 0x80100000u, 20, 0));   // a later match is not tried
    scene::SceneObject other = anchor(0x101, 0x80100000u, -20, 0);
    other.model_set = 8;  // not the hub's set
    r.frame.objects.push_back(other);
    r.build();
    ASSERT_EQ(seen().size(), 1u);
    const Ctx& c = seen()[1];
    EXPECT_EQ(c.anchor, (Vec3{0, 1, 20})) << "the centroid through the object's transform";
    // out is the level unit vector from the hub's axis to the anchor, so the centroid's height of
    // 1 drops out. side fits (out.z, 0, -out.x), which gives (1, 0, 0) here.
    EXPECT_EQ(c.out, (Vec3{0, 0, 1}));
    EXPECT_EQ(c.side, (Vec3{1, 0, 0}));
    // Fits realm * 7919 + 1: 7920 for realm 1, and 11 * 7919 + 1 = 87110 for realm 11 in the next
    // test.
    EXPECT_EQ(c.seed, 7920u);
    EXPECT_FLOAT_EQ(c.t, 2.5f);
    EXPECT_EQ(r.fx.prims.size(), 1u);
}

TEST(RealmBuild, SeedsCentringAndTheLocalFrameFollowTheRealm) {
    HubRun r;
    r.frame.objects.push_back(anchor(0x101, 0x80100000u, -20, 0));
    // The camera at the hub centre looking along +z: the anchor on -x is
    // square to the side.
    r.build();
    ASSERT_EQ(seen().count(11), 1u);
    EXPECT_EQ(seen()[11].seed, 87110u);
    EXPECT_EQ(seen()[11].centred, 0.0f);
    EXPECT_EQ(seen()[11].out, (Vec3{-1, 0, 0}));
    EXPECT_EQ(seen()[11].side, (Vec3{0, 0, 1}));
    // Turned to look at it, from its own height.
    r.view.camera = {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 1, 0};
    scene::Mat34 world = scene::kMatIdentity;
    world[9] = -20;
    // The object's matrix is rebuilt for the turned camera, because the builder takes the anchor
    // back to the world through view.camera. With camera and centroid both at height 1 the view
    // points straight at the anchor, so the weight reaches 1.
    r.frame.objects[0].view = scene::mat_concat(scene::mat_rigid_inverse(r.view.camera), world);
    r.build();
    EXPECT_NEAR(seen()[11].anchor[0], -20, 1e-4f);
    EXPECT_FLOAT_EQ(seen()[11].centred, 1.0f);
    struct Cosine {
        float cosine, centred;
    };
    // The weight is 0 up to 0.9 and 1 from 0.985; 0.9425 is midway between them, hence 0.5.
    for (const Cosine& c : {Cosine{0.9f, 0.0f}, Cosine{0.5f, 0.0f}, Cosine{0.985f, 1.0f}, Cosine{0.9425f, 0.5f}})
        EXPECT_NEAR(centred_weight(c.cosine), c.centred, 1e-5f) << c.cosine;
}

TEST(RealmBuild, CentroidsAreCachedPerAnchorAndMeshAddress) {
    HubRun r;
    r.frame.objects.push_back(anchor(0x7F, 0x80100000u, 0, 20));
    r.build();
    r.build();
    EXPECT_EQ(r.meshes.calls, 1) << "a steady frame touches no mesh";
    r.frame.objects[0].part = 0x80200000u;
    r.build();
    EXPECT_EQ(r.builder.cached_centroids(), 2u);
    EXPECT_EQ(seen()[1].anchor, (Vec3{0, 5, 20}));
    r.frame.objects[0].part = 0x80100000u;
    r.build();
    EXPECT_EQ(r.meshes.calls, 2) << "switching back reuses the first entry";
    EXPECT_EQ(seen()[1].anchor, (Vec3{0, 1, 20}));
    // An anchor on the hub's axis is measured and cached, but gets no scenery.
    HubRun axis;
    // 0.0005 from the axis is too short a distance to give out a direction, so the builder is not
    // called.
    axis.frame.objects.push_back(anchor(0x7F, 0x80100000u, 0.0005f, 0));
    axis.build();
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(axis.builder.cached_centroids(), 1u);
}

TEST(RealmBuild, TheSkipMaskSkipsRealmsByTheirBit) {
    // The bit is the realm number, not the table row: 0x10 is realm 4, 18 = 2 + 16 is realms 1 and
    // 4, which leaves only 11, and 0x800 is realm 11.
    struct Case {
        std::uint32_t mask;
        std::size_t built;
    } cases[] = {{0, 3}, {0x10, 2}, {18, 1}, {0x800, 2}};
    for (const Case& c : cases) {
        HubRun r;
        r.settings.skip_mask = c.mask;
        r.frame.objects.push_back(anchor(0x7F, 0x80100000u, 0, 20));
        r.frame.objects.push_back(anchor(0xE3, 0x80100000u, 20, 0));
        r.frame.objects.push_back(anchor(0x101, 0x80100000u, -20, 0));
        r.build();
        EXPECT_EQ(seen().size(), c.built) << c.mask;
    }
}

std::string logged(HubRun& r, int frames) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    r.settings.log_file = f;
    for (int k = 0; k < frames; ++k) r.build();
    // open_memstream settles text and size only at a flush or close, so the string is copied after
    // fclose. The buffer belongs to the caller and is freed here.
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(RealmBuild, TheHubLogWritesItsLinesByLevel) {
    // Two anchors over two frames make 4 lines of a per-realm kind. HUBVIEW and HUBL belong to
    // level 2 alone and HUBOBJ to level 3, and log = false silences even level 3.
    struct Case {
        bool log;
        int level;
        int hubfx, hubview, hubl, hubobj;
    } cases[] = {{false, 3, 0, 0, 0, 0}, {true, 0, 4, 0, 0, 0}, {true, 1, 4, 0, 0, 0},
                 {true, 2, 4, 1, 4, 0},  {true, 3, 4, 0, 0, 4}};
    for (const Case& c : cases) {
        HubRun r;
        r.settings.log = c.log;
        r.settings.log_level = c.level;
        r.frame.objects.push_back(anchor(0x7F, 0x80100000u, 0, 20));
        r.frame.objects.push_back(anchor(0xE3, 0x80100000u, 20, 0));
        const std::string s = logged(r, 2);
        EXPECT_EQ(count(s, "HUBFX "), c.hubfx) << c.level;
        EXPECT_EQ(count(s, "HUBVIEW "), c.hubview) << c.level << ": once per builder";
        EXPECT_EQ(count(s, "HUBL "), c.hubl) << c.level;
        EXPECT_EQ(count(s, "HUBOBJ "), c.hubobj) << c.level;
    }
    HubRun r;
    r.settings.log = true;
    r.frame.objects.push_back(anchor(0x7F, 0x80100000u, 0, 20));
    // The dot is 20 / sqrt(401) = 0.9988, as the camera is at height 0 and the centroid at height
    // 1. That is above 0.985, so centred is 1.
    EXPECT_EQ(logged(r, 1),
              "HUBFX realm 1 t 2.500 anchor 0.00 1.00 20.00 lod 80100000 centred 1.000 dot 0.9988 prims 1\n");
}

}  // namespace
}  // namespace qel::scene_render::realm_hub
