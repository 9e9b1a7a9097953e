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

}  // namespace
}  // namespace qel::scene_render
