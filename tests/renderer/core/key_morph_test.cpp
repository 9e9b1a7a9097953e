// Key-shape blends through the whole frame on the recording device: a
// character between two shapes is drawn from blended vertices written into
// the frame's vertex ring, and every condition that keeps the plain mesh.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

constexpr std::uint32_t kTexture = 0x00030001u;
constexpr std::uint32_t kShape = 0x80100000u, kOldShape = 0x80100100u, kOddShape = 0x80100200u;

// A mesh of three vertices only (another layout than the squares).
std::unique_ptr<scene::Mesh> triangle_mesh() {
    // Starts from the square so that every array is filled, then cuts each per-vertex array to
    // three vertices: three floats each for positions and normals, two for each set of texture
    // coordinates, one entry for tags and flags. The arrays must shrink together or they disagree
    // on the vertex count.
    auto m = test::square_mesh(1.0f, kTexture);
    for (auto* v : {&m->positions, &m->normals}) v->resize(9);
    m->uvs.resize(6);
    m->uv2.resize(6);
    m->tags.resize(3);
    m->vertex_flags.resize(3);
    m->tris.resize(1);
    return m;
}

// One object in front of the camera with three shapes adopted to blend between. The device is
// declared first because the caller's targets and the renderer use it; members are destroyed in
// reverse, so it outlives both.
struct MorphScene {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;

    MorphScene(RenderOptions o, bool keymorph_off) {
        // Must be set before the renderer is built, since its constructor is handed the lookup.
        if (keymorph_off) env.values["QEL_SCENE_KEYMORPH"] = "0";
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup());
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        impl->resources->adopt_texture(kTexture, impl->resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"),
                                       0, -1, 0);
        // The shape now (half size 1) and the one it left (half size 0.5).
        impl->resources->adopt_mesh(kShape, test::square_mesh(1.0f, kTexture));
        impl->resources->adopt_mesh(kOldShape, test::square_mesh(0.5f, kTexture));
        impl->resources->adopt_mesh(kOddShape, triangle_mesh());
        frame.objects.push_back(test::object_at(0x80200000u, kShape, 0, 0, 10));
        frame.draw_order = {0};
    }
    void render() { impl->render(test::request_for(frame, test::plain_view()), caller.views, nullptr); }
    // The vertex buffer bound for the object's draw: "dynamic" (the 32 MiB
    // ring) or "static" (the 64 MiB mesh buffer).
    std::string bound_for_draw() const {
        // Keeps the latest bind while walking the calls in order and answers at the first indexed
        // draw, so binds after it don't count. A buffer of neither size returns the call's own
        // text, which then shows in the failed comparison.
        std::string bound;
        for (const gpu::RecordedCall& c : device.executed()) {
            if (c.op == "set_vertex_buffer") bound = c.text;
            if (c.op == "draw_indexed")
                return bound.find(" 33554432 ") != std::string::npos ? "dynamic"
                       : bound.find(" 67108864 ") != std::string::npos ? "static" : bound;
        }
        return "no draw";
    }
};

TEST(KeyMorph, ACharacterBetweenShapesIsDrawnFromBlendedVerticesInTheRing) {
    struct Case {
        const char* name;
        std::uint32_t from;
        float weight;
        bool exact, off;
        bool blended;
        // Compared only when blended is true. A quarter of the way from -1 to -0.5 is -0.875.
        float corner;  // x of the first vertex drawn
        // Counts a shape that was found but doesn't fit; an unknown blend part leaves it at 0.
        std::uint32_t mismatches;
    };
    const Case cases[] = {
        {"a quarter of the old shape", kOldShape, 0.25f, false, false, true, -0.875f, 0},
        {"a weight above 1 is the old shape", kOldShape, 1.5f, false, false, true, -0.5f, 0},
        {"weight 0", kOldShape, 0.0f, false, false, false, -1.0f, 0},
        {"no blend part", 0, 0.5f, false, false, false, -1.0f, 0},
        {"an unknown blend part", 0x80FF0000u, 0.5f, false, false, false, -1.0f, 0},
        {"a shape of another layout", kOddShape, 0.5f, false, false, false, -1.0f, 1},
        {"the exact path", kOldShape, 0.5f, true, false, false, -1.0f, 0},
        {"key morphing off", kOldShape, 0.5f, false, true, false, -1.0f, 0},
    };
    for (const Case& c : cases) {
        RenderOptions o = test::small_options();
        o.exact565 = c.exact ? 1 : 0;
        // A fresh scene for each case, so the counters and the recorded calls hold one frame only.
        MorphScene s(o, c.off);
        s.frame.objects[0].blend_part = c.from;
        s.frame.objects[0].blend_weight = c.weight;
        s.render();
        EXPECT_EQ(s.impl->stats.morphs, c.blended ? 1u : 0u) << c.name;
        EXPECT_EQ(s.impl->stats.morph_mismatches, c.mismatches) << c.name;
        const std::string bound = s.bound_for_draw();
        EXPECT_EQ(bound, c.blended ? "dynamic" : "static") << c.name;
        if (c.blended) {
            // The first of the ring's vertices is the square's first corner.
            StaticVertex v;
            // Reads the ring's memory as a StaticVertex, which relies on position and texture
            // coordinates sitting where the blended vertices have them.
            std::memcpy(&v, s.impl->current->vertex_ptr, sizeof v);
            EXPECT_NEAR(v.position[0], c.corner, 1e-5f) << c.name;
            EXPECT_NEAR(v.position[1], c.corner, 1e-5f) << c.name;
            EXPECT_EQ(v.uv[0], 0.0f) << c.name << ": texture coordinates are the mesh's own";
        }
    }
}

TEST(KeyMorph, TheBlendMixesPositionsNormalsAndShadeButNotTextureCoordinates) {
    StaticVertex now{}, before{};
    now.position[0] = 4;
    now.normal[1] = 1;
    now.shade = 200;
    now.uv[0] = 0.75f;
    before.position[0] = 0;
    before.normal[1] = -1;
    before.shade = 100;
    before.uv[0] = 0.25f;
    SceneVertex out[1];
    // The weight is the older shape's share: x is 0.75 * 4 + 0.25 * 0 = 3, and shade is 0.75 * 200
    // + 0.25 * 100 = 175.
    blend_key_shape(std::span<const StaticVertex>(&now, 1), std::span<const StaticVertex>(&before, 1), 0.25f, out);
    EXPECT_FLOAT_EQ(out[0].position[0], 3.0f);
    // 0.75 * 1 + 0.25 * -1 = 0.5: the mixed normal is not brought back to unit length.
    EXPECT_FLOAT_EQ(out[0].normal[1], 0.5f);
    EXPECT_FLOAT_EQ(out[0].shade, 175.0f);
    // The current shape's value; mixing would have given 0.625.
    EXPECT_FLOAT_EQ(out[0].uv[0], 0.75f);
}

}  // namespace
}  // namespace qel::scene_render
