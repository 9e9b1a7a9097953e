// The statistics of a traced frame on the recording device: the traced
// scene's instances, the world's casters outside the view among them and
// the trace's GPU time, all zero in a frame that traces nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kTexture = 0x00030001u, kSquare = 0x80100000u;

struct Stats {
    std::uint32_t instances = 0, casters = 0;
    double trace_ms = 0;
};

// Four frames of a square in view, and, in the first `world` of them, a
// second one left of the view, near enough to cast a shadow into it, in the
// frame's world list. The statistics are the last frame's.
Stats frames(bool traced, int world) {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    RenderOptions o = test::small_options();
    DeviceBinding binding{&device};
    if (traced) {
        gpu::RayTracingFeatures f;
        f.acceleration_structures = f.ray_queries = f.heap_indexing = f.full_binding = f.build_commands = true;
        device.offer_ray_tracing(f);
        o.rt_level = 1;
        binding.rt_shaders = [](std::string_view blob) {
            return gpu::ShaderCode{std::string(blob), "cs_6_6", std::vector<std::uint8_t>(blob.begin(), blob.end())};
        };
    }
    ::testing::internal::CaptureStderr();
    auto impl = std::make_unique<SceneRenderer::Impl>(o, binding, env.lookup());
    const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
    impl->resources->adopt_texture(kTexture, impl->resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"), 0,
                                   -1, 0);
    impl->resources->adopt_mesh(kSquare, test::square_mesh(2.0f, kTexture, 255));
    scene::SceneFrame frame;
    frame.objects.push_back(test::object_at(0x80200000u, kSquare, 0, 0, 10));
    frame.draw_order = {0};
    frame.state.key_light[1] = 1.0f;
    frame.state.key_light[3] = 1.0f;
    scene::SceneObject caster = test::object_at(0x80200100u, kSquare, -30, 0, 10);
    caster.model_04 = 2.0f;
    const auto list = std::make_shared<std::vector<scene::SceneObject>>(1, caster);
    Stats s;
    for (int i = 0; i < 4; ++i) {
        frame.rt_world = i < world ? list : nullptr;
        impl->render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        s = {impl->stats.rt_instances, impl->stats.rt_offscreen_casters, impl->stats.rt_trace_ms};
    }
    ::testing::internal::GetCapturedStderr();
    return s;
}

TEST(TracedStats, TheTracedFrameCountsItsCastersOutsideTheViewAndTimesItsTrace) {
    struct Case {
        const char* what;
        bool traced;
        int world;
        std::uint32_t instances, casters;
        bool timed;
    } cases[] = {
        {"nothing traced", false, 4, 0, 0, false},
        {"traced, no world list", true, 0, 1, 0, true},
        {"traced with a caster left of the view", true, 4, 2, 1, true},
        {"the caster's list gone in the last frame", true, 3, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Stats s = frames(c.traced, c.world);
        EXPECT_EQ(s.instances, c.instances);
        EXPECT_EQ(s.casters, c.casters);
        if (c.timed) {
            EXPECT_GT(s.trace_ms, 0.0);
        } else {
            EXPECT_EQ(s.trace_ms, 0.0);
        }
    }
}

}  // namespace
}  // namespace qel::scene_render
