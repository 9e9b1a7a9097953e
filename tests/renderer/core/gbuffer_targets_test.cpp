// The main pass of a traced frame on the recording device (which offers ray
// tracing and checks that every draw's pipeline was made for the targets
// bound): the scene colour and motion with the three G-buffer targets,
// cleared to zero, the scene drawn with the G-buffer shader, and the five
// bound again after the lighting and after every pass that binds its own
// targets. Frames that trace nothing keep the two targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

gpu::ShaderCode stand_in(std::string_view blob) {
    return gpu::ShaderCode{std::string(blob), "cs_6_6", std::vector<std::uint8_t>(blob.begin(), blob.end())};
}

struct Traced {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;

    explicit Traced(int rt_level) {
        gpu::RayTracingFeatures f;
        f.acceleration_structures = f.ray_queries = f.heap_indexing = f.full_binding = f.build_commands = true;
        device.offer_ray_tracing(f);
        RenderOptions o = test::small_options();
        o.rt_level = rt_level;
        DeviceBinding binding;
        binding.device = &device;
        binding.rt_shaders = stand_in;
        ::testing::internal::CaptureStderr();
        impl = std::make_unique<SceneRenderer::Impl>(o, binding, test::FakeEnvironment{}.lookup());
        ::testing::internal::GetCapturedStderr();
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl->resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
        r.adopt_mesh(0x80100100u, test::square_mesh(0.5f, test::kRedTexture, 255));
        // An opaque square, and a translucent one drawn after the lighting.
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -0.6f, 0, 5));
        frame.objects[1].deferred = 1;
        frame.objects[0].model_04 = 4.0f;
        frame.objects[1].model_04 = 0.5f;
        frame.draw_order = {1, 0};
    }
    // The main targets each set_render_targets of the scene depth binds,
    // as their slots ("0 1 6 7 8"), in order.
    std::vector<std::string> main_bindings() const {
        std::vector<std::string> out;
        for (const gpu::RecordedCall& c : device.executed()) {
            if (c.op != "set_render_targets" || c.args[1] != impl->dsv.id || c.args[2] != 0) continue;
            std::string slots;
            for (std::size_t k = 0; k < c.args[0]; ++k)
                slots += (k ? " " : "") + std::to_string(c.args[4 + 2 * k]);
            out.push_back(slots);
        }
        return out;
    }
    std::vector<std::string> cleared() const {
        std::vector<std::string> out;
        for (const gpu::RecordedCall& c : device.executed())
            if (c.op == "clear_render_target" && c.args[0] == impl->rtv.id) out.push_back(c.text);
        return out;
    }
};

TEST(GbufferTargets, ATracedFrameDrawsTheSceneIntoTheGbufferTargetsToo) {
    Traced t(2);
    ASSERT_NE(t.impl->rt_lighting, nullptr);
    t.impl->render(test::request_for(t.frame, test::plain_view()), t.caller.views, nullptr);
    ASSERT_TRUE(t.impl->rt_apply_state.executed);
    EXPECT_EQ(t.impl->main_targets, 5u);
    EXPECT_EQ(t.impl->submitter->last_lookup_modes().gbuffer_pass, 1) << "the scene draws take the G-buffer shader";
    const std::vector<std::string> bound = t.main_bindings();
    ASSERT_GE(bound.size(), 2u);
    EXPECT_EQ(bound.front(), "0 1 6 7 8") << "the main pass";
    for (const std::string& b : bound) EXPECT_EQ(b, "0 1 6 7 8") << "every binding of the main pass";
    const std::vector<std::string> clears = t.cleared();
    const auto h = "h" + std::to_string(t.impl->rtv.id);
    for (const char* slot : {"[6]", "[7]", "[8]"}) {
        bool zero = false;
        for (const std::string& c : clears) zero |= c == "clear_render_target " + h + slot + " (0 0 0 0)";
        EXPECT_TRUE(zero) << slot << " cleared to zero";
    }
    EXPECT_EQ(t.device.executed_lines("draw_indexed").size(), 2u);
}

TEST(GbufferTargets, FramesThatTraceNothingKeepTheTwoTargets) {
    // Without ray tracing; then a traced frame followed by a frame without
    // content.
    Traced plain(0);
    plain.impl->render(test::request_for(plain.frame, test::plain_view()), plain.caller.views, nullptr);
    EXPECT_EQ(plain.impl->main_targets, 2u);
    for (const std::string& b : plain.main_bindings()) EXPECT_EQ(b, "0 1");
    EXPECT_EQ(plain.impl->submitter->last_lookup_modes().gbuffer_pass, 0);

    Traced t(2);
    t.impl->render(test::request_for(t.frame, test::plain_view()), t.caller.views, nullptr);
    const std::size_t before = t.main_bindings().size();
    const float background[3] = {0, 0, 0};
    t.impl->clear_frame(t.caller.views, background, nullptr);
    const std::vector<std::string> bound = t.main_bindings();
    ASSERT_GT(bound.size(), before);
    EXPECT_EQ(bound.back(), "0 1") << "a frame without content";
}

}  // namespace
}  // namespace qel::scene_render
