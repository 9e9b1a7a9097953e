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
#include <utility>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/shader/scene_shader_assembly.h"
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
    // A copy of the scene shader whose delivery file beside it is broken.
    std::string delivery(*gpu::embedded_shader_file("runtime/renderer/shader/scene_delivery.hlsli"));
    const std::string entry = "DeliverOut PSDeliver(PostOut i) {";
    const std::size_t at = delivery.find(entry);
    ASSERT_NE(at, std::string::npos);
    delivery.insert(at + entry.size(), " this is not HLSL; ");
    std::ofstream(dir.file("scene_delivery.hlsli")) << delivery;
    const std::string file = dir.file("scene.hlsl");
    std::ofstream(file) << scene_shader_main_text();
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

// A copy of the shader files whose lines moved (the light-map read and the
// G-buffer's albedo line written differently) keeps the lighting mood and
// the sky backdrop: their files go in at fixed places and fill fixed hooks, so
// nothing is left out and nothing is said.
TEST(RendererShaders, MovedLinesOfAShaderFileKeepTheMoodAndTheSkyBackdrop) {
    qel::test::ScratchDir dir("qel-scene-mood");
    const struct {
        const char* file;
        std::string from, to;
    } moves[] = {{"scene_gbuffer.hlsli", "    o.albedo = float4(base, 1.0 - fog_share);\n",
                  "    o.albedo = float4(base, 1.0 - (fog_share));\n"},
                 {"scene_colour.hlsli",
                  "        float4 second = sample_grad(tex1, F_CLAMP_S1, F_CLAMP_T1, luv, ddx(luv), ddy(luv));\n",
                  "        float4 second = sample_grad(tex1, F_CLAMP_S1, F_CLAMP_T1, luv, ddx(luv), ddy((luv)));\n"}};
    for (const auto& m : moves) {
        std::string text(*gpu::embedded_shader_file("runtime/renderer/shader/" + std::string(m.file)));
        const std::size_t at = text.find(m.from);
        ASSERT_NE(at, std::string::npos) << m.from;
        text.replace(at, m.from.size(), m.to);
        std::ofstream(dir.file(m.file)) << text;
    }
    const std::string file = dir.file("scene.hlsl");
    std::ofstream(file) << scene_shader_main_text();
    FakeEnvironment env;
    env.values["QEL_SCENE_SHADER_FILE"] = file;
    gpu::RecordingDevice device;
    RenderOptions o = small_options();
    o.shader_cache_dir.clear();
    o.sky = 1;
    const auto without = build(device, o, env);
    o.lighting_mood = 1;
    testing::internal::CaptureStderr();
    const auto made = build(device, o, env);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made->atmosphere_state);
    EXPECT_TRUE(made->atmosphere_state->sky_backdrop);
    EXPECT_EQ(err.find("not available"), std::string::npos) << err;
    EXPECT_NE(made->shaders.ps.bytes, without->shaders.ps.bytes) << "the mood is compiled in";
}

// The file QEL_SCENE_LIGHTING_MOOD_HLSL names stands in for the mood's
// built-in code; one that cannot be read leaves the built-in code.
TEST(RendererShaders, TheMoodFileOfTheEnvironmentStandsInForTheBuiltInMood) {
    qel::test::ScratchDir dir("qel-scene-mood-file");
    std::string mood(*gpu::embedded_shader_file(kMoodShaderFile));
    const std::string from = "return relight1.x;";
    const std::size_t at = mood.find(from);
    ASSERT_NE(at, std::string::npos);
    mood.replace(at, from.size(), "return relight1.x * 0.5;");
    const std::string file = dir.file("mood.hlsli");
    std::ofstream(file) << mood;
    gpu::RecordingDevice device;
    RenderOptions o = small_options();
    o.lighting_mood = 1;
    const auto built_in = build(device, o);
    FakeEnvironment env;
    env.values["QEL_SCENE_LIGHTING_MOOD_HLSL"] = file;
    EXPECT_NE(build(device, o, env)->shaders.ps.bytes, built_in->shaders.ps.bytes);
    env.values["QEL_SCENE_LIGHTING_MOOD_HLSL"] = dir.file("missing.hlsli");
    EXPECT_EQ(build(device, o, env)->shaders.ps.bytes, built_in->shaders.ps.bytes);
}

// Each feature the options switch on reaches the compiled scene pixel
// shader through its file, and none is left out with a word on the log.
TEST(RendererShaders, EveryFeatureTheOptionsSwitchOnChangesTheScenePixelShader) {
    gpu::RecordingDevice device;
    RenderOptions none = small_options();
    none.weathering = none.character_shading = none.slime = none.lighting_mood = none.sky = 0;
    const auto plain = build(device, none);
    struct Case {
        const char* feature;
        void (*set)(RenderOptions&);
    };
    const Case cases[] = {
        {"weathering", [](RenderOptions& o) { o.weathering = 1; }},
        {"character shading", [](RenderOptions& o) { o.character_shading = 1; }},
        {"living slimes", [](RenderOptions& o) { o.slime = 1; }},
        {"lighting mood", [](RenderOptions& o) { o.lighting_mood = 1; }},
        {"sky backdrop", [](RenderOptions& o) { o.sky = 1; }},
    };
    for (const Case& c : cases) {
        RenderOptions o = none;
        c.set(o);
        testing::internal::CaptureStderr();
        const auto made = build(device, o);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("not available"), std::string::npos) << c.feature << ": " << err;
        EXPECT_NE(made->shaders.ps.bytes, plain->shaders.ps.bytes) << c.feature;
    }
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
