// The audit log of a whole synthetic frame on the recording device: every
// object skip, batch, polygon, particle and sprite line and the totals, in
// the order the frame writes them; in append mode each frame begins with
// its frame line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kTexture = 0x00030001u;
constexpr std::uint32_t kSquare = 0x80100000u, kBare = 0x80100100u;

struct AuditScene {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    std::filesystem::path path;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;

    explicit AuditScene() {
        path = std::filesystem::temp_directory_path() / ("qel_audit_frame_" + std::to_string(::getpid()) + ".txt");
        std::filesystem::remove(path);
        env.values["QEL_SCENE_AUDIT"] = path.string();
        impl = std::make_unique<SceneRenderer::Impl>(test::small_options(), DeviceBinding{&device}, env.lookup());
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        impl->resources->adopt_texture(kTexture, impl->resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"),
                                       0, -1, 0);
        impl->resources->adopt_mesh(kSquare, test::square_mesh(1.0f, kTexture));
        auto bare = test::square_mesh(1.0f, kTexture);
        bare->tris.clear();
        impl->resources->adopt_mesh(kBare, std::move(bare));
        // An opaque square, an object without a mesh, one without triangles,
        // and a translucent square in front.
        frame.objects.push_back(test::object_at(0x80200000u, kSquare, 0, 0, 10));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80FF0000u, 0, 0, 9));
        frame.objects.push_back(test::object_at(0x80200200u, kBare, 0, 0, 9));
        frame.objects.push_back(test::object_at(0x80200300u, kSquare, 1, 0, 5));
        frame.objects.back().deferred = 1;
        frame.objects.back().sort_key = 25;
        frame.draw_order = {0, 1, 2, 3};
        // A textured triangle of the game's polygon list.
        scene::Poly p;
        p.node = 0x80300000u;
        p.texture = kTexture;
        p.r_08 = 0x00FF8040u;
        p.first_vertex = 0;
        p.vertex_count = 3;
        const float corners[3][5] = {{0, 0, 100, 0, 0}, {8, 0, 100, 256, 0}, {8, 8, 100, 256, 256}};
        for (const auto& c : corners) std::memcpy(frame.poly_vertices.emplace_back().raw, c, 20);
        frame.polys.push_back(p);
        // Two particles of one system.
        scene::ParticleSystem system;
        system.node = 0x80400000u;
        system.particle_count = 2;
        frame.particle_systems.push_back(system);
        for (int i = 0; i < 2; ++i) {
            scene::Particle q;
            q.slot = static_cast<std::int16_t>(i);
            q.position[0] = static_cast<float>(i);
            q.position[2] = 20;
            q.size = 1;
            q.rgba[0] = 0x19, q.rgba[1] = 0x80, q.rgba[2] = 0xE6, q.rgba[3] = 0xFF;
            frame.particles.push_back(q);
        }
        // A sprite beyond the translucent square, drawn after the walk.
        scene::SpriteNode n;
        n.node = 0x80500000u;
        n.sprite = 0x80500040u;
        n.texture = kTexture;
        n.view_position[2] = n.position[2] = 2;
        n.s_10[2] = n.s_10[4] = 1.0f;
        n.s_24 = 0xFFFFFFu;
        n.s_34[0] = n.s_34[1] = 1.0f;
        n.s_34[2] = n.s_34[3] = 0.5f;
        frame.sprites.push_back(n);
    }
    ~AuditScene() {
        impl.reset();
        std::filesystem::remove(path);
    }
    void render(float time) {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.time = time;
        impl->render(req, caller.views, nullptr);
    }
    std::string text() const {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// The lines of one frame: the opaque square, the two objects without a
// mesh or triangles, the translucent square, the sprite nearer than it
// (after the walk), the polygon, the particles (one triangle each) and the
// totals (two squares drawn from both sides, the sprite, polygon and
// particle draws; the adopted texture and the neutral white in use).
const char* const kFrameLines =
    "B 80200000 0 13 - drawn tex1 blend 1/5 z1 atest 0 cls unknown fl 00000000 x 0.5000 y 0.5000 r 0.0 zv 10.0 "
    "bright 0 key d48155ae42976845\n"
    "O 80200100 no_mesh\n"
    "O 80200200 no_tris\n"
    "B 80200300 0 13 - drawn tex1 blend 1/5 z1 atest 0 cls unknown fl 00000000 x 0.6000 y 0.5000 r 0.0 zv 5.0 "
    "bright 0 key d48155ae42976845\n"
    "S 80500000 - drawn x 0.5000 y 0.5000 w 128.0 h 128.0\n"
    "Y 80300000 - 3\n"
    "P 80400000 - element 1 count 2 drawn 2 blend 1/5 z1\n"
    "T objects 4 draws 5 triangles 8 particles 2 polys 1 blits 0 textures 1 missing 0 srv 2/16148 draws_dropped 0 "
    "dyn_dropped 0 fx_groups 0 fx_spawned 0 fx_decals 0\n";

TEST(AuditFrame, AWholeFrameWritesItsLinesInFrameOrder) {
    for (const bool append : {false, true}) {
        // The append switch is read from the process environment every frame.
        struct AppendSwitch {
            explicit AppendSwitch(bool on) {
                if (on) ::setenv("QEL_SCENE_AUDIT_APPEND", "", 1);
                else ::unsetenv("QEL_SCENE_AUDIT_APPEND");
            }
            ~AppendSwitch() { ::unsetenv("QEL_SCENE_AUDIT_APPEND"); }
        } switch_(append);
        AuditScene s;
        if (!s.impl->audit.on()) GTEST_SKIP() << "the audit log is named by another variable";
        s.render(1.5f);
        s.render(1.75f);
        // Without appending the file holds the last frame alone; appending,
        // each frame begins with its serial (one more per frame; construction
        // may have taken earlier ones) and its frame time.
        const std::string text = s.text();
        unsigned long long first = 0;
        if (append) {
            ASSERT_EQ(std::sscanf(text.c_str(), "F %llu ", &first), 1) << text;
        }
        const std::string expected = append ? "F " + std::to_string(first) + " 1.5000\n" + kFrameLines + "F " +
                                                  std::to_string(first + 1) + " 1.7500\n" + kFrameLines
                                            : std::string(kFrameLines);
        EXPECT_EQ(text, expected) << (append ? "appending" : "last frame");
    }
}

}  // namespace
}  // namespace qel::scene_render
