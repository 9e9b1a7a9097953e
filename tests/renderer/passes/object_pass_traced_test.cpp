// The object pass's steps of traced frames and of the realm hub, on a
// recording sink: the game's blob shadows left to the traced shadows (with
// their count and audit line), the backdrop ring recognised around the
// camera (no traced instance, lighting class 0, never tessellated, its
// measure on standard error with the render debug switch), the hub
// scenery's layer 0 drawn right after the ring, and the tessellation-skip
// mark of prop models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/renderer/passes/draw_sink.h"
#include "runtime/renderer/passes/object_pass.h"
#include "tests/renderer/core/backdrop_ring.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kTexture = 0x00030001u;
// Part addresses double as keys into TracedServices::meshes: an object shows the ring or the
// square according to the part it is given.
constexpr std::uint32_t kRingPart = 0x80100000u, kSquarePart = 0x80100100u;

// Appends one entry to every vertex array, keeping them parallel. The new vertex's index is the
// number of vertices added before it.
void vertex(scene::Mesh& m, float x, float y, float z) {
    m.positions.insert(m.positions.end(), {x, y, z});
    m.uvs.insert(m.uvs.end(), {0.0f, 0.0f});
    m.uv2.insert(m.uv2.end(), {0.0f, 0.0f});
    m.normals.insert(m.normals.end(), {0.0f, 0.0f, -1.0f});
    m.tags.push_back(-1);
    m.vertex_flags.push_back(1);
}

std::unique_ptr<scene::Mesh> empty_mesh() {
    auto m = std::make_unique<scene::Mesh>();
    m->encoding = 1;
    m->stream_type = 13;
    return m;
}

// Indices are not checked here, so they must name vertices the mesh has by the time it is used.
void tri(scene::Mesh& m, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    scene::MeshTri t;
    t.vert0 = a, t.vert1 = b, t.vert2 = c, t.texture = kTexture;
    m.tris.push_back(t);
}

// A square of two triangles, two units wide, around its origin.
std::unique_ptr<scene::Mesh> square() {
    auto m = empty_mesh();
    for (const auto& c : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}})
        vertex(*m, c.first, c.second, 0.0f);
    tri(*m, 0, 1, 2);
    tri(*m, 0, 2, 3);
    return m;
}

// Stands in for the engine and writes down what the pass does. Calls go into events in the order
// they arrive, while marks and rtclass keep the last values seen per node. The buffers come before
// cache, which is built from their data pointers.
struct TracedServices final : ObjectPassServices {
    std::vector<std::uint8_t> vb = std::vector<std::uint8_t>(1 << 20), ib = std::vector<std::uint8_t>(1 << 20);
    MeshCache cache{StaticBuffers{vb.data(), vb.size(), ib.data(), ib.size()}, {}};
    std::map<std::uint32_t, std::unique_ptr<scene::Mesh>> meshes;
    // Kind by mesh address; a mesh without an entry counts as kind 13.
    std::map<const scene::Mesh*, std::int8_t> kinds;
    // Null until the Pass constructor sets it. hub_layer0 reads the draw count through it, so it
    // must be set before the pass runs.
    const DrawSubmitter* submitter = nullptr;
    // What the pass did, in order: "draw <node>" (each object's first
    // marked batch), "traced <node>", "layer0 @<draws so far>".
    std::vector<std::string> events;
    std::map<std::uint32_t, ObjectMarks> marks;
    std::map<std::uint32_t, std::uint32_t> rtclass;
    bool applied = false;
    rules::Substitute prop;  // handed out for the node 0x80200300

    TracedServices() {
        meshes[kRingPart] = test::backdrop_ring_mesh(kTexture);
        meshes[kSquarePart] = square();
    }
    const scene::Mesh* mesh_of(const scene::GuestRam&, const scene::SceneObject& o) override {
        const auto it = meshes.find(o.part);
        return it == meshes.end() ? nullptr : it->second.get();
    }
    const GpuMesh& gpu_mesh(const scene::GuestRam& ram, const scene::Mesh* m) override { return cache.gpu_mesh(ram, m); }
    MeshTraits traits(const scene::GuestRam&, const scene::Mesh& m) override {
        const auto it = kinds.find(&m);
        return {it == kinds.end() ? std::int8_t(13) : it->second, true, false, true};
    }
    const Tex* texture_ref(const scene::GuestRam&, std::uint32_t, Tex& scratch) override {
        scratch = Tex{};
        scratch.valid = 1;
        scratch.opaque = 1;
        scratch.srv = 40;
        return &scratch;
    }
    const Tex* lightmap(const scene::GuestRam&, const scene::LightMapDesc&) override { return nullptr; }
    void surface_marks(const SurfaceMarkInput& in, DrawConstants& cb, Tex&) override {
        // This check has to come before the assignment below, which creates the node's entry; the
        // other way round no draw event would ever be recorded. The low 12 bits keep names short:
        // node 0x80200001 becomes "draw 1".
        if (marks.count(in.object->node) == 0) events.push_back("draw " + std::to_string(in.object->node & 0xFFFu));
        marks[in.object->node] = *in.marks;
        rtclass[in.object->node] = cb.rtclass;
    }
    void traced_object(const scene::SceneObject& o, const scene::Mesh&, const GpuMesh&, const DrawStateA&,
                       std::span<const TracedBatch>) override {
        events.push_back("traced " + std::to_string(o.node & 0xFFFu));
    }
    bool rt_applied() override { return applied; }
    // The count tells how many draws went in before the layer, so "layer0 @2" means it came
    // directly after the second draw and before the third.
    void hub_layer0() override { events.push_back("layer0 @" + std::to_string(submitter->draw_count())); }
    rules::Substitute substitute(const ObjectPassInput&, const rules::SubstituteEntry& e, std::size_t,
                                 std::size_t) override {
        if (e.object->node != 0x80200300u) return {};
        return prop;
    }
};

scene::SceneObject object(std::uint32_t node, std::uint32_t part, std::uint32_t flags, float z) {
    scene::SceneObject o;
    o.node = node;
    o.part = part;
    o.flags = flags;  // 0x80: writes no depth
    // View and world are the same matrix, so the camera sits at the world's origin and z is the
    // distance ahead of it. At z 0 the object is centred on the camera.
    o.view = o.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, z};
    return o;
}

// A pass with everything it needs, set up as a traced frame with traced shadows. The submitter is
// built from sink, so sink is declared first. in and services point at members of this object, so
// it must stay where it was built.
struct Pass {
    std::vector<std::byte> constants = std::vector<std::byte>(kDrawConstantRingBytes);
    DrawRecorder sink;
    DrawSubmitter submitter{{}, [](const DrawStateA&, const DrawSwitches&, const DrawModes&) { return gpu::Pipeline{1u}; },
                            sink};
    TracedServices services;
    ObjectPassOptions options;
    scene::SceneFrame frame;
    ViewState view;
    ObjectPassInput in;

    Pass() {
        submitter.set_ring(constants.data());
        submitter.begin_frame();
        services.submitter = &submitter;
        in.frame = &frame;
        in.view = &view;
        in.rt_active = true;
        in.rt_shadows = true;
    }
    std::size_t main_length = 0;  // the order's main range; 0: the whole order
    // Call it once per Pass: it appends an index for each object to the frame's draw order, and a
    // second call would list them all twice. Options, objects and services have to be set before,
    // as the pass gets them here.
    ObjectPassCounters run(AuditLog* audit = nullptr) {
        for (std::size_t k = 0; k < frame.objects.size(); ++k) frame.draw_order.push_back(std::uint16_t(k));
        ObjectPass pass(submitter, sink, services, options);
        DrawOrder order;
        build_draw_order(frame, order);
        // Shortens the main range only after the order is built; objects past it are still in the
        // order.
        if (main_length != 0) order.main_length = main_length;
        pass.draw(in, order, audit);
        return pass.counters;
    }
};

TEST(ObjectPassTraced, BlobShadowsGiveWayToTracedShadowsOnly) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::int16_t bias;
        std::int8_t kind;
        std::uint8_t lod_marker;
        std::uint16_t model_number;
        bool traced, shadows, exact;
        bool hidden;
    };
    // Hiding needs a traced frame with traced shadows, no exact path, both flag bits 0x800 and
    // 0x80, and a negative bias. Then either kind 2 is enough, whatever the marker and model
    // number, or both of those must be 0. From the third row on, one condition is broken at a
    // time.
    const Case cases[] = {
        {"blob shadow of kind 2", 0x880, -4, 2, 255, 7, true, true, false, true},
        {"plain model of another kind", 0x880, -4, 13, 0, 0, true, true, false, true},
        {"LOD-marked model", 0x880, -4, 13, 3, 0, true, true, false, false},
        {"model number not 0", 0x880, -4, 13, 0, 5, true, true, false, false},
        {"one shadow bit only", 0x080, -4, 2, 255, 0, true, true, false, false},
        {"bias not negative", 0x880, 0, 2, 255, 0, true, true, false, false},
        {"frame not traced", 0x880, -4, 2, 255, 0, false, false, false, false},
        {"traced shadows off", 0x880, -4, 2, 255, 0, true, false, false, false},
        {"exact arcade path", 0x880, -4, 2, 255, 0, true, true, true, false},
    };
    for (const Case& c : cases) {
        Pass p;
        p.in.rt_active = c.traced;
        p.in.rt_shadows = c.shadows;
        p.options.exact565 = c.exact;
        // Keyed by the address of this Pass's own square, so the kind applies to the object below
        // and goes away with the case.
        p.services.kinds[p.services.meshes[kSquarePart].get()] = c.kind;
        scene::SceneObject o = object(0x80200100u, kSquarePart, c.flags, 10);
        o.node_0c = c.bias;
        o.part_byte = c.lod_marker;
        o.model_set = 0x12;
        o.model_low = c.model_number;
        p.frame.objects.push_back(o);
        AuditLog audit("audit.txt");
        const ObjectPassCounters n = p.run(&audit);
        EXPECT_EQ(n.blob_shadows_hidden, c.hidden ? 1u : 0u) << c.what;
        EXPECT_EQ(p.submitter.draw_count(), c.hidden ? 0u : 1u) << c.what;
        // The first row gives "O 80200100 blob_shadow_hidden obj 00120007 type 2": the model set
        // 0x12 and the model number as four hex digits each, then the kind in decimal.
        const std::string line = "O 80200100 blob_shadow_hidden obj 0012" +
                                 std::string(c.model_number == 7 ? "0007" : "0000") + " type " +
                                 std::to_string(int(c.kind)) + "\n";
        EXPECT_EQ(audit.text().find(line) != std::string::npos, c.hidden) << c.what << "\n" << audit.text();
    }
}

TEST(ObjectPassTraced, TheBackdropRingIsNeitherTracedNorTessellated) {
    Pass p;
    p.frame.objects.push_back(object(0x80200001u, kRingPart, 0, 0));     // around the camera
    p.frame.objects.push_back(object(0x80200002u, kSquarePart, 0, 10));  // ahead of it
    p.frame.objects.push_back(object(0x80200003u, kRingPart, 0, 400));   // the band far away: no ring
    p.run();
    // A traced event follows its own object's draw. Node 1 has none, being the ring around the
    // camera, while node 3 has one although it uses the same mesh: 400 units away it is treated as
    // an ordinary object.
    EXPECT_EQ(p.services.events, (std::vector<std::string>{"draw 1", "draw 2", "traced 2", "draw 3", "traced 3"}));
    EXPECT_TRUE(p.services.marks[0x80200001u].backdrop);
    EXPECT_TRUE(p.services.marks[0x80200001u].no_tessellation);
    EXPECT_FALSE(p.services.marks[0x80200001u].collect());
    EXPECT_EQ(p.services.rtclass[0x80200001u], 0u) << "a backdrop has lighting class 0";
    // The far ring mesh is checked together with the square, so it is the position and not the
    // mesh that makes a backdrop.
    for (std::uint32_t node : {0x80200002u, 0x80200003u}) {
        EXPECT_FALSE(p.services.marks[node].backdrop) << std::hex << node;
        EXPECT_FALSE(p.services.marks[node].no_tessellation) << std::hex << node;
        EXPECT_TRUE(p.services.marks[node].opaque_instance) << std::hex << node;
        EXPECT_EQ(p.services.rtclass[node], 3u) << std::hex << node;
    }
    EXPECT_EQ(p.submitter.draw_count(), 3u) << "the ring is drawn all the same";
}

TEST(ObjectPassTraced, TheRingIsLookedForOnlyInTracedFramesOnDepthWritingDraws) {
    struct Case {
        const char* what;
        bool traced, exact;
        std::uint32_t flags;
        bool light_maps;
    } const cases[] = {
        {"frame not traced", false, false, 0, false},
        {"exact arcade path", true, true, 0, false},
        {"ring writing no depth", true, false, 0x80, false},
        {"ring with light maps", true, false, 0, true},
    };
    // Each case spoils a single condition of a ring that is otherwise placed around the camera and
    // would be recognised.
    for (const auto& c : cases) {
        Pass p;
        p.in.rt_active = c.traced;
        p.options.exact565 = c.exact;
        // Added before the run, on the mesh this Pass owns, so other cases keep a ring without
        // light maps.
        if (c.light_maps) p.services.meshes[kRingPart]->lightmaps.push_back({});
        p.frame.objects.push_back(object(0x80200001u, kRingPart, c.flags, 0));
        ::testing::internal::CaptureStderr();
        // With the debug switch on, a measured object would print its line. Finding no "backdrop?"
        // therefore shows that the measure was not taken at all, not just that its verdict was no.
        p.options.render_debug = true;
        p.run();
        // Ends the capture as well as reading it. GoogleTest allows one stderr capture at a time,
        // so the next case could not start its own without this.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(p.services.marks[0x80200001u].backdrop) << c.what;
        EXPECT_EQ(err.find("backdrop?"), std::string::npos) << c.what;
    }
}

TEST(ObjectPassTraced, TheRenderDebugSwitchPrintsTheRingsMeasure) {
    Pass p;
    p.options.render_debug = true;
    p.frame.objects.push_back(object(0x80200001u, kRingPart, 0, 0));
    ::testing::internal::CaptureStderr();
    p.run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The line holds the node in hex, the ratio and mean to three decimals, and the verdict, 1 for
    // a backdrop. The numbers follow from the shape of the shared ring mesh, so a change to that
    // mesh changes them too.
    EXPECT_NE(err.find("backdrop? 80200001 ratio 0.992 mean 0.062 -> 1\n"), std::string::npos) << err;
    EXPECT_TRUE(p.services.marks[0x80200001u].backdrop);
}

TEST(ObjectPassTraced, HubLayerZeroFollowsTheRingOnce) {
    struct Case {
        const char* what;
        bool hub, traced, applied;
        std::vector<std::uint32_t> parts;
        std::vector<std::string> events;
        std::size_t main_length = 0;  // 0: the whole order
    };
    // The layer is drawn when the main range goes on after the last ring, which is why a ring
    // ending the range, as with main_length 2, leaves it out. In a traced frame it also waits for
    // the composite: before it the square is still traced, after it the layer comes at @1 and
    // nothing is traced.
    const Case cases[] = {
        {"after the ring, before the next object",
         true, false, false,
         {kSquarePart, kRingPart, kSquarePart, kSquarePart},
         {"draw 1", "draw 2", "layer0 @2", "draw 3", "draw 4"}},
        {"after the last of two rings",
         true, false, false,
         {kRingPart, kRingPart, kSquarePart},
         {"draw 1", "draw 2", "layer0 @2", "draw 3"}},
        {"no ring: left to the late passes", true, false, false, {kSquarePart, kSquarePart}, {"draw 1", "draw 2"}},
        {"hub scenery off", false, false, false, {kRingPart, kSquarePart}, {"draw 1", "draw 2"}},
        {"traced frame before the composite",
         true, true, false,
         {kRingPart, kSquarePart},
         {"draw 1", "draw 2", "traced 2"}},
        {"traced frame after the composite", true, true, true, {kRingPart, kSquarePart}, {"draw 1", "layer0 @1", "draw 2"}},
        {"the ring ends the main range: left to the late passes",
         true, false, false,
         {kSquarePart, kRingPart, kSquarePart},
         {"draw 1", "draw 2", "draw 3"},
         2},
    };
    for (const Case& c : cases) {
        Pass p;
        p.in.hub_on = c.hub;
        p.in.rt_active = c.traced;
        p.services.applied = c.applied;
        p.main_length = c.main_length;
        std::uint32_t node = 0x80200001u;
        // Nodes count up from 0x80200001, so the number in an event is the object's place in the
        // case's parts. Rings stand at z 0 around the camera and squares at 10, ahead of it.
        for (std::uint32_t part : c.parts) p.frame.objects.push_back(object(node++, part, 0, part == kRingPart ? 0 : 10));
        const ObjectPassCounters n = p.run();
        EXPECT_EQ(p.services.events, c.events) << c.what;
        // The expected flag is taken from the expected events, by looking for one that starts with
        // "layer0", so the counter and the recorded call cannot disagree unnoticed.
        const bool drawn = std::find_if(c.events.begin(), c.events.end(), [](const std::string& e) {
                               return e.rfind("layer0", 0) == 0;
                           }) != c.events.end();
        EXPECT_EQ(n.hub_layer0_drawn, drawn) << c.what;
    }
}

TEST(ObjectPassTraced, PropModelsAreNeverTessellatedLiftedPropsMayBe) {
    for (const bool keeps_shape : {true, false}) {
        Pass p;
        p.services.prop.kind = rules::SubstituteKind::prop;
        // The prop uses the same square as the object it replaces, so keeps_shape is the only
        // thing that changes between the two rounds.
        p.services.prop.mesh = p.services.meshes[kSquarePart].get();
        p.services.prop.keeps_shape = keeps_shape;
        p.frame.objects.push_back(object(0x80200300u, kSquarePart, 0, 10));
        // Taken after the push, because growing the vector could move the object and leave the
        // pointer dangling. Nothing may be added to the frame between here and the run.
        p.services.prop.object = &p.frame.objects[0];
        p.run();
        EXPECT_EQ(p.services.marks[0x80200300u].no_tessellation, keeps_shape);
    }
}

}  // namespace
}  // namespace qel::scene_render
