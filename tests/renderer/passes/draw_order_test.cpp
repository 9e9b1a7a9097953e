// The object pass's draw order: a traced frame splits the frame's order at
// the boundary (translucent objects the game marks as blended or that a
// filter singles out go late), the prop library keeps replaced objects
// early and draws its late set a second time, and other frames keep the
// frame's own order. The object filters: alpha-mask items, luminous and
// soft-alpha surfaces, each answer cached per mesh until its contents change.
#include "runtime/renderer/passes/draw_order.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qel::scene_render {
namespace {

// An object of the frame: node 0x100 + index, translucent or not, with
// extra marks.
struct Obj {
    bool translucent = false;
    std::int16_t node_02 = 0;
    std::uint32_t flags = 0;
    bool inherited = false;
    bool filtered = false;  // one of the object filters answers true
};

scene::SceneFrame frame_of(const std::vector<Obj>& objects) {
    scene::SceneFrame f;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        scene::SceneObject o;
        o.node = 0x100 + std::uint32_t(i);
        o.deferred = objects[i].translucent ? 1 : 0;
        o.node_02 = objects[i].node_02;
        o.flags = objects[i].flags;
        o.ancestor_deferred = objects[i].inherited ? 1 : 0;
        o.model_04 = objects[i].filtered ? 1.0f : 0.0f;  // the test filter's mark
        f.objects.push_back(o);
        f.draw_order.push_back(std::uint16_t(i));
    }
    return f;
}

TEST(DrawOrder, TracedFramesPropsAndPlainFramesOrderTheirObjects) {
    const Obj opaque{}, plain_translucent{true}, blended{true, 0, 0x00800000u}, late_blend{true, 0, 0x40000000u},
        faded{true, 7}, under_blended{true, 0, 0, true}, filtered{true, 0, 0, false, true},
        filtered_opaque{false, 0, 0, false, true};
    struct Case {
        const char* name;
        std::vector<Obj> objects;
        bool rt_active;
        bool props;
        std::set<std::uint32_t> replaced, late;  // nodes
        std::vector<std::uint16_t> entries;
        std::size_t boundary, main_length;
    };
    const Case cases[] = {
        {"plain frame: the frame's own", {plain_translucent, opaque, blended}, false, false, {}, {}, {0, 1, 2}, 3, 3},
        {"traced: the blended go late, the plain translucent stays early",
         {blended, opaque, plain_translucent, faded},
         true, false, {}, {}, {1, 2, 0, 3}, 2, 2},
        {"traced: every mark sends a translucent object late",
         {late_blend, under_blended, faded, filtered, opaque},
         true, false, {}, {}, {4, 0, 1, 2, 3}, 1, 1},
        {"traced: the filters and marks leave opaque objects early",
         {filtered_opaque, Obj{false, 5, 0x00800000u, true}},
         true, false, {}, {}, {0, 1}, 2, 2},
        {"traced: a replaced object stays early, its late-set entry comes again",
         {blended, blended, opaque},
         true, true, {0x100, 0x101}, {0x101}, {0, 1, 2, 1}, 3, 3},
        {"traced: the prop sets count only with the library", {blended, opaque}, true, false, {0x100}, {0x100},
         {1, 0}, 1, 1},
        {"props, no ray tracing: the translucent go late, replaced ones stay",
         {plain_translucent, opaque, plain_translucent, opaque},
         false, true, {0x100, 0x103}, {0x100}, {0, 1, 3, 0, 2}, 4, 3},
        {"props, no ray tracing: an opaque late-set object is drawn once", {opaque, plain_translucent}, false, true,
         {0x100}, {0x100}, {0, 1}, 2, 1},
        {"props with nothing replaced: the frame's own", {plain_translucent, opaque}, false, true, {}, {}, {0, 1}, 2,
         2},
    };
    for (const Case& c : cases) {
        const scene::SceneFrame frame = frame_of(c.objects);
        DrawOrderRules rules;
        rules.rt_active = c.rt_active;
        rules.props_enabled = c.props;
        rules.replaced = [&c](std::uint32_t node) { return c.replaced.contains(node); };
        rules.late = [&c](std::uint32_t node) { return c.late.contains(node); };
        rules.any_replaced = !c.replaced.empty();
        rules.filtered = [](const scene::SceneObject& o) { return o.model_04 > 0.0f; };
        DrawOrder order;
        order.entries = {9, 9, 9};  // a previous frame's order
        build_draw_order(frame, rules, order);
        EXPECT_EQ(order.entries, c.entries) << c.name;
        EXPECT_EQ(order.boundary, c.boundary) << c.name;
        EXPECT_EQ(order.main_length, c.main_length) << c.name;
    }
}

// A mesh of triangles with the given textures, second textures and
// combine modes.
struct Tri {
    std::uint32_t texture;
    std::uint32_t second = 0xFFFFFFFFu;
    std::uint8_t mode = 255;
};
scene::Mesh mesh_of(const std::vector<Tri>& tris) {
    scene::Mesh m;
    for (const Tri& t : tris) {
        scene::MeshTri mt;
        mt.texture = t.texture;
        mt.texture2 = t.second;
        mt.layer_mode = t.mode;
        m.tris.push_back(mt);
    }
    return m;
}

struct FilterWorld {
    scene::Mesh mesh;
    std::set<std::uint32_t> luminous, soft, uninstalled;
    int asked = 0;
    ObjectFilters filters{ObjectFilters::Facts{
        [this](const scene::SceneObject&) { return mesh.tris.empty() && mesh.positions.empty() ? nullptr : &mesh; },
        [this](std::uint32_t t) {
            ++asked;
            return luminous.contains(t);
        },
        [this](std::uint32_t t, float& partial) {
            ++asked;
            if (uninstalled.contains(t)) return false;
            partial = soft.contains(t) ? 0.7f : 0.2f;
            return true;
        }}};
};

// The order is cut once where its late run begins: at the first translucent
// frame object, or in a traced frame at the first frame object past the
// boundary; entries beyond the frame's objects (traced world objects) do
// not begin it, and without a late object the opaque run is the whole order.
TEST(DrawSegments, TheLateRunBeginsAtTheFirstLateFrameObject) {
    const Obj o{}, t{true};
    struct Case {
        const char* name;
        std::vector<Obj> objects;
        std::vector<std::uint16_t> entries;
        bool traced;
        std::size_t boundary;
        std::size_t late;  // where the translucent run begins
    };
    const Case cases[] = {
        {"no late object", {o, o, o}, {0, 1, 2}, false, 3, 3},
        {"the first translucent object", {o, t, o, t}, {0, 1, 2, 3}, false, 4, 1},
        {"a translucent first object", {t, o}, {0, 1}, false, 2, 0},
        {"empty order", {}, {}, false, 0, 0},
        {"traced: the boundary, not the flag", {t, o, o}, {0, 1, 2}, true, 2, 2},
        {"traced: nothing past the boundary", {t, o}, {0, 1}, true, 2, 2},
        {"traced: a world entry at the boundary", {o, o, t}, {0, 1, 7, 2}, true, 2, 3},
        {"a world entry does not start the run", {o, t}, {0, 9, 1}, false, 3, 2},
    };
    for (const Case& c : cases) {
        scene::SceneFrame frame = frame_of(c.objects);
        DrawOrder order;
        order.entries = c.entries;
        order.boundary = c.boundary;
        order.main_length = c.entries.size();
        const DrawSegments s = cut_draw_order(order, frame, c.traced);
        EXPECT_EQ(s.opaque.begin, 0u) << c.name;
        EXPECT_EQ(s.opaque.end, c.late) << c.name;
        EXPECT_EQ(s.translucent.begin, c.late) << c.name;
        EXPECT_EQ(s.translucent.end, c.entries.size()) << c.name;
    }
}

TEST(ObjectFilters, EachFilterCountsTheMeshsTexturedTriangles) {
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        std::vector<Tri> tris;
        std::set<std::uint32_t> luminous, soft;
        std::uint32_t flags, lod_flags;
        bool mask, lit, soft_alpha;
    };
    const Case cases[] = {
        {"combine mode 9 with a second texture", {{1, 2, 9}, {1}}, {}, {}, 0, 0, true, false, false},
        {"combine mode 10", {{1, 2, 10}}, {}, {}, 0, 0, true, false, false},
        {"another combine mode", {{1, 2, 8}}, {}, {}, 0, 0, false, false, false},
        {"mode 9 without a second texture", {{1, kNone, 9}}, {}, {}, 0, 0, false, false, false},
        {"half the textured triangles luminous", {{1}, {2}, {kNone}, {kNone}}, {1}, {}, 0, 0, false, true, false},
        {"fewer than half luminous", {{1}, {2}, {3}}, {1}, {}, 0, 0, false, false, false},
        {"half of them soft", {{4}, {5}}, {}, {5}, 0, 0, false, false, true},
        {"soft, but the object is flagged 0x80", {{4}}, {}, {4}, 0x80, 0, false, false, false},
        {"soft, flagged 0x10000 with LOD bit 0", {{4}}, {}, {4}, 0x10000, 1, false, false, false},
        {"soft, flagged 0x10000 alone", {{4}}, {}, {4}, 0x10000, 0, false, false, true},
        {"no textured triangle", {{kNone}}, {kNone}, {kNone}, 0, 0, false, false, false},
        {"no triangles at all", {}, {}, {}, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        FilterWorld w;
        w.mesh = mesh_of(c.tris);
        w.mesh.positions = {0, 0, 0};  // a mesh exists even without triangles
        w.luminous = c.luminous;
        w.soft = c.soft;
        scene::SceneObject o;
        o.flags = c.flags;
        o.part_flags = c.lod_flags;
        EXPECT_EQ(w.filters.alpha_mask(o), c.mask) << c.name;
        EXPECT_EQ(w.filters.luminous(o), c.lit) << c.name;
        EXPECT_EQ(w.filters.soft_alpha(o), c.soft_alpha) << c.name;
        EXPECT_EQ(w.filters.any(o), c.mask || c.lit || c.soft_alpha) << c.name;
    }
    FilterWorld none;
    EXPECT_FALSE(none.filters.any(scene::SceneObject{})) << "no mesh";
}

TEST(ObjectFilters, AnswersAreKeptPerMeshUntilItsContentsChange) {
    FilterWorld w;
    w.mesh = mesh_of({{1}, {2}});
    w.luminous = {1};
    const scene::SceneObject o;
    EXPECT_TRUE(w.filters.luminous(o));
    const int asked = w.asked;
    w.luminous.clear();
    EXPECT_TRUE(w.filters.luminous(o)) << "the cached answer";
    EXPECT_EQ(w.asked, asked);
    // New contents under the same mesh: a changed signature asks again.
    w.mesh = mesh_of({{3}, {2}});
    EXPECT_FALSE(w.filters.luminous(o));
    EXPECT_GT(w.asked, asked);

    // A soft-alpha answer over a texture not installed yet is not kept.
    w.mesh = mesh_of({{7}, {8}});
    w.soft = {7, 8};
    w.uninstalled = {8};
    EXPECT_TRUE(w.filters.soft_alpha(o)) << "one of two installed textures is soft";
    w.soft.clear();
    w.uninstalled.clear();
    EXPECT_FALSE(w.filters.soft_alpha(o)) << "asked again: the answer was not kept while 8 was missing";
    w.soft = {7, 8};
    EXPECT_FALSE(w.filters.soft_alpha(o)) << "kept once every texture was installed";
    w.filters.clear();
    EXPECT_TRUE(w.filters.soft_alpha(o)) << "a level change forgets the answers";
}

TEST(ObjectFilters, TheSignatureTakesTheTriangleCountAndTheEndTextures) {
    const std::uint64_t a = mesh_signature(mesh_of({{1}, {2}}));
    EXPECT_EQ(a, mesh_signature(mesh_of({{1}, {2}})));
    EXPECT_NE(a, mesh_signature(mesh_of({{1}, {3}})));
    EXPECT_NE(a, mesh_signature(mesh_of({{4}, {2}})));
    EXPECT_NE(a, mesh_signature(mesh_of({{1}, {5}, {2}})));
    EXPECT_EQ(mesh_signature(mesh_of({{1}, {2}, {3}})), mesh_signature(mesh_of({{1}, {9}, {3}})))
        << "inner textures are not part of it";
}

// The caches are emptied before an insertion once they hold more than 8,192
// meshes.
TEST(ObjectFilters, AFullCacheIsEmptiedBeforeTheNextAnswer) {
    std::vector<scene::Mesh> meshes(ObjectFilters::kCacheLimit + 2, mesh_of({{1}}));
    std::size_t next = 0;
    ObjectFilters filters{ObjectFilters::Facts{[&](const scene::SceneObject&) { return &meshes[next]; },
                                               [](std::uint32_t) { return false; }, {}}};
    const scene::SceneObject o;
    for (next = 0; next <= ObjectFilters::kCacheLimit; ++next) filters.alpha_mask(o);
    EXPECT_EQ(filters.cached(), ObjectFilters::kCacheLimit + 1);
    next = ObjectFilters::kCacheLimit + 1;
    filters.alpha_mask(o);
    EXPECT_EQ(filters.cached(), 1u);
}

}  // namespace
}  // namespace qel::scene_render
