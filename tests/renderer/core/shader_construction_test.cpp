// The scene shader family at construction: compiled on the first build of
// a renderer, taken from the shader cache folder on the next, a damaged
// cache file compiled again; a shader that does not compile ends the
// construction naming its entry and leaves nothing on the device; and on
// the Vulkan device the compiled shaders make every pipeline of a renderer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/plugs/atmosphere/atmosphere_plug.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/shader/scene_shader_text.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/support/error_text.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

using test::FakeEnvironment;
using test::small_options;

std::unique_ptr<SceneRenderer::Impl> build(gpu::Device& device, const RenderOptions& o,
                                           const FakeEnvironment& env = {}) {
    return std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup());
}

TEST(RendererShaders, TheSecondBuildTakesEveryShaderFromTheCacheAndADamagedFileIsCompiledAgain) {
    qel::test::ScratchDir dir("qel-scene-cache");
    RenderOptions o = small_options();
    o.shader_cache_dir = (dir.path() / "shaders").string();
    o.samples = 2;
    gpu::RecordingDevice device;
    const auto first = build(device, o);
    const SceneCompileStats made = first->shader_compiles;
    EXPECT_GT(made.compiled, 10u);
    EXPECT_EQ(made.from_cache, 0u);
    EXPECT_EQ(std::filesystem::status(o.shader_cache_dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << "the folder is made private";

    const auto second = build(device, o);
    EXPECT_EQ(second->shader_compiles.compiled, 0u);
    EXPECT_EQ(second->shader_compiles.from_cache, made.compiled);
    EXPECT_EQ(second->shaders.deliver.bytes, first->shaders.deliver.bytes);

    // Cut one file short and empty another: those two are compiled again.
    std::filesystem::path deliver, vs;
    for (const auto& e : std::filesystem::directory_iterator(o.shader_cache_dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("scene_PSDeliverMS_", 0) == 0) deliver = e.path();
        if (name.rfind("scene_VS_", 0) == 0) vs = e.path();
    }
    ASSERT_FALSE(deliver.empty());
    ASSERT_FALSE(vs.empty());
    std::filesystem::resize_file(deliver, std::filesystem::file_size(deliver) / 2);
    std::filesystem::resize_file(vs, 0);
    const auto third = build(device, o);
    EXPECT_EQ(third->shader_compiles.compiled, 2u);
    EXPECT_EQ(third->shader_compiles.from_cache, made.compiled - 2);
    EXPECT_EQ(third->shaders.deliver.bytes, first->shaders.deliver.bytes);
    EXPECT_EQ(third->shaders.vs.bytes, first->shaders.vs.bytes);
    EXPECT_EQ(build(device, o)->shader_compiles.compiled, 0u) << "the files were replaced whole";
}

TEST(RendererShaders, AShaderThatDoesNotCompileEndsConstructionAndLeavesNothing) {
    qel::test::ScratchDir dir("qel-scene-text");
    // The embedded text with the delivery entry broken.
    std::string text(scene_shader_base_text());
    const std::string entry = "DeliverOut PSDeliver(PostOut i) {";
    const std::size_t at = text.find(entry);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + entry.size(), " this is not HLSL; ");
    const std::string file = dir.file("broken.hlsl");
    std::ofstream(file) << text;
    FakeEnvironment env;
    env.values["QEL_SCENE_SHADER_FILE"] = file;
    gpu::RecordingDevice device;
    const std::size_t before = device.live_objects();
    RenderOptions o = small_options();
    o.shader_cache_dir.clear();
    const std::string error = qel::test::error_of([&] { build(device, o, env); });
    EXPECT_EQ(error.rfind("shader PSDeliver: ", 0), 0u) << error;
    EXPECT_EQ(device.live_objects(), before);
}

// The lighting mood is spliced into the scene shader, not only put in front
// of colour_base: its smooth light-map read (here over the sky's far-field
// read, so the mood code keeps the far reads) and G-buffer lines are placed,
// the result compiles, and a line it cannot find is named while the renderer
// is still made.
TEST(RendererShaders, TheLightingMoodIsSplicedIntoTheSceneShader) {
    qel::test::ScratchDir dir("qel-scene-mood");
    std::string text(scene_shader_base_text());
    const std::string albedo = "    o.albedo = float4(base, 1.0 - fog_share);\n";
    const std::size_t at = text.find(albedo);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, albedo.size(), "    o.albedo = float4(base, 1.0 - (fog_share));\n");
    const std::string file = dir.file("moved.hlsl");
    std::ofstream(file) << text;
    FakeEnvironment env;
    env.values["QEL_SCENE_SHADER_FILE"] = file;
    gpu::RecordingDevice device;
    RenderOptions o = small_options();
    o.shader_cache_dir.clear();
    o.lighting_mood = 1;
    o.sky = 1;
    testing::internal::CaptureStderr();
    const auto made = build(device, o, env);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made->atmosphere_state);
    EXPECT_TRUE(made->atmosphere_state->sky_backdrop) << "the light map is read in its far-field form";
    EXPECT_NE(err.find("scene renderer: lighting mood G-buffer not available (scene shader anchor moved)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("smooth light-map read not available"), std::string::npos) << err;
    EXPECT_EQ(err.find("lighting mood not available"), std::string::npos) << err;
    EXPECT_GT(made->shader_compiles.compiled, 10u);
}

TEST(RendererShaders, TheRendererBuildsItsPipelinesOnTheVulkanDevice) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    for (const std::uint32_t samples : {1u, 4u}) {
        RenderOptions o = small_options();
        o.samples = samples;
        o.special_fx = 1;
        o.materials = 1;
        o.particles = 1;
        const auto impl = build(*device, o);
        EXPECT_EQ(impl->special.size(), 20u) << samples;
        EXPECT_EQ(impl->pipelines->pipeline_states(), impl->samples > 1 ? 96u : 80u)
            << "the common draw states with and without particle copies";
        EXPECT_TRUE(present(impl->shaders.particle_gs));
    }
}

}  // namespace
}  // namespace qel::scene_render
