// The level geometry repairs in the renderer on the recording device: the
// hub's backdrop ring (a kind-12 stream mesh of sixteen shaded vertices) is
// uploaded as an evened copy, its vertex shades the rounded mean of their
// height row, while the scene source's mesh itself stays as it was; a mesh
// of another kind, and any mesh on the exact 5-6-5 path, is uploaded as it is.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

// A ring of sixteen vertices at radius 80 in two rows (y 0 and 10); the low
// row's shades are 10, 12, 14, ... (mean 24), the high row's all 60.
std::unique_ptr<scene::Mesh> ring(std::uint8_t stream_type) {
    auto m = std::make_unique<scene::Mesh>();
    m->encoding = 1;
    m->stream_type = stream_type;
    for (int i = 0; i < 16; ++i) {
        const float a = 6.2831855f * float(i / 2) / 8.0f;
        const float p[3] = {80.0f * std::cos(a), i % 2 ? 10.0f : 0.0f, 80.0f * std::sin(a)};
        const float uv[2] = {float(i / 2) * 16.0f, i % 2 ? 0.0f : 32.0f}, uv2[2] = {0, 0};
        scene::add_vertex(*m, p, uv, uv2, i % 2 ? 60 : 10 + 2 * (i / 2) * 2, nullptr);
    }
    for (std::uint32_t i = 0; i + 2 < 16; ++i) {
        scene::MeshTri t;
        t.vert0 = i, t.vert1 = i + 1, t.vert2 = i + 2, t.texture = 0x00090001u;
        m->tris.push_back(t);
    }
    return m;
}

TEST(GeometryRulesPlug, TheBackdropRingIsUploadedAsAnEvenedCopy) {
    struct Case {
        const char* what;
        std::uint8_t stream_type;
        bool exact;
        bool evened;
    };
    const Case cases[] = {
        {"backdrop ring", 12, false, true},
        {"same ring of another kind", 13, false, false},
        {"backdrop ring, exact 5-6-5", 12, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu::RecordingDevice device;
        RenderOptions o = test::small_options();
        o.exact565 = c.exact ? 1 : 0;
        SceneRenderer::Impl impl(o, DeviceBinding{&device}, test::FakeEnvironment{}.lookup());
        impl.resources->adopt_mesh(0x80100000u, ring(c.stream_type));
        const scene::Mesh* mesh = impl.resources->meshes().adopted(0x80100000u);
        ASSERT_NE(mesh, nullptr);
        const GpuMesh& gpu = impl.resources->meshes().gpu_mesh(scene::GuestRam{}, mesh);
        ASSERT_EQ(gpu.cpu_vertices.size(), 16u);
        for (std::size_t i = 0; i < 16; ++i) {
            const float given = float(mesh->tags[i]);
            const float want = c.evened ? (i % 2 ? 60.0f : 24.0f) : given;
            EXPECT_EQ(gpu.cpu_vertices[i].shade, want) << "vertex " << i;
        }
        EXPECT_EQ(mesh->tags[2], 14) << "the scene source's mesh is never changed";
        EXPECT_EQ(gpu.own_geometry, c.evened ? 0 : 1) << "a repaired copy is not the captured mesh's geometry";
    }
}

}  // namespace
}  // namespace qel::scene_render

#include "runtime/renderer/rules/effect_inputs.h"
#include "tests/renderer/core/drawn_constants.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render {
namespace {

// A supply whose every texture set lies in the weapons folder.
struct WeaponsSupply final : TextureSupply {
    bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc&) override { return false; }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam&, std::uint32_t, scene::Image&, std::string&) override { return false; }
    bool load(const scene::GuestRam&, std::uint32_t, scene::Image&) override { return false; }
    std::string model_dir(const scene::GuestRam&, std::uint32_t) override { return "/weapons"; }
};

// The dropped weapon ooze (model 0xA2 of the weapons, a kind-9 mesh) is drawn
// flattened onto the floor below it and leaves one acid decal in the effect
// pool there, the first frame only; with the decals off it leaves none.
TEST(GeometryRulesPlug, AnOozeObjectLiesFlatAndLeavesOneAcidDecal) {
    for (const std::uint32_t decals : {1u, 0u}) {
        SCOPED_TRACE(decals);
        gpu::RecordingDevice device;
        device.offer_ray_tracing({});  // compute: the GPU effect runtime exists
        test::CallerTargets caller(device, 64, 48);
        RenderOptions o = test::small_options();
        o.gpu_fx = 1;
        o.decals = decals;
        WeaponsSupply supply;
        SceneRenderer::Impl impl(o, DeviceBinding{&device}, test::FakeEnvironment{}.lookup(), &supply);
        ASSERT_NE(impl.fx, nullptr);
        ASSERT_NE(impl.fx->gpu, nullptr);
        impl.resources->adopt_mesh(0x80100000u, test::square_mesh(1.0f, 0x00120001u, -1, 9));
        scene::SceneFrame frame;
        scene::SceneObject ooze = test::object_at(0x80001000u, 0x80100000u, 0, 0, 10);
        ooze.model_low = 0xA2;
        ooze.model_set = 0x12;
        frame.objects.push_back(ooze);
        frame.draw_order = {0};
        rules::TestRam ram;
        ram.f32(0x80001000u + 100, 1.0f);  // the puddle's height above its floor
        for (int i = 0; i < 2; ++i) {
            FrameRequest req = test::request_for(frame, test::plain_view());
            req.ram = ram.ram;
            req.values.time = 1.0f + float(i) / 60;
            impl.render(req, caller.views, nullptr);
        }
        std::size_t acid = 0;
        for (const effects::DecalDesc& d : impl.fx->decals.items()) {
            if (d.kind != effects::DecalKind::acid) continue;
            ++acid;
            EXPECT_NEAR(d.pos[1], 0.06f - 1.0f + 0.035f, 1e-4f) << "on the floor below the puddle";
            EXPECT_NEAR(d.pos[2], 10.0f, 1e-4f);
            EXPECT_FLOAT_EQ(d.life, 80.0f);
        }
        EXPECT_EQ(acid, decals != 0 ? 1u : 0u);
        EXPECT_EQ(impl.stats.draws, 1u) << "the puddle is drawn";
    }
}


// With slimes on, the ooze puddle's draws carry its acid pool: the world box
// of its flattened mesh gives the centre, top and radius in slime0, a fixed
// phase from its node in slime1.x, and the pool bit in the effect flag word.
// Slimes off, a puddle too wide (R of 40 or more) or any other object: none.
TEST(GeometryRulesPlug, AnOozePuddleCarriesItsAcidPool) {
    constexpr std::uint32_t kNode = 0x80001000u;
    std::uint32_t x = kNode * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    const float phase = float(x & 0xFFFFu) / 65536.0f;
    struct Case {
        const char* what;
        int slime;
        float half;
        std::uint16_t model;
        bool pool;
    };
    const Case cases[] = {
        {"slimes on", 1, 1.0f, 0xA2, true},
        {"slimes off", 0, 1.0f, 0xA2, false},
        {"too wide", 1, 60.0f, 0xA2, false},
        {"not the ooze", 1, 1.0f, 0xA3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu::RecordingDevice device;
        test::CallerTargets caller(device, 64, 48);
        RenderOptions o = test::small_options();
        o.slime = c.slime;
        WeaponsSupply supply;
        SceneRenderer::Impl impl(o, DeviceBinding{&device}, test::FakeEnvironment{}.lookup(), &supply);
        impl.resources->adopt_mesh(0x80100000u, test::square_mesh(c.half, 0x00120001u, -1, 9));
        scene::SceneFrame frame;
        scene::SceneObject ooze = test::object_at(kNode, 0x80100000u, 3, 0, 10);
        ooze.model_low = c.model;
        ooze.model_set = 0x12;
        frame.objects.push_back(ooze);
        frame.draw_order = {0};
        rules::TestRam ram;
        ram.f32(kNode + 100, 1.0f);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = ram.ram;
        req.values.time = 1.0f;
        impl.render(req, caller.views, nullptr);
        const auto draws = test::draw_constants(device, impl.stats.draws);
        ASSERT_EQ(draws.size(), 1u);
        const DrawConstants& cb = draws[0];
        EXPECT_EQ((cb.rtpad2 & rules::kAcidPoolFlag) != 0, c.pool);
        if (!c.pool) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(cb.slime[0][k], 0.0f);
            continue;
        }
        EXPECT_NEAR(cb.slime[0][0], 3.0f, 1e-4f) << "centre x";
        EXPECT_NEAR(cb.slime[0][2], 10.0f, 1e-4f) << "centre z";
        EXPECT_GT(cb.slime[0][3], 0.2f);
        EXPECT_LT(cb.slime[0][3], 40.0f);
        EXPECT_FLOAT_EQ(cb.slime[1][0], phase);
    }
}

}  // namespace
}  // namespace qel::scene_render
