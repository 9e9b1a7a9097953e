// The object pass's steps of traced frames and of the realm hub on the
// recording device: a game blob shadow left to the traced shadows (counted
// in the statistics, with its audit line) while one that does not qualify
// is drawn; the backdrop ring around the camera drawn but kept out of the
// traced scene, and a world object beyond the view that is a ring never
// traced, with the render debug line; the hub scenery's layer 0 drawn
// right after the ring and left out of the late call.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kTexture = 0x00030001u;
constexpr std::uint32_t kSquare = 0x80100000u, kRing = 0x80100100u, kWorldSquare = 0x80100200u,
                        kWorldRing = 0x80100300u;

gpu::ShaderCode stand_in(std::string_view blob) {
    return gpu::ShaderCode{std::string(blob), "cs_6_6", std::vector<std::uint8_t>(blob.begin(), blob.end())};
}

// A band of 16 vertices in two rows at radius 80 around its origin.
std::unique_ptr<scene::Mesh> ring_mesh() {
    auto m = test::square_mesh(1.0f, kTexture, 255);
    m->positions.clear();
    m->uvs.clear();
    m->uv2.clear();
    m->normals.clear();
    m->tags.clear();
    m->vertex_flags.clear();
    m->tris.clear();
    for (int i = 0; i < 16; ++i) {
        const float a = 6.2831855f * float(i / 2) / 8.0f;
        m->positions.insert(m->positions.end(), {80.0f * std::cos(a), i % 2 ? 10.0f : 0.0f, 80.0f * std::sin(a)});
        m->uvs.insert(m->uvs.end(), {0.0f, 0.0f});
        m->uv2.insert(m->uv2.end(), {0.0f, 0.0f});
        m->normals.insert(m->normals.end(), {0.0f, 0.0f, -1.0f});
        m->tags.push_back(255);
        m->vertex_flags.push_back(1);
    }
    for (std::uint32_t k = 0; k < 8; ++k) {
        const std::uint32_t a = 2 * k, b = 2 * ((k + 1) % 8);
        scene::MeshTri t;
        t.texture = kTexture;
        t.vert0 = a, t.vert1 = b, t.vert2 = a + 1;
        m->tris.push_back(t);
        t.vert0 = b, t.vert1 = b + 1, t.vert2 = a + 1;
        m->tris.push_back(t);
    }
    return m;
}

// What the late passes and the object pass asked of the hub scenery: the
// layer mask and the number of draws submitted before the call.
struct HubProbe final : FramePlugs {
    const DrawSubmitter* submitter = nullptr;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    void realm_hub_pass(std::uint32_t mask) override { calls.push_back({mask, submitter->draw_count()}); }
};

struct Scene {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    std::filesystem::path audit_path;

    Scene(int rt_level, std::vector<std::pair<std::string, std::string>> vars = {}, int translucent_shadows = 0) {
        audit_path = std::filesystem::temp_directory_path() /
                     ("qel_traced_objects_" + std::to_string(::getpid()) + ".txt");
        std::filesystem::remove(audit_path);
        env.values["QEL_SCENE_AUDIT"] = audit_path.string();
        for (auto& [k, v] : vars) env.values[k] = v;
        gpu::RayTracingFeatures f;
        f.acceleration_structures = f.ray_queries = f.heap_indexing = f.full_binding = f.build_commands = true;
        device.offer_ray_tracing(f);
        RenderOptions o = test::small_options();
        o.rt_level = rt_level;
        o.translucent_shadows = translucent_shadows;
        DeviceBinding binding;
        binding.device = &device;
        binding.rt_shaders = stand_in;
        ::testing::internal::CaptureStderr();
        impl = std::make_unique<SceneRenderer::Impl>(o, binding, env.lookup());
        ::testing::internal::GetCapturedStderr();
        const auto white = test::solid(4, 4, 0xFFFFFFFFu);
        SceneResources& r = *impl->resources;
        r.adopt_texture(kTexture, r.prepare_texture(white.data(), 4, 4, 0, true, "t"), 0, -1, 0);
        r.adopt_mesh(kSquare, test::square_mesh(1.0f, kTexture, 255));
        r.adopt_mesh(kRing, ring_mesh());
        r.adopt_mesh(kWorldSquare, test::square_mesh(1.0f, kTexture, 255));
        r.adopt_mesh(kWorldRing, ring_mesh());
    }
    ~Scene() { std::filesystem::remove(audit_path); }
    void add(std::uint32_t node, std::uint32_t mesh, float z) {
        frame.objects.push_back(test::object_at(node, mesh, 0, 0, z));
        frame.draw_order.push_back(std::uint16_t(frame.draw_order.size()));
    }
    const scene::Mesh* mesh(std::uint32_t key) { return impl->resources->meshes().adopted(key); }
    bool ghost(std::uint32_t node) const {
        for (const auto& [key, g] : impl->rt_ghosts)
            if (g.node == node) return true;
        return false;
    }
    std::string audit_text() const {
        std::ifstream in(audit_path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST(TracedObjects, AQualifyingBlobShadowIsHiddenCountedAndAudited) {
    Scene s(2);
    ASSERT_NE(s.impl->rt_lighting, nullptr);
    s.add(0x80200000u, kSquare, 10);
    // Two shadow cards that write no depth with a negative depth bias: a
    // plain model (no LOD marker, model number 0) and one of model 5.
    for (const std::uint16_t number : {std::uint16_t(0), std::uint16_t(5)}) {
        s.add(0x80200100u + number, kSquare, 9);
        scene::SceneObject& o = s.frame.objects.back();
        o.flags = 0x880u;
        o.node_0c = -8;
        o.part_byte = 0;
        o.model_set = 0x12;
        o.model_low = number;
    }
    s.impl->render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    EXPECT_EQ(s.impl->stats.blob_shadows_hidden, 1u);
    EXPECT_EQ(s.impl->stats.objects, 3u);
    EXPECT_EQ(s.device.executed_lines("draw_indexed").size(), 2u) << "the square and the other shadow card";
    const std::string text = s.audit_text();
    EXPECT_NE(text.find("O 80200100 blob_shadow_hidden obj 00120000 type 13\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("O 80200105 blob_shadow_hidden"), std::string::npos) << text;
    EXPECT_NE(text.find("B 80200105 0 13"), std::string::npos) << "drawn\n" << text;

    // Without ray tracing the game's shadow stays.
    Scene plain(0);
    plain.frame = s.frame;
    plain.impl->render(test::request_for(plain.frame, test::plain_view()), plain.caller.views, nullptr);
    EXPECT_EQ(plain.impl->stats.blob_shadows_hidden, 0u);
    EXPECT_EQ(plain.device.executed_lines("draw_indexed").size(), 3u);
}

// With ultra character shading a frame whose traced lighting ran is graded
// with the skin scattering: the material ids and the depth are read by the
// grade and given back; without ultra shading the grade stays away.
TEST(TracedObjects, TheGradeBlursTheSkinOfCharactersInTracedFrames) {
    for (const bool ultra : {true, false}) {
        SCOPED_TRACE(ultra ? "ultra" : "enhanced");
        Scene s(2, {{"QEL_SCENE_CHARACTER_SHADING", ultra ? "ultra" : "enhanced"}});
        s.add(0x80200000u, kSquare, 10);
        s.impl->render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
        ASSERT_TRUE(s.impl->rt_apply_state.executed) << "the traced lighting ran";
        const gpu::Resource material = s.impl->targets.rt_material;
        const auto& calls = s.device.executed();
        std::size_t read = calls.size(), table = calls.size(), back = calls.size();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const gpu::RecordedCall& c = calls[i];
            if (c.op == "barrier" && c.args.size() >= 3 && c.args[0] == material.id) {
                if (c.args[1] == gpu::state::render_target && c.args[2] == gpu::state::pixel_shader_resource &&
                    read == calls.size())
                    read = i;
                if (c.args[1] == gpu::state::pixel_shader_resource && c.args[2] == gpu::state::render_target &&
                    read < i)
                    back = i;
            }
            if (c.op == "set_table" && c.args[0] == 2 && c.args[1] == 13 && read < i) table = i;
        }
        if (!ultra) {
            EXPECT_EQ(table, calls.size()) << "no skin scattering";
            continue;
        }
        ASSERT_LT(read, calls.size());
        EXPECT_LT(read, table) << "the grade reads the material ids";
        EXPECT_LT(table, back);
        EXPECT_EQ(s.device.state_of(material), gpu::state::render_target);
        EXPECT_EQ(s.device.state_of(s.impl->targets.depth), gpu::state::depth_write);
    }
}

TEST(TracedObjects, TheBackdropRingIsDrawnButNeverTraced) {
    Scene s(2, {{"QEL_SCENE_RENDER_DEBUG", "1"}});
    s.add(0x80200000u, kRing, 0);
    s.add(0x80200100u, kSquare, 10);
    ::testing::internal::CaptureStderr();
    s.impl->render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("backdrop? 80200000 ratio 0.992 mean 0.062 -> 1\n"), std::string::npos) << err;
    EXPECT_EQ(s.device.executed_lines("draw_indexed").size(), 2u) << "the ring is drawn";
    EXPECT_FALSE(s.ghost(0x80200000u)) << "the ring is no traced instance";
    EXPECT_TRUE(s.ghost(0x80200100u));
    EXPECT_EQ(s.impl->rt_lighting->accel().find(s.mesh(kRing)), nullptr);
    EXPECT_NE(s.impl->rt_lighting->accel().find(s.mesh(kSquare)), nullptr);
}

TEST(TracedObjects, AWorldObjectThatIsARingIsNeverTraced) {
    // The world objects beyond the view join the traced scene after the
    // frame's own; a ring among them is left out.
    Scene s(2, {{"QEL_SCENE_RENDER_DEBUG", "1"}});
    s.add(0x80200000u, kSquare, 10);
    FrameRequest req = test::request_for(s.frame, test::plain_view());
    s.impl->render(req, s.caller.views, nullptr);
    ASSERT_GT(s.impl->levels.rt_world, 0);
    s.impl->request = &req;
    s.impl->rt_apply_state = {};
    s.impl->rt_world.draw = {test::object_at(0x80300000u, kWorldRing, 0, 0, 0),
                             test::object_at(0x80300100u, kWorldSquare, 0, 0, 30)};
    ::testing::internal::CaptureStderr();
    s.impl->rt_world_requests();
    const std::string err = ::testing::internal::GetCapturedStderr();
    s.impl->request = nullptr;
    EXPECT_NE(err.find("backdrop? 80300000 ratio 0.992 mean 0.062 -> 1\n"), std::string::npos) << err;
    EXPECT_EQ(s.impl->rt_lighting->accel().find(s.mesh(kWorldRing)), nullptr);
    EXPECT_NE(s.impl->rt_lighting->accel().find(s.mesh(kWorldSquare)), nullptr);
}

TEST(TracedObjects, BlendedObjectsCastIntoTheLightingButNotAsBlobShadowsOrRings) {
    // The blended objects join the traced scene before the lighting runs at
    // the first of them; a blob shadow and a ring among them stay out.
    Scene s(2, {}, 1);
    s.add(0x80200000u, kSquare, 10);
    s.add(0x80200100u, kWorldSquare, 9);  // the blob shadow
    scene::SceneObject& shadow = s.frame.objects.back();
    shadow.flags = 0x880u;
    shadow.node_0c = -8;
    shadow.part_byte = 0;
    s.add(0x80200200u, kWorldRing, 0);    // a blended ring writing depth
    for (std::size_t k : {1u, 2u}) s.frame.objects[k].deferred = 1;
    s.impl->render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    ASSERT_TRUE(s.impl->rt_apply_state.executed);
    EXPECT_EQ(s.impl->stats.blob_shadows_hidden, 1u);
    EXPECT_NE(s.impl->rt_lighting->accel().find(s.mesh(kSquare)), nullptr);
    EXPECT_EQ(s.impl->rt_lighting->accel().find(s.mesh(kWorldSquare)), nullptr) << "the blob shadow";
    EXPECT_EQ(s.impl->rt_lighting->accel().find(s.mesh(kWorldRing)), nullptr) << "the ring";
}

TEST(TracedObjects, HubLayerZeroIsDrawnRightAfterTheRingAndNotAgain) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> meshes;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    } const cases[] = {
        {"a ring, then two squares", {kRing, kSquare, kSquare}, {{1u, 1u}, {0xFEu, 3u}}},
        {"a square before the ring", {kSquare, kRing, kSquare}, {{1u, 2u}, {0xFEu, 3u}}},
        {"no ring: every layer at the late call", {kSquare, kSquare}, {{0xFFu, 2u}}},
        {"a ring last: nothing follows it", {kSquare, kRing}, {{0xFFu, 2u}}},
    };
    for (const Case& c : cases) {
        Scene s(0, {{"QEL_SCENE_REALM_HUB_FX", "1"}});
        HubProbe probe;
        probe.submitter = s.impl->submitter.get();
        s.impl->plugs = &probe;
        std::uint32_t node = 0x80200000u;
        for (std::uint32_t m : c.meshes) s.add(node += 0x100, m, m == kRing ? 0.0f : 10.0f);
        FrameRequest req = test::request_for(s.frame, test::plain_view());
        req.values.game_mode = 0x400C;
        s.impl->render(req, s.caller.views, nullptr);
        EXPECT_EQ(probe.calls, c.calls) << c.what;
        s.impl->plugs = &s.impl->absent_plugs;
    }
}

TEST(TracedObjects, TheObjectPassCountersReachTheStatistics) {
    Scene s(0);
    s.add(0x80200000u, kSquare, 10);
    s.add(0x80200100u, 0x80FF0000u, 9);  // no mesh
    s.add(0x80200200u, 0x80FF0100u, 9);  // no mesh
    s.impl->render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    EXPECT_EQ(s.impl->stats.objects_without_mesh, 2u);
    s.frame.objects.resize(1);
    s.frame.draw_order.resize(1);
    s.impl->render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    EXPECT_EQ(s.impl->stats.objects_without_mesh, 0u) << "per frame";

    // Each counter of the pass lands in its own field.
    ObjectPassCounters& c = s.impl->object_pass->counters;
    c.without_mesh = 1, c.blob_shadows_hidden = 2, c.soft_shafts = 3, c.materials.relief = 4;
    c.materials.material_packs = 5, c.materials.delit = 6, c.lava_draws = 7, c.fluid_draws = 8;
    c.water_deferred = 9, c.ocean_batches = 10;
    for (std::uint32_t k = 0; k < 24; ++k) c.materials.pack_kinds[k] = 100 + k;
    s.impl->surface_draw_stats();
    const RenderStats& st = s.impl->stats;
    const std::uint32_t got[] = {st.objects_without_mesh, st.blob_shadows_hidden, st.soft_shafts, st.relief_draws,
                                 st.material_pack_draws, st.delit_swaps,          st.lava_draws,  st.fluid_draws,
                                 st.water_deferred,       st.ocean_batches};
    for (std::uint32_t k = 0; k < 10; ++k) EXPECT_EQ(got[k], k + 1) << "field " << k;
    for (std::uint32_t k = 0; k < 24; ++k) EXPECT_EQ(st.pack_kind_draws[k], 100 + k) << "pack kind " << k;
}

}  // namespace
}  // namespace qel::scene_render
