// The special-effects glow of the object pass: a textured draw that writes
// no depth asks the engine for its emissive gain and hot threshold, which
// land in the draw constants' spfx vector; other draws never ask.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/renderer/passes/draw_sink.h"
#include "runtime/renderer/passes/object_pass.h"

namespace qel::scene_render {
namespace {

// One textured square of two triangles.
std::unique_ptr<scene::Mesh> square() {
    auto m = std::make_unique<scene::Mesh>();
    m->encoding = 1;
    m->stream_type = 13;
    const float p[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // A corner adds one entry to each of the six vertex arrays, so vertex k is found at place k in
    // all of them. Leaving one out would shift that array against the others.
    for (const auto& c : p) {
        m->positions.insert(m->positions.end(), {c[0], c[1], 0.0f});
        m->uvs.insert(m->uvs.end(), {0.0f, 0.0f});
        m->uv2.insert(m->uv2.end(), {0.0f, 0.0f});
        m->normals.insert(m->normals.end(), {0.0f, 0.0f, -1.0f});
        m->tags.push_back(-1);
        m->vertex_flags.push_back(1);
    }
    // The two triangles share the diagonal from corner 0 to corner 2 and carry the same texture
    // word, which is why the test can expect one draw with batch number 0.
    scene::MeshTri a, b;
    a.vert0 = 0, a.vert1 = 1, a.vert2 = 2, a.texture = 0x00030001u;
    b.vert0 = 0, b.vert1 = 2, b.vert2 = 3, b.texture = 0x00030001u;
    m->tris = {a, b};
    return m;
}

// Hands the pass the same mesh and texture whatever it asks for, and records its glow requests. vb
// and ib stand before cache because cache is built from their data pointers and members are built
// in declaration order.
struct GainServices final : ObjectPassServices {
    std::vector<std::uint8_t> vb = std::vector<std::uint8_t>(1 << 20), ib = std::vector<std::uint8_t>(1 << 20);
    MeshCache cache{StaticBuffers{vb.data(), vb.size(), ib.data(), ib.size()}, {}};
    std::unique_ptr<scene::Mesh> mesh = square();
    std::vector<std::pair<std::uint32_t, std::size_t>> asked;
    bool glows = true;

    const scene::Mesh* mesh_of(const scene::GuestRam&, const scene::SceneObject&) override { return mesh.get(); }
    const GpuMesh& gpu_mesh(const scene::GuestRam& ram, const scene::Mesh* m) override { return cache.gpu_mesh(ram, m); }
    MeshTraits traits(const scene::GuestRam&, const scene::Mesh&) override { return {13, true, false, true}; }
    const Tex* texture_ref(const scene::GuestRam&, std::uint32_t, Tex& scratch) override {
        scratch = Tex{};
        scratch.valid = 1;
        scratch.opaque = 1;
        scratch.srv = 40;
        return &scratch;
    }
    const Tex* lightmap(const scene::GuestRam&, const scene::LightMapDesc&) override { return nullptr; }
    bool effect_gain(std::uint32_t node, std::size_t batch, float& gain, float& threshold) override {
        // Recorded before glows is looked at, so a refused request still counts as asked. A
        // refusal leaves gain and threshold untouched, and the second case expects zeros in spfx
        // then.
        asked.emplace_back(node, batch);
        if (!glows) return false;
        gain = 2.5f;
        threshold = 0.625f;
        return true;
    }
};

TEST(ObjectPassGain, ADrawWithoutDepthWritesTakesTheEmittersGlow) {
    const struct {
        const char* what;
        std::uint32_t flags;  // 0x80: the object writes no depth
        bool glows;
        bool asks;
        float spfx[4];
    } cases[] = {
        {"an emitter's see-through draw glows", 0x80u, true, true, {2.5f, 0.0f, 0.625f, 0.0f}},
        {"a see-through draw of no emitter", 0x80u, false, true, {0, 0, 0, 0}},
        {"a draw writing depth never asks", 0u, true, false, {0, 0, 0, 0}},
    };
    // Ring, submitter and services are new for each case, so the draw count and the asked list
    // start empty and the single draw has its constants at the start of the ring.
    for (const auto& c : cases) {
        std::vector<std::byte> constants(kDrawConstantRingBytes);
        DrawRecorder sink;
        DrawSubmitter submitter({}, [](const DrawStateA&, const DrawSwitches&, const DrawModes&) { return gpu::Pipeline{1u}; },
                                sink);
        submitter.set_ring(constants.data());
        submitter.begin_frame();
        GainServices services;
        services.glows = c.glows;
        ObjectPass pass(submitter, sink, services, ObjectPassOptions{});

        scene::SceneFrame frame;
        scene::SceneObject o;
        o.node = 0x80200000u;
        o.part = 0x80100000u;
        o.flags = c.flags;
        // Nine numbers of identity rotation, then the translation: the square stands 10 units
        // along z.
        o.view = o.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10};
        frame.objects.push_back(o);
        frame.draw_order = {0};
        ViewState view;
        ObjectPassInput in;
        in.frame = &frame;
        in.view = &view;
        DrawOrder order;
        build_draw_order(frame, order);
        pass.draw(in, order, nullptr);

        ASSERT_EQ(submitter.draw_count(), 1u) << c.what;
        EXPECT_EQ(services.asked.size(), c.asks ? 1u : 0u) << c.what;
        if (c.asks) {
            EXPECT_EQ(services.asked[0], (std::pair<std::uint32_t, std::size_t>{0x80200000u, 0})) << c.what;
        }
        DrawConstants cb;
        // The ring is raw bytes, so the constants are copied out into a real DrawConstants before
        // they are read.
        std::memcpy(&cb, constants.data(), sizeof cb);
        // The gain lands in element 0 and the threshold in element 2, while 1 and 3 stay 0. Both
        // 2.5 and 0.625 are exact in binary, so plain equality will do.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(cb.spfx[k], c.spfx[k]) << c.what << " spfx " << k;
    }
}

}  // namespace
}  // namespace qel::scene_render
