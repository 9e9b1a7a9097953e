// The last steps of construction: the scene shader family is compiled on
// worker threads through the shader cache folder of the options, then the
// special pipelines are made in their fixed order and, when the options ask
// for it, the scene pipelines of the common draw states.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::scene_render {

namespace {

// Runs one pipeline step; a failure is reported as every other creation
// step of construction is, under the pipeline's name ("special pipeline
// 4", "scene pipeline"), which the pipeline front already put first. A
// lost device stays a DeviceLost.
template <class F>
void pipeline_step(const std::string& label, F&& make) {
    try {
        make();
    } catch (const gpu::DeviceLost&) {
        throw;
    } catch (const std::exception& e) {
        std::string reason = e.what();
        if (reason.rfind(label + ": ", 0) == 0) reason.erase(0, label.size() + 2);
        throw std::runtime_error("GPU: " + label + " failed (" + reason + ")");
    }
}

}  // namespace

void SceneRenderer::Impl::compile_shaders(const Environment& environment) {
    early_depth = early_depth_switch(switch_text(levels.early_z), switch_text(levels.lighting_mood_debug));
    SceneShaderLevels l;
    l.parallax = levels.relief;
    l.character_shading = levels.character_shading;
    l.water_quality = levels.water;
    l.slime = levels.slime;
    l.weathering = levels.weathering;
    l.geometry = static_cast<int>(options.geometry);
    l.particles = static_cast<int>(options.particles);
    l.exact565 = options.exact565 != 0;
    // The G-buffer shader of traced frames, where the lighting may be made
    // (levels above 0 remain only on a device that traces).
    l.rt_lighting = traced_levels();
    l.water_pass = water_pass;
    l.early_depth = early_depth;
    l.soft_depth = soft_shafts || special_effects;
    l.bloom = bloom;
    l.samples = samples;

    // An empty folder caches nothing; one that cannot be made private to
    // this user is not trusted with code either.
    std::optional<std::filesystem::path> folder;
    if (!options.shader_cache_dir.empty()) {
        if (gpu::prepare_private_folder(options.shader_cache_dir))
            folder = options.shader_cache_dir;
        else
            std::fprintf(stderr, "scene renderer: shader cache folder %s not usable, compiling every shader\n",
                         options.shader_cache_dir.c_str());
    }
    shader_cache = std::make_unique<gpu::ShaderCache>(folder);
    const gpu::ShaderCache& cache = *shader_cache;
    // The surfaces first: an open material pack compiles the material maps in.
    init_surfaces(cache, environment);
    l.material_maps = material_maps_on();
    // The features switch their files in and give them; a shader file may
    // replace the embedded one.
    SceneShaderFeatures features;
    if (!levels.shader_file.empty()) features.base_file = levels.shader_file;
    mood.configure(options.lighting_mood, options.rt_specular, options.exact565 != 0, *record);
    // The mood's code goes in with the mood or its measurement view; a
    // user's mood file stands in for the built-in one.
    features.lighting_mood = mood.shader_on();
    if (!levels.mood_shader_file.empty()) features.mood_file = levels.mood_shader_file;
    surface_shader_features(features, environment);
    init_slime(environment, features);
    sky_backdrop_features(features, environment);
    SceneShaderCompiler compiler(l, std::move(features), cache, std::cerr);
    compiler.compile_all(shaders);
    shader_compiles = compiler.stats();

    // The contact shadows read the scene depth of a single-sample frame;
    // when their passes cannot be made the frame goes on without them.
    if (options.contact_shadows > 0 && options.exact565 == 0 && options.effects != 0 && samples == 1) {
        try {
            screen_space = std::make_unique<atmosphere::ScreenSpaceAtmosphere>(
                *device, cache, options.width, options.height, 0, nullptr, gpu::Format::r8g8b8a8_unorm, samples);
        } catch (const std::exception& e) {
            if (!gpu::failure_of_the_close(e))
                std::fprintf(stderr, "scene renderer: contact shadows not available: %s\n", e.what());
        }
    }
    // The colour grade draws into the scene colour, and blurs the skin of
    // characters with ultra character shading where ray tracing may run; a
    // pass that cannot be made leaves the frames ungraded (its init says why).
    const bool traced = levels.rt_level > 0 || levels.rt_gi_level > 0 || levels.pt_level > 0;
    if ((levels.color_grading > 0 || (levels.character_shading >= 2 && traced)) && options.exact565 == 0 &&
        options.effects != 0) {
        grade_pass = std::make_unique<atmosphere::GradePass>(*device);
        if (!grade_pass->init(cache, gpu::Format::r8g8b8a8_unorm, samples)) grade_pass.reset();
    }
    init_living_fog(cache);
    init_sky(cache, environment);
    init_exposure(cache, environment);
    init_effects(cache, environment);
}

void SceneRenderer::Impl::make_pipelines() {
    const PipelineOptions po{options.exact565 != 0, options.blend_bias != 0, samples};
    ScenePipelines::Create on_layer = layer_creator(*device, root);
    pipelines = std::make_unique<ScenePipelines>(
        shaders, po, [this, on_layer](const ScenePipelineDesc& desc) { return keep(on_layer(desc)); });

    const SpecialPipelineSwitches which{special_effects, water_pass, soft_shafts || special_effects, bloom};
    for (const SpecialPipeline p : special_pipeline_order(which))
        pipeline_step("special pipeline " + std::to_string(number(p)), [&] { special[p] = pipelines->make_special(p); });
    if (options.prewarm != 0) pipeline_step("scene pipeline", [&] { pipelines->prebuild(traced_levels()); });
    stats.pipeline_states = static_cast<std::uint32_t>(pipelines->pipeline_states());
}

gpu::Pipeline SceneRenderer::Impl::special_pipeline(SpecialPipeline pipeline) const {
    const auto found = special.find(pipeline);
    if (found == special.end())
        throw std::logic_error("this scene renderer has no special pipeline " + std::to_string(number(pipeline)));
    return found->second;
}

}  // namespace qel::scene_render
